// Unblock of the device's user PIN: with the PUK (Security Officer login) a
// new user PIN is set.
#pragma once

#include <QDialog>

#include "paths/vakipaths.h"

class QCloseEvent;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;

class SbloccoPIN : public QDialog
{
    Q_OBJECT

public:
    explicit SbloccoPIN(QWidget* parent);
    // The same over the files of `paths` rather than the process-wide ones.
    SbloccoPIN(QWidget* parent, VakiPaths const& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void ok();
    void reject() override;

private:
    void unblock(const QString& puk, const QString& newPin);
    void readSettings();
    void writeSettings();

    VakiPaths paths;
    QLineEdit* pukEdit = nullptr;
    QLineEdit* newPinEdit = nullptr;
    QLineEdit* repeatPinEdit = nullptr;
    QGroupBox* group = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};
