#include "ui/PlaylistBox.h"

#include "ui/Widgets.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace lumora {

namespace {

constexpr int RowHeight = 20;
constexpr int CaptionHeight = 20;

class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
    }
};

// Ctrl and Shift would toggle or extend the selection; a click here only
// chooses its row.
QMouseEvent withoutModifiers(const QMouseEvent &event)
{
    return QMouseEvent(event.type(), event.position(), event.scenePosition(), event.globalPosition(), event.button(),
                       event.buttons(), Qt::NoModifier, event.pointingDevice());
}

} // namespace

PlaylistView::PlaylistView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height, so a list of any length lays out at once.
    setUniformItemSizes(true);
    setItemDelegate(new RowDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    // Songs and folders dragged from a file manager land where they are dropped.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAttribute(Qt::WA_InputMethodEnabled);
}

namespace {

// The local files among dropped addresses, as file-system bytes: decoding
// the percent-encoded path keeps names that are not UTF-8 intact.
QList<QByteArray> localFiles(const QMimeData *mime)
{
    QList<QByteArray> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    }
    return paths;
}

} // namespace

void PlaylistView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PlaylistView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PlaylistView::dropEvent(QDropEvent *event)
{
    const QList<QByteArray> paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QModelIndex under = indexAt(event->position().toPoint());
    emit filesDropped(paths, under.isValid() ? under.row() : model()->rowCount());
}

void PlaylistView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept(); // the pop-up menu works on the entry selected before
        return;
    }
    // The selected entry changes only to another entry: a click below the
    // last row, or with Ctrl or Shift, never leaves the list without one.
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QMouseEvent plain = withoutModifiers(*event);
    QListView::mousePressEvent(&plain);
    pressedOnRow_ = true;
}

void PlaylistView::mouseReleaseEvent(QMouseEvent *event)
{
    QMouseEvent plain = withoutModifiers(*event);
    QListView::mouseReleaseEvent(&plain);
    // The choice is made when the button comes up: a press on one row and a
    // release on another chose the second.
    if (event->button() == Qt::LeftButton && std::exchange(pressedOnRow_, false))
        emit userChoseRow();
}

void PlaylistView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !indexAt(event->position().toPoint()).isValid())
        return;
    // A double click whose first click never came up chose its row too.
    if (std::exchange(pressedOnRow_, false))
        emit userChoseRow();
    emit userActivatedRow();
}

void PlaylistView::keyPressEvent(QKeyEvent *event)
{
    // Enter starts the selected entry, as a double click does: the keyboard's
    // and a screen reader's way to play.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (currentIndex().isValid() && selectionModel()->isSelected(currentIndex()))
            emit userActivatedRow();
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        emit userChoseRow();
}

void PlaylistView::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    search_.setModel(model);
}

void PlaylistView::keyboardSearch(const QString &search)
{
    if (search.isEmpty() || !model())
        return;
    // Keys typed without a pause make one query, as a list box's first
    // letters do; a query no one types (a paste of a whole text) starts over.
    constexpr qsizetype MaxTyped = 64;
    const bool goingOn = lastTyped_.isValid() && !lastTyped_.hasExpired(QApplication::keyboardInputInterval()) &&
                         typed_.size() + search.size() <= MaxTyped;
    lastTyped_.start();
    typed_ = goingOn ? typed_ + search : search.left(MaxTyped);
    // A longer query keeps the entry it found while that still matches; a
    // new one looks from the entry after the selected one.
    const QModelIndex current = currentIndex();
    const int from = !current.isValid() ? 0 : goingOn ? current.row() : current.row() + 1;
    const int row = search_.findFrom(text::PinyinQuery(typed_), from);
    if (row < 0)
        return;
    const QModelIndex found = model()->index(row, 0);
    selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    scrollTo(found);
}

void PlaylistView::inputMethodEvent(QInputMethodEvent *event)
{
    // Chinese typed through an input method arrives as committed text; it
    // searches as typed letters do.
    const QModelIndex before = currentIndex();
    if (!event->commitString().isEmpty())
        keyboardSearch(event->commitString());
    event->accept();
    if (currentIndex() != before && currentIndex().isValid())
        emit userChoseRow();
}

PlaylistBox::PlaylistBox(QWidget *parent)
    : QFrame(parent), caption_(plainLabel(new QLabel(this))), view_(new PlaylistView(this))
{
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setFixedHeight(CaptionHeight);
    caption_->setIndent(4);
    QFont captionFont = font();
    captionFont.setFamily(QStringLiteral("宋体"));
    captionFont.setPixelSize(14);
    caption_->setFont(captionFont);
    caption_->installEventFilter(this);

    view_->setObjectName(QStringLiteral("listBox"));
    QFont rowFont = font();
    rowFont.setFamily(QStringLiteral("宋体"));
    rowFont.setPixelSize(12);
    view_->setFont(rowFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(view_);

    connect(view_, &PlaylistView::userChoseRow, this, &PlaylistBox::entryChosen);
    connect(view_, &PlaylistView::userActivatedRow, this, &PlaylistBox::entryActivated);
}

void PlaylistBox::setModel(QAbstractItemModel *model)
{
    view_->setModel(model);
}

bool PlaylistBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == caption_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit captionDoubleClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QString PlaylistBox::caption() const
{
    return caption_->text();
}

void PlaylistBox::setCaption(const QString &caption)
{
    caption_->setText(caption);
    // A list view takes no name from a label: it is named by its caption.
    view_->setAccessibleName(caption);
}

int PlaylistBox::selectedRow() const
{
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid() || !view_->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

void PlaylistBox::setSelectedRow(int row)
{
    QItemSelectionModel *selection = view_->selectionModel();
    const QModelIndex index = view_->model() ? view_->model()->index(row, 0) : QModelIndex();
    if (!index.isValid()) {
        selection->clear();
        return;
    }
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
}

} // namespace lumora
