// Benchmark program for bench/certdialog/run.sh.
//
//   bench_certdialog dialog COUNT
//       Starts as the program does (HOME, the data folder VAKI_BENCH_DATA
//       with vaki.ini naming the token "Marvok", the token's module on
//       LD_LIBRARY_PATH), then triggers "Mostra Certificati" and waits for
//       the list: COUNT entries, COUNT pages, and the dialog painted with its
//       first page. Prints three figures in ms:
//         total       trigger -> list and every page filled and painted;
//         operation   the same less the 100 ms for which the dialog, already
//                     shown, waits before it reads the device;
//         cpu         the GUI thread's CPU time over the total;
//         cpu-op      the process's CPU time from the moment the dialog's
//                     read timer fires to the end: the operation's own
//                     work, which holds on a busy machine.
//       Fails unless the list came back whole.
//   bench_certdialog time RUNS COUNT COMMAND...
//       Runs `bench_certdialog dialog COUNT` in a fresh process and then each
//       COMMAND (one argument each, split at blanks; a leading "!" accepts a
//       failing exit status), in turn, RUNS rounds after three for warming
//       up. Prints the medians: the dialog's four figures, then the wall
//       time of each command, then the CPU time (user and system) of each.
//       A COMMAND with a leading "@" prints its own two figures (wall and
//       CPU time, as qtlister does), which stand for its times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include "app/application.h"
#include "app/duraruvo.h"
#include "commandtimer.h"
#include "dialogs/CertPages.h"
#include "dialogs/LeggiCert.h"
#include "paths/globals.h"

QString vakiDataDir()
{
    return QString::fromLocal8Bit(qgetenv("VAKI_BENCH_DATA"));
}

namespace {

using Clock = std::chrono::steady_clock;

// The delay for which the shown dialog waits before it reads the device.
constexpr double kReadDelayMs = 100.0;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Notes the process's CPU time when the timer it watches fires, before any
// slot connected to the timer runs.
class TimerWatch : public QObject
{
public:
    double cpuAtFire = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && cpuAtFire < 0)
            cpuAtFire = bench::processCpuMs();
        return QObject::eventFilter(watched, event);
    }
};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Whether the dialog holds `count` entries and as many pages, each with its
// field table.
bool filled(LeggiCert* dialog, int count)
{
    auto* list = dialog->findChild<QListWidget*>("certificateList");
    auto* pages = dialog->findChild<QStackedWidget*>("certificatePages");
    if (list == nullptr || pages == nullptr || list->count() != count || pages->count() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        auto* label = pages->widget(i)->findChild<QLabel*>("fieldTable");
        if (label == nullptr || !label->text().contains("Utilizzo"))
            return false;
    }
    return true;
}

// Whether the page on screen has its table laid out and painted.
bool shownPageLaidOut(LeggiCert* dialog)
{
    auto* pages = dialog->findChild<QStackedWidget*>("certificatePages");
    QWidget* page = pages != nullptr ? pages->currentWidget() : nullptr;
    auto* label = page != nullptr ? page->findChild<QLabel*>("fieldTable") : nullptr;
    return label != nullptr && label->isVisible() && label->height() > 100;
}

int dialog(int argc, char** argv, int count)
{
    QApplication app(argc, argv);
    prepareApplication();
    duraruvo window;
    window.show();
    // A user's click comes well after the window showed: let it paint and
    // finish what it does once shown.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    QAction* command = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "&Mostra Certificati")
            command = action;
    if (command == nullptr)
        return 1;

    bool whole = false;
    Clock::time_point end;
    double cpuEnd = 0;
    double processCpuEnd = 0;
    TimerWatch timerWatch;
    QPointer<LeggiCert> seen;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<LeggiCert*>(QApplication::activeModalWidget());
        if (shown == nullptr || seen != nullptr)
            return;
        seen = shown;
        watcher.stop(); // no polling while the dialog waits and reads
        auto* readTimer = shown->findChild<QTimer*>("readTimer");
        readTimer->installEventFilter(&timerWatch);
        // Connected after the dialog's own reading, so this runs once it is done.
        QObject::connect(readTimer, &QTimer::timeout, shown, [&, shown] {
            whole = filled(shown, count);
            // Laid out and painted as it shows on screen.
            QCoreApplication::sendPostedEvents();
            shown->repaint();
            whole = whole && shownPageLaidOut(shown);

            end = Clock::now();
            cpuEnd = threadCpuMs();
            processCpuEnd = bench::processCpuMs();
            shown->close();
        });
    });
    watcher.start();

    const double cpuStart = threadCpuMs();
    const Clock::time_point start = Clock::now();
    command->trigger();
    if (!whole) {
        std::fprintf(stderr, "the list did not hold %d certificates with their pages\n", count);
        return 1;
    }
    if (timerWatch.cpuAtFire < 0) {
        std::fprintf(stderr, "the read timer was not seen firing\n");
        return 1;
    }
    const double total = msBetween(start, end);
    std::printf("%.3f %.3f %.3f %.3f\n", total, total - kReadDelayMs, cpuEnd - cpuStart,
                processCpuEnd - timerWatch.cpuAtFire);
    return 0;
}

int timeCommands(const char* self, int runs, int count, char** texts, int textCount)
{
    bench::Command ours;
    ours.words = {self, "dialog", std::to_string(count)};
    std::vector<bench::Command> peers;
    for (int i = 0; i < textCount; ++i)
        peers.push_back(bench::parseCommand(texts[i]));

    constexpr std::size_t kDialogFigures = 4;
    std::vector<std::vector<double>> figures(kDialogFigures + 2 * peers.size());
    constexpr int kWarmup = 3;
    for (int round = 0; round < kWarmup + runs; ++round) {
        std::string output;
        double dialogFigures[kDialogFigures] = {0, 0, 0, 0};
        if (bench::runOnce(ours, &output).wallMs < 0 ||
            std::sscanf(output.c_str(), "%lf %lf %lf %lf", &dialogFigures[0], &dialogFigures[1],
                        &dialogFigures[2], &dialogFigures[3]) != 4) {
            std::fprintf(stderr, "failed: %s dialog %d\n", self, count);
            return 1;
        }
        std::vector<double> peerTimes;
        std::vector<double> peerCpu;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const bench::RunResult run = bench::runOnce(peers[i]);
            if (run.wallMs < 0) {
                std::fprintf(stderr, "failed: %s\n", texts[i]);
                return 1;
            }
            peerTimes.push_back(run.wallMs);
            peerCpu.push_back(run.cpuMs);
        }
        if (round < kWarmup)
            continue;
        for (std::size_t i = 0; i < kDialogFigures; ++i)
            figures[i].push_back(dialogFigures[i]);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            figures[kDialogFigures + i].push_back(peerTimes[i]);
            figures[kDialogFigures + peers.size() + i].push_back(peerCpu[i]);
        }
    }
    for (const std::vector<double>& series : figures)
        std::printf("%.2f ", bench::median(series));
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "dialog") == 0)
        return dialog(argc, argv, std::atoi(argv[2]));
    if (argc >= 5 && std::strcmp(argv[1], "time") == 0)
        return timeCommands(argv[0], std::max(1, std::atoi(argv[2])), std::atoi(argv[3]), argv + 4,
                            argc - 4);
    std::fprintf(stderr, "usage: bench_certdialog dialog COUNT\n"
                         "       bench_certdialog time RUNS COUNT COMMAND...\n");
    return 2;
}
