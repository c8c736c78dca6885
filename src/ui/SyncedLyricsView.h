#pragma once

#include "lyrics/SyncedLyrics.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QList>
#include <QTextLayout>

#include <memory>

class QVariantAnimation;

namespace lumora {

// Timed lyrics that follow the song: every line centred, the line being
// sung (and its words, where the lyrics time them) in the skin's highlight
// colour and kept in the middle by a smooth scroll, translations smaller
// under their lines. A click on a line asks for the song to go there.
class SyncedLyricsView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit SyncedLyricsView(QWidget *parent = nullptr);
    ~SyncedLyricsView() override;

    // New lyrics, nothing highlighted, scrolled to the top.
    void setLyrics(lyrics::SyncedLyrics lyrics);
    const lyrics::SyncedLyrics &lyrics() const { return lyrics_; }
    void setOffset(qint64 offsetMs);

    void setTranslationsShown(bool shown);
    bool translationsShown() const { return translationsShown_; }

    // Moves the highlight to the song position (ms) and answers how long
    // until it next changes while the song plays on: the next line's or
    // word's start; -1 when nothing changes any more.
    qint64 setPosition(qint64 positionMs);
    // No song plays these lyrics: nothing is highlighted.
    void clearPosition();
    int currentLine() const { return currentLine_; }
    // Characters of the current line already sung (its whole text when its
    // words are not timed).
    int sungCharacters() const { return sungChars_; }

    // Where a line of `lyrics().lines` is, in the viewport; empty when it is
    // not shown (a translation while they are hidden).
    QRect lineRect(int line) const;
    // The line under a viewport point, -1 for none.
    int lineAt(QPoint point) const;
    // The lines a screen reader lists, in order: those shown that have text
    // (a timed gap has none). They change, and with them the count below,
    // only when new lyrics come or translations are shown or hidden.
    const QList<int> &listedLines() const { return listedLines_; }
    quint64 listedLinesVersion() const { return listedLinesVersion_; }
    // A scroll by the user (wheel, scroll bar, keys) holds the automatic
    // scroll off for this long.
    static constexpr int UserScrollHoldMs = 4000;

signals:
    // The song position at which a clicked timed line shows, offset applied.
    void lineClicked(qint64 positionMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Row
    {
        int line; // index in lyrics_.lines
        int top;  // in the content, pixels
        int height;
        std::unique_ptr<QTextLayout> layout;
    };

    void relayout();
    void updateScrollRange();
    void followCurrentLine(bool animate);
    int rowOf(int line) const;
    int contentHeight() const;
    int padding() const;
    void noteUserScroll();
    void listLines();
    void announceCurrentLine(int previous);

    lyrics::SyncedLyrics lyrics_;
    std::vector<Row> rows_;
    QList<int> listedLines_;
    quint64 listedLinesVersion_ = 0;
    bool translationsShown_ = true;
    int currentLine_ = -1;
    int sungChars_ = 0;
    QVariantAnimation *scroll_;
    QElapsedTimer userScroll_; // since the user last scrolled
    bool programScroll_ = false;
};

} // namespace lumora
