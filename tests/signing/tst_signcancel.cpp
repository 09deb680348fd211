// Stopping the engine mid-way (kvSetSignCancel): every operation that reads
// or copies a content fails with KVERR_SIGN_CANCELLED and leaves the folder
// as it was, a file rewritten in place byte for byte; a hook that never
// stops changes nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "signingbed.h"

namespace {

// The two signing values create the target; the other three rewrite a target that must already
// exist, which is why the test prepares one for them.
enum class Operation { Sign, SignDetached, AddSigner, AddSignerDetached, CounterSign };

// A content of a few of the engine's blocks.
constexpr int kContentSize = 5 << 20;

QByteArray sha256Of(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

// Hidden entries are listed too, so a leftover temporary file with a dotted name would show; the
// fixed order by name lets two listings be compared directly.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Set by the shim's observer once the device was asked for a signature.
std::atomic<bool> deviceSigning{false};

// Only raises the flag. Clearing it is left to CancelAt's constructor, so the flag can still be
// read after the hook is gone.
void noteCall(const char* call)
{
    if (std::strcmp(call, "C_Sign") == 0)
        deviceSigning = true;
}

// Stops once the device is signing: the content's pass is over.
constexpr int kWhileSigning = -1;

// The hook for one call: it answers "stop" from its `stopAt`-th question
// on (never for 0; kWhileSigning: once the device signs), and counts the
// questions.
class CancelAt
{
public:
    // The flag is cleared before the hook goes in: preparing a target also asks the device for a
    // signature, and a flag left from that would stop the next call at its first question. The
    // hook keeps `this`, hence no copies.
    explicit CancelAt(int stopAt)
    {
        deviceSigning = false;
        kvSetSignCancel([this, stopAt]() {
            ++asked;
            // The question is counted before it is answered, so 1 stops at the first one, while 3
            // gives two "go on" answers and stops from the third.
            return stopAt == kWhileSigning ? deviceSigning.load() : stopAt > 0 && asked >= stopAt;
        });
    }
    ~CancelAt() { kvSetSignCancel({}); }
    CancelAt(const CancelAt&) = delete;
    CancelAt& operator=(const CancelAt&) = delete;
    int questions() const { return asked; }

private:
    std::atomic<int> asked{0};
};

} // namespace

// Lets the enum be a column of the data table; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestSignCancel : public QObject
{
    Q_OBJECT

    std::optional<SigningBed> bed;

    // Gives back the engine's own return value. `content` goes unused when a signer or
    // counter-signature is added to an attached file, which carries its content itself.
    int run(Operation operation, const QString& content, const QString& target)
    {
        // Named arrays, because the engine takes writable char pointers that must stay valid for
        // the whole call.
        QByteArray id = "firma", in = content.toLocal8Bit(), out = target.toLocal8Bit();
        switch (operation) {
        case Operation::Sign:
            return kvSignFile(id.data(), in.data(), out.data());
        case Operation::SignDetached:
            return kvSignFileDetached(id.data(), in.data(), out.data());
        case Operation::AddSigner:
            return kvAddSignLite(id.data(), out.data());
        case Operation::AddSignerDetached:
            // Here the signature file comes before the content, the reverse of the signing calls
            // above.
            return kvAddSignDetached(id.data(), out.data(), in.data());
        case Operation::CounterSign:
            break;
        }
        QByteArray cert = readFile(SigningBed::certPem("sign2048"));
        return kvAddCounterSignAt(cert.data(), int(cert.size()), id.data(), out.data(), 0);
    }

private slots:
    void initTestCase()
    {
        bed.emplace();
        // problem() also holds the reason for a skip, so the skip is looked at first; otherwise it
        // would be reported as a failure.
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
        bed->shim().recordCalls();
        bed->shim().observeCalls(noteCall);
        QVERIFY(bed->reopen());
    }
    void cleanupTestCase() { bed.reset(); }

    void stopsWithNothingWritten_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("stopAt"); // 0: never
        const QList<QPair<const char*, Operation>> operations = {
            {"sign", Operation::Sign},
            {"sign detached", Operation::SignDetached},
            {"add signer", Operation::AddSigner},
            {"add signer, detached", Operation::AddSignerDetached},
            {"counter-sign", Operation::CounterSign}};
        // Three rows for each operation and a fourth for all but the counter-signature: 19 in all.
        for (const auto& [name, operation] : operations) {
            QTest::addRow("%s, never stopped", name) << operation << 0;
            QTest::addRow("%s, stopped at once", name) << operation << 1;
            QTest::addRow("%s, stopped while the device signs", name) << operation << kWhileSigning;
            // Past the first block of the content's one pass.
            if (operation != Operation::CounterSign)
                QTest::addRow("%s, stopped mid-way", name) << operation << 3;
        }
    }
    void stopsWithNothingWritten()
    {
        QFETCH(Operation, operation);
        QFETCH(int, stopAt);
        const QString folder = bed->path("cancel");
        // Each row starts from an empty folder, so the listing taken below holds only this row's
        // files.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString content = folder + "/contenuto.bin";
        QVERIFY(writeFile(content, QByteArray(kContentSize, 'v')));
        const bool detached =
            operation == Operation::SignDetached || operation == Operation::AddSignerDetached;
        const QString target = folder + (detached ? "/firmato.p7s" : "/firmato.p7m");
        const bool rewrites = operation != Operation::Sign && operation != Operation::SignDetached;
        if (rewrites) {
            QByteArray in = content.toLocal8Bit(), out = target.toLocal8Bit();
            // Signed before any CancelAt exists, so no hook can stop the preparation.
            QCOMPARE(signFileSigningTime(QByteArray("firma").data(), in.data(), out.data(),
                                         detached, nullptr),
                     0);
        }
        // Taken after the preparation and right before the call under test: the state a stopped
        // call must leave.
        const QStringList before = entriesOf(folder);
        const QByteArray targetBefore = rewrites ? sha256Of(target) : QByteArray();

        int rc = -1;
        int questions = 0;
        {
            // The block ends the hook's life before the results are judged; the count is read
            // while the object still exists.
            const CancelAt cancel(stopAt);
            rc = run(operation, content, target);
            questions = cancel.questions();
        }
        if (stopAt == 0) {
            QVERIFY2(rc == 0, qPrintable(QString::number(kvGetErrNum(), 16)));
            QVERIFY(questions > 0);
            const QString rejected = peersReject(target, detached ? content : QString());
            QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
            return;
        }
        QCOMPARE(rc, -1);
        QCOMPARE(qulonglong(kvGetErrNum()), qulonglong(KVERR_SIGN_CANCELLED));
        // For 3 the hook must have been asked at least three times; for kWhileSigning, which is
        // -1, the maximum makes it at least once.
        QVERIFY(questions >= std::max(stopAt, 1));
        if (stopAt == kWhileSigning)
            QVERIFY(deviceSigning);
        // For the two signing operations this also proves that no target appeared, since it was
        // not in the earlier listing.
        QCOMPARE(entriesOf(folder), before);
        if (rewrites)
            QCOMPARE(sha256Of(target), targetBefore);
    }
};

// Has the signature that main() in classmain.cpp hands to vakiTestMain(); the result is 0 when no
// test failed.
int runSignCancelTests(int argc, char** argv)
{
    TestSignCancel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signcancel.moc"
