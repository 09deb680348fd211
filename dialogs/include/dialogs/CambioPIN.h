// Change of the device's user PIN: the current PIN once, the new one twice;
// a user login with the current PIN, then the new one is set.
#pragma once

#include <QDialog>

class QCloseEvent;
class QDialogButtonBox;
class QLineEdit;

class CambioPIN : public QDialog
{
    Q_OBJECT

public:
    explicit CambioPIN(QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void acceptCNS();
    void reject() override;

private:
    void change(const QString& oldPin, const QString& newPin);
    void readSettings();
    void writeSettings();

    QLineEdit* oldPinEdit = nullptr;
    QLineEdit* newPinEdit = nullptr;
    QLineEdit* repeatPinEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};
