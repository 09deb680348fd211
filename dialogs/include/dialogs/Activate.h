// First activation of a new device's signature PIN from the codes of its
// sealed envelope: Security Officer login with the envelope PUK and the user
// PIN set to the envelope PIN, then a user login and the change to the
// user's own new PIN. Offered only while the device's user PIN is not yet
// initialised, which the dialog checks as soon as it is shown.
#pragma once

#include <QDialog>

#include "paths/vakipaths.h"

class QCloseEvent;
class QDialogButtonBox;
class QLineEdit;

class Activate : public QDialog
{
    Q_OBJECT

public:
    explicit Activate(QWidget* parent);
    // The same over the files of `paths` rather than the process-wide ones.
    Activate(QWidget* parent, VakiPaths const& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void ok();
    void singleShot();

private:
    void check();
    void activate(const QString& puk, const QString& envelopePin, const QString& newPin);
    void readSettings();
    void writeSettings();

    VakiPaths paths;
    QLineEdit* pukEdit = nullptr;
    QLineEdit* envelopePinEdit = nullptr;
    QLineEdit* newPinEdit = nullptr;
    QLineEdit* repeatPinEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};
