/*
 * Measures how long the program takes from launch to the first paint event of its main window. An
 * event filter on the application waits for that event, prints the elapsed milliseconds and asks
 * the event loop to end. The QApplication must exist before the probe is installed.
 */
#include "firstpaint.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QWidget>

namespace {

double nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double millisecondsSinceLaunch()
{
    const QByteArray launch = qgetenv("VAKI_BENCH_T0_NS");
    if (!launch.isEmpty())
        return (nanoseconds(CLOCK_REALTIME) - launch.toDouble()) / 1e6;

    // Field 22 of /proc/self/stat: start time in clock ticks since boot. The
    // command name (field 2) is in parentheses and may hold blanks.
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Skipping ") " makes field 3 the first piece, so field 22 has index 19.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(19).toDouble();
    // At 100 ticks a second, 250 ticks become 2.5e9 ns.
    const double started = ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) * 1e9;
    return (nanoseconds(CLOCK_BOOTTIME) - started) / 1e6;
}

class FirstPaintProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!reported && event->type() == QEvent::Paint && target->isWidgetType()) {
            auto* window = static_cast<QWidget*>(target)->window();
            if (qobject_cast<QMainWindow*>(window) != nullptr) {
                reported = true;
                std::printf("%.2f\n", millisecondsSinceLaunch());
                std::fflush(stdout);
                // Queued, so this paint event is still delivered before the loop ends.
                QMetaObject::invokeMethod(
                    qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(target, event);
    }

private:
    bool reported = false;
};

} // namespace

void reportFirstMainWindowPaint()
{
    // The application is the probe's parent and deletes it.
    qApp->installEventFilter(new FirstPaintProbe(qApp));
}
