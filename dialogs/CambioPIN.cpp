/*
 * Changes the PIN of the card or token from the old one to a new one typed twice. Nothing touches
 * the device until the user confirms: acceptCNS() then tests the fields, changeOrReport() guards
 * against exceptions, and change() hands one DeviceCommand to a DeviceFlow, with the lambdas for
 * checking, logging in and setting the PIN. The old PIN is used twice in that single run, for the
 * login and again for the change. The dialog closes itself only after a success, and its position
 * is stored on that exit as well as on cancelling and on closing the window.
 */
#include "dialogs/CambioPIN.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

#include "cardlib/device/location.h"
#include "cardlib/device/outcome.h"
#include "cardlib/kvP11.h"
#include "dialogs/devicecommand.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "dialogs/secretbytes.h"
#include "pinwidgets.h"
#include "resources/resourceimage.h"

namespace {

const char kPositionKey[] = "Windows/cambiopin_pos";

} // namespace

CambioPIN::CambioPIN(QWidget* parent) : CambioPIN(parent, VakiPaths::fromGlobals()) {}

CambioPIN::CambioPIN(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
    // Needs the member paths, which the initializer list has already set.
    readSettings();

    oldPinEdit = makePinEdit(QStringLiteral("oldPinEdit"));
    newPinEdit = makePinEdit(QStringLiteral("newPinEdit"));
    repeatPinEdit = makePinEdit(QStringLiteral("repeatPinEdit"));

    auto* mainLayout = new QVBoxLayout;
    auto* group = new QGroupBox(QStringLiteral("PIN Smart Card"));
    group->setLayout(makePinFieldGrid({{tr("PIN attuale:"), oldPinEdit},
                                       {tr("PIN nuovo:"), newPinEdit},
                                       {tr("ripeti PIN:"), repeatPinEdit}}));
    mainLayout->addWidget(group);

    QPushButton* cancel = makeDialogButton(tr("&Annulla"), QStringLiteral(":/images/cancel.png"),
                                           false, QStringLiteral("cancelButton"));
    QPushButton* ok = makeDialogButton(tr("&Ok"), QStringLiteral(":/images/ok.png"), true,
                                       QStringLiteral("okButton"));
    buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->addButton(cancel, QDialogButtonBox::RejectRole);
    buttonBox->addButton(ok, QDialogButtonBox::AcceptRole);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CambioPIN::acceptCNS);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CambioPIN::reject);
    mainLayout->addWidget(buttonBox);
    setLayout(mainLayout);

    setWindowTitle(tr("Cambio  PIN"));
    setWindowIcon(resourceIcon(QStringLiteral(":/images/cambioPIN.png")));
    setWindowModality(Qt::WindowModal);
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
}

// Tests everything that can be decided without the device, so a typing error costs no login
// attempt.
void CambioPIN::acceptCNS()
{
    const QString title = tr("Cambio PIN");
    const QString oldPin = oldPinEdit->text().trimmed();
    const QString newPin = newPinEdit->text().trimmed();
    const QString repeated = repeatPinEdit->text().trimmed();
    // Computed before the tests because the new PIN may not be the old one read backwards: with
    // 12345678 as the old PIN, 87654321 is refused.
    QString reversed = oldPin;
    std::reverse(reversed.begin(), reversed.end());

    // The first failing rule picks the message, so the order matters: by the time the new PIN is
    // compared with the old one, both are known to have 8 characters. The length is all that is
    // tested, not whether the characters are digits. The settings file comes last, as change()
    // takes the reader from it.
    const char* refusal = nullptr;
    if (oldPin.isEmpty())
        refusal = QT_TR_NOOP("Il PIN attuale non è valorizzato");
    else if (oldPin.size() != 8)
        refusal = QT_TR_NOOP("Il PIN deve essere composto da 8 cifre");
    else if (newPin.isEmpty())
        refusal = QT_TR_NOOP("Il PIN nuovo non è valorizzato");
    else if (newPin.size() != 8)
        refusal = QT_TR_NOOP("Il PIN nuovo deve essere composto da 8 cifre");
    else if (repeated.isEmpty())
        refusal = QT_TR_NOOP("Il PIN nuovo non è stato ripetuto");
    else if (repeated != newPin)
        refusal = QT_TR_NOOP("Il PIN nuovo non è stato ripetuto correttamente");
    else if (newPin == oldPin)
        refusal = QT_TR_NOOP("Il PIN nuovo è uguale al PIN vecchio");
    else if (newPin == reversed)
        refusal = QT_TR_NOOP("Il PIN nuovo non può essere uguale al PIN vecchio invertito");
    else if (!QFile::exists(paths.settingsFile()))
        refusal = QT_TR_NOOP("Errore nella lettura del file .ini");
    if (refusal != nullptr) {
        report(this, title, critical(tr(refusal)));
        return;
    }
    changeOrReport(oldPin, newPin);
}

// The lambdas hold references to the two PINs; this is sound because the command that stores them
// is local and run() returns before this method does.
void CambioPIN::change(const QString& oldPin, const QString& newPin)
{
    using device::Close;
    using device::Step;
    device::DeviceFlow flow(this, tr("Cambio PIN"));
    device::DeviceCommand command;
    command.reader = kv::device::storedReaderBytes(paths.settingsFile());
    command.atrTable = paths.atrTable();
    command.retry = {this, tr("Cambio PIN"),
                     tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
                        "Assicurarsi che sia ben collegato e premere Ok per continuare\n"),
                     QStringLiteral(":/images/cambioPIN.png")};
    command.openFailed = [this](const kv::device::Opening& opening) {
        // A token that does not open is left as the library left it.
        if (opening.how == kv::device::Opened::TokenFailed)
            return Step{failure(Exception::DEVICE_CONNECTION_ERROR), Close::Never};
        // Names no way of closing, unlike the token's case above, and so gets the default of Step.
        return Step{warning(tr("Errore nella connessione al dispositivo di firma"))};
    };
    // The token is neither asked for its CNS flag nor for its activation.
    command.check = [this](device::DeviceFlow&, kv::device::Opened how) -> std::optional<Step> {
        if (how == kv::device::Opened::Token)
            return std::nullopt;
        // The slot is fetched first because a card without one can't be asked about its activation
        // below.
        const unsigned long slot = kvGetSlot();
        if (slot == 0xFFFFFFFFUL)
            return Step{critical(tr("Errore nella lettura del dispositivo di firma"))};
        if (kvIsCNSINCARD() == 0)
            return Step{
                warning(tr("Funzionalità non supportata per il dispositivo di firma inserito.\n"))};
        // Only a failed reading, -1, stops the change. A card whose PIN is already active answers
        // 0 and goes on, and so does one that answers with another value.
        if (kvCNSToBeActivatedLite(static_cast<long>(slot)) == -1)
            return Step{critical(tr("Errore nella lettura del dispositivo di firma"))};
        return std::nullopt;
    };
    command.secret = kv::device::Secret::Pin;
    command.login = [this, &oldPin](device::DeviceFlow& on) -> std::optional<Step> {
        kv::device::Outcome login;
        {
            // The block limits the life of the PIN's bytes to the login call; the outcome outlives
            // it for the message.
            SecretBytes pin(oldPin);
            login = kv::device::login(pin.data());
        }
        if (login.ok())
            return std::nullopt;
        // afterRefusal() is given the outcome of this login and supplies the end of the message.
        return Step{
            critical(tr("Impossibile effettuare l'operazione di Login!\n%1").arg(login.text) +
                     on.afterRefusal(kv::device::Secret::Pin, login))};
    };
    // setPin() takes the current PIN along with the new one, each with its length, although the
    // login has already used the current one.
    command.act = [this, &oldPin, &newPin](device::DeviceFlow&) -> std::optional<Step> {
        kv::device::Outcome changed;
        {
            SecretBytes current(oldPin);
            SecretBytes replacement(newPin);
            changed = kv::device::setPin(current.data(), current.length(), replacement.data(),
                                         replacement.length());
        }
        if (changed.ok())
            return std::nullopt;
        return Step{critical(
            tr("Impossibile effettuare l'operazione di Cambio PIN!\n%1").arg(changed.text))};
    };
    // The one way out that closes the library before its box.
    command.success = {information(tr("Cambio del PIN eseguito correttamente"), QMessageBox::Close),
                       Close::BeforeBox};
    // The flow has dealt with the failure by now, so the dialog simply stays open for another
    // attempt.
    if (flow.run(command) != device::Ran::Succeeded)
        return;
    writeSettings();
    accept();
}

// Reached from a button's signal, so no exception may leave it: Qt's event loop is not made to
// receive one.
void CambioPIN::changeOrReport(const QString& oldPin, const QString& newPin)
{
    // Whatever a step did not foresee ends in the generic box, under the
    // command's title, the device closed and the cursor restored.
    try {
        change(oldPin, newPin);
    } catch (...) {
        showCaughtError(this, tr("Cambio PIN"));
    }
}

// The cancel button and the Esc key both end here, and the position has to be stored before the
// base class hides the dialog.
void CambioPIN::reject()
{
    writeSettings();
    QDialog::reject();
}

// Does not call QDialog's handler, which would go through reject(); the position is therefore
// stored here too.
void CambioPIN::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void CambioPIN::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    // The point (200, 200) stands in when the file holds no position yet.
    move(settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint());
}

void CambioPIN::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPositionKey), pos());
}
