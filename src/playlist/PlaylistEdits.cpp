/*
 * Makes removals, moves and reorderings of a playlist undoable, and finds the rows whose file is
 * missing or whose address repeats. Each edit is checked, recorded as an Edit and pushed on a
 * QUndoStack, which runs redo() at once, so the first doing and a later redo take the same path
 * through apply(). Two flags steer the signals and callbacks this causes: applying_ marks the
 * model changes made here, replaying_ a history being rebuilt or torn down. After each push the
 * history is trimmed to a memory limit.
 */
#include "playlist/PlaylistEdits.h"

#include "core/Paths.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlaylistModel.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QFile>

#include <QSet>
#include <QUndoCommand>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace lumora {

// What one edit changed, enough to do it again and to take it back.
struct PlaylistEdits::Edit
{
    enum Kind
    {
        Remove,  // `rows` ascending, `entries` the entries that were there
        Move,    // `rows` before `before`
        Reorder, // row i took row order[i]
    } kind;
    QList<int> rows;
    PlaylistEntries entries;
    int before = 0;
    QList<int> order;
    int current = -1; // the playing entry, when a removal took it: its mark comes back with it

    qint64 bytes() const
    {
        return sizeof(Edit) + entries.storedBytes() + (rows.size() + order.size()) * qint64(sizeof(int));
    }
};

// Holds its edit by shared pointer, so that boundMemory() can carry the edit over to a new command
// when the old one is deleted.
class PlaylistEdits::Command : public QUndoCommand
{
public:
    Command(PlaylistEdits *edits, std::shared_ptr<Edit> edit, const QString &text)
        : QUndoCommand(text), edits_(edits), edit_(std::move(edit))
    {}
    void redo() override
    {
        // QUndoStack calls redo() on every push, also when boundMemory() puts back edits the list
        // already contains; applying them then would do them twice.
        if (!edits_->replaying_)
            edits_->apply(*edit_, true);
    }
    void undo() override
    {
        if (!edits_->replaying_)
            edits_->apply(*edit_, false);
    }
    const std::shared_ptr<Edit> &edit() const { return edit_; }

private:
    PlaylistEdits *edits_;
    std::shared_ptr<Edit> edit_;
};

namespace {

// Expects a permutation of 0 to size - 1, as the values serve as indexes. For {2, 0, 1} the result
// is {1, 2, 0}: row 2 had come to place 0, so place 2 takes its row from 0 again.
QList<int> inverse(const QList<int> &order)
{
    QList<int> back(order.size());
    for (int i = 0; i < order.size(); ++i)
        back[order[i]] = i;
    return back;
}

bool isIdentity(const QList<int> &order)
{
    for (int i = 0; i < order.size(); ++i)
        if (order[i] != i)
            return false;
    return true;
}

} // namespace

PlaylistEdits::PlaylistEdits(PlaylistModel *list, QObject *parent) : QObject(parent), list_(list)
{
    // Qt accepts an undo limit only while the stack is empty, so it is set before any edit can be
    // pushed.
    stack_.setUndoLimit(historyLimit);
    connect(list_, &QAbstractItemModel::rowsInserted, this, &PlaylistEdits::outsideChange);
    connect(list_, &QAbstractItemModel::rowsRemoved, this, &PlaylistEdits::outsideChange);
    connect(list_, &QAbstractItemModel::rowsMoved, this, &PlaylistEdits::outsideChange);
    connect(list_, &QAbstractItemModel::layoutChanged, this, &PlaylistEdits::outsideChange);
    connect(list_, &QAbstractItemModel::modelReset, this, &PlaylistEdits::outsideChange);
    connect(list_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // The playing entry's mark is no change of the list.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    outsideChange();
            });
}

PlaylistEdits::~PlaylistEdits()
{
    // The commands call back into this object; they go before its members.
    replaying_ = true;
    stack_.clear();
}

void PlaylistEdits::remove(const QList<int> &rows)
{
    removeWith(rows, QString());
}

void PlaylistEdits::removeMissing(const QList<int> &rows)
{
    removeWith(rows, QStringLiteral("删除无效曲目"));
}

void PlaylistEdits::removeDuplicates(const QList<int> &rows)
{
    removeWith(rows, QStringLiteral("删除重复曲目"));
}

// An empty `text` stands for the default name with the number of songs. Rows outside the list are
// dropped and repeated ones count once; if none remain, no undo step is made.
void PlaylistEdits::removeWith(const QList<int> &rows, const QString &text)
{
    auto edit = std::make_shared<Edit>();
    edit->kind = Edit::Remove;
    for (const int row : rows)
        if (row >= 0 && row < list_->count())
            edit->rows.append(row);
    std::sort(edit->rows.begin(), edit->rows.end());
    edit->rows.erase(std::unique(edit->rows.begin(), edit->rows.end()), edit->rows.end());
    if (edit->rows.isEmpty())
        return;
    // The entries and the playing mark must be taken before push(), which already removes the
    // rows.
    edit->entries = list_->entriesAt(edit->rows);
    if (std::binary_search(edit->rows.cbegin(), edit->rows.cend(), list_->currentEntry()))
        edit->current = list_->currentEntry();
    const QString name = text.isEmpty() ? QStringLiteral("删除 %1 首").arg(edit->rows.size()) : text;
    push(std::move(edit), name);
}

void PlaylistEdits::move(const QList<int> &rows, int before)
{
    auto edit = std::make_shared<Edit>();
    edit->kind = Edit::Move;
    // `before` may equal the count, which means behind the last entry.
    edit->before = std::clamp(before, 0, list_->count());
    for (const int row : rows)
        if (row >= 0 && row < list_->count())
            edit->rows.append(row);
    std::sort(edit->rows.begin(), edit->rows.end());
    edit->rows.erase(std::unique(edit->rows.begin(), edit->rows.end()), edit->rows.end());
    // A move that leaves every row in place would add an undo step without effect and discard the
    // edits that could still be redone.
    if (isIdentity(PlaylistModel::moveOrder(list_->count(), edit->rows, edit->before)))
        return;
    push(std::move(edit), QStringLiteral("移动"));
}

void PlaylistEdits::reorder(const QList<int> &order)
{
    if (order.size() != list_->count() || isIdentity(order))
        return;
    // With the size already equal, values in range and without repeats prove that each row occurs
    // exactly once; {0, 0, 2} is refused. inverse() depends on this when the edit is undone.
    QList<bool> seen(order.size(), false);
    for (const int from : order) {
        if (from < 0 || from >= order.size() || seen[from])
            return;
        seen[from] = true;
    }
    auto edit = std::make_shared<Edit>();
    edit->kind = Edit::Reorder;
    edit->order = order;
    push(std::move(edit), QStringLiteral("排序"));
}

void PlaylistEdits::push(std::shared_ptr<Edit> edit, const QString &text)
{
    stack_.push(new Command(this, std::move(edit), text)); // does it
    boundMemory();
}

void PlaylistEdits::apply(const Edit &edit, bool forward)
{
    // The model's signals arrive during the calls below, and outsideChange() would take them for a
    // foreign edit and clear the stack whose command is running.
    applying_ = true;
    switch (edit.kind) {
    case Edit::Remove:
        // Undoing a removal gives the playing mark back only if the entries went in and no other
        // entry has been marked meanwhile.
        if (forward)
            list_->removeRows(edit.rows);
        else if (list_->insertRows(edit.rows, edit.entries) && edit.current >= 0 && list_->currentEntry() < 0)
            list_->setCurrentEntry(edit.current);
        break;
    case Edit::Move: {
        // The order is worked out again instead of stored. That gives the same result for undo as
        // for redo, since a move leaves the count unchanged.
        const QList<int> order = PlaylistModel::moveOrder(list_->count(), edit.rows, edit.before);
        list_->reorder(forward ? order : inverse(order));
        break;
    }
    case Edit::Reorder:
        list_->reorder(forward ? edit.order : inverse(edit.order));
        break;
    }
    applying_ = false;
}

// Counts undone edits too, as they stay on the stack until something new is pushed. The cast holds
// because push() and boundMemory() put only Command objects there.
qint64 PlaylistEdits::storedBytes() const
{
    qint64 bytes = 0;
    for (int i = 0; i < stack_.count(); ++i)
        bytes += static_cast<const Command *>(stack_.command(i))->edit()->bytes();
    return bytes;
}

void PlaylistEdits::setMemoryLimit(qint64 bytes)
{
    memoryLimit_ = bytes;
    boundMemory();
}

void PlaylistEdits::boundMemory()
{
    // The oldest edits that must go so the rest fit, the newest kept anyway.
    qint64 bytes = storedBytes();
    // With edits of 40, 30 and 50 bytes and a limit of 90, the total of 120 falls to 80 after one
    // drop. With a limit of 10 two go and the newest stays, although it is too large.
    int drop = 0;
    while (bytes > memoryLimit_ && drop < stack_.count() - 1)
        bytes -= static_cast<const Command *>(stack_.command(drop++))->edit()->bytes();
    if (drop == 0)
        return;
    // QUndoStack drops its oldest only by its count limit: the history is
    // rebuilt from the edits kept, which are neither done nor undone again.
    QList<std::pair<std::shared_ptr<Edit>, QString>> kept;
    for (int i = drop; i < stack_.count(); ++i) {
        const auto *command = static_cast<const Command *>(stack_.command(i));
        kept.append({command->edit(), command->text()});
    }
    // The index counts the edits now done, so it shifts with those dropped: at 3 of 5 with 2
    // dropped, it becomes 1 of 3.
    const int index = stack_.index() - drop;
    // Clearing, pushing and setIndex() below must leave the playlist as it is; the flag turns the
    // commands' redo() and undo() into no-ops meanwhile.
    replaying_ = true;
    stack_.clear();
    for (const auto &[edit, text] : kept)
        stack_.push(new Command(this, edit, text));
    stack_.setIndex(std::max(index, 0));
    replaying_ = false;
}

// Recorded row numbers fit only the list as the last edit left it. After a change from elsewhere
// an undo could hit the wrong entries, so the whole history goes.
void PlaylistEdits::outsideChange()
{
    if (!applying_ && !replaying_)
        stack_.clear();
}

QList<int> PlaylistEdits::missingRows() const
{
    return missingRows(list_->entries());
}

QList<int> PlaylistEdits::missingRows(const PlaylistEntries &entries)
{
    QList<int> rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArrayView address = entries.addressBytes(i);
        if (text::isWebAddress(address))
            continue;
        // Most addresses are paths that name their file as they read: one
        // stat. The others (GBK names on disk, file:// addresses) are found
        // as the engine would be given them.
        struct stat st;
        const QString path = text::fromGbk(address);
        if (!path.contains(QLatin1String("://")) && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
            // Something exists under that name, but a folder or device is no song file and counts
            // as missing.
            if (!S_ISREG(st.st_mode))
                rows.append(static_cast<int>(i));
            continue;
        }
        const QByteArray file = localSongFile(address);
        // Without a local file, an address containing "://" is left alone, as its absence can't be
        // told here, while a plain path counts as missing.
        if (file.isEmpty() ? !address.contains("://") : !isRegularFile(file))
            rows.append(static_cast<int>(i));
    }
    return rows;
}

QList<int> PlaylistEdits::duplicateRows() const
{
    return duplicateRows(list_->entries());
}

// Addresses are compared byte for byte and the first of each stays: A, B, A, A gives rows 2 and 3.
// Two spellings of one path are not duplicates. The set holds views into `entries`, not copies.
QList<int> PlaylistEdits::duplicateRows(const PlaylistEntries &entries)
{
    QList<int> rows;
    QSet<QByteArrayView> seen;
    seen.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArrayView address = entries.addressBytes(i);
        if (seen.contains(address))
            rows.append(static_cast<int>(i));
        else
            seen.insert(address);
    }
    return rows;
}

} // namespace lumora
