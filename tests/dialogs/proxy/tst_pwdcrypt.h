#pragma once

#include <QObject>

class TestPwdCrypt : public QObject
{
    Q_OBJECT

private slots:
    void roundTripEveryLength();
    void matchesTripleDesCbc_data();
    void matchesTripleDesCbc();
    void encodeAppends();
    void decodeStopsAtNulAndCode6_data();
    void decodeStopsAtNulAndCode6();
    void leadingNulDecodesToNothing();
    void refusals_data();
    void refusals();
    void refusalIsNotSuccessWithPrefilledOut();
    void otherKeyMaterialDoesNotDecode();
    void shippedKeyFileWorks();
};
