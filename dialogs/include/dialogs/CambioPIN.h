// Change of the device's user PIN: the current PIN once, the new one twice;
// a user login with the current PIN, then the new one is set.
#pragma once

#include <QDialog>

#include "paths/vakipaths.h"

class QCloseEvent;
class QDialogButtonBox;
class QLineEdit;

class CambioPIN : public QDialog
{
    Q_OBJECT

public:
    explicit CambioPIN(QWidget* parent);
    // The same over the files of `paths` rather than the process-wide ones.
    CambioPIN(QWidget* parent, VakiPaths const& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void acceptCNS();
    void reject() override;

private:
    void changeOrReport(const QString& oldPin, const QString& newPin);
    void change(const QString& oldPin, const QString& newPin);
    void readSettings();
    void writeSettings();

    VakiPaths paths;
    QLineEdit* oldPinEdit = nullptr;
    QLineEdit* newPinEdit = nullptr;
    QLineEdit* repeatPinEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};
