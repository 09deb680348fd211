// The signing worker driven as the window drives it, its signals collected
// on the test's thread; every file it writes checked by the openssl command
// and by the project's own verification.
#pragma once

#include <vector>

#include <QList>
#include <QString>

#include "signedfiles/signingworker.h"

namespace workerbed {

// What a batch told the window, in order.
struct Batch
{
    bool finished = false; // batchFinished came before the time-out
    BatchResult result;
    QList<int> started;
    QList<TaskResult> finishedTasks;
    int progressSignals = 0;
};

KeyList listKeys(SigningWorker& worker);
PinState readPinState(SigningWorker& worker, int keyIndex);
Batch signBatch(SigningWorker& worker, int keyIndex, const QByteArray& pin,
                std::vector<SigningTask> tasks, int timeoutMs = 120000);

SigningTask sign(const QString& input, const QString& output, bool detached = false);
SigningTask addSigner(const QString& signedFile, const QString& content = QString());
SigningTask counterSign(const QString& signedFile, int signer);

// Both verdicts on a signed file: `openssl cms -verify` against `caFile`
// (the signers' certificates, DER, into `signerCerts`) and ours against the
// authorities listed in `trustFolder`'s caCertsList, with the number of
// signers and counter-signers ours found valid. Empty when both hold, else
// what failed.
struct Verdicts
{
    QString failure;
    QList<QByteArray> signerCerts; // openssl's, sorted
    int signers = 0;
    int counterSigners = 0;
};
Verdicts verify(const QString& signedFile, const QString& content, const QString& caFile,
                const QString& trustFolder);

// The same as test checks: both verdicts hold, with that many valid signers
// and counter-signers and those signers' certificates (DER, any order).
void expectVerdicts(const QString& signedFile, const QString& content, const QString& caFile,
                    const QString& trustFolder, int signers, int counterSigners,
                    QList<QByteArray> certs);

// What the batch told, for a failure's message.
QString describe(const Batch& batch);

// The card library's own state: no module loaded, no session, no login.
bool libraryClosed();

// The file's SHA-256, hexadecimal; empty when it cannot be read.
QByteArray sha256Of(const QString& path);
// The names in `folder`, hidden ones included.
QStringList entriesOf(const QString& folder);
// A file of `size` bytes made fast: sparse apart from a few bytes.
bool makeLargeFile(const QString& path, qint64 size);

QByteArray readAll(const QString& path);

} // namespace workerbed
