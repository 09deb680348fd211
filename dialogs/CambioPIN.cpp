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

#include "cardlib/device.h"
#include "cardlib/devicesession.h"
#include "cardlib/kvP11.h"
#include "dialogs/deviceopener.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "dialogs/pinstate.h"
#include "dialogs/secretbytes.h"
#include "pinwidgets.h"
#include "resources/resourceimage.h"

namespace {

const char kPositionKey[] = "Windows/cambiopin_pos";

} // namespace

CambioPIN::CambioPIN(QWidget* parent) : CambioPIN(parent, VakiPaths::fromGlobals()) {}

CambioPIN::CambioPIN(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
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

void CambioPIN::acceptCNS()
{
    const QString title = tr("Cambio PIN");
    const QString oldPin = oldPinEdit->text().trimmed();
    const QString newPin = newPinEdit->text().trimmed();
    const QString repeated = repeatPinEdit->text().trimmed();
    QString reversed = oldPin;
    std::reverse(reversed.begin(), reversed.end());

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
        QMessageBox::critical(this, title, tr(refusal), QMessageBox::Ok);
        return;
    }
    change(oldPin, newPin);
}

void CambioPIN::change(const QString& oldPin, const QString& newPin)
{
    const QString title = tr("Cambio PIN");
    const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());
    WaitCursor cursor;
    cursor.show();
    // Armed once the device is open: from there every way out shows its box
    // first and closes the library afterwards, when the session goes.
    kv::device::Session session;

    if (kv::device::isToken(reader)) {
        try {
            if (!session.openToken())
                throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        } catch (...) {
            // A token that does not open is left as the library left it.
            cursor.restore();
            showCaughtError(this, title);
            return;
        }
    } else {
        const device::RetryBox retry{
            this, title,
            tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
               "Assicurarsi che sia ben collegato e premere Ok per continuare\n"),
            QStringLiteral(":/images/cambioPIN.png")};
        if (!device::probeCard(reader, paths.atrTable(), retry, cursor))
            return;
        if (!session.openCard(reader, paths.atrTable())) {
            session.arm();
            cursor.restore();
            QMessageBox::warning(this, title,
                                 tr("Errore nella connessione al dispositivo di firma"),
                                 QMessageBox::Ok);
            return;
        }
        const unsigned long slot = kvGetSlot();
        if (slot == 0xFFFFFFFFUL) {
            cursor.restore();
            QMessageBox::critical(this, title, tr("Errore nella lettura del dispositivo di firma"),
                                  QMessageBox::Ok);
            return;
        }
        if (kvIsCNSINCARD() == 0) {
            cursor.restore();
            QMessageBox::warning(
                this, title,
                tr("Funzionalità non supportata per il dispositivo di firma inserito.\n"),
                QMessageBox::Ok);
            return;
        }
        if (kvCNSToBeActivatedLite(static_cast<long>(slot)) == -1) {
            cursor.restore();
            QMessageBox::critical(this, title, tr("Errore nella lettura del dispositivo di firma"),
                                  QMessageBox::Ok);
            return;
        }
    }

    if (pinstate::checkBeforeLogin(this, title, pinstate::Secret::Pin, cursor, session) !=
        pinstate::Answer::Go)
        return;

    int rc = 0;
    {
        SecretBytes pin(oldPin);
        rc = kvLogin(pin.data());
    }
    if (rc != 0) {
        const QString now = pinstate::afterRefusal(pinstate::Secret::Pin, kvGetErrNum());
        cursor.restore();
        QMessageBox::critical(
            this, title,
            tr("Impossibile effettuare l'operazione di Login!\n%1").arg(kv::device::lastError()) +
                now,
            QMessageBox::Ok);
        return;
    }

    {
        SecretBytes current(oldPin);
        SecretBytes replacement(newPin);
        rc = kvSetPin(current.data(), current.length(), replacement.data(), replacement.length());
    }
    cursor.restore();
    if (rc != 0) {
        QMessageBox::critical(this, title,
                              tr("Impossibile effettuare l'operazione di Cambio PIN!\n%1")
                                  .arg(kv::device::lastError()),
                              QMessageBox::Ok);
        return;
    }

    // The one way out that closes the library before its box.
    session.close();
    QMessageBox::information(this, title, tr("Cambio del PIN eseguito correttamente"),
                             QMessageBox::Close);
    writeSettings();
    accept();
}

void CambioPIN::reject()
{
    writeSettings();
    QDialog::reject();
}

void CambioPIN::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void CambioPIN::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    move(settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint());
}

void CambioPIN::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPositionKey), pos());
}
