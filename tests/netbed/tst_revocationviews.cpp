// One revoked certificate, three places that say so alike: vakifirma verify,
// the certificate page of "Mostra Certificati" (after the program's own
// start-up has handed the library the proxies stored in vaki.ini) and the
// "Firma e verifica" window. The CRL is served over HTTP behind tinyproxy.
// The page asks the network off the GUI thread: against a server that
// accepts and never answers it says so while the event loop goes on, and
// ends "not checked" after the library's time-out.
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/duraruvo.h"
#include "dialogs/CertPages.h"
#include "paths/vakipaths.h"
#include "revocationbed.h"
#include "signedfiles/signedfileswindow.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/netbed.h"
#include "trevel.h"
#include "vakifirmarun.h"

namespace {

constexpr char kUser[] = "vakiuser";
constexpr char kPassword[] = "proxy-pw";

QByteArray pemToDer(const QByteArray& pem)
{
    QByteArray body = pem;
    body = body.mid(body.indexOf('\n') + 1);
    body.truncate(body.indexOf("-----END"));
    return QByteArray::fromBase64(body);
}

QString revocationShown(const CertPages& page)
{
    auto* label = page.findChild<QLabel*>("revocationLabel");
    return label != nullptr ? label->text() : QString();
}

// "REVOCATO il dd/mm/yyyy hh:mm:ss" as vakifirma prints it (UTC).
QString revokedStamp(const QByteArray& out)
{
    const QByteArray marker = "Revoca: REVOCATO il ";
    const qsizetype at = out.indexOf(marker);
    if (at < 0)
        return QString();
    return QString::fromUtf8(out.mid(at + marker.size(), 19));
}

QString pdfText(const QString& pdf)
{
    QProcess tool;
    tool.start("pdftotext", {pdf, "-"});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The test authority's CRL on an HTTP server behind tinyproxy, the proxy
// stored in ~/.vaki/vaki.ini.
struct ProxiedCrl
{
    // Empty when all is up; `storedPassword` is the one vaki.ini holds.
    QString start(const QString& storedPassword)
    {
        if (!web.ok() || !proxy.ok())
            return web.error() + proxy.error();
        const QString made = bed.makeAuthority("URI:" + web.url("ca.crl"));
        if (!made.isEmpty() || !web.put("ca.crl", bed.crl()))
            return "the authority was not made: " + made;
        return bed.storeProxies({"127.0.0.1", proxy.port(), kUser, storedPassword}, ProxyEntry());
    }
    bool askedThroughProxy() const
    {
        return proxy.log().contains("GET " + web.url("ca.crl").toUtf8());
    }

    RevocationBed bed;
    netbed::HttpFileServer web;
    netbed::HttpProxy proxy{kUser, kPassword};
};

// Opens the file in the window, waits for its verification and selects its
// first signer; null when that did not happen.
QTreeWidgetItem* firstSignerOf(SignedFilesWindow& window, const QString& path)
{
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    window.openFiles({path});
    if (!done.wait(30000))
        return nullptr;
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    if (tree == nullptr || tree->topLevelItemCount() != 1)
        return nullptr;
    QTreeWidgetItem* signer = tree->topLevelItem(0)->child(0);
    if (signer != nullptr)
        tree->setCurrentItem(signer);
    return signer;
}

} // namespace

class TestRevocationViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The windows show local time, vakifirma UTC: the same here.
        qputenv("TZ", "UTC");
        tzset();
        QVERIFY(adminDir.isValid());
        // Nothing of the machine's /etc/vaki comes in.
        qputenv("VAKI_ADMIN_DIR", QFile::encodeName(adminDir.path()));
    }

    void threePlacesAgree()
    {
        ProxiedCrl served;
        const QString up = served.start(kPassword);
        QVERIFY2(up.isEmpty(), qPrintable(up));
        const RevocationBed& bed = served.bed;
        MessageBoxRecorder boxes;

        // The certificate page, after the program's start-up: the library
        // goes to the network (the cache is still empty) through the proxy
        // the start-up handed it.
        duraruvo window;
        QVERIFY2(boxes.boxes().isEmpty(), "the start-up showed a box");
        CertPages page(pemToDer(fileBytes(bed.file("revoked.pem"))), "ANNA REVOCATA", 0x40,
                       nullptr);
        QCOMPARE(revocationShown(page), QStringLiteral("Stato di revoca: non ancora verificato"));
        page.show();
        QCOMPARE(revocationShown(page), QStringLiteral("Stato di revoca: verifica in corso..."));
        QTRY_VERIFY_WITH_TIMEOUT(!revocationShown(page).contains("in corso"), 20000);
        QVERIFY2(served.askedThroughProxy(), served.proxy.log());
        const QString onPage = revocationShown(page);

        // The "Firma e verifica" window on the file the certificate signed.
        SignedFilesWindow files(VakiPaths::ofHome(bed.home.path(), QString()));
        QTreeWidgetItem* signer = firstSignerOf(files, bed.file("revoked.p7m"));
        QVERIFY(signer != nullptr);
        QCOMPARE(signer->text(1), QStringLiteral("Firma non valida"));
        const QString reason = files.findChild<QLabel*>("reasonLabel")->text();
        const QString facts = files.findChild<QPlainTextEdit*>()->toPlainText();
        auto* windowPage = files.findChild<CertPages*>("certificatePage");
        QVERIFY(windowPage != nullptr);
        // And the report an office archives beside the file.
        const QString report = bed.file("rapporto.pdf");
        files.setPathChooser([&](SignedFilesWindow::Choice, const QString&) { return report; });
        boxes.queueAccept();
        files.findChild<QAction*>("saveReportAct")->trigger();
        const QString reportText = pdfText(report);

        // vakifirma verify, through the same vaki.ini.
        const VakifirmaRun run =
            runVakifirma({"verify", "--ca-dir", bed.home.vakiFolder(), bed.file("revoked.p7m")},
                         QByteArray(), QProcessEnvironment::systemEnvironment(), 60000);
        QVERIFY2(run.exitCode == 1, describe(run));
        const QString stamp = revokedStamp(run.out);
        QVERIFY2(!stamp.isEmpty(), describe(run));
        qInfo("vakifirma: %s", qPrintable(stamp));
        qInfo("page: %s", qPrintable(onPage));
        qInfo("window: %s", qPrintable(reason));

        // The date is the CRL's: a day before the file was signed.
        const QDateTime revokedAt =
            QDateTime::fromString(stamp, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        QVERIFY(revokedAt.isValid());
        const qint64 hoursAgo = revokedAt.secsTo(QDateTime::currentDateTime()) / 3600;
        QVERIFY2(hoursAgo >= 23 && hoursAgo <= 25, qPrintable(stamp));

        const QString words = "REVOCATO il " + stamp + " (chiave compromessa)";
        QCOMPARE(onPage, "Stato di revoca: " + words);
        QCOMPARE(revocationShown(*windowPage), "Stato di revoca: " + words);
        QVERIFY2(reason.contains("revocato dalla sua autorità prima del momento della firma"),
                 qPrintable(reason));
        QVERIFY2(reason.contains(words + "; la firma è successiva alla revoca"),
                 qPrintable(reason));
        QVERIFY2(facts.contains(words), qPrintable(facts));
        QVERIFY2(reportText.simplified().contains("Stato di revoca: " + words +
                                                  "; la firma è successiva alla revoca"),
                 qPrintable(reportText));
    }

    // The window's outcome for each status: revoked after the signing stays
    // valid and says so; an unknown status is "not checked", whether the
    // certificate was revoked or not.
    void windowOutcomes_data()
    {
        QTest::addColumn<QString>("signedFile");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("revocation");

        QTest::newRow("not revoked") << "good.p7m" << true << "Firma valida"
                                     << "Stato di revoca: non revocato (CRL http://";
        QTest::newRow("revoked after the signing")
            << "later.p7m" << true << "Firma valida"
            << "(certificato sostituito); la firma è anteriore alla revoca e resta valida";
        QTest::newRow("wrong proxy password")
            << "good.p7m" << false << "Non verificata: revoca non controllata"
            << "Stato di revoca: non controllato: CRL http://";
        QTest::newRow("wrong proxy password, revoked")
            << "revoked.p7m" << false << "Non verificata: revoca non controllata"
            << "Stato di revoca: non controllato: CRL http://";
    }

    void windowOutcomes()
    {
        QFETCH(QString, signedFile);
        QFETCH(bool, rightPassword);
        QFETCH(QString, outcome);
        QFETCH(QString, revocation);

        ProxiedCrl served;
        const QString up = served.start(rightPassword ? QString(kPassword) : QString("wrong"));
        QVERIFY2(up.isEmpty(), qPrintable(up));
        MessageBoxRecorder boxes;
        duraruvo window;

        SignedFilesWindow files(VakiPaths::ofHome(served.bed.home.path(), QString()));
        QTreeWidgetItem* signer = firstSignerOf(files, served.bed.file(signedFile));
        QVERIFY(signer != nullptr);
        QCOMPARE(signer->text(1), outcome);
        QVERIFY2(signer->toolTip(1).contains(revocation), qPrintable(signer->toolTip(1)));
        const QString reason = files.findChild<QLabel*>("reasonLabel")->text();
        QVERIFY2(reason.contains(revocation), qPrintable(reason));
        QVERIFY(served.askedThroughProxy());
    }

    void pageNeverWaitsOnTheNetwork()
    {
        RevocationBed bed;
        netbed::SilentListener silent;
        QVERIFY(silent.port() != 0);
        const QString made =
            bed.makeAuthority(QStringLiteral("URI:http://127.0.0.1:%1/ca.crl").arg(silent.port()));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QVERIFY(bed.storeProxies(ProxyEntry(), ProxyEntry()).isEmpty());
        MessageBoxRecorder boxes;
        duraruvo window;
        setTCPTimeout(2);

        CertPages page(pemToDer(fileBytes(bed.file("good.pem"))), "CARLA VALIDA", 0x40, nullptr);
        QElapsedTimer clock;
        clock.start();
        page.show();
        // The event loop runs while the library waits for the server.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks]() { ++ticks; });
        tick.start(50);
        QTest::qWait(1000);
        QVERIFY2(clock.elapsed() < 1500, "show() waited on the network");
        QVERIFY(ticks >= 10);
        QCOMPARE(revocationShown(page), QStringLiteral("Stato di revoca: verifica in corso..."));
        // Then the time-out, and the words for an unknown status.
        QTRY_VERIFY_WITH_TIMEOUT(!revocationShown(page).contains("in corso"), 15000);
        QVERIFY2(revocationShown(page).startsWith("Stato di revoca: non controllato: "),
                 qPrintable(revocationShown(page)));
        setTCPTimeout(0);
    }

    // The window waits for its verification's thread when it closes: the
    // revocation check under way must stop with it, not run to its time-out.
    void closingMidCheckDoesNotWait()
    {
        RevocationBed bed;
        netbed::SilentListener silent;
        QVERIFY(silent.port() != 0);
        const QString made =
            bed.makeAuthority(QStringLiteral("URI:http://127.0.0.1:%1/ca.crl").arg(silent.port()));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QVERIFY(bed.storeProxies(ProxyEntry(), ProxyEntry()).isEmpty());
        MessageBoxRecorder boxes;
        duraruvo window;
        // Waiting for the time-out would take the whole minute: the bound is
        // half of it.
        constexpr int timeoutSeconds = 60;
        setTCPTimeout(timeoutSeconds);

        auto files =
            std::make_unique<SignedFilesWindow>(VakiPaths::ofHome(bed.home.path(), QString()));
        QSignalSpy done(files.get(), &SignedFilesWindow::fileDone);
        files->show();
        files->openFiles({bed.file("good.p7m")});
        // The request waits at the silent server: the check is under way.
        QTRY_VERIFY_WITH_TIMEOUT(silent.connectionWaiting(), 20000);
        QCOMPARE(done.count(), 0);
        QElapsedTimer clock;
        clock.start();
        files->close();
        files.reset();
        const qint64 waited = clock.elapsed();
        setTCPTimeout(0);
        QVERIFY2(waited < timeoutSeconds * 1000 / 2, qPrintable(QString::number(waited)));
    }

private:
    QTemporaryDir adminDir;
};

QTEST_MAIN(TestRevocationViews)
#include "tst_revocationviews.moc"
