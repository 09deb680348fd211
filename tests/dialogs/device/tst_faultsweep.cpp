// Each command's success path with every PKCS#11 call it reaches failing in
// turn (device removed, general error, device error). The failing call tells
// which step failed, and each run must end in that step's own box, whole
// text, icon and title, with the library closed or still open as that step
// leaves it when the box shows; a call the command can do without (closing,
// the PIN counters, the logout) must still end in success. In every run the
// device is worked on under the wait cursor, no box shows under it, nothing
// is left behind and the library is free for the next command.
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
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

// Closing calls may follow a box, under the normal cursor.
const QList<QByteArray> kClosing = {"C_CloseSession", "C_Finalize"};

const QString kConnection = QStringLiteral("ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA");
const QString kNotRecognised = QStringLiteral("Dispositivo di firma NON RICONOSCIUTO");
// Added to every failure after the envelope PIN was set.
const QString kActivatedNote =
    QStringLiteral("\n\nIl PIN di firma è stato comunque attivato con il PIN della busta: per "
                   "sceglierne uno nuovo usare la funzione \"Cambio PIN\".");

int totalRuns = 0;

// How the boxes describe the library's error number after each fault (and
// after none).
QString describe(unsigned long errorNumber)
{
    switch (errorNumber) {
    case CKR_DEVICE_REMOVED:
        return QStringLiteral("CKR_DEVICE_REMOVED");
    case CKR_GENERAL_ERROR:
        return QStringLiteral("CKR_GENERAL_ERROR");
    case CKR_DEVICE_ERROR:
        return QStringLiteral("CKR_DEVICE_ERROR");
    default:
        return QStringLiteral("Errore nell'applicazione, codice: 0x%1")
            .arg(qulonglong(errorNumber), 0, 16);
    }
}

// Where a call stands in a recorded success path: in which session (each
// starts with C_GetFunctionList), whether the session was still being
// opened (C_OpenSession included), and, once open, which of the session's
// calls of that name it is (from 1).
struct Place
{
    int session = -1;
    bool opening = true;
    QByteArray call;
    int nth = 0;
};

Place placeOf(const QList<QByteArray>& calls, int n)
{
    Place place;
    place.call = calls[n - 1];
    for (int i = 0; i < n; ++i) {
        if (calls[i] == "C_GetFunctionList") {
            ++place.session;
            place.opening = true;
            place.nth = 0;
        }
        if (!place.opening && calls[i] == place.call)
            ++place.nth;
        if (i < n - 1 && calls[i] == "C_OpenSession")
            place.opening = false;
    }
    return place;
}

// The box a run must end in, and the library's state while it shows.
struct Expected
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    QString title;
    QString text;
    QString library; // see libraryState()
};

// What the library says of a session that did not open from the card's ATR:
// a failed count or list of the slots, or an unreadable slot, leaves no slot
// for the reader, which sets no error number.
unsigned long openingError(const QByteArray& call, CK_RV rv)
{
    return call == "C_GetSlotList" || call == "C_GetSlotInfo" ? 0 : rv;
}

// The box of the step whose call failed with `rv`; none when the command
// does without the call and must succeed.
std::optional<Expected> expectedBox(const QString& command, Device device, const Place& at,
                                    CK_RV rv)
{
    const bool token = device == Device::Token;
    // A token session that does not open leaves the module loaded (the
    // library's caller closes it); a card session closes itself.
    const QString unopened = token ? "module" : "closed";
    const QString reason = describe(rv);
    const QString openReason = describe(openingError(at.call, rv));
    const auto is = [&at](const char* call, int nth) { return at.call == call && at.nth == nth; };

    if (command == "verification") {
        const QString title = "Vaki Util";
        if (at.opening)
            return token ? Expected{QMessageBox::Critical, title, kConnection, unopened}
                         : Expected{QMessageBox::Warning, title, kNotRecognised, "closed"};
        if (is("C_GetSlotInfo", 1) || is("C_GetTokenInfo", 1))
            return Expected{QMessageBox::Warning, title, kNotRecognised, "closed"};
        if (at.call == "C_Login")
            return Expected{QMessageBox::Critical, title, reason, "session"};
        return std::nullopt;
    }
    if (command == "change") {
        const QString title = "Cambio PIN";
        if (at.opening)
            return token ? Expected{QMessageBox::Critical, title, kConnection, unopened}
                         : Expected{QMessageBox::Warning, title,
                                    "Errore nella connessione al dispositivo di firma", "closed"};
        if (!token && is("C_GetTokenInfo", 1))
            return Expected{QMessageBox::Critical, title,
                            "Errore nella lettura del dispositivo di firma", "session"};
        if (at.call == "C_Login")
            return Expected{QMessageBox::Critical, title,
                            "Impossibile effettuare l'operazione di Login!\n" + reason, "session"};
        if (at.call == "C_SetPIN")
            return Expected{QMessageBox::Critical, title,
                            "Impossibile effettuare l'operazione di Cambio PIN!\n" + reason,
                            "session"};
        return std::nullopt;
    }
    if (command == "unblock") {
        const QString title = "Sblocco PIN";
        if (at.opening)
            return token ? Expected{QMessageBox::Critical, "Errore", kConnection, unopened}
                         : Expected{QMessageBox::Critical, title,
                                    "Errore nell'inizializzazione del dispositivo di firma\n" +
                                        openReason,
                                    "closed"};
        if (at.call == "C_Login")
            return Expected{QMessageBox::Critical, title,
                            "Impossibile effettuare l'operazione di Login!\n" + reason, "session"};
        if (at.call == "C_InitPIN")
            return Expected{QMessageBox::Critical, title,
                            "Impossibile effettuare l'operazione di Sblocco Pin!\n" + reason,
                            "session"};
        return std::nullopt;
    }

    // The activation: the opening check, then the PUK's session, then the
    // user's.
    const QString title = "Attivazione PIN di Firma";
    if (at.session == 0) {
        if (at.opening)
            return Expected{QMessageBox::Critical, title, kConnection, unopened};
        if (is("C_GetTokenInfo", 1))
            return Expected{QMessageBox::Critical, title, kConnection, "closed"};
        return std::nullopt;
    }
    const QString note = at.session == 2 ? kActivatedNote : QString();
    if (at.opening)
        return Expected{QMessageBox::Critical, title,
                        "Errore nell'inizializzazione del PIN di Firma" +
                            (token ? QString() : "\n" + openReason) + note,
                        unopened};
    if (at.session == 1 && at.call == "C_Login")
        return Expected{QMessageBox::Critical, title,
                        "Impossibile effettuare l'operazione di Login\n" + reason, "session"};
    if (at.session == 1 && at.call == "C_InitPIN")
        return Expected{QMessageBox::Critical, title,
                        "Impossibile effettuare l'operazione di Sblocco Pin!\n" + reason,
                        "session"};
    if (at.session == 2 && at.call == "C_Login")
        return Expected{QMessageBox::Critical, title, "Errore nell'operazione di login" + note,
                        "session"};
    if (at.session == 2 && at.call == "C_SetPIN")
        return Expected{QMessageBox::Critical, "Attivazione PIN",
                        "Impossibile effettuare l'operazione di Cambio PIN\n" + reason + note,
                        "closed"};
    return std::nullopt;
}

// One line for the log: line breaks written as \n.
QString oneLine(QString text)
{
    return text.replace('\n', QLatin1String("\\n"));
}

QString describeBox(const RecordedBox& box)
{
    return QString("[%1] %2 (icon %3, library %4%5)")
        .arg(box.title, oneLine(box.text))
        .arg(int(box.icon))
        .arg(box.state, box.waitCursor ? ", wait cursor" : "");
}

QString describeExpected(const Expected& box)
{
    return QString("[%1] %2 (icon %3)").arg(box.title, oneLine(box.text)).arg(int(box.icon));
}

} // namespace

class TestFaultSweep : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;
    std::unique_ptr<duraruvo> window;

    // The shim as the command's device needs it, recording and observed,
    // with the n-th call failing (0: none).
    void configure(Device device, int failAt, CK_RV rv)
    {
        env->shim.clear();
        if (device == Device::Card)
            env->shim.describeSlot(0, VirtualCard::readerName(0).toLocal8Bit());
        env->shim.clearCalls();
        env->observeCalls();
        if (failAt > 0)
            env->shim.failAt(failAt, rv);
    }

    void run(const QString& command)
    {
        env->boxes.clear();
        env->keypad.clear();
        std::unique_ptr<QDialog> dialog;
        if (command == "change") {
            dialog = std::make_unique<CambioPIN>(nullptr, env->paths);
            dialog->show();
            fill(*dialog, {{"oldPinEdit", testpins::user},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "unblock") {
            dialog = std::make_unique<SbloccoPIN>(nullptr, env->paths);
            dialog->show();
            fill(*dialog, {{"pukEdit", testpins::puk},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "activation") {
            dialog = std::make_unique<Activate>(nullptr, env->paths);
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

    // What every run must show, failed or not: the device worked on under
    // the wait cursor until the first box (the verification's PIN test
    // after its device box runs under the normal cursor; closing may follow
    // a box), no box under it and none left behind. The first problem, or
    // empty.
    QString cursorProblem() const
    {
        for (const ObservedCall& call : env->observedCalls())
            if (call.boxesBefore == 0 && !kClosing.contains(call.name) && !call.waitCursor)
                return call.name + " without the wait cursor";
        for (const RecordedBox& box : env->boxes.boxes())
            if (box.waitCursor)
                return "a box under the wait cursor: " + describeBox(box);
        if (QApplication::overrideCursor() != nullptr)
            return "the wait cursor left behind";
        return QString();
    }

    // The first way in which the run that failed `at` differs from what it
    // must show, or empty.
    QString runProblem(const QString& command, Device device, const Place& at, CK_RV rv,
                       const QString& success, const QStringList& successTexts) const
    {
        const QList<RecordedBox>& boxes = env->boxes.boxes();
        if (boxes.isEmpty())
            return "no box";
        const RecordedBox& last = boxes.last();
        const std::optional<Expected> expected = expectedBox(command, device, at, rv);
        if (!expected) {
            if (kEssential.contains(at.call))
                return "a call no command does without is missing from the model";
            if (env->texts() != successTexts)
                return "not the success path: " + env->texts().join(" | ");
        } else {
            if (last.text == success)
                return "success reported";
            if (last.text != expected->text || last.icon != expected->icon ||
                last.title != expected->title)
                return describeBox(last) + " instead of " + describeExpected(*expected);
            if (last.state != expected->library)
                return "library " + last.state + " instead of " + expected->library +
                       " at the box " + describeBox(last);
            // The boxes before it are those of the success path.
            for (int i = 0; i + 1 < boxes.size(); ++i)
                if (i >= successTexts.size() || boxes[i].text != successTexts[i])
                    return "unexpected box " + describeBox(boxes[i]);
        }
        return cursorProblem();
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
        for (Device device : {Device::Token, Device::Card}) {
            const QString d = device == Device::Token ? "token: " : "card: ";
            QTest::newRow(qPrintable(d + "verification"))
                << "verification" << device << "PIN corretto";
            QTest::newRow(qPrintable(d + "change"))
                << "change" << device << "Cambio del PIN eseguito correttamente";
            QTest::newRow(qPrintable(d + "unblock"))
                << "unblock" << device << "Sblocco del PIN eseguito correttamente";
            QTest::newRow(qPrintable(d + "activation"))
                << "activation" << device << "Attivazione del PIN eseguita correttamente";
        }
    }
    void sweep()
    {
        QFETCH(QString, command);
        QFETCH(Device, device);
        QFETCH(QString, success);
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
        const QStringList successTexts = env->texts();
        QVERIFY(!successTexts.isEmpty());
        QCOMPARE(successTexts.last(), success);
        QVERIFY2(cursorProblem().isEmpty(), qPrintable(cursorProblem()));
        const QList<QByteArray> calls = env->shim.calls();
        QVERIFY(calls.contains("C_Login"));
        QCOMPARE(env->observedCalls().size(), calls.size());
        qInfo("%s", calls.join(' ').constData());

        // Every run is looked at; the row fails at the end with the count.
        int failedRuns = 0;
        int runs = 0;
        for (int n = 1; n <= calls.size(); ++n) {
            const Place at = placeOf(calls, n);
            for (CK_RV rv : kFaults) {
                const QByteArray what = calls[n - 1] + " failing with 0x" +
                                        QByteArray::number(qulonglong(rv), 16) + " (call " +
                                        QByteArray::number(n) + ")";
                QVERIFY(env->restoreTokens());
                configure(device, n, rv);
                run(command);
                ++totalRuns;
                ++runs;

                QString problem = runProblem(command, device, at, rv, success, successTexts);
                env->shim.clear();
                if (problem.isEmpty() && !DialogFixture::libraryFree())
                    problem = "the library left open";
                if (problem.isEmpty() && !env->leakedPin().isEmpty())
                    problem = "a PIN in the log, the settings or a box";
                if (!problem.isEmpty()) {
                    qWarning("%s: %s", what.constData(), qPrintable(problem));
                    ++failedRuns;
                }
            }
        }
        if (failedRuns > 0)
            QFAIL(qPrintable(QString("%1 of %2 faulted runs differ").arg(failedRuns).arg(runs)));
    }
};

int runFaultSweepTests(int argc, char** argv)
{
    TestFaultSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faultsweep.moc"
