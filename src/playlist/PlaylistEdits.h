#pragma once

#include <QList>
#include <QObject>
#include <QUndoStack>

#include <memory>

namespace lumora {

class PlaylistEntries;
class PlaylistModel;

// The edits the playlist window makes to the playlist, each one that can be
// taken back: removals, moves and a new order. The history holds the last
// `historyLimit` edits, fewer when the entries they keep pass the memory
// limit (the oldest go first, the newest always stays). A change made
// elsewhere (the main window's delete, an import, another list) clears it,
// since the rows it keeps would no longer name the same entries.
class PlaylistEdits : public QObject
{
    Q_OBJECT

public:
    static constexpr int historyLimit = 30;
    static constexpr qint64 defaultMemoryLimit = 64 * 1024 * 1024;

    explicit PlaylistEdits(PlaylistModel *list, QObject *parent = nullptr);
    ~PlaylistEdits() override;

    QUndoStack *undoStack() { return &stack_; }

    // The entries at `rows` (any order): "删除 N 首".
    void remove(const QList<int> &rows);
    // The same with the names of the menu's commands.
    void removeMissing(const QList<int> &rows);    // "删除无效曲目"
    void removeDuplicates(const QList<int> &rows); // "删除重复曲目"
    // The entries at `rows`, in list order, together before entry `before`
    // (the count for the end): "移动".
    void move(const QList<int> &rows, int before);
    // Row i takes the entry at row order[i] (a sorted view's order): "排序".
    void reorder(const QList<int> &order);

    // Local entries whose file is no regular file any more; web addresses
    // are never missing. The static form reads a copy of the entries and
    // touches nothing else, so a background job may run it: one stat per
    // entry.
    QList<int> missingRows() const;
    static QList<int> missingRows(const PlaylistEntries &entries);
    // Entries whose address bytes an earlier entry has.
    QList<int> duplicateRows() const;
    static QList<int> duplicateRows(const PlaylistEntries &entries);

    // The bytes the history keeps, and their bound.
    qint64 storedBytes() const;
    void setMemoryLimit(qint64 bytes);

private:
    struct Edit;
    class Command;
    void push(std::shared_ptr<Edit> edit, const QString &text);
    void removeWith(const QList<int> &rows, const QString &text);
    void apply(const Edit &edit, bool forward);
    void boundMemory();
    void outsideChange();

    PlaylistModel *list_;
    QUndoStack stack_;
    qint64 memoryLimit_ = defaultMemoryLimit;
    bool applying_ = false;  // the model's signals are this object's own edit
    bool replaying_ = false; // the history is rebuilt: its commands do nothing
};

} // namespace lumora
