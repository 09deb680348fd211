// The administrator's path to the "qualified" icon: the trusted list
// imported into the installation's data folder reaches the user's ~/.vaki at
// the program's next start, and the certificate list then shows the icon on
// the certificate issued by the listed authority (SoftHSM2 token through the
// shim, as the token "Marvok").
#include <optional>

#include <QApplication>
#include <QListWidget>
#include <QMap>
#include <QSettings>
#include <QtTest>

#include "app/duraruvo.h"
#include "certfixture.h"
#include "dialogs/LeggiCert.h"
#include "resources/resourceimage.h"
#include "tests/dialogs/certs/certdialogfixture.h"
#include "trustlistrun.h"

namespace {

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(48, 48)).toImage();
}

} // namespace

class TestTrustListIcon : public QObject
{
    Q_OBJECT

private:
    std::optional<TrustListFixtures> fixtures;
    std::optional<CertDialogEnv> env;

    // Starts the program as a user would (its start-up refreshes ~/.vaki
    // and hands it to the verification library), then reads the list:
    // common name -> whether its entry has the qualified icon.
    QMap<QString, bool> qualifiedAfterStart()
    {
        QMap<QString, bool> qualified;
        duraruvo window;
        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        if (!waitForReading(&dialog))
            return qualified;
        const QImage icon = iconImage(resourceIcon(":/images/coccarda.png"));
        auto* list = dialog.findChild<QListWidget*>("certificateList");
        for (int i = 0; i < list->count(); ++i)
            qualified[list->item(i)->text()] = iconImage(list->item(i)->icon()) == icon;
        return qualified;
    }

private slots:
    void initTestCase()
    {
        if (!certfixture::available())
            QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh");
        fixtures.emplace();
        QVERIFY2(fixtures->ok(), qPrintable(fixtures->error));
    }
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
    }
    void cleanup()
    {
        setVakiDataDir(QString());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        env.reset();
    }

    void importBringsTheQualifiedIcon()
    {
        // Two non-repudiation certificates: one of the granted authority,
        // one of the withdrawn one.
        QVERIFY2(env->hsm.initToken("CNS", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        QVERIFY(env->hsm.writeCertificate("CNS", fixtures->der("firmatario"), "01", "firmatario"));
        QVERIFY(env->hsm.writeCertificate("CNS", fixtures->der("revocato"), "02", "revocato"));

        // An installation whose list knows neither authority yet.
        QTemporaryDir system;
        QVERIFY(
            QFile::copy(certfixture::folder() + "/caCertsList", system.filePath("caCertsList")));
        {
            QSettings seed(system.filePath("vaki.ini"), QSettings::IniFormat);
            seed.setValue("Settings/reader", "Marvok");
        }
        setVakiDataDir(system.path());
        const QMap<QString, bool> before{{"ROSSI MARIO", false}, {"VERDI LUCA", false}};
        QCOMPARE(qualifiedAfterStart(), before);

        const ProgramRun import =
            runTrustlist({"--signer", fixtures->path("signer.pem"), "--ca-dir", system.path(),
                          fixtures->path("list.xml")});
        QVERIFY2(import.finished && import.exitCode == 0, describe(import));

        const QMap<QString, bool> after{{"ROSSI MARIO", true}, {"VERDI LUCA", false}};
        QCOMPARE(qualifiedAfterStart(), after);
        QVERIFY(env->boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(TestTrustListIcon)
#include "tst_trustlisticon.moc"
