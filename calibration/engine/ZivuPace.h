#pragma once

// The clock of the scan and positioning threads. Their waits follow the
// camera's pace (seconds per move); a test of a whole run speeds them up.

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace zivu {

class Pace {
public:
    static void setSpeedUp(int factor) { sFactor = std::max(factor, 1); }
    static void sleepMs(qint64 ms)
    {
        if (ms > 0)
            QThread::msleep(std::max<qint64>(ms / sFactor, 1));
    }
    // Elapsed time on the threads' own scale.
    static qint64 elapsedMs(const QElapsedTimer &timer) { return timer.elapsed() * sFactor; }

private:
    static inline std::atomic<int> sFactor{1};
};

}  // namespace zivu
