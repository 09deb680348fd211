#include "signedfiles/signingflow.h"

#include <algorithm>

#include <openssl/crypto.h>

#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "dialogs/Pin.h"
#include "dialogs/devicecommand.h"
#include "dialogs/errorbox.h"
#include "dialogs/pinstate.h"
#include "signedfiles/keychoicedialog.h"

namespace {

using kv::device::PinAdvice;
using kv::device::Secret;

QString title()
{
    return SigningFlow::tr("Firma");
}

bool lowTries(const PinState& state)
{
    return state.advice == PinAdvice::AskFinalTry || state.advice == PinAdvice::WarnCountLow;
}

// The document a new or changed signed file is verified against: a
// detached signature's own, nothing for the others.
QString contentOf(const SigningTask& task)
{
    return task.action == SigningAction::SignDetached ? task.input : task.content;
}

} // namespace

SigningFlow::SigningFlow(QWidget* window, VakiPaths paths, QObject* parent)
    : QObject(parent), window(window), paths(std::move(paths))
{
    qRegisterMetaType<KeyList>();
    qRegisterMetaType<PinState>();
    qRegisterMetaType<TaskResult>();
    qRegisterMetaType<BatchResult>();
    makeWorker = [this](const QString& reader) {
        return std::make_unique<SigningWorker>(reader, this->paths.atrTable());
    };
}

SigningFlow::~SigningFlow() = default;

bool SigningFlow::start(std::vector<PlannedTask> tasks)
{
    if (worker || retired)
        return false;
    planned = std::move(tasks);
    sent.clear();
    keys = KeyList();
    keyIndex = -1;
    const bool anything =
        std::any_of(planned.begin(), planned.end(), [](const PlannedTask& p) { return !p.skip; });
    if (!anything) {
        // Every file skipped: the device is not even opened.
        report(window, title(), summary(BatchResult()));
        end();
        return true;
    }
    device::DeviceCommand stored;
    if (const std::optional<Notice> none = device::takeStoredReader(stored, paths.settingsFile())) {
        report(window, title(), *none);
        emit finished();
        return false;
    }
    worker = makeWorker(QString::fromLocal8Bit(stored.reader));
    connect(worker.get(), &SigningWorker::keysListed, this, &SigningFlow::keysListed,
            Qt::QueuedConnection);
    connect(worker.get(), &SigningWorker::pinStateRead, this, &SigningFlow::pinStateRead,
            Qt::QueuedConnection);
    connect(worker.get(), &SigningWorker::batchFinished, this, &SigningFlow::batchFinished,
            Qt::QueuedConnection);
    connect(
        worker.get(), &SigningWorker::taskStarted, this,
        [this](int index) {
            if (index >= 0 && index < static_cast<int>(sent.size()))
                emit fileStarted(index, static_cast<int>(sent.size()),
                                 planned[static_cast<std::size_t>(sent[index])].name);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), &SigningWorker::taskProgress, this,
        [this](int index, qint64 done, qint64 total) { emit fileProgress(index, done, total); },
        Qt::QueuedConnection);
    emit deviceBusyChanged(true);
    worker->listKeys();
    return true;
}

void SigningFlow::cancel()
{
    if (worker)
        worker->cancel();
}

void SigningFlow::end()
{
    release();
    finish();
}

void SigningFlow::release(const QStringList& written, const QStringList& contents)
{
    if (worker) {
        // Its thread is joined once this call, heard from that very worker,
        // has returned; and at the latest with this object, while the
        // application still runs its threads. The device is free only once
        // the worker has closed its session: until then the card library's
        // one session is still the worker's.
        retired = std::move(worker);
        QTimer::singleShot(0, this, [this] {
            retired.reset();
            emit deviceBusyChanged(false);
            if (finishPending) {
                finishPending = false;
                emit finished();
            }
        });
    }
    emit filesWritten(written, contents);
}

void SigningFlow::finish()
{
    // finished() never comes before the device is free again.
    if (retired)
        finishPending = true;
    else
        emit finished();
}

void SigningFlow::keysListed(const KeyList& listed)
{
    if (!worker)
        return;
    keys = listed;
    if (!keys.error.isEmpty()) {
        report(window, title(), critical(keys.error));
        end();
        return;
    }
    const int chosen = chooseKey(keys);
    if (chosen < 0) {
        end();
        return;
    }
    const SigningKey& key = keys.keys[static_cast<std::size_t>(chosen)];
    if (key.expiredAt(QDateTime::currentDateTimeUtc())) {
        report(window, title(),
               warning(tr("Il certificato di %1 non è valido oggi: è valido %2.\n"
                          "Nessun file è stato firmato.")
                           .arg(keyName(key), keyValidity(key))));
        end();
        return;
    }
    keyIndex = chosen;
    worker->readPinState(chosen);
}

int SigningFlow::chooseKey(const KeyList& listed)
{
    if (listed.keys.empty()) {
        report(window, title(),
               warning(tr("Il dispositivo di firma non contiene alcun certificato.\n"
                          "Nessun file è stato firmato.")));
        return -1;
    }
    std::vector<int> signing;
    std::vector<int> others;
    for (std::size_t i = 0; i < listed.keys.size(); ++i)
        (listed.keys[i].nonRepudiation ? signing : others).push_back(static_cast<int>(i));
    std::vector<int> offered = signing;
    if (signing.empty()) {
        QMessageBox question(window);
        question.setIcon(QMessageBox::Warning);
        question.setWindowTitle(title());
        question.setText(
            tr("Il dispositivo di firma non contiene un certificato di firma.\n\n"
               "Contiene soltanto il certificato di autenticazione di %1: la firma fatta con "
               "questo certificato NON è una firma qualificata.\n\n"
               "Firmare comunque con il certificato di autenticazione?")
                .arg(listed.keys[static_cast<std::size_t>(others.front())].holder));
        QPushButton* use = question.addButton(tr("Firma con il certificato di autenticazione"),
                                              QMessageBox::AcceptRole);
        QPushButton* cancel = question.addButton(tr("Annulla"), QMessageBox::RejectRole);
        question.setDefaultButton(cancel);
        question.setEscapeButton(cancel);
        question.exec();
        if (question.clickedButton() != use)
            return -1;
        offered = others;
    }
    if (offered.size() == 1)
        return offered.front();
    KeyChoiceDialog dialog(listed.keys, offered, window);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return dialog.chosenKey();
}

QString SigningFlow::keypadCaption(const PinState& state) const
{
    QString caption = Pin::tr("PIN Dispositivo di Firma");
    if (!state.pinLabel.isEmpty())
        caption = tr("%1 - PIN %2").arg(caption, state.pinLabel);
    if (!lowTries(state))
        return caption;
    if (state.triesLeft)
        return tr("%1 (tentativi rimasti: %2)").arg(caption).arg(*state.triesLeft);
    if (state.advice == PinAdvice::AskFinalTry)
        return tr("%1 (ultimo tentativo)").arg(caption);
    return tr("%1 (pochi tentativi rimasti)").arg(caption);
}

void SigningFlow::pinStateRead(const PinState& state)
{
    if (!worker)
        return;
    if (!state.error.isEmpty()) {
        report(window, title(), critical(state.error));
        end();
        return;
    }
    if (state.advice == PinAdvice::AskFinalTry) {
        if (!pinstate::confirmFinalTry(window, title(), Secret::Pin)) {
            end();
            return;
        }
    } else if (state.advice == PinAdvice::WarnCountLow) {
        report(window, title(), warning(pinstate::countLowText(Secret::Pin)));
    }

    QByteArray pin;
    {
        Pin keypad(window, paths);
        keypad.setWindowTitle(keypadCaption(state));
        const bool entered = keypad.exec() == QDialog::Accepted;
        if (entered)
            pin = keypad.enteredPin.toLatin1();
        keypad.enteredPin.clear();
        if (!entered || !worker) {
            OPENSSL_cleanse(pin.data(), static_cast<std::size_t>(pin.size()));
            end();
            return;
        }
    }
    std::vector<SigningTask> tasks;
    sent.clear();
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (planned[i].skip)
            continue;
        sent.push_back(static_cast<int>(i));
        tasks.push_back(planned[i].task);
    }
    emit batchStarted(static_cast<int>(tasks.size()));
    worker->signBatch(keyIndex, std::move(pin), std::move(tasks));
}

void SigningFlow::batchFinished(const BatchResult& result)
{
    if (!worker)
        return;
    if (result.refusal || !result.loginError.isEmpty()) {
        // The device's own words ("PIN errato", "PIN bloccato"), then what is
        // true of the PIN now.
        QString said = result.deviceText;
        if (said.isEmpty())
            said = result.loginError;
        QString text = tr("Impossibile effettuare l'operazione di Login!\n%1").arg(said);
        if (result.refusal)
            text += pinstate::afterRefusalText(Secret::Pin, *result.refusal);
        report(window, title(), critical(text + tr("\n\nNessun file è stato firmato.")));
        end();
        return;
    }
    QStringList written;
    QStringList contents;
    for (const TaskResult& done : result.tasks) {
        if (done.state != TaskState::Signed || done.index < 0 ||
            done.index >= static_cast<int>(sent.size()))
            continue;
        written << done.written;
        contents << contentOf(planned[static_cast<std::size_t>(sent[done.index])].task);
    }
    const Notice told = summary(result);
    release(written, contents);
    report(window, title(), told);
    finish();
}

Notice SigningFlow::summary(const BatchResult& result) const
{
    QStringList signedLines, skippedLines, failedLines;
    std::vector<const TaskResult*> byPlace(planned.size(), nullptr);
    for (const TaskResult& done : result.tasks)
        if (done.index >= 0 && done.index < static_cast<int>(sent.size()))
            byPlace[static_cast<std::size_t>(sent[done.index])] = &done;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const PlannedTask& file = planned[i];
        const TaskResult* done = byPlace[i];
        if (file.skip) {
            skippedLines << tr("- %1: %2").arg(file.name, file.skipReason);
        } else if (done == nullptr) {
            failedLines << tr("- %1: non firmato").arg(file.name);
        } else if (done->state == TaskState::Signed) {
            signedLines << tr("- %1: %2").arg(file.name, QFileInfo(done->written).fileName());
        } else if (done->state == TaskState::Skipped) {
            skippedLines << tr("- %1: %2").arg(file.name, done->reason);
        } else if (done->state == TaskState::Cancelled) {
            failedLines << tr("- %1: annullato").arg(file.name);
        } else {
            failedLines << tr("- %1: %2").arg(file.name, done->reason);
        }
    }
    QString text = tr("File firmati: %1\nFile saltati: %2\nFile non firmati: %3")
                       .arg(signedLines.size())
                       .arg(skippedLines.size())
                       .arg(failedLines.size());
    if (!signedLines.isEmpty())
        text += tr("\n\nFirmati:\n") + signedLines.join('\n');
    if (!skippedLines.isEmpty())
        text += tr("\n\nSaltati:\n") + skippedLines.join('\n');
    if (!failedLines.isEmpty())
        text += tr("\n\nNon firmati:\n") + failedLines.join('\n');
    return failedLines.isEmpty() ? information(text) : warning(text);
}
