#include "player/PlaybackClock.h"

#include <algorithm>

namespace lumora {

namespace {

// A report lands this far past the whole second, so that a timer that fires
// a little early or late still shows the new second.
constexpr qint64 SecondMarginMs = 15;

} // namespace

void PlaybackClock::set(qint64 positionMs, qint64 nowMs)
{
    position_ = std::max<qint64>(positionMs, 0);
    since_ = nowMs;
}

void PlaybackClock::setRunning(bool running, qint64 nowMs)
{
    if (running == running_)
        return;
    position_ = position(nowMs);
    since_ = nowMs;
    running_ = running;
}

qint64 PlaybackClock::position(qint64 nowMs) const
{
    return running_ ? position_ + std::max<qint64>(nowMs - since_, 0) : position_;
}

qint64 PlaybackClock::lastSecondMark(qint64 lengthMs)
{
    return lengthMs >= 1000 ? lengthMs - 500 : lengthMs / 2;
}

PlaybackClock::Report PlaybackClock::nextReport(qint64 nowMs, qint64 lengthMs, bool everySecond) const
{
    Report report;
    if (!running_)
        return report;
    const qint64 pos = position(nowMs);
    if (everySecond)
        report.inMs = (pos / 1000 + 1) * 1000 + SecondMarginMs - pos;
    if (lengthMs > 0) {
        const qint64 mark = lastSecondMark(lengthMs);
        if (pos < mark && (report.inMs < 0 || mark - pos <= report.inMs))
            report = {mark - pos, true};
    }
    return report;
}

} // namespace lumora
