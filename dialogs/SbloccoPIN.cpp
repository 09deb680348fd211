#include "dialogs/SbloccoPIN.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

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

const char kPositionKey[] = "Windows/sbloccopin_pos";
const char kSizeKey[] = "Windows/sbloccopin_size";

} // namespace

SbloccoPIN::SbloccoPIN(QWidget* parent) : SbloccoPIN(parent, VakiPaths::fromGlobals()) {}

SbloccoPIN::SbloccoPIN(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
    readSettings();

    pukEdit = makePinEdit(QStringLiteral("pukEdit"));
    newPinEdit = makePinEdit(QStringLiteral("newPinEdit"));
    repeatPinEdit = makePinEdit(QStringLiteral("repeatPinEdit"));

    group = new QGroupBox(QStringLiteral("PIN Carta CNS"));
    group->setLayout(makePinFieldGrid({{tr("PUK:"), pukEdit},
                                       {tr("NUOVO PIN:"), newPinEdit},
                                       {tr("Ripeti PIN:"), repeatPinEdit}}));

    QPushButton* cancel = makeDialogButton(tr("&Annulla"), QStringLiteral(":/images/cancel.png"),
                                           false, QStringLiteral("cancelButton"));
    QPushButton* confirm = makeDialogButton(tr("&Ok"), QStringLiteral(":/images/ok.png"), true,
                                            QStringLiteral("okButton"));
    buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->addButton(cancel, QDialogButtonBox::RejectRole);
    buttonBox->addButton(confirm, QDialogButtonBox::AcceptRole);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SbloccoPIN::ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &SbloccoPIN::reject);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addWidget(group);
    mainLayout->addWidget(buttonBox);
    setLayout(mainLayout);

    setWindowTitle(tr("Sblocco  PIN"));
    setWindowIcon(resourceIcon(QStringLiteral(":/images/sbloccoPIN.png")));
    setWindowModality(Qt::WindowModal);
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
}

void SbloccoPIN::ok()
{
    const QString puk = pukEdit->text().trimmed();
    const QString newPin = newPinEdit->text().trimmed();
    const QString repeated = repeatPinEdit->text().trimmed();

    const char* refusal = nullptr;
    if (puk.isEmpty())
        refusal = QT_TR_NOOP("Il PUK Carta CNS non è valorizzato");
    else if (puk.size() != 8)
        refusal = QT_TR_NOOP("Il PUK Carta CNS deve essere lungo 8 caratteri");
    else if (newPin.isEmpty())
        refusal = QT_TR_NOOP("Il PIN Carta CNS non è valorizzato");
    else if (newPin.size() != 8)
        refusal = QT_TR_NOOP("Il PIN Carta CNS deve essere lungo 8 caratteri");
    else if (repeated.isEmpty())
        refusal = QT_TR_NOOP("Il PIN Carta CNS non è stato ripetuto");
    else if (repeated != newPin)
        refusal = QT_TR_NOOP("Il PIN Carta CNS non è stato ripetuto correttamente");
    if (refusal != nullptr) {
        QMessageBox::critical(this, tr("Sblocco PIN"), tr(refusal), QMessageBox::Close);
        return;
    }

    // Failures raised here are shown in a box of their own, titled "Errore";
    // the step that raised one has already restored the cursor.
    try {
        unblock(puk, newPin);
    } catch (...) {
        showCaughtError(nullptr, tr("Errore"));
    }
}

void SbloccoPIN::unblock(const QString& puk, const QString& newPin)
{
    const QString title = tr("Sblocco PIN");
    if (paths.settingsFile().isEmpty())
        throw Exception(Exception::INI_NOT_SET, QString());

    const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());
    if (reader.isEmpty()) {
        QMessageBox::critical(this, title,
                              tr("Nessun Lettore di SmartCard settato!\n"
                                 "Nessuna operazione possibile."),
                              QMessageBox::Ok);
        return;
    }

    WaitCursor cursor;
    cursor.show();
    // Armed once the device is open: from there every way out shows its box
    // first and closes the library afterwards, when the session goes.
    kv::device::Session session;
    if (kv::device::isToken(reader)) {
        if (!session.openToken()) {
            // A token that does not open is left as the library left it.
            cursor.restore();
            throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        }
    } else {
        const device::RetryBox retry{
            this, title,
            tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
               "Assicurarsi che questa sia ben collegata e premere Ok per continuare\n"),
            QStringLiteral(":/images/sbloccoPIN.png")};
        if (!device::probeCard(reader, paths.atrTable(), retry, cursor))
            return;
        if (kvIsCNSINCARD() == 0) {
            // Nothing is open yet, yet the library is closed, and before the
            // box.
            session.arm();
            session.close();
            cursor.restore();
            QMessageBox::warning(
                this, title,
                tr("Funzionalità non supportata per il dispositivo di firma inserito.\n"),
                QMessageBox::Ok);
            return;
        }
        if (!session.openCard(reader, paths.atrTable())) {
            session.arm();
            cursor.restore();
            QMessageBox::critical(this, title,
                                  tr("Errore nell'inizializzazione del dispositivo di firma\n%1")
                                      .arg(kv::device::lastError()),
                                  QMessageBox::Ok);
            return;
        }
    }

    if (pinstate::checkBeforeLogin(this, title, pinstate::Secret::Puk, cursor, session) !=
        pinstate::Answer::Go)
        return;

    const pinstate::PukStep step = pinstate::setPinWithPuk(puk, newPin);
    if (step.pukRefused) {
        const QString now = pinstate::afterRefusal(pinstate::Secret::Puk, kvGetErrNum());
        cursor.restore();
        QMessageBox::critical(
            this, title,
            tr("Impossibile effettuare l'operazione di Login!\n%1").arg(kv::device::lastError()) +
                now,
            QMessageBox::Ok);
        return;
    }
    cursor.restore();
    if (step.rc != 0) {
        QMessageBox::critical(this, title,
                              tr("Impossibile effettuare l'operazione di Sblocco Pin!\n%1")
                                  .arg(kv::device::lastError()),
                              QMessageBox::Ok);
        return;
    }

    session.close();
    QMessageBox::information(this, title, tr("Sblocco del PIN eseguito correttamente"),
                             QMessageBox::Close);
    writeSettings();
    accept();
}

void SbloccoPIN::reject()
{
    writeSettings();
    QDialog::reject();
}

void SbloccoPIN::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void SbloccoPIN::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    const QPoint position = settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint();
    const QSize size = settings.value(QLatin1String(kSizeKey), QSize(600, 150)).toSize();
    resize(size);
    move(position);
}

void SbloccoPIN::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPositionKey), pos());
    settings.setValue(QLatin1String(kSizeKey), size());
}
