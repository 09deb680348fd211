/*
 * Drives a signing worker one request at a time, waits on Qt signal spies for each answer and
 * hands back plain values that a test can compare. The task builders feed signBatch, whose Batch
 * gathers what arrived on the calling thread. The files written then go to verify, which asks
 * openssl first and the project's own verification second, and expectVerdicts turns the outcome
 * into test checks. The waits run an event loop, so an application object has to exist first;
 * vakiTestMain creates it before it runs the tests.
 */
#include "workerbed.h"

#include <algorithm>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "cardlib_internal/p11state.h"
#include "signing/verification.h"
#include "tests/support/opensslverify.h"
#include "trevel.h"

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}

// Whatever non-zero number run returns becomes 1. Where the system keeps only the low eight bits
// of an exit status, a result of 256 would otherwise read as success.
int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    // The signatures made here are verified in-process; their certificates
    // name no CRL, and revocation is not what these tests are about.
    setCheckCRL(0);
    return run(argc, argv) == 0 ? 0 : 1;
}

namespace workerbed {

namespace {

// The worker emits from its own thread and a spy records at once, so the
// signal may be in before the wait begins: waiting then would miss it.
bool heard(QSignalSpy& spy, int timeoutMs)
{
    return !spy.isEmpty() || spy.wait(timeoutMs);
}

// Adds to the counts already in out, so the caller starts from a fresh Verdicts. One good signer
// with two good counter-signers gives signers 1 and counterSigners 2.
void countValid(const std::vector<kv::sign::SignerReport>& reports, bool counter, Verdicts& out)
{
    for (const kv::sign::SignerReport& report : reports) {
        if (report.valid() && report.trusted)
            ++(counter ? out.counterSigners : out.signers);
        // This stands outside the condition: counter-signers are counted even below a signer that
        // was not. Every deeper level counts as a counter-signer.
        countValid(report.counterSigners, true, out);
    }
}

} // namespace

KeyList listKeys(SigningWorker& worker)
{
    // The spy has to be connected before the request goes out, or a quick answer would be lost.
    QSignalSpy listed(&worker, &SigningWorker::keysListed);
    worker.listKeys();
    if (!heard(listed, 60000))
        return KeyList{{}, "keysListed never came"};
    return listed.first().first().value<KeyList>();
}

PinState readPinState(SigningWorker& worker, int keyIndex)
{
    QSignalSpy read(&worker, &SigningWorker::pinStateRead);
    worker.readPinState(keyIndex);
    // A time-out comes back as a PinState with its error set, so that it cannot pass for an
    // answer.
    if (!heard(read, 60000)) {
        PinState none;
        none.error = "pinStateRead never came";
        return none;
    }
    return read.first().first().value<PinState>();
}

Batch signBatch(SigningWorker& worker, int keyIndex, const QByteArray& pin,
                std::vector<SigningTask> tasks, int timeoutMs)
{
    Batch batch;
    // The receiver lives on this thread, so signals emitted from the worker's thread are queued
    // and the lambdas run here, without locks. It is declared after batch and so destroyed before
    // it, which cuts the connections while the captured reference still holds.
    QObject receiver;
    QObject::connect(&worker, &SigningWorker::taskStarted, &receiver,
                     [&](int index) { batch.started << index; });
    QObject::connect(&worker, &SigningWorker::taskFinished, &receiver,
                     [&](const TaskResult& task) { batch.finishedTasks << task; });
    QObject::connect(&worker, &SigningWorker::taskProgress, &receiver,
                     [&](int, qint64, qint64) { ++batch.progressSignals; });
    QSignalSpy finished(&worker, &SigningWorker::batchFinished);
    worker.signBatch(keyIndex, pin, std::move(tasks));
    // Waiting runs the event loop, and that is also what delivers the queued calls to the lambdas
    // above.
    batch.finished = heard(finished, timeoutMs);
    if (batch.finished) {
        batch.result = finished.first().first().value<BatchResult>();
        // The queued signals before batchFinished are all delivered by now.
        QCoreApplication::processEvents();
    }
    // After a time-out, result keeps its defaults, while the lists hold whatever had arrived until
    // then.
    return batch;
}

SigningTask sign(const QString& input, const QString& output, bool detached)
{
    SigningTask task;
    task.action = detached ? SigningAction::SignDetached : SigningAction::Sign;
    task.input = input;
    task.output = output;
    return task;
}

// Sets no output: the task names only the file already signed and the content.
SigningTask addSigner(const QString& signedFile, const QString& content)
{
    SigningTask task;
    task.action = SigningAction::AddSigner;
    task.input = signedFile;
    task.content = content;
    return task;
}

SigningTask counterSign(const QString& signedFile, int signer)
{
    SigningTask task;
    task.action = SigningAction::CounterSign;
    task.input = signedFile;
    task.signerIndex = signer;
    return task;
}

// Stops at the first verdict that fails. When ours is the one, signerCerts is already filled but
// both counts are still zero.
Verdicts verify(const QString& signedFile, const QString& content, const QString& caFile,
                const QString& trustFolder)
{
    Verdicts verdicts;
    QByteArray errors;
    if (!opensslVerifies(signedFile, content, caFile, &errors, &verdicts.signerCerts)) {
        verdicts.failure = "openssl cms -verify: " + QString::fromUtf8(errors);
        return verdicts;
    }
    // Sorted so that expectVerdicts can compare without regard to order. Duplicates stay, so the
    // number of certificates counts too.
    std::sort(verdicts.signerCerts.begin(), verdicts.signerCerts.end());

    const kv::sign::TrustList trust(QFile::encodeName(trustFolder).toStdString());
    // An empty path means that the signed file carries its own content.
    const std::optional<std::string> detachedContent =
        content.isEmpty() ? std::nullopt
                          : std::optional<std::string>(QFile::encodeName(content).toStdString());
    const kv::sign::Verification ours = kv::sign::verifySignedFile(
        QFile::encodeName(signedFile).toStdString(), detachedContent, trust);
    if (kv::sign::verdictOf(ours) != kv::sign::Verdict::Valid) {
        verdicts.failure = "our verification: " + QString::fromStdString(ours.error) + " verdict " +
                           QString::number(int(kv::sign::verdictOf(ours)));
        return verdicts;
    }
    countValid(ours.signers, false, verdicts);
    return verdicts;
}

// The check macros return from this function only. A failure is recorded for the running test, but
// the caller goes on with its next statement.
void expectVerdicts(const QString& signedFile, const QString& content, const QString& caFile,
                    const QString& trustFolder, int signers, int counterSigners,
                    QList<QByteArray> certs)
{
    const Verdicts verdicts = verify(signedFile, content, caFile, trustFolder);
    QVERIFY2(verdicts.failure.isEmpty(), qPrintable(signedFile + ": " + verdicts.failure));
    QCOMPARE(verdicts.signers, signers);
    QCOMPARE(verdicts.counterSigners, counterSigners);
    std::sort(certs.begin(), certs.end());
    QCOMPARE(verdicts.signerCerts, certs);
}

QString describe(const Batch& batch)
{
    QStringList lines = {"finished " + QString::number(batch.finished),
                         "login error: " + batch.result.loginError,
                         "device text: " + batch.result.deviceText};
    // Both texts go in through one arg call, so a "%4" inside the written path is not taken for
    // the place of the reason.
    for (const TaskResult& task : batch.result.tasks)
        lines << QString("task %1: state %2 written '%3' reason '%4'")
                     .arg(task.index)
                     .arg(int(task.state))
                     .arg(task.written, task.reason);
    return lines.join('\n');
}

bool libraryClosed()
{
    return !kv::p11::moduleLoaded() && !kv::p11::sessionOpen() && !kv::p11::loggedIn();
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the file piece by piece, so a large one need not fit in
    // memory.
    hash.addData(&file);
    return hash.result().toHex();
}

// Sorted by name, so lists can be compared directly; hidden and system entries are included so
// that leftovers show up.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The mark is 35 bytes long: with size 1000 it fills bytes 0 to 34 and again 965 to 999, and
// resize leaves the gap between unwritten. A size below 35 makes the seek position negative and
// the result false.
bool makeLargeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray marks = "VaKi Util: a large content to sign\n";
    return file.write(marks) == marks.size() && file.resize(size) &&
           file.seek(size - marks.size()) && file.write(marks) == marks.size();
}

// An unreadable file and an empty one give the same empty array.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace workerbed
