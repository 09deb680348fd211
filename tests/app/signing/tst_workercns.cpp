// The signing worker on the virtual CNS card in "Virtual PCD 00 00", driven
// by Debian's opensc-pkcs11.so as installed, found through the shipped
// atr.ini. OpenSC makes one token per PIN: the card's PIN (CNS0) guards the
// authentication key, whose certificate is no signature certificate; a card
// with two PINs keeps its signature key under the second (CNS1). What
// reached the card is read from its log ("VERIFY 9A 9000": the PIN, its
// reference, the answer) and its state.
#include <atomic>
#include <memory>

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include "paths/vakipaths.h"
#include "signedfiles/signingworker.h"
#include "tests/dialogs/cns/cnsbed.h"
#include "tests/support/temphome.h"
#include "workerbed.h"

using namespace workerbed;
using kv::device::PinAdvice;

namespace {

constexpr qint64 kLargeSize = 100LL << 20;

} // namespace

class WorkerCnsTest : public QObject
{
    Q_OBJECT

    cnsbed::Cards cards;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<cnsbed::Card> card;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<SigningWorker> worker;
    QString trusted; // a caCertsList of the card's authority alone

    QString file(const QString& name) const { return work->filePath(name); }

    void insert(int bits, bool twoPins)
    {
        card = std::make_unique<cnsbed::Card>(cards.freshCopy(bits, twoPins));
        QString error;
        QVERIFY2(card->insert(&error), qPrintable(error));
        trusted = work->filePath("trusted");
        QVERIFY(card->trustOnlyItsAuthority(trusted));
        worker = std::make_unique<SigningWorker>(cnsbed::reader, home->vakiFolder() + "/atr.ini");
    }

    // The PINs sent (VERIFY with data), as the card logged them.
    QStringList pinsSent() const { return card->log().filter(QRegularExpression("^VERIFY ")); }

    QByteArray cardCert(const QString& name) const { return readAll(card->folder() + "/" + name); }

    void checkVerdicts(const QString& signedFile, const QString& content, int signers,
                       int counterSigners, const QList<QByteArray>& certs)
    {
        expectVerdicts(signedFile, content, card->folder() + "/ca.pem", trusted, signers,
                       counterSigners, certs);
    }

private slots:
    void initTestCase()
    {
        const QString why = cnsbed::missing();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QString error;
        for (int bits : {1024, 2048})
            for (bool twoPins : {false, true})
                QVERIFY2(cards.make(bits, &error, twoPins), qPrintable(error));
    }
    void init()
    {
        home = std::make_unique<TempHome>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(home->vakiFolder()));
        cnsbed::useShippedTable(VakiPaths(home->vakiFolder(), QString()));
        QVERIFY(QFile::copy(QStringLiteral(VAKIFIRMA_FIXTURES) + "/content.txt",
                            file("contratto.txt")));
        QVERIFY(
            QFile::copy(QStringLiteral(VAKIFIRMA_FIXTURES) + "/content.txt", file("allegato.txt")));
    }
    void cleanup()
    {
        worker.reset();
        QVERIFY(libraryClosed());
        if (home) {
            const QByteArray seen = home->log() + readAll(home->vakiFolder() + "/vaki.ini");
            for (const QByteArray& secret : cnsbed::all)
                QVERIFY2(!seen.contains(secret), secret.constData());
        }
        card.reset();
        work.reset();
        home.reset();
    }

    void signsOnEveryCard_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("twoPins");
        QTest::newRow("RSA-1024, one PIN") << 1024 << false;
        QTest::newRow("RSA-1024, two PINs") << 1024 << true;
        QTest::newRow("RSA-2048, one PIN") << 2048 << false;
        QTest::newRow("RSA-2048, two PINs") << 2048 << true;
    }
    // The key list (the signature key first; a card with one PIN lists only
    // its authentication key, which the window asks about before using), a
    // batch of three with one PIN sent, then a signer added and a
    // counter-signature with one more: every file sound for both verifiers.
    void signsOnEveryCard()
    {
        QFETCH(int, bits);
        QFETCH(bool, twoPins);
        insert(bits, twoPins);
        const KeyList list = listKeys(*worker);
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.keys.size(), std::size_t(twoPins ? 2 : 1));
        const SigningKey& chosen = list.keys.front();
        QCOMPARE(chosen.nonRepudiation, twoPins);
        QCOMPARE(chosen.tokenLabel, QString(twoPins ? "CNS1" : "CNS0"));
        QCOMPARE(chosen.certDer, cardCert(twoPins ? "cns1.der" : "cns0.der"));
        QVERIFY(!chosen.holder.isEmpty() && !chosen.issuer.isEmpty());
        QVERIFY(!chosen.expiredAt(QDateTime::currentDateTimeUtc()));
        if (twoPins)
            QVERIFY(!list.keys[1].nonRepudiation && list.keys[1].tokenLabel == "CNS0");
        const QByteArray pin = twoPins ? cnsbed::signaturePin : cnsbed::pin;
        const QString reference = twoPins ? "9A" : "90";

        const PinState state = readPinState(*worker, 0);
        QVERIFY2(state.error.isEmpty(), qPrintable(state.error));
        QCOMPARE(state.pinLabel, QString(twoPins ? "CNS1" : "CNS0"));
        QCOMPARE(int(state.advice), int(PinAdvice::None));
        QVERIFY(pinsSent().isEmpty());

        const QString content = file("contratto.txt");
        Batch batch =
            signBatch(*worker, 0, pin,
                      {sign(content, content + ".p7m"), sign(content, content + ".p7s", true),
                       sign(file("allegato.txt"), file("allegato.txt.p7m"))});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        for (const TaskResult& task : batch.result.tasks)
            QVERIFY2(task.state == TaskState::Signed, qPrintable(describe(batch)));
        QCOMPARE(pinsSent(), QStringList{"VERIFY " + reference + " 9000"});
        QVERIFY(libraryClosed());

        // The second signer and the counter-signer: the authentication key of
        // a card with two PINs, its own PIN asked.
        const int adding = twoPins ? 1 : 0;
        const QByteArray addingPin = twoPins ? cnsbed::pin : pin;
        batch = signBatch(*worker, adding, addingPin,
                          {addSigner(content + ".p7m"), counterSign(content + ".p7m", 0)});
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        for (const TaskResult& task : batch.result.tasks)
            QVERIFY2(task.state == TaskState::Signed, qPrintable(describe(batch)));
        QCOMPARE(pinsSent().size(), 2);
        QCOMPARE(pinsSent().last(), QString("VERIFY 90 9000"));

        const QByteArray signer = chosen.certDer;
        const QByteArray added = cardCert("cns0.der");
        checkVerdicts(content + ".p7m", QString(), 2, 1, {signer, added});
        checkVerdicts(content + ".p7s", content, 1, 0, {signer});
        checkVerdicts(file("allegato.txt.p7m"), QString(), 1, 0, {signer});
    }

    // Wrong PINs, each refusal told with what is true now; the final try
    // asked about before anything is sent (a caller that stops there sends
    // nothing); the PIN blocked by the last one; the right PIN then refused
    // as blocked. Nothing is written on the way.
    void wrongFinalAndBlocked()
    {
        insert(2048, true);
        QVERIFY(listKeys(*worker).error.isEmpty());
        const QString content = file("contratto.txt");
        const std::vector<SigningTask> tasks = {sign(content, content + ".p7m")};
        const QStringList before = entriesOf(work->path());

        Batch batch = signBatch(*worker, 0, cnsbed::wrong, tasks);
        QVERIFY2(batch.result.refusal.has_value(), qPrintable(describe(batch)));
        QCOMPARE(int(*batch.result.refusal), int(PinAdvice::None));
        batch = signBatch(*worker, 0, cnsbed::wrong, tasks);
        QVERIFY2(batch.result.refusal.has_value(), qPrintable(describe(batch)));
        QCOMPARE(int(*batch.result.refusal), int(PinAdvice::OneTryLeft));
        QCOMPARE(card->tries("cns1.pin.tries"), 1);
        QCOMPARE(card->tries("cns0.pin.tries"), 3);

        const PinState state = readPinState(*worker, 0);
        QCOMPARE(int(state.advice), int(PinAdvice::AskFinalTry));
        QCOMPARE(state.triesLeft.value_or(-1), 1);
        QCOMPARE(state.pinLabel, QString("CNS1"));
        worker->close();
        QCOMPARE(listKeys(*worker).keys.size(), std::size_t(2)); // after the close
        QCOMPARE(pinsSent().size(), 2);
        QCOMPARE(card->tries("cns1.pin.tries"), 1);

        batch = signBatch(*worker, 0, cnsbed::wrong, tasks);
        QVERIFY2(batch.result.refusal.has_value(), qPrintable(describe(batch)));
        QCOMPARE(int(*batch.result.refusal), int(PinAdvice::NowBlocked));
        batch = signBatch(*worker, 0, cnsbed::signaturePin, tasks);
        QVERIFY2(batch.result.refusal.has_value(), qPrintable(describe(batch)));
        QCOMPARE(int(*batch.result.refusal), int(PinAdvice::WasBlocked));
        QCOMPARE(card->tries("cns1.pin.tries"), 0);
        QCOMPARE(entriesOf(work->path()), before);
        QVERIFY(libraryClosed());
    }

    // The card taken out of the reader while the first file's content is
    // read: every file told so, nothing written, the batch ends, the library
    // closed.
    void cardRemovedMidBatch()
    {
        insert(1024, false);
        const QString large = file("archivio.bin");
        QVERIFY(makeLargeFile(large, kLargeSize));
        QVERIFY(listKeys(*worker).error.isEmpty());
        const QStringList before = entriesOf(work->path());
        SigningWorker* running = worker.get();
        cnsbed::Card* inReader = card.get();
        std::atomic<bool> pulled{false};
        connect(
            running, &SigningWorker::taskProgress, running,
            [&](int, qint64 done, qint64 total) {
                if (!pulled && done > 0 && done < total) {
                    pulled = true;
                    inReader->pullOut();
                }
            },
            Qt::DirectConnection);
        const QString content = file("contratto.txt");
        const Batch batch = signBatch(*worker, 0, cnsbed::pin,
                                      {sign(large, large + ".p7m"), sign(content, content + ".p7m"),
                                       sign(content, content + ".p7s", true)},
                                      60000);
        QVERIFY2(batch.finished, qPrintable(describe(batch)));
        QVERIFY(pulled);
        QCOMPARE(batch.result.tasks.size(), std::size_t(3));
        for (const TaskResult& task : batch.result.tasks) {
            QCOMPARE(int(task.state), int(TaskState::Failed));
            QVERIFY2(task.reason.contains("rimosso"), qPrintable(describe(batch)));
        }
        QCOMPARE(batch.started, QList<int>{0});
        QCOMPARE(entriesOf(work->path()), before);
        QVERIFY(libraryClosed());
    }
};

int runWorkerCnsTest(int argc, char** argv)
{
    WorkerCnsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workercns.moc"
