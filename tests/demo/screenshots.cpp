// vaki_screenshots: the main window and every window a user meets on the demo
// device's success paths, each saved as a PNG, for the README and the guide.
//
//   vaki_screenshots OUTPUT_FOLDER
//
// Makes its own demo device in a temporary folder (the user's demo keeps its
// PINs), puts the virtual card into both vpcd readers (hold the vpcd lock
// while it runs) and needs the demo's module folder on LD_LIBRARY_PATH. Run
// it on a real X server or Xvfb (scripts/screenshots.sh) so that the windows
// look as on a desktop.
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include "app/application.h"
#include "app/duraruvo.h"
#include "tests/demo/demodevice.h"
#include "tests/demo/modalscript.h"

namespace {

const QString kReader0 = QStringLiteral("Virtual PCD 00 00");
const QString kReader1 = QStringLiteral("Virtual PCD 00 01");

class Shots
{
public:
    explicit Shots(QString folder) : folder(std::move(folder)) {}

    bool save(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents();
        const QString path = folder + "/" + name + ".png";
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "vaki_screenshots: cannot write %s\n", qPrintable(path));
            failed = true;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    // The windows of one command, saved under `names` in the order they come.
    void attach(ModalScript& script, QStringList names)
    {
        script.beforeStep = [this, names](QWidget* window) mutable {
            if (!names.isEmpty())
                save(window, names.takeFirst());
        };
    }

    QString folder;
    bool failed = false;
};

void storeReader(const DemoDevice& demo, const QString& reader)
{
    QSettings settings(demo.home() + "/.vaki/vaki.ini", QSettings::IniFormat);
    settings.setValue("Settings/reader", reader);
}

// Runs one command of `window`; false when a window came that the script did
// not expect.
bool run(duraruvo& window, const char* action, ModalScript& script)
{
    window.findChild<QAction*>(QLatin1String(action))->trigger();
    if (!script.finished()) {
        std::fprintf(stderr, "vaki_screenshots: %s: unexpected %s\n", action,
                     qPrintable(script.unexpected.join(" | ")));
        return false;
    }
    return true;
}

// A dialog with a standard button box, saved and then cancelled.
void cancelDialog(ModalScript& script)
{
    script.add([&script](QWidget* window) {
        auto* box = window->findChild<QDialogButtonBox*>("buttonBox");
        if (box == nullptr || box->button(QDialogButtonBox::Cancel) == nullptr)
            return false;
        if (script.beforeStep)
            script.beforeStep(window);
        QTimer::singleShot(0, box->button(QDialogButtonBox::Cancel), &QPushButton::click);
        return true;
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: vaki_screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    prepareApplication();
    Shots shots(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    QDir().mkpath(shots.folder);

    DemoDevice demo;
    if (!demo.setUp() || !demo.enter() || !demo.insertCards()) {
        std::fprintf(stderr, "vaki_screenshots: %s\n", qPrintable(demo.error()));
        return 1;
    }
    const QString pin = DemoDevice::pin;
    const QString puk = DemoDevice::puk;
    const QString other = QStringLiteral("24682468");
    bool ok = true;

    duraruvo window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(300);
    shots.save(&window, "finestra-principale");

    {
        ModalScript script;
        shots.attach(script, {"informazioni"});
        script.answerBox();
        ok = run(window, "aboutAct", script) && ok;
    }
    {
        ModalScript script;
        shots.attach(script, {"scelta-lettore"});
        script.chooseItem(kReader0);
        ok = run(window, "lettoreAct", script) && ok;
    }
    {
        ModalScript script;
        shots.attach(script, {"verifica-dispositivo", "tastierino-pin", "pin-corretto"});
        script.answerBox();
        script.typePin(pin);
        script.answerBox();
        ok = run(window, "verificaAct", script) && ok;
    }
    {
        ModalScript script;
        shots.attach(script, {"cambio-pin", "cambio-pin-eseguito"});
        script.fillAndPress({{"oldPinEdit", pin}, {"newPinEdit", other}, {"repeatPinEdit", other}});
        script.answerBox();
        ok = run(window, "cambioPINAct", script) && ok;
    }
    {
        // Back to the PIN the demo prints, through the PUK.
        ModalScript script;
        shots.attach(script, {"sblocco-pin", "sblocco-pin-eseguito"});
        script.fillAndPress({{"pukEdit", puk}, {"newPinEdit", pin}, {"repeatPinEdit", pin}});
        script.answerBox();
        ok = run(window, "sbloccoAct", script) && ok;
    }
    {
        // "Marvok" holds both certificates; the card shows the one of its
        // PIN CNS0. The save dialog of the second one opens in the demo's
        // home, so that it lists the user's files rather than the tree the
        // tool runs in.
        storeReader(demo, "Marvok");
        const QString workingDir = QDir::currentPath();
        QDir::setCurrent(demo.home());
        ModalScript script;
        script.add([&shots](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>("certificateList");
            auto* pages = dialog->findChild<QStackedWidget*>("certificatePages");
            if (list == nullptr || pages == nullptr || list->count() < 2)
                return false;
            list->setCurrentRow(0);
            shots.save(dialog, "certificati");
            list->setCurrentRow(1);
            shots.save(dialog, "certificati-autenticazione");
            auto* save = pages->currentWidget()->findChild<QPushButton*>("saveButton");
            if (save == nullptr)
                return false;
            QTimer::singleShot(0, save, &QPushButton::click);
            return true;
        });
        script.add([&shots](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (dialog == nullptr)
                return false;
            QTest::qWait(300); // the folder's listing fills in the background
            shots.save(dialog, "salva-certificato");
            QTimer::singleShot(0, dialog, &QDialog::reject);
            return true;
        });
        script.add([](QWidget* dialog) {
            auto* close = dialog->findChild<QPushButton*>("closeButton");
            if (close == nullptr)
                return false;
            QTimer::singleShot(0, close, &QPushButton::click);
            return true;
        });
        ok = run(window, "leggiCertAct", script) && ok;
        QDir::setCurrent(workingDir);
        storeReader(demo, kReader0);
    }
    {
        storeReader(demo, kReader1);
        ModalScript script;
        shots.attach(script, {"attivazione-pin", "attivazione-pin-eseguita"});
        const QString chosen = QStringLiteral("11223344");
        script.fillAndPress({{"pukEdit", puk},
                             {"envelopePinEdit", puk},
                             {"newPinEdit", chosen},
                             {"repeatPinEdit", chosen}});
        script.answerBox();
        ok = run(window, "attivazioneAct", script) && ok;
        storeReader(demo, kReader0);
    }
    {
        ModalScript script;
        shots.attach(script, {"proxy"});
        cancelDialog(script);
        ok = run(window, "proxyAct", script) && ok;
    }

    window.close();
    demo.removeCards();
    return ok && !shots.failed ? 0 : 1;
}
