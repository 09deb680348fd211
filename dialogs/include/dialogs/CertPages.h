// The details page of one certificate of the device: a table of its fields
// and a button that saves the certificate to a file.
#pragma once

#include <QByteArray>
#include <QDialog>

#include "trevel_revocation.h"

class QLabel;
class QPushButton;
class QWidget;

class CertPages : public QDialog
{
    Q_OBJECT

public:
    // `certificate`: DER bytes; `commonName`: the subject's common name as the
    // device's record holds it (text up to the first NUL); `keyUsage`: the
    // first octet of the KeyUsage extension.
    CertPages(const QByteArray& certificate, const QByteArray& commonName, int keyUsage,
              QWidget* parent);

    // A page the list keeps hidden asks for no room: the list holds one page
    // per certificate and shows one at a time, and laying out the table of
    // every hidden page only to size the one shown took longer than reading
    // the device (400 ms for 50 certificates). A page measures itself once
    // it is shown.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The revocation status when the caller already learned it (the
    // verification of a signed file did): the page shows it and asks no
    // one. Without it the page asks the certificate's authority the first
    // time it is shown, on a worker thread, saying so meanwhile.
    void setRevocation(const trevel::RevocationResult& result);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void saveit();

private:
    void startRevocationCheck();

    QLabel* label = nullptr;
    QLabel* revocationLabel = nullptr;
    bool revocationAsked = false;
    QPushButton* saveButton = nullptr;
    QByteArray cert;
};
