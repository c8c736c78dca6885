#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

// What the download dialog's value labels and gauge show for a transfer.
namespace lumora {

// The gauge: received × 100 ÷ total, truncated, held within 0 to 100. Exact
// for every count a 64-bit number holds; a total of 0 or less gives 0.
int downloadPercent(qint64 received, qint64 total);

// The time since the connection was made as "hh:nn:ss", wrapping at 24 hours.
QString elapsedText(const QDateTime &start, const QDateTime &now);

// The seconds the speed divides by: the difference of the two clock times of
// day in whole seconds, or 1 when that is below 1 (the first second, or a
// transfer that crosses midnight).
int speedSeconds(QTime start, QTime now);

// received ÷ 1024 ÷ seconds with two decimals and "KB/S", as 1.50KB/S.
QString speedText(qint64 received, int seconds);

} // namespace lumora
