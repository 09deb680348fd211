// Stopping the engine mid-way (kvSetSignCancel): every operation that reads
// or copies a content fails with KVERR_SIGN_CANCELLED and leaves the folder
// as it was, a file rewritten in place byte for byte; a hook that never
// stops changes nothing.
#include <atomic>
#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "signingbed.h"

namespace {

enum class Operation { Sign, SignDetached, AddSigner, AddSignerDetached, CounterSign };

// A content of a few of the engine's blocks.
constexpr int kContentSize = 5 << 20;

QByteArray sha256Of(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The hook for one call: it answers "stop" from its `stopAt`-th question
// on (never for 0), and counts the questions.
class CancelAt
{
public:
    explicit CancelAt(int stopAt)
    {
        kvSetSignCancel([this, stopAt]() { return ++asked >= stopAt && stopAt > 0; });
    }
    ~CancelAt() { kvSetSignCancel({}); }
    CancelAt(const CancelAt&) = delete;
    CancelAt& operator=(const CancelAt&) = delete;
    int questions() const { return asked; }

private:
    std::atomic<int> asked{0};
};

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestSignCancel : public QObject
{
    Q_OBJECT

    std::optional<SigningBed> bed;

    int run(Operation operation, const QString& content, const QString& target)
    {
        QByteArray id = "firma", in = content.toLocal8Bit(), out = target.toLocal8Bit();
        switch (operation) {
        case Operation::Sign:
            return kvSignFile(id.data(), in.data(), out.data());
        case Operation::SignDetached:
            return kvSignFileDetached(id.data(), in.data(), out.data());
        case Operation::AddSigner:
            return kvAddSignLite(id.data(), out.data());
        case Operation::AddSignerDetached:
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
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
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
        for (const auto& [name, operation] : operations) {
            QTest::addRow("%s, never stopped", name) << operation << 0;
            QTest::addRow("%s, stopped at once", name) << operation << 1;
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
            QCOMPARE(signFileSigningTime(QByteArray("firma").data(), in.data(), out.data(),
                                         detached, nullptr),
                     0);
        }
        const QStringList before = entriesOf(folder);
        const QByteArray targetBefore = rewrites ? sha256Of(target) : QByteArray();

        int rc = -1;
        int questions = 0;
        {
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
        QVERIFY(questions >= stopAt);
        QCOMPARE(entriesOf(folder), before);
        if (rewrites)
            QCOMPARE(sha256Of(target), targetBefore);
    }
};

int runSignCancelTests(int argc, char** argv)
{
    TestSignCancel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signcancel.moc"
