// The dialogs built without a VakiPaths of their own take the files that the
// process-wide paths name, and no other: the user's HOME holds a decoy
// vaki.ini that none of them may read or write. With no settings file named,
// the unblock refuses before it looks for a reader.
#include <memory>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/LeggiCert.h"
#include "dialogs/Pin.h"
#include "dialogs/ProxyTabDialog.h"
#include "dialogs/SbloccoPIN.h"
#include "paths/globals.h"
#include "tests/support/globalsguard.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

namespace {

const QPoint kStored(311, 222);
const QPoint kDecoy(123, 134);
const QPoint kMoved(250, 260);
const QString kProxyHost = QStringLiteral("proxy.globals.test");
const QString kDecoyHost = QStringLiteral("proxy.home.test");

// Each dialog through the constructor the main window's slots use when they
// are handed no paths.
std::unique_ptr<QDialog> buildWithoutPaths(const QString& dialog)
{
    if (dialog == "CambioPIN")
        return std::make_unique<CambioPIN>(nullptr);
    if (dialog == "SbloccoPIN")
        return std::make_unique<SbloccoPIN>(nullptr);
    if (dialog == "Activate")
        return std::make_unique<Activate>(nullptr);
    if (dialog == "LeggiCert")
        return std::make_unique<LeggiCert>(nullptr);
    if (dialog == "Pin")
        return std::make_unique<Pin>(nullptr);
    return std::make_unique<ProxyTabDialog>(nullptr, QString(), QString(), kProxyHost,
                                            QStringLiteral("3128"), QString(), QString(), QString(),
                                            QString());
}

void writeIni(const QString& file, const QString& key, const QVariant& value)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
}

QVariant readIni(const QString& file, const QString& key)
{
    return QSettings(file, QSettings::IniFormat).value(key);
}

} // namespace

class TestGlobalPaths : public QObject
{
    Q_OBJECT

private slots:
    void dialogsUseTheGlobalSettingsFile_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("key");
        // "close": the position is read when built and written on close;
        // "save": the proxy dialog stores its fields on OK; "unblock": the
        // globals name no settings file and the unblock is asked for.
        QTest::addColumn<QString>("way");

        QTest::newRow("change PIN") << "CambioPIN"
                                    << "Windows/cambiopin_pos"
                                    << "close";
        QTest::newRow("unblock PIN") << "SbloccoPIN"
                                     << "Windows/sbloccopin_pos"
                                     << "close";
        QTest::newRow("activation") << "Activate"
                                    << "Windows/activate_pos"
                                    << "close";
        QTest::newRow("certificate list") << "LeggiCert"
                                          << "Windows/leggicert_pos"
                                          << "close";
        QTest::newRow("PIN keypad") << "Pin"
                                    << "Windows/vakipin_pos"
                                    << "close";
        QTest::newRow("proxy") << "ProxyTabDialog"
                               << "Settings/nameProxy"
                               << "save";
        QTest::newRow("unblock PIN, no settings file named") << "SbloccoPIN"
                                                             << "Windows/sbloccopin_pos"
                                                             << "unblock";
    }
    void dialogsUseTheGlobalSettingsFile()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, key);
        QFETCH(QString, way);

        TempHome home;
        QVERIFY(QDir().mkpath(home.vakiFolder()));
        const QString decoyIni = home.vakiFolder() + "/vaki.ini";
        const QVariant decoy = way == "save" ? QVariant(kDecoyHost) : QVariant(kDecoy);
        writeIni(decoyIni, key, decoy);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString globalIni = folder.filePath("vaki.ini");
        const GlobalsGuard restoreGlobals;
        if (way == "unblock") {
            DuRaRuvoFolder.clear();
            duraRuvoINI.clear();
            ATRini.clear();
        } else {
            DuRaRuvoFolder = folder.path();
            duraRuvoINI = globalIni;
            ATRini = folder.filePath("atr.ini");
            writeIni(globalIni, key, kStored);
        }

        MessageBoxRecorder boxes;
        // Never shown, so the opening checks of the activation and of the
        // certificate list do not run.
        const std::unique_ptr<QDialog> box = buildWithoutPaths(dialog);

        if (way == "close") {
            QCOMPARE(box->pos(), kStored);
            box->move(kMoved);
            box->close();
            QCOMPARE(readIni(globalIni, key).toPoint(), kMoved);
        } else if (way == "save") {
            box->findChild<QCheckBox*>("saveCheckBox1")->setChecked(true);
            box->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(box->result(), int(QDialog::Accepted));
            QCOMPARE(readIni(globalIni, key).toString(), kProxyHost);
        } else {
            fill(*box, {{"pukEdit", testpins::puk},
                        {"newPinEdit", testpins::changed},
                        {"repeatPinEdit", testpins::changed}});
            pressOk(*box);
            QCOMPARE(boxes.boxes().size(), 1);
            const RecordedBox& error = boxes.boxes().first();
            QCOMPARE(error.icon, QMessageBox::Critical);
            QCOMPARE(error.title, QString("Errore"));
            QCOMPARE(error.text, QString("Errore nella lettura del file di inizializzazione"));
            QCOMPARE(error.buttons, QStringList{standardText(QMessageBox::Ok)});
            QVERIFY(!error.hasParent);
            QVERIFY(!QFile::exists(globalIni));
        }
        QCOMPARE(readIni(decoyIni, key), decoy);
    }
};

int runGlobalPathTests(int argc, char** argv)
{
    TestGlobalPaths test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globalpaths.moc"
