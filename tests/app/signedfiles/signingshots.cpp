// The pictures of signing from the window: the choice between the two
// signature keys of a SoftHSM2 token ("Marvok", through the tests' PKCS#11
// shim), a batch of three files half-way through its second, and the
// batch's summary.
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include "dialogs/Pin.h"
#include "signedfiles/keychoicedialog.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "windowbed.h"

namespace {

// The first PIN is used by initToken alone; the second also writes the private keys and is what
// the keypad gets below.
constexpr const char* kSoPin = "80604020";
constexpr const char* kPin = "31415926";

// Pending events run before the grab, so that the picture shows the widget laid out and painted.
// Timers and signals can fire in there too, so callers set their "done" marks before calling.
bool saveShot(QWidget& widget, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "impossibile salvare %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

// Three helpers drive one real signing: the watcher timer answers the key choice and the keypad,
// the recorder's queue answers the message boxes, and the progress bar's signal takes the picture
// half-way. The result is true when the pictures were saved and both the half-way point and the
// summary were reached.
bool signingScreenshots(const QString& out)
{
    WindowBed bed;
    SoftHsmToken hsm;
    ShimConfig shim;
    if (!hsm.isAvailable() || !hsm.initToken("Marvok", kSoPin, kPin)) {
        std::fprintf(stderr, "SoftHSM2: %s\n", qPrintable(hsm.missing() + hsm.lastError()));
        return false;
    }
    int id = 1;
    for (const char* who : {"giulia", "mario"}) {
        // Certificate and key share the id, which pairs them on the token: 1 becomes "01", 2
        // becomes "02".
        const QByteArray idHex = QByteArray::number(id++, 16).rightJustified(2, '0');
        if (!hsm.writeCertificate("Marvok", readAll(bed.fixture(QString(who) + ".der")), idHex,
                                  who) ||
            !hsm.writePrivateKey("Marvok", kPin, bed.fixture(QString(who) + ".key"), idHex, who))
            return false;
    }
    // The temporary QSettings writes the file as it is destroyed, before the window is built.
    QSettings(bed.home.vakiFolder() + "/vaki.ini", QSettings::IniFormat)
        .setValue("Settings/reader", "Marvok");

    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.resize(1100, 640);
    window.show();
    QStringList files;
    for (const char* name : {"delibera.pdf", "verbale.pdf", "allegato.odt"}) {
        files << bed.work(name);
        QFile::copy(bed.fixture("content.txt"), files.last());
    }

    // The second file is long enough to be seen half-way.
    {
        // Appending keeps the copied text and the resize extends it to 512 MiB (536870912 bytes).
        // The block closes the file before signing starts.
        QFile big(files[1]);
        big.open(QIODevice::Append);
        big.resize(qint64(512) << 20);
    }

    bool ok = true;
    bool held = false;
    bool summarised = false;
    auto* fileBar = window.findChild<QProgressBar*>("signFileBar");
    auto* label = window.findChild<QLabel*>("signingLabel");
    QObject::connect(fileBar, &QProgressBar::valueChanged, [&](int value) {
        if (!held && value >= 400 && label->text().contains("(2 di 3)")) {
            held = true;
            // The call stands before "&& ok", so the picture is taken even after an earlier one
            // failed.
            ok = saveShot(window, out, "firma-batch-avanzamento") && ok;
        }
    });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Message boxes pass through here as well: they get the mark but no answer, which is left
        // to the recorder.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("shot").toBool())
            return;
        // Marked before the picture: saveShot runs events, and the next tick would otherwise
        // handle the same dialog again.
        modal->setProperty("shot", true);
        if (auto* choice = qobject_cast<KeyChoiceDialog*>(modal)) {
            ok = saveShot(*modal, out, "firma-scelta-certificato") && ok;
            choice->findChild<QAbstractButton*>("chooseButton")->click();
        } else if (auto* keypad = qobject_cast<Pin*>(modal)) {
            keypad->findChild<QLineEdit*>("display")->setText(kPin);
            keypad->findChild<QAbstractButton*>("okButton")->click();
        }
    });
    watcher.start(20);
    // The boxes are the bed's recorder's to answer: the form, then the summary.
    bed.boxes.queuePress("Busta .p7m");
    bed.boxes.queueAcceptAfter([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        summarised = box->text().startsWith("File firmati: 3");
        ok = saveShot(*box, out, "firma-batch-riepilogo") && ok;
    });
    QEventLoop loop;
    QObject::connect(&window, &SignedFilesWindow::signingDone, &loop, &QEventLoop::quit);
    // A flow that stalls ends the loop after two minutes, and the flags still unset turn the
    // result to false.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    window.signFiles(files);
    loop.exec();
    if (!held || !summarised)
        std::fprintf(stderr, "la firma non è arrivata al riepilogo\n");
    return ok && held && summarised;
}
