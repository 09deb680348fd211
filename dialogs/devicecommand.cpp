#include "dialogs/devicecommand.h"

#include <utility>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "cardlib/device/location.h"
#include "cardlib/device/pinpolicy.h"
#include "dialogs/pinstate.h"
#include "dialogs/secretbytes.h"
#include "resources/resourceimage.h"

void WaitCursor::show()
{
    if (active)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    active = true;
}

void WaitCursor::restore()
{
    if (!active)
        return;
    QApplication::restoreOverrideCursor();
    active = false;
}

namespace device {
namespace {

// The retry box once; true for "Ok", false for "Annulla" or a box closed
// otherwise.
bool askRetry(const RetryBox& box)
{
    QMessageBox question(box.parent);
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(box.title);
    question.setText(box.text);
    if (!box.windowIcon.isEmpty())
        question.setWindowIcon(resourceIcon(box.windowIcon));
    QPushButton* ok =
        question.addButton(QApplication::translate("device", "Ok"), QMessageBox::AcceptRole);
    QPushButton* cancel =
        question.addButton(QApplication::translate("device", "Annulla"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == ok;
}

} // namespace

DeviceFlow::DeviceFlow(QWidget* parent, QString title) : parent(parent), title(std::move(title)) {}

void DeviceFlow::tell(const Notice& notice)
{
    wait.restore();
    report(parent, title, notice);
}

Ran DeviceFlow::finish(const Step& step, Ran ran)
{
    switch (step.close) {
    case Close::BeforeBox:
        // Closed whatever is open, a probe's module included.
        library.arm();
        library.close();
        break;
    case Close::AfterBox:
        library.arm();
        break;
    case Close::Never:
        library.disarm();
        break;
    }
    if (!step.notice)
        return ran == Ran::Failed ? Ran::Stopped : ran;
    tell(*step.notice);
    return ran;
}

std::optional<Step> DeviceFlow::checkBeforeLogin(kv::device::Secret secret)
{
    using kv::device::PinAdvice;
    const PinAdvice advice = kv::device::pinAdvice(secret, kv::device::pinFlags(secret));
    if (advice == PinAdvice::None)
        return std::nullopt;
    const bool wasShown = wait.shown();
    wait.restore();
    if (advice == PinAdvice::AskFinalTry) {
        if (!pinstate::confirmFinalTry(parent, title, secret))
            return Step{std::nullopt, Close::BeforeBox};
    } else {
        report(parent, title, warning(pinstate::countLowText(secret)));
    }
    if (wasShown)
        wait.show();
    return std::nullopt;
}

QString DeviceFlow::afterRefusal(kv::device::Secret secret, const kv::device::Outcome& login)
{
    if (!kv::device::refusedSecret(login.rv))
        return {};
    const std::optional<unsigned long> flags =
        kv::device::countersTellMore(login.rv) ? kv::device::pinFlags() : std::nullopt;
    return pinstate::afterRefusalText(secret, kv::device::pinAdvice(secret, flags, login.rv));
}

kv::device::Opening DeviceFlow::open(const DeviceCommand& command, std::optional<Step>& ended)
{
    using kv::device::Opened;
    if (kv::device::isToken(command.reader))
        return kv::device::openToken(library);
    if (command.probe) {
        const bool normalCursor = command.probeCursor == ProbeCursor::Normal;
        if (normalCursor)
            wait.restore();
        kv::device::Opening probed = kv::device::probeCard(command.reader, command.atrTable, [&] {
            wait.restore();
            if (!askRetry(command.retry))
                return false;
            if (!normalCursor)
                wait.show();
            return true;
        });
        if (probed.how != Opened::Card)
            return probed;
        if (normalCursor)
            wait.show();
    }
    if (command.beforeCardSession) {
        ended = command.beforeCardSession();
        if (ended)
            return {};
    }
    return kv::device::openCard(command.reader, command.atrTable, library);
}

Ran DeviceFlow::run(const DeviceCommand& command)
{
    using kv::device::Opened;
    if (command.validate) {
        if (const std::optional<Notice> refusal = command.validate()) {
            report(parent, title, *refusal);
            return Ran::Failed;
        }
    }
    wait.show();

    std::optional<Step> ended;
    const kv::device::Opening opening = open(command, ended);
    if (ended)
        return finish(*ended, Ran::Failed);
    if (opening.how == Opened::NoCard) // "Annulla" in the retry box: nothing opened
        return finish(Step{std::nullopt, Close::Never}, Ran::Stopped);
    if (!opening.open())
        return finish(command.openFailed(opening), Ran::Failed);

    std::optional<Step> step;
    if (command.check)
        step = command.check(*this, opening.how);
    if (!step && command.secret)
        step = checkBeforeLogin(*command.secret);
    if (!step && command.login)
        step = command.login(*this);
    if (!step && command.act)
        step = command.act(*this);
    if (step)
        return finish(*step, Ran::Failed);
    return finish(command.success, Ran::Succeeded);
}

std::optional<Notice> takeStoredReader(DeviceCommand& command, const QString& settingsFile)
{
    command.reader = kv::device::storedReaderBytes(settingsFile);
    if (!command.reader.isEmpty())
        return std::nullopt;
    return critical(QApplication::translate("device", "Nessun Lettore di SmartCard settato!\n"
                                                      "Nessuna operazione possibile."));
}

kv::device::PukStep setPinWithPuk(const QString& puk, const QString& newPin)
{
    return kv::device::setPinWithPuk(
        [&puk] {
            SecretBytes bytes(puk);
            return kv::device::loginSO(bytes.data(), bytes.length());
        },
        [&newPin] {
            SecretBytes bytes(newPin);
            return kv::device::initPin(bytes.data(), bytes.length());
        });
}

} // namespace device
