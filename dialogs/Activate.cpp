/*
 * Walks the user through replacing the PIN of a sealed envelope with one of their own. Shortly
 * after the dialog is built, a timer runs check(), which decides whether the dialog stays open
 * with its buttons enabled or closes at once. The confirm button leads to ok(), which tests the
 * typed codes without touching the device, and then to activate(), which opens the device twice:
 * first the PUK sets the envelope PIN, then that PIN is exchanged for the new one. Both methods
 * hand a filled-in DeviceCommand to a DeviceFlow and judge the outcome through the lambdas stored
 * in it.
 */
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

// In the INI file this is the key activate_pos of the group [Windows]; readSettings() and
// writeSettings() must use the same one or the position is lost.
const char kPositionKey[] = "Windows/activate_pos";
// The window icon of the dialog and of its retry box: the picture of the
// menu command that opens it.
const char kIcon[] = ":/images/attivazionePIN.png";

// The slot value that check() takes as "no slot" from kvGetSlot(). It has to be tested before the
// conversion to long, which kvCNSToBeActivatedLite() needs.
constexpr unsigned long kNoSlot = 0xFFFFFFFFUL;
// C_SetPIN answers: the device refused the change, or the PIN was wrong.
constexpr unsigned long kFunctionFailed = 0x06;
constexpr unsigned long kPinIncorrect = 0xA0;

// The stretch between label and field pushes the fields to the right edge, so they line up
// although the labels differ in length. Nothing here has a parent yet: the widgets get one when
// the constructor installs the main layout with setLayout().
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

// The member paths is set in the initializer list, before the body runs, because readSettings()
// already needs it to find the settings file.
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
    // Disabled until check() ends with Then::Keep, so that neither button can start or cancel
    // anything while the device is still being examined.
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
    // Ties the dialog to the size its contents ask for, so the user cannot resize it and only its
    // position needs to be stored.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    setLayout(mainLayout);

    setWindowTitle(tr("Attivazione PIN  di Firma"));
    setWindowIcon(resourceIcon(QLatin1String(kIcon)));
    setWindowModality(Qt::WindowModal);

    // The check runs once exec() has shown the dialog.
    QTimer::singleShot(200, this, &Activate::singleShot);
}

// Stops every exception here, because none may pass from a slot into Qt's event loop. Without an
// answer from the check the dialog has no use, so after the error box it closes as rejected.
void Activate::singleShot()
{
    try {
        check();
    } catch (...) {
        showCaughtError(this, tr("Attivazione PIN di Firma"));
        reject();
    }
}

// The lambdas don't close the dialog themselves; they leave their verdict in `then`, which is
// acted on after the flow has ended. Its starting value is Reject, so each way out that sets
// nothing, such as a device that does not open, closes the dialog.
void Activate::check()
{
    using device::Close;
    using device::Step;
    using kv::device::Opened;
    // The check closes the library as soon as it has its answer, before any
    // box; a device that does not open is left as the library left it.
    const Step connectionError{failure(Exception::DEVICE_CONNECTION_ERROR), Close::BeforeBox};
    // What the dialog does once the check's box is gone.
    enum class Then { Reject, Keep, Accept } then = Then::Reject;

    device::DeviceFlow flow(this, tr("Attivazione PIN di Firma"));
    device::DeviceCommand command;
    // The command is captured by reference because takeStoredReader() is handed the very object
    // that run() receives below; both are locals of this method, so the reference holds for the
    // whole run.
    command.validate = [this, &command]() -> std::optional<Notice> {
        return device::takeStoredReader(command, paths.settingsFile());
    };
    command.atrTable = paths.atrTable();
    command.retry = {this, tr("Attivazione PIN di Firma"),
                     tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
                        "Assicurarsi che sia ben collegato e premere Ok per continuare\n"),
                     QLatin1String(kIcon)};
    // The card is probed with the normal cursor.
    command.probeCursor = device::ProbeCursor::Normal;
    command.openFailed = [&](const kv::device::Opening&) {
        return Step{failure(Exception::DEVICE_CONNECTION_ERROR), Close::Never};
    };
    command.check = [&](device::DeviceFlow&, Opened how) -> std::optional<Step> {
        // A token keeps this fixed slot. Only a card has its slot looked up, and only a card is
        // asked first whether it supports the function.
        long slot = kv::device::kTokenSlot;
        if (how == Opened::Card) {
            if (kvIsCNSINCARD() == 0)
                return Step{critical(tr("Funzionalità non supportata per il dispositivo di firma "
                                        "inserito.\n")),
                            Close::BeforeBox};
            const unsigned long cardSlot = kvGetSlot();
            if (cardSlot == kNoSlot)
                return connectionError;
            slot = static_cast<long>(cardSlot);
        }
        // The answer has three cases: -1 is a failed reading, 0 means that the PIN is already
        // active, and anything else that it still has to be activated. An active token leaves
        // `then` at Reject, while an active card sets Accept, so exec() returns a different result
        // for the two.
        switch (kvCNSToBeActivatedLite(slot)) {
        case -1:
            return connectionError;
        case 0:
            if (how == Opened::Token)
                return Step{critical(tr("Il dispositivo di firma è già stato attivato")),
                            Close::BeforeBox};
            then = Then::Accept;
            return Step{critical(tr("Il PIN di firma è già stato attivato")), Close::BeforeBox};
        default:
            then = Then::Keep;
            // Ends the check with no box but with the library closed, since activate() opens
            // sessions of its own later.
            return Step{std::nullopt, Close::BeforeBox};
        }
    };
    // The result of run() is not needed: `then` already tells a device to be activated from all
    // other outcomes.
    flow.run(command);
    switch (then) {
    case Then::Keep:
        buttonBox->setEnabled(true);
        break;
    case Then::Accept:
        // This exit stores the position itself before the dialog is accepted.
        writeSettings();
        accept();
        break;
    case Then::Reject:
        reject();
        break;
    }
}

void Activate::ok()
{
    const QString envelopePin = envelopePinEdit->text().trimmed();
    const QString puk = pukEdit->text().trimmed();
    const QString newPin = newPinEdit->text().trimmed();
    const QString repeated = repeatPinEdit->text();

    // The first rule that fails decides the message, and each empty test stands before the length
    // test of its field. With a PUK of 7 characters and an empty PIN, only the PUK's length is
    // reported. QT_TR_NOOP merely marks the texts for translation; tr(refusal) looks up the chosen
    // one below.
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
        report(this, tr("Attivazione PIN di Firma"), critical(tr(refusal)));
        return;
    }
    // Reached only when all fields are filled in and the repetition matches. Equal codes are
    // refused here, before activate() has changed anything on the device.
    if (newPin == envelopePin) {
        // This one box of the dialog is titled with the stray "C".
        report(this, tr("CAttivazione PIN di Firma"),
               critical(tr("Il PIN nuovo è uguale al PIN vecchio")));
        return;
    }
    activate(puk, envelopePin, newPin);
}

void Activate::activate(const QString& puk, const QString& envelopePin, const QString& newPin)
{
    using device::Close;
    using device::Step;
    // Once the first step has set the envelope PIN, a failure of the second
    // leaves the device activated with it: the user must hear so.
    QString activatedNote;
    // Captures the note by reference, so its text is read when a failure occurs and not when the
    // lambda is made. The same lambda therefore adds nothing in the first run and the full warning
    // in the second.
    const auto fail = [&activatedNote](const QString& text) {
        return Step{critical(text + activatedNote)};
    };

    // Each step opens its own session, without a probe: the check did it. A
    // session that does not open leaves nothing to close; an open one shows
    // a failure's box first and closes the library afterwards.
    device::DeviceFlow flow(this, tr("Attivazione PIN di Firma"));
    // One command serves both runs. Reader, ATR table, probe and openFailed carry over to the
    // second, while secret, login and success are replaced and act is added; whatever is set here
    // for the first run stays in force unless it is reset.
    device::DeviceCommand step;
    step.reader = kv::device::storedReaderBytes(paths.settingsFile());
    step.atrTable = paths.atrTable();
    step.probe = false;
    step.openFailed = [&](const kv::device::Opening& opening) {
        // Only a token that failed to open goes without a reason; for the other cases the text of
        // the outcome follows on a new line.
        const QString reason = opening.how == kv::device::Opened::TokenFailed
                                   ? QString()
                                   : "\n" + opening.outcome.text;
        return Step{
            critical(tr("Errore nell'inizializzazione del PIN di Firma") + reason + activatedNote),
            Close::Never};
    };

    // The envelope PUK sets the user PIN to the envelope PIN. Every question
    // is asked here, before anything on the device changes.
    step.secret = kv::device::Secret::Puk;
    step.login = [&](device::DeviceFlow& on) -> std::optional<Step> {
        // The result separates a refused PUK from a PIN that could not be set after the PUK was
        // taken. Only the refusal gets the text of afterRefusal(), since only there did the PUK
        // itself fail.
        const kv::device::PukStep set = device::setPinWithPuk(puk, envelopePin);
        if (set.pukRefused)
            return fail(
                tr("Impossibile effettuare l'operazione di Login\n%1").arg(set.outcome.text) +
                on.afterRefusal(kv::device::Secret::Puk, set.outcome));
        if (!set.outcome.ok())
            return fail(tr("Impossibile effettuare l'operazione di Sblocco Pin!\n%1")
                            .arg(set.outcome.text));
        return std::nullopt;
    };
    // No box between the two runs: the user sees one operation. The library is closed so that the
    // second run can open it anew.
    step.success = {std::nullopt, Close::BeforeBox};
    if (flow.run(step) != device::Ran::Succeeded)
        return;
    // Set only after the first run has succeeded, and before the second starts; from here on
    // fail() and openFailed include it.
    activatedNote = tr("\n\nIl PIN di firma è stato comunque attivato con il PIN della busta: "
                       "per sceglierne uno nuovo usare la funzione \"Cambio PIN\".");

    // The envelope PIN is replaced at once by the user's own. It was set a
    // moment ago, so its counters are fresh: nothing to ask.
    step.secret.reset();
    step.login = [&](device::DeviceFlow&) -> std::optional<Step> {
        kv::device::Outcome login;
        {
            // The inner block ends the life of the PIN's bytes before any message is built from
            // the outcome, which is why the outcome is declared outside it.
            SecretBytes pin(envelopePin);
            login = kv::device::login(pin.data());
        }
        if (!login.ok())
            return fail(tr("Errore nell'operazione di login"));
        return std::nullopt;
    };
    step.act = [&](device::DeviceFlow&) -> std::optional<Step> {
        kv::device::Outcome changed;
        {
            SecretBytes current(envelopePin);
            SecretBytes replacement(newPin);
            changed = kv::device::setPin(current.data(), current.length(), replacement.data(),
                                         replacement.length());
        }
        if (changed.ok())
            return std::nullopt;
        QString description = changed.text;
        // A refused change replaces the library's text altogether, while a wrong PIN keeps it and
        // adds a hint. Any other code, for example 0x05, shows the library's text alone.
        if (changed.rv == kFunctionFailed)
            description = QStringLiteral("PIN DI FIRMA DIGITALE BLOCCATO: Sbloccare la Marvok");
        else if (changed.rv == kPinIncorrect)
            description += tr("\n\nATTENZIONE:\nL'errore potrebbe indicare che la Marvok inserita "
                              "ha il PIN di Carta\ndiverso dal PIN di Firma Digitale.\nUtilizzare "
                              "l'opzione di menu \"PIN di Firma\" settando la voce \"Due PIN\";\n"
                              "poi riprovare il cambio PIN digitando i PIN quando richiesti.");
        Notice notice =
            critical(tr("Impossibile effettuare l'operazione di Cambio PIN\n%1").arg(description) +
                     activatedNote);
        // Gives this box a title of its own in place of the one passed to the flow.
        notice.title = tr("Attivazione PIN");
        return Step{notice, Close::BeforeBox};
    };
    step.success = {
        information(tr("Attivazione del PIN eseguita correttamente"), QMessageBox::Close),
        Close::BeforeBox};
    // After a failure the dialog stays open with its fields as typed.
    if (flow.run(step) == device::Ran::Succeeded)
        accept();
}

// Stores the position when the window is closed, and accepts the event without going through
// QDialog's own handler, which would call reject().
void Activate::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void Activate::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    // Without a stored position, as on a first start, the dialog goes to (200, 200).
    move(settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint());
}

void Activate::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPositionKey), pos());
}
