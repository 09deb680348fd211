/*
 * Opens the device in a reader, lists its keys, reads its PIN state and signs batches, all on one
 * worker thread so that the window never waits for the card. The public methods queue jobs, which
 * run one at a time in the order asked and answer by signals. The session and the key list belong
 * to the worker thread; the two threads share the atomic cancel, closing and pending values. A
 * batch finds its key, logs in, runs its files and closes the device, so the next job that needs
 * it opens it again.
 */
#include "signedfiles/signingworker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <QThread>

#include <openssl/crypto.h>

#include "cardlib/device/location.h"
#include "cardlib/device/opening.h"
#include "cardlib/device/session.h"
#include "cardlib/device/signingkeys.h"
#include "cardlib/kvP11.h"
#include "cardlib/kverrors.h"
#include "paths/vakipaths.h"
#include "signing/kvsign.h"
#include "signingkeys.h"
#include "signingtask.h"

using kv::device::PinAdvice;
using kv::device::Secret;

namespace {

// The window is told of a file's progress at most this often (and at its
// start and end): a block of the engine takes about a millisecond.
constexpr std::chrono::milliseconds kProgressInterval(20);

QString withText(const QString& what, const kv::device::Outcome& failed)
{
    return failed.text.isEmpty() ? what : what + QStringLiteral(": ") + failed.text;
}

// The engine's progress and cancel hooks for the time of one batch; the
// engine's defaults (none) again afterwards, on every way out.
class EngineHooks
{
public:
    EngineHooks(kvSignProgress progress, kvSignCancel cancel)
    {
        kvSetSignProgress(std::move(progress));
        kvSetSignCancel(std::move(cancel));
    }
    // The hooks call into the worker's Device, so the engine must not keep them after the batch.
    ~EngineHooks()
    {
        kvSetSignProgress({});
        kvSetSignCancel({});
    }
    // A copy's destructor would take the hooks away while the batch still runs.
    EngineHooks(const EngineHooks&) = delete;
    EngineHooks& operator=(const EngineHooks&) = delete;
};

// Passes a file's progress on, thinned out: the engine reports each block,
// from its own helper threads too.
class ProgressThrottle
{
public:
    using Report = std::function<void(int index, qint64 done, qint64 total)>;
    explicit ProgressThrottle(Report report) : report(std::move(report)) {}

    void startTask(int index)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        task = index;
        // Lets the new file's first report through even if the previous file reported less than 20
        // ms ago.
        reported = false;
    }
    void progress(std::uint64_t done, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        int index = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // With reports at 0, 5, 19 and 20 ms, those at 0 and 20 pass. The final one (done
            // equal to total) passes whatever the interval, so the window sees the file reach its
            // end.
            if (reported && done < total && now - last < kProgressInterval)
                return;
            reported = true;
            last = now;
            index = task;
        }
        // Called outside the lock, with the index copied under it, so that a slow receiver does
        // not hold up the engine's other threads.
        report(index, static_cast<qint64>(done), static_cast<qint64>(total));
    }

private:
    Report report;
    std::mutex mutex;
    int task = -1;
    bool reported = false;
    // Read only once `reported` is true, so it needs no starting value.
    std::chrono::steady_clock::time_point last;
};

// The PIN's bytes for the login call, NUL-terminated, wiped with the
// caller's copy as soon as the call returned.
kv::device::Outcome loginWith(QByteArray& pin)
{
    // Sized once: a reallocation would leave a copy behind, unwiped.
    std::vector<char> secret(static_cast<std::size_t>(pin.size()) + 1, '\0');
    // The extra byte stays '\0' as the terminator: a PIN of 5 characters takes 6 bytes.
    std::copy(pin.begin(), pin.end(), secret.begin());
    const kv::device::Outcome login = kv::device::login(secret.data());
    OPENSSL_cleanse(secret.data(), secret.size());
    if (!pin.isEmpty())
        OPENSSL_cleanse(pin.data(), static_cast<std::size_t>(pin.size()));
    // Leaves QueuedPin's destructor nothing more to wipe.
    pin.clear();
    return login;
}

// A PIN waiting in a queued job: wiped when the job is gone, whether it
// ran or the worker closed first.
struct QueuedPin
{
    QByteArray bytes;
    explicit QueuedPin(QByteArray pin) : bytes(std::move(pin)) {}
    QueuedPin(const QueuedPin&) = delete;
    QueuedPin& operator=(const QueuedPin&) = delete;
    ~QueuedPin()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
};

// The day is the UTC one: 00:30 on 01/01/2025 at UTC+1 is shown as 31/12/2024.
QString dateText(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// The worker's thread and all that lives on it. The window's side uses post(), stop() and the
// atomics; everything else runs as a job, so the session, `open` and `keys` need no lock.
class SigningWorker::Device
{
public:
    Device(SigningWorker* owner, QString reader, QString atrTable)
        : owner(owner), reader(reader.toLatin1()), atrTable(std::move(atrTable)),
          progress([this](int index, qint64 done, qint64 total) {
              // Here `owner` alone would name the constructor's parameter, which the lambda does
              // not capture.
              if (!closing)
                  emit this->owner->taskProgress(index, done, total);
          })
    {
        context.moveToThread(&thread);
        thread.start();
    }

    // Runs `job` on the worker thread, after what was asked before.
    void post(std::function<void()> job)
    {
        // Counted before queuing, so running() is true as soon as the caller returns. Each posted
        // job must call jobDone() once, or running() stays true.
        ++pending;
        QMetaObject::invokeMethod(&context, std::move(job), Qt::QueuedConnection);
    }

    // The end of a job: running() answers false from here on, before the
    // window hears the job's last signal.
    void jobDone() { --pending; }

    // Signals stop first, since the owner is being destroyed; then a running batch is told to
    // cancel.
    void stop()
    {
        closing = true;
        cancelRequested = true;
        // Queued behind the jobs already waiting, which therefore still run: a waiting batch
        // settles as cancelled without touching the device. The session is closed on its own
        // thread before the event loop ends.
        QMetaObject::invokeMethod(
            &context,
            [this]() {
                closeDevice();
                thread.quit();
            },
            Qt::QueuedConnection);
        thread.wait();
    }

    // Worker thread only from here on.

    QString openDevice()
    {
        // An empty string means the device is open, here and in readKeys(); any other is the
        // reason to show. An open device is used as it is.
        if (open)
            return QString();
        using kv::device::Opened;
        const kv::device::Opening opening = kv::device::openDeviceOnce(
            reader.toStdString(), kv::device::nativePath(atrTable).toStdString(), session);
        const QString name = QString::fromLatin1(reader);
        switch (opening.how) {
        case Opened::Token:
        case Opened::Card:
            open = true;
            return QString();
        case Opened::NoCard:
            session.close();
            // This error number means that a card is present but unknown, unlike an empty reader.
            if (opening.outcome.rv == KVERR_ATR_NOT_FOUND)
                return QStringLiteral("La carta nel lettore \"%1\" non è un dispositivo di firma "
                                      "riconosciuto")
                    .arg(name);
            return QStringLiteral("Nessuna carta nel lettore \"%1\"").arg(name);
        case Opened::TokenFailed:
        case Opened::CardFailed:
            break;
        }
        session.close();
        return withText(
            QStringLiteral("Impossibile aprire il dispositivo nel lettore \"%1\"").arg(name),
            opening.outcome);
    }

    // `keys` is kept on purpose: keyOnItsToken() needs the old list to know which certificate an
    // index meant.
    void closeDevice()
    {
        session.close();
        open = false;
    }

    // Opens the device when needed and reads its keys into `keys`.
    QString readKeys()
    {
        if (const QString error = openDevice(); !error.isEmpty())
            return error;
        std::vector<kv::device::DeviceCertificate> certs;
        const kv::device::Outcome read = kv::device::readSigningCertificates(certs);
        if (!read.ok()) {
            // Closed so that the next job starts with a fresh opening; `keys` still holds the
            // previous list.
            closeDevice();
            return withText(QStringLiteral("Errore nella lettura dei certificati dal dispositivo"),
                            read);
        }
        keys = signedfiles::describedKeys(certs);
        return QString();
    }

    // keys[index] of the last list, with the session open on its token; the
    // device opened again, and the key found anew by its certificate, when
    // the session was closed since.
    const SigningKey* keyOnItsToken(int index, QString& error)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= keys.size()) {
            error = QStringLiteral("Nessun certificato scelto: leggere di nuovo i certificati del "
                                   "dispositivo");
            return nullptr;
        }
        const SigningKey* key = &keys[static_cast<std::size_t>(index)];
        if (!open) {
            // Copied because readKeys() replaces `keys`, which leaves `key` pointing at a freed
            // entry.
            const QByteArray wanted = key->certDer;
            if (error = readKeys(); !error.isEmpty())
                return nullptr;
            // The index may mean another key in the new list, so only the certificate's bytes
            // decide.
            key = nullptr;
            for (const SigningKey& listed : keys)
                if (listed.certDer == wanted)
                    key = &listed;
            if (key == nullptr) {
                error = QStringLiteral("Il certificato scelto non è più sul dispositivo");
                return nullptr;
            }
        }
        // The listed keys can lie on different slots; the session is moved only when it is not on
        // this key's slot.
        if (kvGetSlot() != key->slot) {
            if (const kv::device::Outcome moved = kv::device::outcomeOf(kvUseSlot(key->slot));
                !moved.ok()) {
                error = withText(QStringLiteral("Impossibile aprire la sessione sul dispositivo"),
                                 moved);
                return nullptr;
            }
        }
        // Points into `keys`: valid until the next readKeys().
        return key;
    }

    void listKeys()
    {
        KeyList list;
        list.error = readKeys();
        if (list.error.isEmpty())
            list.keys = keys;
        jobDone();
        if (!closing)
            emit owner->keysListed(list);
    }

    // Leaves the device open, so a batch that follows need not open it again.
    void readPinState(int keyIndex)
    {
        PinState state;
        if (keyOnItsToken(keyIndex, state.error) != nullptr) {
            state.pinLabel = signedfiles::pinNameOfToken();
            const std::optional<unsigned long> flags = kv::device::pinFlags(Secret::Pin);
            if (!flags)
                state.error = QStringLiteral("Impossibile leggere lo stato del PIN");
            state.advice = kv::device::pinAdvice(Secret::Pin, flags);
            // The token flags only tell that one try is left, not how many otherwise; without this
            // flag `triesLeft` keeps its default.
            if (flags && (*flags & CKF_USER_PIN_FINAL_TRY) != 0)
                state.triesLeft = 1;
        }
        jobDone();
        if (!closing)
            emit owner->pinStateRead(state);
    }

    // `pin` is the queued job's own copy. loginWith() wipes it early; a batch that ends before the
    // login leaves that to QueuedPin.
    void signBatch(int keyIndex, QByteArray& pin, const std::vector<SigningTask>& tasks)
    {
        BatchResult result = runBatch(keyIndex, pin, tasks);
        closeDevice();
        jobDone();
        if (!closing)
            emit owner->batchFinished(result);
    }

    SigningWorker* owner;
    const QByteArray reader;
    const QString atrTable;
    // Set by the window's thread, read between files and by the engine's cancel hook.
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> closing{false};
    // Jobs queued or running.
    std::atomic<int> pending{0};

private:
    // Every task given `state` and `reason`, none of them run.
    static void settleAll(BatchResult& result, const std::vector<SigningTask>& tasks,
                          TaskState state, const QString& reason)
    {
        for (std::size_t i = 0; i < tasks.size(); ++i)
            result.tasks.push_back({static_cast<int>(i), state, QString(), reason});
    }

    BatchResult runBatch(int keyIndex, QByteArray& pin, const std::vector<SigningTask>& tasks)
    {
        BatchResult result;
        // A cancel that came while the batch was queued: the device is not opened and the PIN not
        // sent.
        if (cancelRequested) {
            settleAll(result, tasks, TaskState::Cancelled,
                      QStringLiteral("Operazione annullata: nessun file scritto"));
            return result;
        }
        QString error;
        const SigningKey* key = keyOnItsToken(keyIndex, error);
        if (key == nullptr) {
            result.loginError = error;
            settleAll(result, tasks, TaskState::Failed, error);
            return result;
        }
        // Dates that could not be read are left to the engine's own check.
        if (key->notAfter.isValid() && key->expiredAt(QDateTime::currentDateTimeUtc())) {
            // Settled before the login, so an expired certificate costs no PIN attempt.
            result.loginError =
                QStringLiteral("Il certificato di %1 non è valido oggi: è valido "
                               "dal %2 al %3")
                    .arg(key->holder, dateText(key->notBefore), dateText(key->notAfter));
            settleAll(result, tasks, TaskState::Failed, result.loginError);
            return result;
        }
        const kv::device::Outcome login = loginWith(pin);
        if (!login.ok()) {
            result.deviceText = login.text;
            // A refused PIN fills `refusal`, with advice on the tries left; any other login
            // failure fills `loginError`.
            if (kv::device::refusedSecret(login.rv)) {
                // What is true now: the counters as the refusal left them.
                const std::optional<unsigned long> flags = kv::device::countersTellMore(login.rv)
                                                               ? kv::device::pinFlags(Secret::Pin)
                                                               : std::nullopt;
                result.refusal = kv::device::pinAdvice(Secret::Pin, flags, login.rv);
                settleAll(result, tasks, TaskState::Failed,
                          withText(QStringLiteral("PIN non accettato dal dispositivo"), login));
            } else {
                result.loginError =
                    withText(QStringLiteral("Accesso al dispositivo non riuscito"), login);
                settleAll(result, tasks, TaskState::Failed, result.loginError);
            }
            return result;
        }
        runTasks(*key, tasks, result);
        return result;
    }

    void runTasks(const SigningKey& key, const std::vector<SigningTask>& tasks, BatchResult& result)
    {
        // Lives until the last file is done. Both hooks may be called from the engine's helper
        // threads, hence the throttle's lock and the atomic flag.
        const EngineHooks hooks(
            [this](std::uint64_t done, std::uint64_t total) { progress.progress(done, total); },
            [this]() { return cancelRequested.load(); });
        // If the device is taken out during file 3 of 5, files 1 and 2 keep their results, 3 fails
        // with the device-gone reason, and 4 and 5 get the same reason without being run.
        bool gone = false;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const int index = static_cast<int>(i);
            TaskResult task{index, TaskState::Failed, QString(), QString()};
            if (cancelRequested) {
                task.state = TaskState::Cancelled;
                task.reason = QStringLiteral("Operazione annullata: nessun file scritto");
            } else if (gone) {
                task.reason = signedfiles::deviceGoneReason();
            } else {
                // Before runTask(), so that the first progress already carries this file's index.
                progress.startTask(index);
                if (!closing)
                    emit owner->taskStarted(index);
                const signedfiles::TaskRun run = signedfiles::runTask(tasks[i], key);
                task = run.result;
                // The run's result replaced the whole struct, index included.
                task.index = index;
                // A failure without an engine error number, or with the device still there,
                // concerns this file only: the batch goes on.
                if (task.state == TaskState::Failed && run.rv != 0 &&
                    signedfiles::deviceGone(reader, key.slot, run.rv)) {
                    gone = true;
                    task.reason = signedfiles::deviceGoneReason();
                }
            }
            if (!closing)
                emit owner->taskFinished(task);
            // Every task gets one entry, in the order given, even when no signal is sent any more.
            result.tasks.push_back(task);
        }
    }

    QThread thread;
    QObject context; // lives on `thread`: the jobs run there
    kv::device::Session session;
    bool open = false;
    std::vector<SigningKey> keys;
    ProgressThrottle progress;
};

SigningWorker::SigningWorker(QString reader, QObject* parent)
    : SigningWorker(std::move(reader), VakiPaths::fromGlobals().atrTable(), parent)
{}

SigningWorker::SigningWorker(QString reader, QString atrTable, QObject* parent)
    : QObject(parent),
      device(std::make_unique<Device>(this, std::move(reader), std::move(atrTable)))
{
    // The signals are emitted on the worker thread, and Qt can queue their arguments to another
    // thread only for registered types.
    qRegisterMetaType<KeyList>();
    qRegisterMetaType<PinState>();
    qRegisterMetaType<TaskResult>();
    qRegisterMetaType<BatchResult>();
}

// Blocks until the worker thread has ended; a QThread must not be destroyed while it runs.
SigningWorker::~SigningWorker()
{
    device->stop();
}

void SigningWorker::listKeys()
{
    // The bare pointer holds because the destructor waits for the queued jobs before the Device is
    // freed.
    device->post([d = device.get()]() { d->listKeys(); });
}

void SigningWorker::readPinState(int keyIndex)
{
    device->post([d = device.get(), keyIndex]() { d->readPinState(keyIndex); });
}

void SigningWorker::signBatch(int keyIndex, QByteArray pin, std::vector<SigningTask> tasks)
{
    // A cancel from now on is for this batch, even before it starts.
    device->cancelRequested = false;
    // std::function needs a copyable job and QueuedPin is not; all copies of the job share this
    // one PIN, wiped when the last is gone.
    auto queued = std::make_shared<QueuedPin>(std::move(pin));
    device->post([d = device.get(), keyIndex, queued, tasks = std::move(tasks)]() {
        d->signBatch(keyIndex, queued->bytes, tasks);
    });
}

// Takes its turn behind the jobs already queued, so it does not cut a batch short.
void SigningWorker::close()
{
    device->post([d = device.get()]() {
        d->closeDevice();
        d->jobDone();
    });
}

// Only sets the flag, which stays set until the next signBatch(); listing keys and reading the PIN
// state ignore it.
void SigningWorker::cancel()
{
    device->cancelRequested = true;
}

bool SigningWorker::running() const
{
    return device->pending > 0;
}
