// The GUI thread's longest stall while it runs: the worst lateness of a
// 5 ms timer, in milliseconds.
#pragma once

#include <algorithm>

#include <QElapsedTimer>
#include <QTimer>

class GuiStall
{
public:
    GuiStall()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longest = std::max(longest, sinceTick.elapsed() - 5);
            sinceTick.start();
        });
    }
    void start()
    {
        sinceTick.start();
        ticker.start();
    }
    void stop() { ticker.stop(); }
    qint64 longestMs() const { return longest; }

private:
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};
