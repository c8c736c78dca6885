#include "ui/StatusBar.h"

#include "ui/Widgets.h"

namespace lumora {

namespace {

// The status text's own width: the time takes only what is left of the rest.
constexpr int StatusWidth = 129;

QString clock(int ms)
{
    const int s = std::max(ms, 0) / 1000;
    return s >= 3600
               ? QStringLiteral("%1:%2:%3")
                     .arg(s / 3600)
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'))
               : QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

StatusBar::StatusBar(int width, QWidget *parent) : QFrame(parent), width_(width)
{
    setObjectName(QStringLiteral("statusPanel"));
    setFixedHeight(Height);
    statusLabel_ = plainLabel(new QLabel(this));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    // Elapsed and total time in the free space right of the status text.
    timeLabel_ = plainLabel(new QLabel(this));
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    timeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fit();
}

QString StatusBar::status() const
{
    return statusLabel_->text();
}

void StatusBar::setStatus(const QString &text)
{
    statusLabel_->setText(text);
    fit();
}

void StatusBar::showTime(int positionMs, int lengthMs)
{
    timeLabel_->setText(lengthMs > 0 ? clock(positionMs) + QStringLiteral(" / ") + clock(lengthMs) : clock(positionMs));
    fit();
}

void StatusBar::clearTime()
{
    timeLabel_->clear();
    fit();
}

void StatusBar::fit()
{
    // The status text has its 129 pixels and whatever the time leaves free,
    // so a long import count is read whole.
    constexpr int Gap = 4;
    const int full = width_ - 8;
    const QString time = timeLabel_->text();
    const int timeWidth = time.isEmpty() ? 0 : timeLabel_->fontMetrics().horizontalAdvance(time) + Gap;
    const int width = std::max(StatusWidth, full - timeWidth);
    statusLabel_->setGeometry(4, 0, width, Height);
    timeLabel_->setGeometry(4 + width, 0, full - width, Height);
}

} // namespace lumora
