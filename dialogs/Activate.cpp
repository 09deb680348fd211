#include "dialogs/Activate.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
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

const char kPositionKey[] = "Windows/activate_pos";
// The window icon of the dialog and of its retry box: the picture of the
// menu command that opens it.
const char kIcon[] = ":/images/attivazionePIN.png";

constexpr unsigned long kNoSlot = 0xFFFFFFFFUL;
// C_SetPIN answers: the device refused the change, or the PIN was wrong.
constexpr unsigned long kFunctionFailed = 0x06;
constexpr unsigned long kPinIncorrect = 0xA0;

QHBoxLayout* fieldRow(const QString& text, QLineEdit* field)
{
    auto* label = new QLabel(text);
    label->setBuddy(field);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch();
    row->addWidget(field);
    return row;
}

} // namespace

Activate::Activate(QWidget* parent) : Activate(parent, VakiPaths::fromGlobals()) {}

Activate::Activate(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
    readSettings();

    pukEdit = makePinEdit(QStringLiteral("pukEdit"));
    envelopePinEdit = makePinEdit(QStringLiteral("envelopePinEdit"));
    newPinEdit = makePinEdit(QStringLiteral("newPinEdit"));
    repeatPinEdit = makePinEdit(QStringLiteral("repeatPinEdit"));

    auto* notes = new QTextEdit;
    notes->setObjectName(QStringLiteral("notes"));
    notes->setFixedSize(350, 150);
    notes->setReadOnly(true);
    notes->setHtml(
        tr("<html>E' necessario attivare i codici PIN/PUK contenuti nella busta sigillata.<br>"
           "I due valori sono coincidenti: digitare lo stesso numero nei campi PIN e PUK.<br><br>"
           "<b><font color=Red>ATTENZIONE:</font> Il Nuovo PIN non deve coincidere con il PIN "
           "contenuto nella busta</b></html>"));
    auto* group = new QGroupBox(tr("NOTE"));
    auto* notesRow = new QHBoxLayout;
    notesRow->addWidget(notes);
    group->setLayout(notesRow);

    QPushButton* confirm = makeDialogButton(tr("&Ok"), QStringLiteral(":/images/ok.png"), false,
                                            QStringLiteral("okButton"));
    QPushButton* cancel = makeDialogButton(tr("&Annulla"), QStringLiteral(":/images/cancel.png"),
                                           true, QStringLiteral("cancelButton"));
    buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(confirm, QDialogButtonBox::AcceptRole);
    buttonBox->addButton(cancel, QDialogButtonBox::RejectRole);
    buttonBox->setEnabled(false);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &Activate::ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &Activate::reject);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addLayout(fieldRow(tr("PUK di firma:"), pukEdit));
    mainLayout->addLayout(fieldRow(tr("PIN:          "), envelopePinEdit));
    mainLayout->addLayout(fieldRow(tr("PIN nuovo:"), newPinEdit));
    mainLayout->addLayout(fieldRow(tr("Ripeti PIN nuovo:"), repeatPinEdit));
    mainLayout->addWidget(group);
    mainLayout->addWidget(buttonBox);
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    setLayout(mainLayout);

    setWindowTitle(tr("Attivazione PIN  di Firma"));
    setWindowIcon(resourceIcon(QLatin1String(kIcon)));
    setWindowModality(Qt::WindowModal);

    // The check runs once exec() has shown the dialog.
    QTimer::singleShot(200, this, &Activate::singleShot);
}

void Activate::singleShot()
{
    const QString title = tr("Attivazione PIN di Firma");
    const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());
    if (reader.isEmpty()) {
        QMessageBox::critical(this, title,
                              tr("Nessun Lettore di SmartCard settato!\n"
                                 "Nessuna operazione possibile."),
                              QMessageBox::Ok);
        reject();
        return;
    }
    try {
        check(reader);
    } catch (...) {
        showCaughtError(this, title);
        reject();
    }
}

void Activate::check(const QByteArray& reader)
{
    const QString title = tr("Attivazione PIN di Firma");
    WaitCursor cursor;
    cursor.show();
    // The check closes the library as soon as it has its answer, before any
    // box; a device that does not open is left as the library left it.
    kv::device::Session session;

    if (kv::device::isToken(reader)) {
        if (!session.openToken()) {
            cursor.restore();
            throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        }
        const int toBeActivated = kvCNSToBeActivatedLite(kv::device::kTokenSlot);
        session.close();
        cursor.restore();
        if (toBeActivated == -1)
            throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        if (toBeActivated == 0) {
            QMessageBox::critical(this, title, tr("Il dispositivo di firma è già stato attivato"),
                                  QMessageBox::Ok);
            reject();
            return;
        }
        buttonBox->setEnabled(true);
        return;
    }

    // The card is probed with the normal cursor.
    cursor.restore();
    const device::RetryBox retry{
        this, title,
        tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
           "Assicurarsi che sia ben collegato e premere Ok per continuare\n"),
        QLatin1String(kIcon)};
    if (!device::probeCard(reader, paths.atrTable(), retry, cursor, device::ProbeCursor::Normal)) {
        reject();
        return;
    }

    cursor.show();
    if (!session.openCard(reader, paths.atrTable())) {
        cursor.restore();
        throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
    }
    if (kvIsCNSINCARD() == 0) {
        session.close();
        cursor.restore();
        QMessageBox::critical(
            this, title, tr("Funzionalità non supportata per il dispositivo di firma inserito.\n"),
            QMessageBox::Ok);
        reject();
        return;
    }
    const unsigned long slot = kvGetSlot();
    if (slot == kNoSlot) {
        session.close();
        cursor.restore();
        throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
    }
    const int toBeActivated = kvCNSToBeActivatedLite(static_cast<long>(slot));
    session.close();
    cursor.restore();
    if (toBeActivated == -1)
        throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
    if (toBeActivated == 0) {
        QMessageBox::critical(this, title, tr("Il PIN di firma è già stato attivato"),
                              QMessageBox::Ok);
        writeSettings();
        accept();
        return;
    }
    buttonBox->setEnabled(true);
}

void Activate::ok()
{
    const QString envelopePin = envelopePinEdit->text().trimmed();
    const QString puk = pukEdit->text().trimmed();
    const QString newPin = newPinEdit->text().trimmed();
    const QString repeated = repeatPinEdit->text();

    const char* refusal = nullptr;
    if (puk.isEmpty())
        refusal = QT_TR_NOOP("Il PUK di firma non è valorizzato");
    else if (puk.size() != 8)
        refusal = QT_TR_NOOP("Il PUK di firma deve essere lungo 8 caratteri");
    else if (envelopePin.isEmpty())
        refusal = QT_TR_NOOP("Il PIN non è valorizzato");
    else if (envelopePin.size() != 8)
        refusal = QT_TR_NOOP("Il PIN deve essere lungo 8 caratteri");
    else if (newPin.isEmpty())
        refusal = QT_TR_NOOP("Il PIN nuovo non è valorizzato");
    else if (newPin.size() != 8)
        refusal = QT_TR_NOOP("Il PIN nuovo deve essere composto da 8 cifre");
    else if (repeated.isEmpty())
        refusal = QT_TR_NOOP("Il PIN nuovo non è stato ripetuto");
    else if (repeated != newPin)
        refusal = QT_TR_NOOP("Il PIN nuovo non è stato ripetuto correttamente");
    if (refusal != nullptr) {
        QMessageBox::critical(this, tr("Attivazione PIN di Firma"), tr(refusal), QMessageBox::Ok);
        return;
    }
    if (newPin == envelopePin) {
        QMessageBox::critical(this, tr("CAttivazione PIN di Firma"),
                              tr("Il PIN nuovo è uguale al PIN vecchio"), QMessageBox::Ok);
        return;
    }
    activate(puk, envelopePin, newPin);
}

void Activate::activate(const QString& puk, const QString& envelopePin, const QString& newPin)
{
    const QString title = tr("Attivazione PIN di Firma");
    WaitCursor cursor;
    cursor.show();
    const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());

    // Once the first step has set the envelope PIN, a failure of the second
    // leaves the device activated with it: the user must hear so.
    QString activatedNote;

    // Each step opens its own session; a session that does not open leaves
    // nothing to close. An open one shows a failure's box first and closes the
    // library afterwards, when the session goes.
    kv::device::Session session;
    auto openSession = [&]() {
        if (kv::device::isToken(reader)) {
            if (session.openToken())
                return true;
            cursor.restore();
            QMessageBox::critical(
                this, title, tr("Errore nell'inizializzazione del PIN di Firma") + activatedNote,
                QMessageBox::Ok);
            return false;
        }
        if (session.openCard(reader, paths.atrTable()))
            return true;
        cursor.restore();
        QMessageBox::critical(
            this, title,
            tr("Errore nell'inizializzazione del PIN di Firma\n%1").arg(kv::device::lastError()) +
                activatedNote,
            QMessageBox::Ok);
        return false;
    };
    auto fail = [&](const QString& text) {
        cursor.restore();
        QMessageBox::critical(this, title, text + activatedNote, QMessageBox::Ok);
    };

    // The envelope PUK sets the user PIN to the envelope PIN. Every question
    // is asked here, before anything on the device changes.
    if (!openSession())
        return;
    if (pinstate::checkBeforeLogin(this, title, pinstate::Secret::Puk, cursor, session) !=
        pinstate::Answer::Go)
        return;
    const pinstate::PukStep step = pinstate::setPinWithPuk(puk, envelopePin);
    if (step.pukRefused) {
        const QString now = pinstate::afterRefusal(pinstate::Secret::Puk, kvGetErrNum());
        fail(tr("Impossibile effettuare l'operazione di Login\n%1").arg(kv::device::lastError()) +
             now);
        return;
    }
    if (step.rc != 0) {
        fail(tr("Impossibile effettuare l'operazione di Sblocco Pin!\n%1")
                 .arg(kv::device::lastError()));
        return;
    }
    session.close();
    activatedNote = tr("\n\nIl PIN di firma è stato comunque attivato con il PIN della busta: "
                       "per sceglierne uno nuovo usare la funzione \"Cambio PIN\".");

    // The envelope PIN is replaced at once by the user's own. It was set a
    // moment ago, so its counters are fresh: nothing to ask.
    if (!openSession())
        return;
    int rc = 0;
    {
        SecretBytes pin(envelopePin);
        rc = kvLogin(pin.data());
    }
    if (rc != 0) {
        fail(tr("Errore nell'operazione di login"));
        return;
    }
    {
        SecretBytes current(envelopePin);
        SecretBytes replacement(newPin);
        rc = kvSetPin(current.data(), current.length(), replacement.data(), replacement.length());
    }
    if (rc != 0) {
        const unsigned long number = kvGetErrNum();
        QString description = kv::device::lastError();
        if (number == kFunctionFailed)
            description = QStringLiteral("PIN DI FIRMA DIGITALE BLOCCATO: Sbloccare la Marvok");
        else if (number == kPinIncorrect)
            description += tr("\n\nATTENZIONE:\nL'errore potrebbe indicare che la Marvok inserita "
                              "ha il PIN di Carta\ndiverso dal PIN di Firma Digitale.\nUtilizzare "
                              "l'opzione di menu \"PIN di Firma\" settando la voce \"Due PIN\";\n"
                              "poi riprovare il cambio PIN digitando i PIN quando richiesti.");
        session.close();
        cursor.restore();
        QMessageBox::critical(
            this, tr("Attivazione PIN"),
            tr("Impossibile effettuare l'operazione di Cambio PIN\n%1").arg(description) +
                activatedNote,
            QMessageBox::Ok);
        return;
    }

    session.close();
    cursor.restore();
    QMessageBox::information(this, title, tr("Attivazione del PIN eseguita correttamente"),
                             QMessageBox::Close);
    accept();
}

void Activate::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void Activate::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    move(settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint());
}

void Activate::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPositionKey), pos());
}
