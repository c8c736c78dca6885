#pragma once

#include <QtGlobal>

namespace lumora {

// Where a playing clip is between readings of the engine: the last reading
// moved on by the time since, while the clip runs. Reading the engine wakes
// its threads; predicting lets the display move once a second and the
// engine be asked far less often, or not at all while nothing is shown.
// Times are milliseconds on one monotonic clock that the owner supplies.
class PlaybackClock
{
public:
    // A reading of the engine, or a place the clip was sent to.
    void set(qint64 positionMs, qint64 nowMs);
    // A held or waiting clip does not move.
    void setRunning(bool running, qint64 nowMs);
    bool isRunning() const { return running_; }
    qint64 position(qint64 nowMs) const;

    struct Report
    {
        qint64 inMs = -1; // -1: no report is due while the clip is as it is
        bool atLastSecond = false;
    };
    // When the next report is due: just after the next whole second when the
    // position is on screen (so the shown second never lags or skips), and at
    // lastSecondMark() of a clip of known length, whatever is shown, since
    // single repeat starts the clip again on a report within its last second.
    Report nextReport(qint64 nowMs, qint64 lengthMs, bool everySecond) const;

    // Half a second before the end: far enough from both edges of the last
    // second that a late timer or a reading slightly off still falls in it.
    static qint64 lastSecondMark(qint64 lengthMs);

private:
    qint64 position_ = 0;
    qint64 since_ = 0;
    bool running_ = false;
};

} // namespace lumora
