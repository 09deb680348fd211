// The details page of one certificate of the device: a table of its fields
// and a button that saves the certificate to a file.
#pragma once

#include <QByteArray>
#include <QDialog>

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

private slots:
    void saveit();

private:
    QLabel* label = nullptr;
    QPushButton* saveButton = nullptr;
    QByteArray cert;
};
