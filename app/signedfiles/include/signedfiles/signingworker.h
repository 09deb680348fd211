// Signing with the device from the window. The card library keeps one
// session in process-wide state, so every call of an operation (reading the
// keys, the PIN counters, the login, each file of a batch, the closing) runs
// on one thread of this object's own, never on the window's; the window
// hears what happened through queued signals and never waits on the device.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "cardlib/device/pinpolicy.h"

// One certificate of the device with its private key.
struct SigningKey
{
    QByteArray id;      // CKA_ID of the key and of its certificate
    QByteArray certDer; // the certificate
    unsigned long slot = 0;
    QString tokenLabel; // the token holding it ("CNS1" on a two-PIN card)
    QString holder;     // the subject's name as the certificate list shows it
    QString issuer;
    QDateTime notBefore;
    QDateTime notAfter;
    bool qualified = false;      // the certificate list's "qualificata" rule
    bool nonRepudiation = false; // a signature certificate (keyUsage)

    // A date that could not be read proves nothing here: it is left to the
    // engine's own check, and the key is not called expired for it.
    bool expiredAt(const QDateTime& when) const
    {
        return (notBefore.isValid() && when < notBefore) || (notAfter.isValid() && when > notAfter);
    }
};

// The keys of every token of the reader, each certificate once: the
// signature (non-repudiation) keys first, then the others.
struct KeyList
{
    std::vector<SigningKey> keys;
    QString error; // Italian, when the device could not be read
};

// The counters of the PIN that guards a key, read before the login.
struct PinState
{
    kv::device::PinAdvice advice = kv::device::PinAdvice::None;
    std::optional<int> triesLeft; // when the device tells it
    QString pinLabel;             // which PIN is asked (the token's label)
    QString error;                // Italian, when the counters could not be read
};

enum class SigningAction { Sign, SignDetached, AddSigner, CounterSign };

struct SigningTask
{
    SigningAction action = SigningAction::Sign;
    QString input;                // the file to sign, or the signed file to add to
    QString output;               // Sign/SignDetached: the new file; else unused (written in place)
    QString content;              // AddSigner on a detached signature: its content
    int signerIndex = -1;         // CounterSign: the signer, from 0 in the file's order
    bool replaceExisting = false; // the user chose "Sostituisci" for `output`
};

enum class TaskState { Signed, Skipped, Failed, Cancelled };

struct TaskResult
{
    int index = -1; // in the batch
    TaskState state = TaskState::Failed;
    QString written; // the file written, when Signed
    QString reason;  // Italian, when not Signed
};

struct BatchResult
{
    std::vector<TaskResult> tasks; // one per task, in order
    // Set when the device refused the PIN: what to tell the holder now
    // (the counters read again), and the device's own text.
    std::optional<kv::device::PinAdvice> refusal;
    QString loginError; // Italian, when the login failed for another reason
    QString deviceText; // the library's description of a failed login
};

class SigningWorker : public QObject
{
    Q_OBJECT

public:
    // `reader`: the stored reader ("Marvok" or a PC/SC reader's name); the
    // card's module is looked up in the start-up's ATR table.
    explicit SigningWorker(QString reader, QObject* parent = nullptr);
    // The same with the ATR table `atrTable` (VakiPaths::atrTable()).
    SigningWorker(QString reader, QString atrTable, QObject* parent = nullptr);
    // Cancels what runs, closes the session and joins the thread.
    ~SigningWorker() override;

    // Opens the device and lists its keys: keysListed. The session stays
    // open for readPinState and signBatch (close() when no batch follows).
    void listKeys();
    // Reads the counters of the PIN guarding keys[index] of the last list:
    // pinStateRead. Nothing is sent to the device.
    void readPinState(int keyIndex);
    // Logs in once with `pin` (hand it over with std::move: the worker wipes
    // its copy once the login is done) on the token of keys[keyIndex] and
    // runs the tasks in order, in that one session; a refused PIN stops
    // before the first file, an expired certificate before the PIN is sent.
    // batchFinished ends it, after the session was closed. When the session
    // was closed since the list, the device is opened again and the key found
    // by its certificate.
    void signBatch(int keyIndex, QByteArray pin, std::vector<SigningTask> tasks);
    // Closes the device's session (kvFinalize) after what was asked before.
    void close();
    // Thread-safe. The running file stops without leaving a partial or
    // temporary file and with its input untouched; the rest is Cancelled.
    void cancel();
    bool running() const;

signals:
    void keysListed(const KeyList& keys);
    void pinStateRead(const PinState& state);
    void taskStarted(int index);
    void taskProgress(int index, qint64 done, qint64 total);
    void taskFinished(const TaskResult& result);
    void batchFinished(const BatchResult& result);

private:
    class Device;
    std::unique_ptr<Device> device;
};

Q_DECLARE_METATYPE(KeyList)
Q_DECLARE_METATYPE(PinState)
Q_DECLARE_METATYPE(TaskResult)
Q_DECLARE_METATYPE(BatchResult)
