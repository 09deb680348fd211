/*
 * Carries signing operations through the signed files window with no one at the keyboard, and
 * checks what they leave on disk and in the signers tree. Answers are queued before an operation
 * starts; while it runs, a timer finds the PIN keypad or the key choice on screen and takes the
 * next answer from its queue. The waiting function keeps the event loop turning until the window
 * is idle, and the device exercise chains several operations on the same files. Apart from this, a
 * gate can hold a signing worker in the middle of its progress.
 */
#include "signbed.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "cardlib_internal/p11state.h"
#include "dialogs/Pin.h"
#include "signedfiles/keychoicedialog.h"
#include "signedfiles/signedfileswindow.h"
#include "signedfiles/signingworker.h"

// A timer of 0 ms fires whenever the event loop has nothing else to do. It also runs in the nested
// loop of a modal dialog, which is where the answers have to be given.
SigningAnswers::SigningAnswers()
{
    connect(&timer, &QTimer::timeout, this, &SigningAnswers::poll);
    timer.start(0);
}

// Each dialog is answered once: the timer may fire again while the same one is still closing.
// Modal windows of other kinds are left alone and not remembered.
void SigningAnswers::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == lastHandled || !modal->isVisible())
        return;
    if (auto* keypad = qobject_cast<Pin*>(modal)) {
        // Marked before the click, so that a poll run because of the click finds the dialog
        // already handled.
        lastHandled = modal;
        keypadCaptions << keypad->windowTitle();
        // An empty queue and an empty PIN in the queue have the same effect: the keypad is
        // cancelled.
        const QByteArray pin = pins.isEmpty() ? QByteArray() : pins.takeFirst();
        if (pin.isEmpty()) {
            keypad->findChild<QAbstractButton*>("cancelButton")->click();
            return;
        }
        keypad->findChild<QLineEdit*>("display")->setText(QString::fromLatin1(pin));
        keypad->findChild<QAbstractButton*>("okButton")->click();
        return;
    }
    if (auto* choice = qobject_cast<KeyChoiceDialog*>(modal)) {
        lastHandled = modal;
        auto* list = choice->findChild<QTreeWidget*>("keyList");
        // The rows offered are recorded before the choice, five cells joined by '|', so a test can
        // check them even when the dialog is then rejected.
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join('|');
        }
        keyChoices << rows;
        // With no row queued the value is -1 and the dialog is rejected. So is a row past the end:
        // with two keys listed, 0 and 1 choose and 2 rejects.
        const int row = keyRows.isEmpty() ? -1 : keyRows.takeFirst();
        if (row < 0 || row >= list->topLevelItemCount()) {
            choice->reject();
            return;
        }
        list->setCurrentItem(list->topLevelItem(row));
        choice->findChild<QAbstractButton*>("chooseButton")->click();
    }
}

// True only if signingDone came exactly once, the window is idle again and the device was never
// told free with the library open. The time limit covers both waits together, but not the time
// spent inside start().
bool waitForSigning(SignedFilesWindow& window, const std::function<void()>& start, int timeoutMs)
{
    // Watching begins before start(), which may run dialogs, and even finish, before it returns.
    QSignalSpy done(&window, &SignedFilesWindow::signingDone);
    // The device is told free only once the worker has closed the card
    // library (module, session, login), on every way the operation ends.
    int freedOpen = 0;
    // Connected without a context object, the lambda runs directly in the emit, so it sees the
    // library's state at that very moment.
    const QMetaObject::Connection freed =
        QObject::connect(&window, &SignedFilesWindow::deviceBusyChanged, [&](bool busy) {
            if (!busy && (kv::p11::moduleLoaded() || kv::p11::sessionOpen() || kv::p11::loggedIn()))
                ++freedOpen;
        });
    start();
    QElapsedTimer clock;
    clock.start();
    while (done.count() == 0 && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    // signingDone may arrive while the window is still busy, so the rest of the time goes to
    // waiting for that to end.
    while (window.busy() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    // The lambda refers to a local counter and must not outlive this call.
    QObject::disconnect(freed);
    if (done.count() != 1 || window.busy() || window.signing())
        qWarning("signing not over: done %d, busy %d, signing %d", int(done.count()),
                 int(window.busy()), int(window.signing()));
    if (freedOpen != 0)
        qWarning("the device was told free while the card library was still open");
    return done.count() == 1 && !window.busy() && !window.signing() && freedOpen == 0;
}

// The factory and its workers keep a pointer to the gate, which must outlive them. The direct
// connection runs reached() in the thread that emits the progress, and that is what lets the gate
// stop the worker.
SignedFilesWindow::SigningWorkerFactory ProgressGate::factory(const QString& atrTable)
{
    return [this, atrTable](const QString& reader) {
        auto worker = std::make_unique<SigningWorker>(reader, atrTable);
        QObject::connect(
            worker.get(), &SigningWorker::taskProgress, worker.get(),
            [this](int, qint64 done, qint64 total) { reached(done, total); }, Qt::DirectConnection);
        return worker;
    };
}

// Lets reports through up to and including the first that is strictly between start and end, then
// holds the next one. With a total of 100, reports of 0 and 40 pass and 80 waits. The wait ends
// after a minute at most, so a gate left closed does not hang the worker for good.
void ProgressGate::reached(qint64 done, qint64 total)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (isOpen)
        return;
    if (!passedOne) {
        passedOne = done > 0 && done < total;
        return;
    }
    held = true;
    // The mutex is released during the wait, so holding() and open() can be called from another
    // thread. The predicate keeps a spurious wake-up from ending it.
    opened.wait_for(lock, std::chrono::minutes(1), [this] { return isOpen; });
    held = false;
}

bool ProgressGate::holding() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return held;
}

// Opening is lasting: later reports return at once. The lock is dropped before the notification,
// so the woken thread does not have to wait for it.
void ProgressGate::open()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
    }
    opened.notify_all();
}

namespace {

// Boxes are answered in the order queued, so the question on the authentication certificate must
// come before the summary. The PIN goes to a queue of its own.
void queueDeviceAnswers(const SigningPlace& bed, SigningAnswers& answers, const DeviceUse& device)
{
    if (device.askAuthentication)
        bed.boxes.queuePress("Firma con il certificato di autenticazione");
    answers.queuePin(device.pin);
    bed.boxes.queueAccept(); // the summary
}

// Looks for the bare file name, without folder, in the first column. The first match wins; null if
// there is none.
QTreeWidgetItem* fileItem(SignedFilesWindow& window, const QString& fileName)
{
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == fileName)
            return tree->topLevelItem(i);
    return nullptr;
}

// Parents come before their children: depth 0 is the file, 1 its signers, 2 and deeper the
// counter-signers. Two signers, the first counter-signed, give depths 0, 1, 2, 1.
void collect(QTreeWidgetItem* item, int depth, QList<TreeRow>& rows)
{
    TreeRow row;
    row.depth = depth;
    for (int c = 0; c < item->columnCount(); ++c)
        row.columns << item->text(c);
    rows << row;
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), depth + 1, rows);
}

// The name is part of the text, so documents with different names have different contents.
QString writeDocument(const SigningPlace& bed, const QString& name)
{
    const QString path = bed.work(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("Documento " + name.toUtf8() + " da firmare con il dispositivo\n");
    return path;
}

// The signer rows of the file: each valid and by the device's holder.
void checkSigners(SignedFilesWindow& window, const QString& fileName, const DeviceUse& device,
                  int signers, int counterSigners)
{
    // A file missing from the tree gives no rows, and then the count of signers fails. A failed
    // check returns from this function only, though QtTest still marks the test as failed.
    const QList<TreeRow> rows = rowsOf(window, fileName);
    int top = 0, counter = 0;
    for (const TreeRow& row : rows) {
        if (row.depth == 0)
            continue;
        (row.depth == 1 ? top : counter)++;
        QVERIFY2(row.columns[1] == "Firma valida",
                 qPrintable(fileName + ": " + row.columns.join('|')));
        QCOMPARE(row.columns[0], device.holder);
    }
    QCOMPARE(top, signers);
    QCOMPARE(counter, counterSigners);
}

} // namespace

QList<TreeRow> rowsOf(SignedFilesWindow& window, const QString& fileName)
{
    QList<TreeRow> rows;
    if (QTreeWidgetItem* item = fileItem(window, fileName))
        collect(item, 0, rows);
    return rows;
}

// The form is the text of the button to press. It is queued ahead of the device's answers because
// its question is the first to be answered.
bool signThroughWindow(const SigningPlace& bed, SigningAnswers& answers, SignedFilesWindow& window,
                       const QStringList& files, const QString& form, const DeviceUse& device)
{
    return waitForSigning(window, [&] {
        bed.boxes.queuePress(form);
        queueDeviceAnswers(bed, answers, device);
        window.signFiles(files);
    });
}

// The current item decides what is signed: the file for a parallel signer, its first signer for a
// counter-signature. The early returns come before anything is queued, so they leave no stale
// answers for the next operation.
bool addToSignedFile(const SigningPlace& bed, SigningAnswers& answers, SignedFilesWindow& window,
                     const QString& file, bool counterSign, const DeviceUse& device)
{
    QTreeWidgetItem* item = fileItem(window, QFileInfo(file).fileName());
    if (item == nullptr || item->childCount() == 0)
        return false;
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    tree->setCurrentItem(counterSign ? item->child(0) : item);
    auto* action = window.findChild<QAction*>(counterSign ? "counterSignAct" : "addSignerAct");
    if (!action->isEnabled())
        return false;
    return waitForSigning(window, [&] {
        queueDeviceAnswers(bed, answers, device);
        action->trigger();
    });
}

// The steps build on each other: the first file signed is later given a second signer and a
// counter-signature, so their order matters.
void exerciseDevice(const SigningPlace& bed, SignedFilesWindow& window, const DeviceUse& device)
{
    // The device's authority is trusted, so a good signature reads "Firma valida".
    QFile list(bed.vakiFolder + "/caCertsList");
    // Appending keeps the authorities already in the list.
    QVERIFY(list.open(QIODevice::Append));
    list.write(readAll(device.caFile));
    list.close();
    SigningAnswers answers;
    // The result is dropped on purpose: the later checks expect the PINs sent since the previous
    // call, so this one sets the starting point.
    device.pinsSent();

    // Attached, the file chosen through "Firma...".
    const QString single = writeDocument(bed, "delibera.txt");
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString&) {
        return choice == SignedFilesWindow::Choice::FilesToSign ? single : QString();
    });
    QVERIFY(waitForSigning(window, [&] {
        bed.boxes.queuePress("Busta .p7m");
        queueDeviceAnswers(bed, answers, device);
        window.findChild<QAction*>("signAct")->trigger();
    }));
    QVERIFY2(QFile::exists(single + ".p7m"), qPrintable(bed.boxes.boxes().last().text));
    QCOMPARE(opensslVerify(single + ".p7m", QString(), device.caFile), 0);
    checkSigners(window, "delibera.txt.p7m", device, 1, 0);
    QCOMPARE(device.pinsSent(), 1);
    // Without an expected certificate, the comparison is skipped.
    if (!device.certificate.isEmpty())
        QCOMPARE(signerCertificate(single + ".p7m"), readAll(device.certificate));
    QVERIFY(bed.boxes.boxes().last().text.startsWith("File firmati: 1\nFile saltati: 0\n"
                                                     "File non firmati: 0"));

    // Detached, beside the document.
    const QString apart = writeDocument(bed, "verbale.pdf");
    QVERIFY(signThroughWindow(bed, answers, window, {apart}, "Firma separata .p7s", device));
    QVERIFY(QFile::exists(apart + ".p7s"));
    // A detached signature does not contain the document, so its path is passed too; the attached
    // ones pass an empty string.
    QCOMPARE(opensslVerify(apart + ".p7s", apart, device.caFile), 0);
    checkSigners(window, "verbale.pdf.p7s", device, 1, 0);
    QCOMPARE(device.pinsSent(), 1);

    // A batch of three with one PIN.
    QStringList batch;
    for (const char* name : {"uno.txt", "due.txt", "tre.txt"})
        batch << writeDocument(bed, name);
    const int keypads = answers.keypadCaptions.size();
    QVERIFY(signThroughWindow(bed, answers, window, batch, "Busta .p7m", device));
    // Three files, yet one more keypad and one PIN sent: the batch must not ask again for each
    // file.
    QCOMPARE(answers.keypadCaptions.size(), keypads + 1);
    QCOMPARE(device.pinsSent(), 1);
    for (const QString& file : batch) {
        QCOMPARE(opensslVerify(file + ".p7m", QString(), device.caFile), 0);
        checkSigners(window, QFileInfo(file).fileName() + ".p7m", device, 1, 0);
    }
    QVERIFY(bed.boxes.boxes().last().text.startsWith("File firmati: 3\n"));

    // A parallel signer, then a counter-signature on the first signer.
    const QByteArray before = readAll(single + ".p7m");
    QVERIFY(addToSignedFile(bed, answers, window, single + ".p7m", false, device));
    QVERIFY(readAll(single + ".p7m") != before);
    QCOMPARE(opensslVerify(single + ".p7m", QString(), device.caFile), 0);
    checkSigners(window, "delibera.txt.p7m", device, 2, 0);
    QVERIFY(addToSignedFile(bed, answers, window, single + ".p7m", true, device));
    QCOMPARE(opensslVerify(single + ".p7m", QString(), device.caFile), 0);
    checkSigners(window, "delibera.txt.p7m", device, 2, 1);
    // The two additions are separate operations, each with its own PIN, and the count was last
    // read after the batch.
    QCOMPARE(device.pinsSent(), 2);
    // Five keypads in all: attached, detached, batch, second signer and counter-signature.
    QCOMPARE(answers.keypadCaptions.size(), 5);
    for (const QString& caption : answers.keypadCaptions)
        QVERIFY2(caption.startsWith("PIN Dispositivo di Firma") && caption.contains(device.caption),
                 qPrintable(caption));
}

// The first command writes the signer's certificate as PEM, the second turns it into DER so that
// it can be compared byte for byte. With -noverify the certificate's chain is not checked, so no
// authority has to be given. If the extraction fails the result is empty.
QByteArray signerCertificate(const QString& signedFile)
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl", {"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                              signedFile, "-out", "/dev/null", "-signer", dir.filePath("s.pem")});
    openssl.waitForFinished(60000);
    QProcess der;
    der.start("openssl", {"x509", "-in", dir.filePath("s.pem"), "-outform", "DER"});
    der.waitForFinished(30000);
    return der.readAllStandardOutput();
}

// Hidden files are listed too, so leftovers with a leading dot are not missed. The names come
// without the folder and sorted, ready to compare with a fixed list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
