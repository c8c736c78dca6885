/*
 * Turns the byte counts and clock readings of a transfer into a percentage and label texts, by
 * arithmetic that keeps no state.
 */
#include "download/DownloadLabels.h"

#include <algorithm>

namespace lumora {

int downloadPercent(qint64 received, qint64 total)
{
    if (total <= 0 || received <= 0)
        return 0;
    if (received >= total)
        return 100;
    // received < total here, so received × 100 only overflows for counts far
    // beyond any file; split it then.
    if (received <= std::numeric_limits<qint64>::max() / 100)
        return static_cast<int>(received * 100 / total);
    return static_cast<int>(received / (total / 100 + 1));
}

QString elapsedText(const QDateTime &start, const QDateTime &now)
{
    constexpr qint64 Day = 24 * 3600;
    // The second % Day is for a clock set back: -5 seconds becomes 86395, shown as 23:59:55.
    const qint64 seconds = ((start.msecsTo(now) / 1000) % Day + Day) % Day;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int speedSeconds(QTime start, QTime now)
{
    // From 23:59:50 to 00:00:10 this gives -82800 - 3540 - 40 = -86380, which is then raised to 1.
    const int seconds =
        (now.hour() - start.hour()) * 3600 + (now.minute() - start.minute()) * 60 + (now.second() - start.second());
    return std::max(seconds, 1);
}

QString speedText(qint64 received, int seconds)
{
    const double speed = static_cast<double>(received) / 1024.0 / std::max(seconds, 1);
    return QString::asprintf("%3.2fKB/S", speed);
}

} // namespace lumora
