#pragma once

#include <QFrame>

class QLabel;

namespace lumora {

// The main window's status bar: the status text on the left, the elapsed and
// total time right of it, each label as wide as its text needs.
class StatusBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int Height = 20;

    // `width` is the bar's fixed width, which the labels share.
    explicit StatusBar(int width, QWidget *parent = nullptr);

    QString status() const;
    void setStatus(const QString &text);
    // "mm:ss / mm:ss" (hours when a time has them); the position alone
    // when the length is unknown (0).
    void showTime(int positionMs, int lengthMs);
    void clearTime();

private:
    void fit();

    int width_;
    QLabel *statusLabel_;
    QLabel *timeLabel_;
};

} // namespace lumora
