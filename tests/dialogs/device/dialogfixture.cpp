/*
 * Sets up one dialog test: a temporary home with its settings, a software token or a virtual card
 * behind the shim module, and helpers that drive the dialogs and read back what they did. A test
 * picks its device with use(), may open the main window with startWindow(), then lets KeypadDriver
 * answer PIN prompts while the boxes are recorded. Observed calls are kept in file-level
 * variables, so one fixture at a time can observe. The card library is finalized when a fixture
 * starts and ends, so no loaded module passes from one test to the next.
 */
#include "dialogfixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "dialogs/Pin.h"
#include "dialogs/exception.h"
#include "paths/globals.h"

namespace {

// Used both for the inserted card and, as hex, for the test ATR table, so the two agree.
const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");

// Stops at the first failure and leaves what was copied so far. QFile::copy does not overwrite, so
// callers empty the target first.
bool copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// The calls seen by observeCall() and the recorder whose boxes they count;
// the shim calls a plain function, so these live here, for the one fixture
// that observes.
QList<ObservedCall> observed;
const MessageBoxRecorder* observingBoxes = nullptr;

// Runs inside the library call, so it captures the cursor and the number of boxes as they are at
// that moment.
void observeCall(const char* call)
{
    ObservedCall seen;
    seen.name = call;
    seen.waitCursor = QApplication::overrideCursor() != nullptr;
    seen.boxesBefore = observingBoxes != nullptr ? int(observingBoxes->boxes().size()) : 0;
    observed.append(seen);
}

} // namespace

// The session is asked first, so "module" means loaded with no session open.
QString libraryState()
{
    if (kv::p11::sessionOpen())
        return QStringLiteral("session");
    return kv::p11::moduleLoaded() ? QStringLiteral("module") : QStringLiteral("closed");
}

KeypadDriver::KeypadDriver()
{
    // A zero interval fires on each pass of the event loop, also the nested one of a modal keypad,
    // while the code that opened it is still blocked.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &KeypadDriver::poll);
    timer.start();
}

void KeypadDriver::poll()
{
    auto* keypad = qobject_cast<Pin*>(QApplication::activeModalWidget());
    if (keypad == nullptr || keypad == lastHandled || !keypad->isVisible())
        return;
    // Marked before the click, so a later tick that still finds this keypad active does not answer
    // it twice.
    lastHandled = keypad;
    ++count;
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    // A null answer means cancel, and so does an exhausted queue; an empty but non-null one is
    // entered and confirmed. With one queued PIN and two keypads, the first gets the PIN, the
    // second is cancelled, and count is 2.
    if (answer.isNull()) {
        keypad->findChild<QAbstractButton*>("cancelButton")->click();
        return;
    }
    keypad->findChild<QLineEdit*>("display")->setText(answer);
    keypad->findChild<QAbstractButton*>("okButton")->click();
}

// The initializer reads home, so home must be declared before paths in the class.
DialogFixture::DialogFixture() : paths(home.vakiFolder(), vakiDataDir())
{
    QDir().mkpath(paths.userFolder());
    QFile::copy(VAKI_SOURCE_DIR "/data/vaki.ini", paths.settingsFile());
    // QFile::copy carries over the source's permissions; a read-only source would leave settings
    // that cannot be written.
    QFile(paths.settingsFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    boxes.setStateProbe(libraryState);
    kvFinalize();
}

DialogFixture::~DialogFixture()
{
    // The pointer outlives the fixture, so it is dropped here unless another fixture has taken it
    // over.
    if (observingBoxes == &boxes)
        observingBoxes = nullptr;
    kvFinalize();
    card.reset();
}

QString DialogFixture::missing() const
{
    if (!hsm.isAvailable())
        return hsm.missing();
    QString why;
    if (!VirtualCard::vpcdAvailable(&why))
        return why;
    return QString();
}

bool DialogFixture::makeToken(const QByteArray& userPin)
{
    if (!hsm.initToken(kTokenLabel, testpins::puk, userPin)) {
        qWarning("%s", qPrintable(hsm.lastError()));
        return false;
    }
    return true;
}

void DialogFixture::storeReader(const QString& reader)
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue("Settings/reader", reader);
}

// The pattern ends in "80__" for a CNS card and in "809f" otherwise, 50 characters either way.
void DialogFixture::writeAtrTable(bool cns)
{
    // With the check byte left open, as the shipped table writes CNS entries;
    // written out in full, the entry loads the module but is no CNS card.
    const QByteArray pattern = cns ? kCnsAtr.toHex().chopped(2) + "__" : kCnsAtr.toHex();
    QFile file(paths.atrTable());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("; test table\natr=" + pattern + "\nlib=" + ShimConfig::moduleName + "\n");
}

// For the token only the reader name is stored: `cns` and `inserted` have no effect and no card is
// made. With `inserted` false the card exists but waits for insertCard().
bool DialogFixture::use(Device device, bool cns, bool inserted)
{
    if (device == Device::Token) {
        storeReader("Marvok");
        return true;
    }
    const QString reader = VirtualCard::readerName(0);
    storeReader(reader);
    writeAtrTable(cns);
    shim.describeSlot(0, reader.toLocal8Bit());
    card.emplace(kCnsAtr, 0);
    return !inserted || insertCard();
}

// Needs a card made by use() with a device other than the token.
bool DialogFixture::insertCard()
{
    if (!card->insert()) {
        qWarning("%s", qPrintable(card->error()));
        return false;
    }
    return true;
}

bool DialogFixture::userPinIs(const QByteArray& pin)
{
    return hsm.loginWorks(kTokenLabel, pin);
}

bool DialogFixture::pukIs(const QByteArray& pin)
{
    return hsm.loginWorks(kTokenLabel, pin, true);
}

bool DialogFixture::snapshotTokens()
{
    QDir(hsm.folder() + "/snapshot").removeRecursively();
    return copyTree(hsm.folder() + "/tokens", hsm.folder() + "/snapshot");
}

// Call snapshotTokens() first: the current tokens are deleted before the copy, and a missing
// snapshot would copy as an empty folder.
bool DialogFixture::restoreTokens()
{
    kvFinalize();
    QDir(hsm.folder() + "/tokens").removeRecursively();
    return copyTree(hsm.folder() + "/snapshot", hsm.folder() + "/tokens");
}

std::unique_ptr<duraruvo> DialogFixture::startWindow()
{
    // The start-up refreshes ~/.vaki from the system data folder: the test's
    // ATR table goes back in place afterwards.
    QFile table(paths.atrTable());
    QByteArray atr;
    if (table.open(QIODevice::ReadOnly))
        atr = table.readAll();
    // Closed so that the same QFile can be opened again for writing below.
    table.close();
    std::unique_ptr<duraruvo> window;
    try {
        window = std::make_unique<duraruvo>();
    } catch (const Exception& e) {
        qWarning("start-up failed: %s", qPrintable(e.getMessage()));
        return nullptr;
    }
    // With no table before the start-up, the one it installed stays.
    if (!atr.isEmpty() && table.open(QIODevice::WriteOnly | QIODevice::Truncate))
        table.write(atr);
    boxes.clear();
    return window;
}

QByteArray DialogFixture::settingsFile() const
{
    QFile file(paths.settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first PIN found, or an empty array. Box texts are joined by line breaks, so digits
// of two boxes cannot run together into a PIN.
QByteArray DialogFixture::leakedPin() const
{
    const QByteArray logText = log();
    const QByteArray settings = settingsFile();
    const QString boxTexts = texts().join('\n');
    for (const QByteArray& pin : testpins::all) {
        if (logText.contains(pin) || settings.contains(pin) ||
            boxTexts.contains(QString::fromLatin1(pin)))
            return pin;
    }
    return QByteArray();
}

QStringList DialogFixture::texts() const
{
    QStringList result;
    for (const RecordedBox& box : boxes.boxes())
        result << box.text;
    return result;
}

// Finalizes whether or not the session opened, so check libraryState() before calling this.
bool DialogFixture::libraryFree()
{
    const bool opened = kvOpenSessionLite(ShimConfig::moduleName, 0) == 0;
    kvFinalize();
    return opened;
}

void DialogFixture::observeCalls()
{
    observed.clear();
    observingBoxes = &boxes;
    shim.recordCalls();
    shim.observeCalls(observeCall);
}

// A reference to the shared list, which the next observeCalls() empties.
const QList<ObservedCall>& DialogFixture::observedCalls() const
{
    return observed;
}

// Also true when the dialog closes before `ready` holds; callers that care must check which
// happened.
bool waitFor(QDialog& dialog, const std::function<bool()>& ready, int timeoutMs)
{
    dialog.show();
    return QTest::qWaitFor([&] { return !dialog.isVisible() || ready(); }, timeoutMs);
}

// A failed QVERIFY2 returns from this helper only; the calling test goes on, marked as failed.
void fill(QDialog& dialog, const QList<QPair<QString, QByteArray>>& fields)
{
    for (const auto& field : fields) {
        auto* edit = dialog.findChild<QLineEdit*>(field.first);
        QVERIFY2(edit != nullptr, qPrintable(field.first));
        edit->setText(QString::fromLatin1(field.second));
    }
}

void pressOk(QDialog& dialog)
{
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    QVERIFY(ok != nullptr);
    ok->click();
}

// Takes the label from a box that is never shown, so it follows the translation in use.
QString standardText(int standardButton)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                    static_cast<QMessageBox::StandardButton>(standardButton));
    return box.buttons().first()->text();
}
