#pragma once

#include <QObject>

class TestProxyDialog : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void fieldRows_data();
    void fieldRows();
    void fields_data();
    void fields();
    void savesCheckedTabsOnly_data();
    void savesCheckedTabsOnly();
    void cancelAndCloseWriteNothing_data();
    void cancelAndCloseWriteNothing();
    void samePasswordSavedTwiceGivesSameText();
    void encodingFailureShowsBoxAndKeepsDialogOpen();
    void failureInSecondTabKeepsFirstTab();
    void okReadsOnlyItsOwnFields();
    void commandOpensDialogWithDecodedPasswords();
    void commandRefusesUndecodablePassword_data();
    void commandRefusesUndecodablePassword();
    void commandOpensEmptyPasswordsWithoutDecoding();
};
