/*
 * Lays timed lyrics out as centred rows in a scroll area, highlights what has been sung, and tells
 * screen readers about the same lines. relayout() turns lyrics_ into rows_, one per shown line,
 * and painting, hit testing and scrolling read those rows, so lyrics, width or font changes must
 * go through it. The caller drives the highlight through setPosition(), which repaints, scrolls
 * and announces only as far as something changed. Rows hold content coordinates; padding() and the
 * scroll bar's value convert them to viewport ones. The accessible items at the top live outside
 * the widget and check a version number before using a line index.
 */
#include "ui/SyncedLyricsView.h"

#include "skin/SkinData.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextOption>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

#include <algorithm>

namespace lumora {

namespace {

// Taken off both sides of the wrap width in relayout() and added once as the x offset in
// paintEvent(), so the two places must keep using the same value.
constexpr int SideMargin = 6;
constexpr int LineGap = 6;        // between a line (with its translation) and the next
constexpr int TranslationGap = 1; // between a line and its translation
constexpr int ScrollMs = 300;

// Characters of `line` sung once its words up to `word` have begun: all but
// the text of the words still to come (the line's text is the words' text,
// trimmed).
int sungPart(const lyrics::LyricsLine &line, int word)
{
    // Counts from the end because the line's text is trimmed while the words' texts need not be.
    // With words "Hello ", "big ", "world " and word 0, the unsung text "big world " trims to 9
    // characters, and 15 - 9 leaves 6 sung: "Hello ". With word -1 nothing is sung yet.
    QString unsung;
    for (qsizetype w = word + 1; w < line.words.size(); ++w)
        unsung += line.words.at(w).text;
    qsizetype end = unsung.size();
    while (end > 0 && unsung.at(end - 1).isSpace())
        --end;
    // Leading spaces trimmed from the line can make the unsung text longer than the line itself;
    // the lower bound then gives 0.
    return static_cast<int>(std::max<qsizetype>(0, line.text.size() - end));
}

// One line of timed lyrics as a screen reader sees it: a list item named by
// its text, selected while it is the line being sung.
class LyricsLineAccessible : public QAccessibleInterface
{
public:
    LyricsLineAccessible(SyncedLyricsView *view, int line)
        : view_(view), line_(line), version_(view->listedLinesVersion())
    {}

    // The pointer covers a destroyed view, the version a view whose lines were listed anew: after
    // that line_ may name another line or lie past the end, so text(), rect() and state() ask here
    // before indexing.
    bool isValid() const override { return view_ && view_->listedLinesVersion() == version_; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *view = parent();
        return view ? view->window() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // The item's name is its only text; descriptions, values and the like come back empty.
        if (t != QAccessible::Name || !isValid())
            return {};
        return view_->lyrics().lines.at(line_).text;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = view_->lineRect(line_);
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        // Read from the view at each query, so the item needs no update when the highlight moves.
        state.selected = view_->currentLine() == line_;
        if (!view_->isVisible())
            state.invisible = true;
        else if (!view_->lineRect(line_).intersects(view_->viewport()->rect()))
            state.offscreen = true;
        return state;
    }
    int line() const { return line_; }
    const SyncedLyricsView *view() const { return view_.data(); }

private:
    QPointer<SyncedLyricsView> view_;
    int line_;
    quint64 version_; // the lines listed when this item was made
};

// The view as a list with one item per listed line. The items are made when
// first asked for and dropped when the listed lines change.
class SyncedLyricsAccessible : public QAccessibleWidget
{
public:
    // The lookups are const in Qt's interface, yet child() fills the cache, hence the mutable
    // members below.
    explicit SyncedLyricsAccessible(SyncedLyricsView *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~SyncedLyricsAccessible() override { dropItems(); }

    int childCount() const override { return static_cast<int>(view()->listedLines().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> &lines = view()->listedLines();
        if (index < 0 || index >= lines.size())
            return nullptr;
        // Items of an older listing are released before the cache is read, otherwise an index
        // could return the item of a line from earlier lyrics.
        if (version_ != view()->listedLinesVersion()) {
            dropItems();
            version_ = view()->listedLinesVersion();
        }
        if (const auto it = items_.constFind(index); it != items_.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *item = new LyricsLineAccessible(view(), lines.at(index));
        // Registering hands the item to Qt's accessibility cache, which owns it from then on; only
        // the id is kept here, and dropItems() has Qt delete the item through it.
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const LyricsLineAccessible *>(child);
        // An item of another view or of an older listing has no place in the present list, even if
        // its line number occurs there.
        if (!item || item->view() != view() || !item->isValid())
            return -1;
        return static_cast<int>(view()->listedLines().indexOf(item->line()));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        // lineAt() also answers for the gap above a row, so the rectangle is checked afterwards to
        // leave gaps out. Blank rows and points beside the text rows are not in listedLines() and
        // end up as index -1.
        const int index = static_cast<int>(view()->listedLines().indexOf(view()->lineAt(at)));
        return index >= 0 && view()->lineRect(view()->listedLines().at(index)).contains(at) ? child(index) : nullptr;
    }

private:
    SyncedLyricsView *view() const { return static_cast<SyncedLyricsView *>(widget()); }
    void dropItems() const
    {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
    }

    mutable QHash<int, QAccessible::Id> items_; // by child index
    mutable quint64 version_ = 0;
};

QAccessibleInterface *lyricsViewAccessible(const QString &className, QObject *object)
{
    // A null answer lets Qt go on to its other factories for the widgets that are not this view.
    if (className == QLatin1String(SyncedLyricsView::staticMetaObject.className()) && object && object->isWidgetType())
        return new SyncedLyricsAccessible(static_cast<SyncedLyricsView *>(object));
    return nullptr;
}

} // namespace

SyncedLyricsView::SyncedLyricsView(QWidget *parent) : QAbstractScrollArea(parent), scroll_(new QVariantAnimation(this))
{
    // The initializer of the static runs once per process, when the first view is built, so the
    // factory is in place before that view can be queried.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(lyricsViewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went with the content would change the viewport's width, and with it the
    // wrapping that decides the content's height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::WheelFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    scroll_->setDuration(ScrollMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The flag makes noteUserScroll() ignore whatever reaches it during this call, so an
        // animation step cannot start the hold meant for the user.
        programScroll_ = true;
        verticalScrollBar()->setValue(value.toInt());
        programScroll_ = false;
    });
    // Only what the user does to the bar: the program's own setValue() is not an action.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { noteUserScroll(); });
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { noteUserScroll(); });
}

SyncedLyricsView::~SyncedLyricsView() = default;

void SyncedLyricsView::setLyrics(lyrics::SyncedLyrics lyrics)
{
    lyrics_ = std::move(lyrics);
    // The old index must not survive into the new lines, and an invalid timer ends any hold, so
    // the first line sung is followed at once.
    currentLine_ = -1;
    sungChars_ = 0;
    userScroll_.invalidate();
    scroll_->stop();
    // listLines() reads the rows built here, and the scroll range is set here too, so both
    // following steps depend on this one.
    relayout();
    listLines();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void SyncedLyricsView::setOffset(qint64 offsetMs)
{
    // Only stored: the highlight moves with the new offset at the next setPosition().
    lyrics_.offsetMs = offsetMs;
    lyrics_.hasOffset = true;
}

void SyncedLyricsView::setTranslationsShown(bool shown)
{
    if (shown == translationsShown_)
        return;
    translationsShown_ = shown;
    // Rows move when translations come or go, so the current line is centred again without
    // animation, unless the user's hold is still running.
    relayout();
    listLines();
    followCurrentLine(false);
    viewport()->update();
}

qint64 SyncedLyricsView::setPosition(qint64 positionMs)
{
    const int line = lyrics_.lineAt(positionMs);
    // With an offset of 500, song position 9500 is compared with stamps as 10000;
    // mouseReleaseEvent() subtracts the offset to go the other way.
    const qint64 shifted = positionMs + lyrics_.offsetMs; // the lines' own time scale
    int sung = 0;
    qint64 next = -1;
    // Keeps the shortest wait among the stamps still ahead. Both sides carry the offset, so the
    // difference is plain song time.
    auto consider = [&next, shifted](qint64 stamp) {
        if (stamp > shifted && (next < 0 || stamp - shifted < next))
            next = stamp - shifted;
    };
    if (line >= 0) {
        const lyrics::LyricsLine &current = lyrics_.lines.at(line);
        sung = static_cast<int>(current.text.size());
        if (!current.words.isEmpty()) {
            int word = -1;
            // Stops at the first word that has not begun, which relies on the words being in time
            // order; word stays -1 until the first one starts.
            while (word + 1 < current.words.size() && current.words.at(word + 1).startMs <= shifted)
                ++word;
            sung = sungPart(current, word);
            if (word + 1 < current.words.size())
                consider(current.words.at(word + 1).startMs);
        }
    }
    // The next original line: the lines are in time order.
    for (qsizetype i = line + 1; i < lyrics_.lines.size(); ++i) {
        const lyrics::LyricsLine &l = lyrics_.lines.at(i);
        // Untimed lines and translations never take the highlight themselves, so they must not
        // shorten the wait.
        if (l.timeMs < 0 || l.translation)
            continue;
        if (l.timeMs > shifted) {
            consider(l.timeMs);
            break;
        }
    }
    if (line != currentLine_ || sung != sungChars_) {
        const int previous = currentLine_;
        currentLine_ = line;
        sungChars_ = sung;
        viewport()->update();
        // A new word within the same line only repaints; scrolling and the screen reader wait for
        // a new line.
        if (line != previous) {
            followCurrentLine(isVisible());
            announceCurrentLine(previous);
        }
    }
    return next;
}

void SyncedLyricsView::clearPosition()
{
    if (currentLine_ < 0)
        return;
    const int previous = currentLine_;
    currentLine_ = -1;
    sungChars_ = 0;
    viewport()->update();
    announceCurrentLine(previous);
}

void SyncedLyricsView::listLines()
{
    QList<int> lines;
    for (const Row &row : rows_) {
        // A timed gap has no layout and is left out, so an index in this list is not an index in
        // rows_.
        if (row.layout)
            lines << row.line;
    }
    listedLines_ = std::move(lines);
    // Raised before the event goes out: a reader that asks for children in response then makes
    // child() drop the stale items.
    ++listedLinesVersion_;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void SyncedLyricsView::announceCurrentLine(int previous)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    if (!list)
        return;
    const auto send = [&](int line, QAccessible::Event type) {
        // A line that is not listed, such as a timed gap or -1, gives index -1, for which child()
        // returns null and nothing is sent.
        QAccessibleInterface *item = list->child(static_cast<int>(listedLines_.indexOf(line)));
        if (line < 0 || !item)
            return;
        QAccessibleEvent event(item, type);
        QAccessible::updateAccessibility(&event);
    };
    send(previous, QAccessible::SelectionRemove);
    send(currentLine_, QAccessible::Selection);
}

int SyncedLyricsView::padding() const
{
    // Half a viewport of space above and below the content lets the first and last lines reach the
    // middle too.
    return viewport()->height() / 2;
}

int SyncedLyricsView::contentHeight() const
{
    return rows_.empty() ? 0 : rows_.back().top + rows_.back().height;
}

void SyncedLyricsView::relayout()
{
    rows_.clear();
    // The viewport may be narrower than the margins; the wrap width still has to be positive.
    const int width = std::max(1, viewport()->width() - 2 * SideMargin);
    QFont translationFont = font();
    // A font is sized in pixels or in points, and pixelSize() is -1 for the latter. A 13 pixel
    // font gives 11 for translations, a 10 pixel one stops at 9.
    if (translationFont.pixelSize() > 0)
        translationFont.setPixelSize(std::max(9, translationFont.pixelSize() - 2));
    else
        translationFont.setPointSizeF(std::max(7.0, translationFont.pointSizeF() - 1.5));
    QTextOption option(Qt::AlignHCenter);
    // There is no horizontal scrolling, so a word wider than the view has to break inside.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int lineHeight = fontMetrics().height();
    int y = 0;
    for (qsizetype i = 0; i < lyrics_.lines.size(); ++i) {
        const lyrics::LyricsLine &line = lyrics_.lines.at(i);
        // Hidden translations get no row, so line and row indexes differ and rowOf() has to
        // translate between them.
        if (line.translation && !translationsShown_)
            continue;
        Row row{static_cast<int>(i), 0, 0, nullptr};
        if (line.text.isEmpty()) {
            row.height = lineHeight / 2; // a timed gap: a pause in the song
        } else {
            row.layout = std::make_unique<QTextLayout>(line.text, line.translation ? translationFont : font());
            row.layout->setTextOption(option);
            row.layout->beginLayout();
            qreal height = 0;
            for (QTextLine l = row.layout->createLine(); l.isValid(); l = row.layout->createLine()) {
                l.setLineWidth(width);
                l.setPosition(QPointF(0, height));
                height += l.height();
            }
            row.layout->endLayout();
            row.height = static_cast<int>(std::ceil(height));
        }
        // The gap is placed above a row according to its own kind. With a 16 pixel line at 0 and a
        // 14 pixel translation, the translation starts at 17 and the next line at 37.
        y += rows_.empty() ? 0 : (line.translation ? TranslationGap : LineGap);
        row.top = y;
        y += row.height;
        rows_.push_back(std::move(row));
    }
    updateScrollRange();
}

void SyncedLyricsView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int total = contentHeight() + 2 * padding();
    bar->setRange(0, std::max(0, total - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(std::max(1, fontMetrics().height()));
}

int SyncedLyricsView::rowOf(int line) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [line](const Row &r) { return r.line == line; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void SyncedLyricsView::followCurrentLine(bool animate)
{
    if (currentLine_ < 0)
        return;
    // The end of the hold does not scroll by itself; the view catches up at the next call, usually
    // when the line changes.
    if (userScroll_.isValid() && userScroll_.elapsed() < UserScrollHoldMs)
        return;
    const int first = rowOf(currentLine_);
    if (first < 0)
        return;
    // The line with its translation rows, centred.
    int last = first;
    while (last + 1 < static_cast<int>(rows_.size()) && lyrics_.lines.at(rows_[last + 1].line).translation)
        ++last;
    // For a line at 100 whose last translation ends at 131, the middle is 115; in a 300 pixel
    // viewport that is 265 with the padding, and the bar's target is 115.
    const int centre = padding() + (rows_[first].top + rows_[last].top + rows_[last].height) / 2;
    QScrollBar *bar = verticalScrollBar();
    const int target = std::clamp(centre - viewport()->height() / 2, bar->minimum(), bar->maximum());
    scroll_->stop();
    if (!animate || target == bar->value()) {
        programScroll_ = true;
        bar->setValue(target);
        programScroll_ = false;
        return;
    }
    // Starting from the bar's present value lets a scroll cut off midway carry on without a jump.
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

void SyncedLyricsView::noteUserScroll()
{
    if (programScroll_)
        return;
    // A running animation would pull the bar away from the user; restarting the timer extends the
    // hold with each action.
    scroll_->stop();
    userScroll_.start();
}

QRect SyncedLyricsView::lineRect(int line) const
{
    const int r = rowOf(line);
    if (r < 0)
        return {};
    const Row &row = rows_[r];
    return QRect(0, padding() + row.top - verticalScrollBar()->value(), viewport()->width(), row.height);
}

int SyncedLyricsView::lineAt(QPoint point) const
{
    // Turns the viewport point into content coordinates, the reverse of lineRect().
    const int y = point.y() + verticalScrollBar()->value() - padding();
    // Rows are tried from the top, so where the gap allowed above a translation overlaps its line,
    // the line wins.
    for (const Row &row : rows_) {
        // A click in the gap above a line counts for it.
        if (y < row.top + row.height && y >= row.top - LineGap)
            return row.line;
    }
    return -1;
}

void SyncedLyricsView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QColor text = palette().color(QPalette::Text);
    QColor faint = text;
    faint.setAlpha(170);
    // Some skins' highlight is a pale selection colour: moved towards the
    // text colour until it reads (3:1, as for large text).
    const QColor highlight =
        readableColor(palette().color(QPalette::Highlight), {palette().color(QPalette::Base)}, 3.0, text);
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // The line being sung and its translations share the highlight.
    int currentOriginal = currentLine_;
    for (const Row &row : rows_) {
        const int y = padding() + row.top - scroll;
        if (y + row.height < 0 || y > height || !row.layout)
            continue;
        const lyrics::LyricsLine &line = lyrics_.lines.at(row.line);
        int original = row.line;
        while (original > 0 && lyrics_.lines.at(original).translation)
            --original;
        const bool current = currentOriginal >= 0 && original == currentOriginal;
        QList<QTextLayout::FormatRange> formats;
        // Only the original line is split at sungChars_; its translations have no word times and
        // light up whole as soon as the line starts.
        if (current && !line.translation && sungChars_ < line.text.size()) {
            // Timed words: what has been sung is highlighted, the rest not yet.
            p.setPen(text);
            QTextLayout::FormatRange sung;
            sung.start = 0;
            sung.length = sungChars_;
            sung.format.setForeground(highlight);
            formats << sung;
        } else {
            p.setPen(current ? highlight : (line.translation ? faint : text));
        }
        row.layout->draw(&p, QPointF(SideMargin, y), formats);
    }
}

void SyncedLyricsView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The wrap width and the padding both depend on the viewport's size. The set of lines stays
    // the same, so listLines() is not needed and accessible items remain valid.
    relayout();
    followCurrentLine(false);
}

void SyncedLyricsView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        relayout();
        followCurrentLine(false);
    }
}

void SyncedLyricsView::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    int line = lineAt(event->position().toPoint());
    while (line > 0 && lyrics_.lines.at(line).translation)
        --line; // a translation goes where its line goes
    // An untimed line has no place in the song to go to, and a click outside the rows arrives here
    // as -1.
    if (line < 0 || lyrics_.lines.at(line).timeMs < 0)
        return;
    // A line stamped 300 with an offset of 500 would give -200, which is raised to the start of
    // the song.
    emit lineClicked(std::max<qint64>(0, lyrics_.lines.at(line).timeMs - lyrics_.offsetMs));
}

void SyncedLyricsView::wheelEvent(QWheelEvent *event)
{
    noteUserScroll();
    QAbstractScrollArea::wheelEvent(event);
}

void SyncedLyricsView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Marked before the base class handles the key, so the hold is already running when the
        // bar moves.
        noteUserScroll();
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace lumora
