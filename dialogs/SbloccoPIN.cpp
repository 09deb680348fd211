#include "dialogs/SbloccoPIN.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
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

// The part before the slash becomes the section of the ini file, so both values lie under
// [Windows].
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
        report(this, tr("Sblocco PIN"),
               Notice(QMessageBox::Critical, tr(refusal), QMessageBox::Close));
        return;
    }

    // Whatever a step did not foresee is shown in a box of its own, titled
    // "Errore", the cursor already restored.
    try {
        unblock(puk, newPin);
    } catch (...) {
        showCaughtError(nullptr, tr("Errore"));
    }
}

void SbloccoPIN::unblock(const QString& puk, const QString& newPin)
{
    using device::Close;
    using device::Step;
    // The failures that the unblock reports in a box of its own.
    const auto ownBox = [this](Exception::Code code) {
        Notice notice = failure(code);
        notice.title = tr("Errore");
        notice.ownWindow = true;
        return notice;
    };
    device::DeviceFlow flow(this, tr("Sblocco PIN"));
    device::DeviceCommand command;
    command.validate = [&]() -> std::optional<Notice> {
        if (paths.settingsFile().isEmpty())
            return ownBox(Exception::INI_NOT_SET);
        return device::takeStoredReader(command, paths.settingsFile());
    };
    command.atrTable = paths.atrTable();
    command.retry = {this, tr("Sblocco PIN"),
                     tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
                        "Assicurarsi che questa sia ben collegata e premere Ok per continuare\n"),
                     QStringLiteral(":/images/sbloccoPIN.png")};
    // Nothing is open yet, yet the library is closed, and before the box.
    command.beforeCardSession = [this]() -> std::optional<Step> {
        if (kvIsCNSINCARD() != 0)
            return std::nullopt;
        return Step{
            warning(tr("Funzionalità non supportata per il dispositivo di firma inserito.\n")),
            Close::BeforeBox};
    };
    command.openFailed = [&](const kv::device::Opening& opening) {
        // A token that does not open is left as the library left it.
        if (opening.how == kv::device::Opened::TokenFailed)
            return Step{ownBox(Exception::DEVICE_CONNECTION_ERROR), Close::Never};
        return Step{critical(tr("Errore nell'inizializzazione del dispositivo di firma\n%1")
                                 .arg(opening.outcome.text))};
    };
    command.secret = kv::device::Secret::Puk;
    command.login = [this, &puk, &newPin](device::DeviceFlow& on) -> std::optional<Step> {
        const kv::device::PukStep step = device::setPinWithPuk(puk, newPin);
        if (step.pukRefused)
            return Step{critical(
                tr("Impossibile effettuare l'operazione di Login!\n%1").arg(step.outcome.text) +
                on.afterRefusal(kv::device::Secret::Puk, step.outcome))};
        if (!step.outcome.ok())
            return Step{critical(tr("Impossibile effettuare l'operazione di Sblocco Pin!\n%1")
                                     .arg(step.outcome.text))};
        return std::nullopt;
    };
    command.success = {
        information(tr("Sblocco del PIN eseguito correttamente"), QMessageBox::Close),
        Close::BeforeBox};
    if (flow.run(command) != device::Ran::Succeeded)
        return;
    writeSettings();
    accept();
}

void SbloccoPIN::reject()
{
    writeSettings();
    QDialog::reject();
}

// Accepts the event directly; QDialog's own handler would go through reject() and save a second
// time.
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
