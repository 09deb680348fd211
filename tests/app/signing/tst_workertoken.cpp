// The signing worker on SoftHSM2 as the token "Marvok", behind the tests'
// PKCS#11 shim (which records the calls that reach the module and bends the
// PIN counters where SoftHSM2 cannot): every file it writes holds for
// `openssl cms -verify` and for our verification, one login signs a batch,
// a refused or final-try PIN writes nothing, a cancel mid-way leaves nothing
// behind, and the library is closed after each batch.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>

#include "signedfiles/signingworker.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/support/temphome.h"
#include "verify/tv.h"
#include "workerbed.h"

using namespace workerbed;
using kv::device::PinAdvice;

namespace {

constexpr const char* kSoPin = "80604020";
const QByteArray kPin = "31415926";
const QByteArray kWrongPin = "99999999";
// The two signers of the token, by CKA_ID.
const QByteArray kMarioId = "mario";
const QByteArray kGiuliaId = "giulia";

constexpr qint64 kLargeSize = 200LL << 20;

// The threads the module's calls came from, as the shim reports each call.
std::mutex callThreadsMutex;
std::set<QThread*> callThreads;

void noteCallThread(const char*)
{
    const std::lock_guard<std::mutex> lock(callThreadsMutex);
    callThreads.insert(QThread::currentThread());
}

QString fixture(const QString& name)
{
    return QStringLiteral(VAKIFIRMA_FIXTURES) + "/" + name;
}

int indexOf(const KeyList& list, const QByteArray& id)
{
    for (std::size_t i = 0; i < list.keys.size(); ++i)
        if (list.keys[i].id == id)
            return static_cast<int>(i);
    return -1;
}

} // namespace

class WorkerTokenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<SoftHsmToken> hsm;
    std::unique_ptr<ShimConfig> shim;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<SigningWorker> worker;

    QString file(const QString& name) const { return work->filePath(name); }

    bool writeSigner(const QString& name, const QByteArray& id)
    {
        return hsm->writeCertificate("Marvok", readAll(fixture(name + ".der")), id.toHex(), name) &&
               hsm->writePrivateKey("Marvok", kPin, fixture(name + ".key"), id.toHex(), name);
    }

    int logins() const { return int(shim->calls().count("C_Login")); }

    void checkVerdicts(const QString& signedFile, const QString& content, int signers,
                       int counterSigners, const QList<QByteArray>& certs)
    {
        expectVerdicts(signedFile, content, fixture("ca.pem"), fixture("trusted"), signers,
                       counterSigners, certs);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        hsm = std::make_unique<SoftHsmToken>();
        if (!hsm->isAvailable())
            QSKIP(qPrintable(hsm->missing()));
        shim = std::make_unique<ShimConfig>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY2(hsm->initToken("Marvok", kSoPin, kPin), qPrintable(hsm->lastError()));
        QVERIFY2(writeSigner("mario", kMarioId), qPrintable(hsm->lastError()));
        shim->recordCalls();
        QVERIFY(QFile::copy(fixture("content.txt"), file("delibera.txt")));
        QVERIFY(QFile::copy(fixture("content.txt"), file("verbale.txt")));
        worker = std::make_unique<SigningWorker>("Marvok", home->vakiFolder() + "/atr.ini");
    }
    void cleanup()
    {
        worker.reset();
        QVERIFY(libraryClosed());
        if (home)
            QVERIFY2(!home->log().contains(kPin), home->log().constData());
        work.reset();
        shim.reset();
        hsm.reset();
        home.reset();
    }

    // A batch of three with one PIN, then a signer added to each kind of
    // file and a counter-signature, by the token's second key: one login per
    // batch, every file sound for both verifiers, the library closed after,
    // and every call of the module made on the worker's one thread.
    void signsEveryWayWithOneLoginPerBatch()
    {
        QVERIFY2(writeSigner("giulia", kGiuliaId), qPrintable(hsm->lastError()));
        callThreads.clear();
        shim->observeCalls(noteCallThread);
        // The verification library trusts the signers' authority: their
        // non-repudiation certificates are qualified ones.
        QByteArray trustFolder = QFile::encodeName(fixture("trusted"));
        QVERIFY(tvInit_2(trustFolder.data(), nullptr, 0) != 0);
        const KeyList list = listKeys(*worker);
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.keys.size(), std::size_t(2));
        const int mario = indexOf(list, kMarioId);
        const int giulia = indexOf(list, kGiuliaId);
        QVERIFY(mario >= 0 && giulia >= 0);
        const SigningKey& key = list.keys[std::size_t(mario)];
        QVERIFY(key.nonRepudiation);
        QVERIFY(key.qualified);
        QCOMPARE(key.holder, QString("ROSSI MARIO"));
        QCOMPARE(key.issuer, QString("VaKi Firma Test CA"));
        QCOMPARE(key.tokenLabel, QString("Marvok"));
        QVERIFY(key.notBefore.isValid() && key.notBefore < key.notAfter);
        QVERIFY(!key.expiredAt(QDateTime::currentDateTimeUtc()));
        const QByteArray marioCert = readAll(fixture("mario.der"));
        const QByteArray giuliaCert = readAll(fixture("giulia.der"));
        QCOMPARE(key.certDer, marioCert);

        const QString content = file("delibera.txt");
        shim->clearCalls();
        Batch batch =
            signBatch(*worker, mario, kPin,
                      {sign(content, content + ".p7m"), sign(content, content + ".p7s", true),
                       sign(file("verbale.txt"), file("verbale.txt.p7m"))});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QCOMPARE(logins(), 1);
        QVERIFY(libraryClosed());
        QCOMPARE(batch.started, (QList<int>{0, 1, 2}));
        QCOMPARE(batch.finishedTasks.size(), 3);
        for (const TaskResult& task : batch.result.tasks)
            QVERIFY2(task.state == TaskState::Signed, qPrintable(describe(batch)));
        QCOMPARE(batch.result.tasks[1].written, content + ".p7s");
        QVERIFY(batch.progressSignals >= 3);
        checkVerdicts(content + ".p7m", QString(), 1, 0, {marioCert});
        checkVerdicts(content + ".p7s", content, 1, 0, {marioCert});
        checkVerdicts(file("verbale.txt.p7m"), QString(), 1, 0, {marioCert});

        // The list is gone with the closed session: the key is found again by
        // its certificate.
        shim->clearCalls();
        batch = signBatch(*worker, giulia, kPin,
                          {addSigner(content + ".p7m"), addSigner(content + ".p7s", content),
                           counterSign(content + ".p7m", 0)});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QCOMPARE(logins(), 1);
        for (const TaskResult& task : batch.result.tasks)
            QVERIFY2(task.state == TaskState::Signed, qPrintable(describe(batch)));
        QCOMPARE(batch.result.tasks[0].written, content + ".p7m");
        checkVerdicts(content + ".p7m", QString(), 2, 1, {marioCert, giuliaCert});
        checkVerdicts(content + ".p7s", content, 2, 0, {marioCert, giuliaCert});

        worker.reset();
        const std::lock_guard<std::mutex> lock(callThreadsMutex);
        QCOMPARE(callThreads.size(), std::size_t(1));
        QVERIFY(*callThreads.begin() != QThread::currentThread());
    }

    void pinStateBeforeTheLogin_data()
    {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<int>("advice");
        QTest::addColumn<int>("triesLeft"); // -1: not told
        QTest::newRow("nothing") << qulonglong(0) << int(PinAdvice::None) << -1;
        QTest::newRow("final try")
            << qulonglong(CKF_USER_PIN_FINAL_TRY) << int(PinAdvice::AskFinalTry) << 1;
        QTest::newRow("count low")
            << qulonglong(CKF_USER_PIN_COUNT_LOW) << int(PinAdvice::WarnCountLow) << -1;
        // Some modules report it of every PIN until one was sent.
        QTest::newRow("locked alone")
            << qulonglong(CKF_USER_PIN_LOCKED) << int(PinAdvice::None) << -1;
    }
    // The counters are read without a login; a caller that stops there (the
    // holder declined the final try) has sent nothing.
    void pinStateBeforeTheLogin()
    {
        QFETCH(qulonglong, flags);
        QFETCH(int, advice);
        QFETCH(int, triesLeft);
        shim->setTokenFlags(0, CK_FLAGS(flags));
        QVERIFY(listKeys(*worker).error.isEmpty());
        const PinState state = readPinState(*worker, 0);
        QVERIFY2(state.error.isEmpty(), qPrintable(state.error));
        QCOMPARE(int(state.advice), advice);
        QCOMPARE(state.triesLeft.value_or(-1), triesLeft);
        QCOMPARE(state.pinLabel, QString("Marvok"));
        worker.reset();
        QCOMPARE(logins(), 0);
        QVERIFY(libraryClosed());
    }

    void refusedPinWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<qulonglong>("loginFails"); // 0: SoftHSM2 judges the PIN
        QTest::addColumn<qulonglong>("flagsAfter");
        QTest::addColumn<int>("advice");
        QTest::newRow("wrong") << kWrongPin << qulonglong(0) << qulonglong(0)
                               << int(PinAdvice::None);
        QTest::newRow("wrong, one try left")
            << kWrongPin << qulonglong(CKR_PIN_INCORRECT) << qulonglong(CKF_USER_PIN_FINAL_TRY)
            << int(PinAdvice::OneTryLeft);
        QTest::newRow("wrong, now blocked")
            << kWrongPin << qulonglong(CKR_PIN_INCORRECT) << qulonglong(CKF_USER_PIN_LOCKED)
            << int(PinAdvice::NowBlocked);
        QTest::newRow("blocked before")
            << kPin << qulonglong(CKR_PIN_LOCKED) << qulonglong(CKF_USER_PIN_LOCKED)
            << int(PinAdvice::WasBlocked);
    }
    // The batch stops before its first file, with what is true of the PIN
    // now: nothing started, nothing written, the library closed.
    void refusedPinWritesNothing()
    {
        QFETCH(QByteArray, pin);
        QFETCH(qulonglong, loginFails);
        QFETCH(qulonglong, flagsAfter);
        QFETCH(int, advice);
        // The shim's set-up holds from the session the worker opens next:
        // the refusal and the counters the module reports after it.
        if (loginFails != 0)
            shim->fail("C_Login", CK_RV(loginFails));
        shim->setTokenFlags(0, CK_FLAGS(flagsAfter));
        QVERIFY(listKeys(*worker).error.isEmpty());
        const QStringList before = entriesOf(work->path());
        const QString content = file("delibera.txt");
        const Batch batch =
            signBatch(*worker, 0, pin,
                      {sign(content, content + ".p7m"), sign(content, content + ".p7s", true)});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QVERIFY2(batch.result.refusal.has_value(), qPrintable(describe(batch)));
        QCOMPARE(int(*batch.result.refusal), advice);
        QVERIFY(batch.result.loginError.isEmpty());
        QVERIFY(!batch.result.deviceText.isEmpty());
        QVERIFY(batch.started.isEmpty());
        QCOMPARE(batch.result.tasks.size(), std::size_t(2));
        for (const TaskResult& task : batch.result.tasks)
            QVERIFY(task.state == TaskState::Failed && task.written.isEmpty());
        QCOMPARE(entriesOf(work->path()), before);
        QVERIFY(libraryClosed());
    }

    // The window refuses an expired certificate with its dates; the worker,
    // asked all the same, sends no PIN.
    void expiredCertificateSendsNoPin()
    {
        QVERIFY2(writeSigner("expired", "expired"), qPrintable(hsm->lastError()));
        const KeyList list = listKeys(*worker);
        const int expired = indexOf(list, "expired");
        QVERIFY(expired >= 0);
        const SigningKey& key = list.keys[std::size_t(expired)];
        QVERIFY(key.expiredAt(QDateTime::currentDateTimeUtc()));
        QVERIFY(key.notAfter.isValid());
        shim->clearCalls();
        const QString content = file("delibera.txt");
        const Batch batch = signBatch(*worker, expired, kPin, {sign(content, content + ".p7m")});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QVERIFY2(batch.result.loginError.contains(key.notAfter.toString("dd/MM/yyyy")),
                 qPrintable(describe(batch)));
        QCOMPARE(logins(), 0);
        QVERIFY(!QFile::exists(content + ".p7m"));
    }

    // An output that exists, before the file is signed or once its content
    // is being read, is refused and left as it was unless the task says to
    // replace it; then it is replaced by a sound signed file.
    void existingOutput()
    {
        const QString content = file("delibera.txt");
        const QString output = content + ".p7m";
        const QByteArray old = "a file the holder keeps\n";
        {
            QFile existing(output);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write(old);
        }
        QVERIFY(listKeys(*worker).error.isEmpty());
        Batch batch = signBatch(*worker, 0, kPin, {sign(content, output)});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QCOMPARE(int(batch.result.tasks[0].state), int(TaskState::Failed));
        QVERIFY2(batch.result.tasks[0].reason.contains(output), qPrintable(describe(batch)));
        QCOMPARE(readAll(output), old);

        // A file that takes the name while the content is read is kept too.
        QVERIFY(QFile::remove(output));
        const QString large = file("archivio.bin");
        QVERIFY(makeLargeFile(large, kLargeSize));
        const QString largeOutput = large + ".p7m";
        const QByteArray meanwhile = "made while the content was read\n";
        SigningWorker* running = worker.get();
        QMetaObject::Connection take = connect(
            running, &SigningWorker::taskProgress, running,
            [&](int, qint64 done, qint64 total) {
                if (done > 0 && done < total && !QFile::exists(largeOutput)) {
                    QFile taken(largeOutput);
                    if (taken.open(QIODevice::WriteOnly))
                        taken.write(meanwhile);
                }
            },
            Qt::DirectConnection);
        batch = signBatch(*worker, 0, kPin, {sign(large, largeOutput)});
        disconnect(take);
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QCOMPARE(int(batch.result.tasks[0].state), int(TaskState::Failed));
        QVERIFY2(batch.result.tasks[0].reason.contains(largeOutput), qPrintable(describe(batch)));
        QCOMPARE(readAll(largeOutput), meanwhile);
        QVERIFY(QFile::remove(largeOutput) && QFile::remove(large));

        SigningTask replacing = sign(content, output);
        replacing.replaceExisting = true;
        batch = signBatch(*worker, 0, kPin, {replacing});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QCOMPARE(int(batch.result.tasks[0].state), int(TaskState::Signed));
        checkVerdicts(output, QString(), 1, 0, {readAll(fixture("mario.der"))});
        QCOMPARE(entriesOf(work->path()),
                 (QStringList{"delibera.txt", "delibera.txt.p7m", "verbale.txt"}));
    }

    void cancelMidLargeFile_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("attached") << int(SigningAction::Sign);
        QTest::newRow("detached") << int(SigningAction::SignDetached);
        QTest::newRow("signer added to an attached file") << int(SigningAction::AddSigner);
    }
    // Cancelled once the content's pass is under way: the file stops with
    // nothing written (no output, no temporary file, a rewritten file byte
    // for byte as it was), the rest of the batch is not run, the library is
    // closed.
    void cancelMidLargeFile()
    {
        QFETCH(int, action);
        const QString large = file("archivio.bin");
        QVERIFY(makeLargeFile(large, kLargeSize));
        QVERIFY(listKeys(*worker).error.isEmpty());
        SigningTask task = sign(large, large + ".p7m", action == int(SigningAction::SignDetached));
        if (action == int(SigningAction::AddSigner)) {
            const Batch made = signBatch(*worker, 0, kPin, {task});
            QVERIFY2(made.finished && made.result.tasks[0].state == TaskState::Signed,
                     qPrintable(describe(made)));
            QVERIFY(QFile::remove(large));
            task = addSigner(large + ".p7m");
        }
        const QString original = task.input;
        const QByteArray originalHash = sha256Of(original);
        const QStringList before = entriesOf(work->path());

        // On the worker's thread, at the first block past the start: the
        // engine is mid-way through the content when it is told.
        SigningWorker* running = worker.get();
        qint64 cancelledAt = -1;
        QMetaObject::Connection stop = connect(
            running, &SigningWorker::taskProgress, running,
            [&](int, qint64 done, qint64 total) {
                if (cancelledAt < 0 && done > 0 && done < total) {
                    cancelledAt = done;
                    running->cancel();
                }
            },
            Qt::DirectConnection);
        const Batch batch =
            signBatch(*worker, 0, kPin, {task, sign(file("verbale.txt"), file("verbale.txt.p7m"))});
        disconnect(stop);
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QVERIFY(cancelledAt > 0);
        QCOMPARE(batch.result.tasks.size(), std::size_t(2));
        QCOMPARE(int(batch.result.tasks[0].state), int(TaskState::Cancelled));
        QCOMPARE(int(batch.result.tasks[1].state), int(TaskState::Cancelled));
        QCOMPARE(batch.started, QList<int>{0});
        QCOMPARE(entriesOf(work->path()), before);
        QCOMPARE(sha256Of(original), originalHash);
        QVERIFY(libraryClosed());
    }

    // The window closes mid-batch: the worker stops the file, closes the
    // library and its thread without waiting for the batch to end.
    void destroyedMidBatch()
    {
        const QString large = file("archivio.bin");
        QVERIFY(makeLargeFile(large, kLargeSize));
        QVERIFY(listKeys(*worker).error.isEmpty());
        const QStringList before = entriesOf(work->path());
        // The first file is held mid-way, on the worker's thread, until the
        // window is closing.
        SigningWorker* running = worker.get();
        std::atomic<bool> held{false};
        std::atomic<bool> closingNow{false};
        connect(
            running, &SigningWorker::taskProgress, running,
            [&](int, qint64 done, qint64 total) {
                if (held || done == 0 || done == total)
                    return;
                held = true;
                while (!closingNow)
                    QThread::msleep(1);
            },
            Qt::DirectConnection);
        worker->signBatch(0, kPin,
                          {sign(large, large + ".p7m"), sign(large, large + ".p7s", true)});
        QTRY_VERIFY_WITH_TIMEOUT(held, 60000);
        QVERIFY(worker->running());
        QElapsedTimer closing;
        closing.start();
        closingNow = true;
        worker.reset();
        QVERIFY2(closing.elapsed() < 30000, qPrintable(QString::number(closing.elapsed())));
        QCoreApplication::processEvents();
        QCOMPARE(entriesOf(work->path()), before);
        QVERIFY(libraryClosed());
    }
};

int runWorkerTokenTest(int argc, char** argv)
{
    WorkerTokenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workertoken.moc"
