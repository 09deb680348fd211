// Each command's success path with every PKCS#11 call it reaches failing in
// turn (device removed, general error, device error): every run ends in one
// of the command's own boxes, never in its success box when the failed call
// was one the command cannot do without, leaves no wait cursor and leaves
// the library free for the next command.
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/SbloccoPIN.h"

Q_DECLARE_METATYPE(Device)

namespace {

const CK_RV kFaults[] = {CKR_DEVICE_REMOVED, CKR_GENERAL_ERROR, CKR_DEVICE_ERROR};

// Calls without which no command may report success.
const QList<QByteArray> kEssential = {"C_GetFunctionList", "C_Initialize", "C_OpenSession",
                                      "C_Login",           "C_SetPIN",     "C_InitPIN"};

int totalRuns = 0;

} // namespace

class TestFaultSweep : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;
    std::unique_ptr<duraruvo> window;

    // The shim as the command's device needs it, recording, with the n-th
    // call failing (0: none).
    void configure(Device device, int failAt, CK_RV rv)
    {
        env->shim.clear();
        if (device == Device::Card)
            env->shim.describeSlot(0, VirtualCard::readerName(0).toLocal8Bit());
        env->shim.clearCalls();
        env->shim.recordCalls();
        if (failAt > 0)
            env->shim.failAt(failAt, rv);
    }

    void run(const QString& command)
    {
        env->boxes.clear();
        env->keypad.clear();
        std::unique_ptr<QDialog> dialog;
        if (command == "change") {
            dialog = std::make_unique<CambioPIN>(nullptr);
            dialog->show();
            fill(*dialog, {{"oldPinEdit", testpins::user},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "unblock") {
            dialog = std::make_unique<SbloccoPIN>(nullptr);
            dialog->show();
            fill(*dialog, {{"pukEdit", testpins::puk},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "activation") {
            dialog = std::make_unique<Activate>(nullptr);
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(waitFor(*dialog, [buttons] { return buttons->isEnabled(); }));
            if (dialog->isVisible()) {
                fill(*dialog, {{"pukEdit", testpins::puk},
                               {"envelopePinEdit", testpins::user},
                               {"newPinEdit", testpins::changed},
                               {"repeatPinEdit", testpins::changed}});
                pressOk(*dialog);
            }
        } else {
            env->keypad.queue(testpins::user);
            QVERIFY(
                QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));
        }
    }

private slots:
    void init()
    {
        env.emplace();
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
    }
    void cleanup()
    {
        window.reset();
        env.reset();
    }
    void cleanupTestCase() { qInfo("fault sweep: %d faulted runs", totalRuns); }

    void sweep_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Device>("device");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QStringList>("failures"); // beginnings of the command's failure texts
        const QString connection = "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA";
        const QString generic = "Errore generico nell'esecuzione dell'applicazione";
        const QStringList change = {connection,
                                    generic,
                                    "Errore nella connessione al dispositivo di firma",
                                    "Errore nella lettura del dispositivo di firma",
                                    "Impossibile effettuare l'operazione di Login!\n",
                                    "Impossibile effettuare l'operazione di Cambio PIN!\n"};
        const QStringList unblock = {connection, generic,
                                     "Errore nell'inizializzazione del dispositivo di firma\n",
                                     "Impossibile effettuare l'operazione di Login!\n",
                                     "Impossibile effettuare l'operazione di Sblocco Pin!\n"};
        const QStringList activation = {connection,
                                        generic,
                                        "Errore nell'inizializzazione del PIN di Firma",
                                        "Impossibile effettuare l'operazione di Login\n",
                                        "Impossibile effettuare l'operazione di Sblocco Pin!\n",
                                        "Errore nell'operazione di login",
                                        "Impossibile effettuare l'operazione di Cambio PIN\n"};
        // The verification shows the library's description alone.
        QStringList verification = {connection, generic, "Dispositivo di firma NON RICONOSCIUTO"};
        for (CK_RV rv : kFaults) {
            ErrNum = rv;
            verification << QString::fromUtf8(kvGetErrDescr());
        }
        ErrNum = 0;
        for (Device device : {Device::Token, Device::Card}) {
            const QString d = device == Device::Token ? "token: " : "card: ";
            QTest::newRow(qPrintable(d + "verification"))
                << "verification" << device << "PIN corretto" << verification;
            QTest::newRow(qPrintable(d + "change"))
                << "change" << device << "Cambio del PIN eseguito correttamente" << change;
            QTest::newRow(qPrintable(d + "unblock"))
                << "unblock" << device << "Sblocco del PIN eseguito correttamente" << unblock;
            QTest::newRow(qPrintable(d + "activation"))
                << "activation" << device << "Attivazione del PIN eseguita correttamente"
                << activation;
        }
    }
    void sweep()
    {
        QFETCH(QString, command);
        QFETCH(Device, device);
        QFETCH(QString, success);
        QFETCH(QStringList, failures);
        QVERIFY(env->makeToken(command == "activation" ? QByteArray() : testpins::user));
        QVERIFY(env->use(device));
        QVERIFY(env->snapshotTokens());
        if (command == "verification") {
            window = env->startWindow();
            QVERIFY(window);
        }

        // The success path, recorded.
        configure(device, 0, CKR_OK);
        run(command);
        QCOMPARE(env->texts().last().section('\n', 0, 0), success.section('\n', 0, 0));
        const QList<QByteArray> calls = env->shim.calls();
        QVERIFY(calls.contains("C_Login"));
        qInfo("%s", calls.join(' ').constData());

        for (int n = 1; n <= calls.size(); ++n) {
            for (CK_RV rv : kFaults) {
                const QByteArray what = calls[n - 1] + " failing with 0x" +
                                        QByteArray::number(qulonglong(rv), 16) + " (call " +
                                        QByteArray::number(n) + ")";
                QVERIFY(env->restoreTokens());
                configure(device, n, rv);
                run(command);
                ++totalRuns;

                const QStringList texts = env->texts();
                QVERIFY2(!texts.isEmpty(), what.constData());
                const QString last = texts.last();
                const bool succeeded = last == success;
                const bool known = succeeded || std::any_of(failures.begin(), failures.end(),
                                                            [&last](const QString& f) {
                                                                return last.startsWith(f);
                                                            });
                QVERIFY2(known, qPrintable(what + ": " + last));
                if (kEssential.contains(calls[n - 1]))
                    QVERIFY2(!succeeded, what.constData());
                // Closing is never looked at; this also shows that each run
                // started again from the token's first PINs.
                if (calls[n - 1] == "C_Finalize" || calls[n - 1] == "C_CloseSession")
                    QVERIFY2(succeeded, qPrintable(what + ": " + last));
                QVERIFY2(QApplication::overrideCursor() == nullptr, what.constData());
                env->shim.clear();
                QVERIFY2(DialogFixture::libraryFree(), what.constData());
                QVERIFY2(env->leakedPin().isEmpty(), what.constData());
            }
        }
    }
};

int runFaultSweepTests(int argc, char** argv)
{
    TestFaultSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faultsweep.moc"
