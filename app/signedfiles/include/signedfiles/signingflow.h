// One signing operation of the window, from the key to the summary: the
// device's keys listed and one chosen, the PIN's state told, the keypad,
// the batch signed by the worker with its progress, the refusal or the
// summary. Everything on the device runs in the worker; this object only
// asks and tells, on the window's thread, and never waits for the device.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "paths/vakipaths.h"
#include "signedfiles/signingworker.h"

class QWidget;

// A file of the batch as the window planned it: the task for the worker,
// or the reason it is skipped (its output exists and the user said "Salta").
struct PlannedTask
{
    SigningTask task;
    QString name; // the file as the summary names it
    bool skip = false;
    QString skipReason;
};

class SigningFlow : public QObject
{
    Q_OBJECT

public:
    using WorkerFactory = std::function<std::unique_ptr<SigningWorker>(const QString& reader)>;

    // `window`: the parent of every box and dialog; `paths`: the settings
    // (the stored reader, the keypad's place).
    SigningFlow(QWidget* window, VakiPaths paths, QObject* parent = nullptr);
    ~SigningFlow() override;

    // Starts the operation for the planned files; returns false (and says
    // why in a box) when it cannot start. finished() ends every started one.
    bool start(std::vector<PlannedTask> planned);
    // The running file stops, the rest is not signed.
    void cancel();
    bool running() const { return worker != nullptr || retired != nullptr; }

    // How the worker is made; tests use the real one, as the program does.
    void setWorkerFactory(WorkerFactory factory) { makeWorker = std::move(factory); }

signals:
    // The device is being worked on (from the key list to the session's
    // closing): nothing else may use it meanwhile.
    void deviceBusyChanged(bool busy);
    // The batch began signing (the PIN was accepted by the keypad).
    void batchStarted(int count);
    void fileStarted(int position, int count, const QString& name);
    void fileProgress(int position, qint64 done, qint64 total);
    // The device is done with: `written` holds each new or changed signed
    // file, with the document of a detached signature (empty for the others).
    void filesWritten(const QStringList& written, const QStringList& contents);
    // The operation ended, its last box (the summary, if any) closed.
    void finished();

private:
    void keysListed(const KeyList& keys);
    void pinStateRead(const PinState& state);
    void batchFinished(const BatchResult& result);
    // Ends the device's part: filesWritten() is told, the worker goes (its
    // thread joined later, off this call), then the busy state drops.
    void release(const QStringList& written = {}, const QStringList& contents = {});
    // release(), then finish().
    void end();
    // finished() now, or once the released worker is gone.
    void finish();
    int chooseKey(const KeyList& keys);
    QString keypadCaption(const PinState& state) const;
    // The box that ends a batch: what was signed, skipped and not signed.
    struct Notice summary(const BatchResult& result) const;

    QWidget* window;
    VakiPaths paths;
    WorkerFactory makeWorker;
    std::unique_ptr<SigningWorker> worker;
    std::unique_ptr<SigningWorker> retired; // done with, its thread joined soon
    bool finishPending = false;             // finished() is told once `retired` is gone
    std::vector<PlannedTask> planned;
    std::vector<int> sent; // for each task sent to the worker, its place in `planned`
    KeyList keys;
    int keyIndex = -1;
};
