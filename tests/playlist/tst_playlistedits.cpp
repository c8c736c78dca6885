/*
 * Exercises the playlist's undoable edits: removing, moving and reordering rows, with their undo
 * and redo. Most tests build a list with a play queue and a selection on it, make an edit through
 * PlaylistEdits, then compare the entries byte for byte with a list worked out by hand. Others
 * bound the history by count and by memory, clear it by changes made outside the edits, and look
 * for missing files and repeated addresses. The last ones add a ListSession on a real file, where
 * an edit only marks the list as changed and save() writes it. Expected orders are written as old
 * row numbers in their new order.
 */
#include "core/Error.h"
#include "playlist/ListSession.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/ListFixtures.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;

namespace {

// Ten entries "歌0".."歌9" at "/music/<i>.mp3", but entry 6, whose name and
// address hold bytes that are no GB18030 text: they must come back as they
// were through every edit and its undo.
PlaylistEntries tenEntries()
{
    PlaylistEntries entries;
    for (int i = 0; i < 10; ++i) {
        if (i == 6)
            entries.appendBytes("\xff\x80\xd6 broken", "/music/\x81\x30\xff.mp3");
        else
            entries.append(QStringLiteral("歌%1").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
    }
    return entries;
}

// The entries' bytes, each name and address as one item.
QList<QByteArray> bytesOf(const PlaylistEntries &entries)
{
    // Bytes are compared, not decoded text: different malformed bytes can both decode to U+FFFD,
    // and a lossy round trip would then go unnoticed.
    QList<QByteArray> bytes;
    for (qsizetype i = 0; i < entries.size(); ++i)
        bytes << entries.nameBytes(i).toByteArray() + '|' + entries.addressBytes(i).toByteArray();
    return bytes;
}

// Builds an expected list from old row numbers: item i of the result is all[rows[i]], so {0, 6, 1}
// puts old row 6 second. The rows must lie inside the list, as the access is not checked.
QList<QByteArray> pick(const QList<QByteArray> &all, const QList<int> &rows)
{
    QList<QByteArray> picked;
    for (const int row : rows)
        picked << all[row];
    return picked;
}

QList<int> selectedRows(const QItemSelectionModel &selection)
{
    QList<int> rows;
    for (const QModelIndex &index : selection.selectedRows())
        rows << index.row();
    // Sorted so that comparisons do not depend on the order in which the selection model reports
    // its rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The end is exclusive: range(0, 10) gives 0 to 9, and an empty list comes back when from is not
// below to.
QList<int> range(int from, int to)
{
    QList<int> rows;
    for (int i = from; i < to; ++i)
        rows << i;
    return rows;
}

// A playlist as the program has it: a selection, a play queue over a fake
// player (the entry playing, the resume place) and the edits.
struct Playlist
{
    explicit Playlist(PlaylistEntries entries = tenEntries()) : selection(&list)
    {
        list.append(std::move(entries));
        // The queue and the edits are made once the list is filled, so the first append is no
        // change to either of them.
        queue = std::make_unique<PlayQueue>(&list, &player, &selection);
        edits = std::make_unique<PlaylistEdits>(&list);
    }
    void select(const QList<int> &rows)
    {
        // Clearing first makes this a replacement: only the given rows are selected afterwards.
        selection.clear();
        for (const int row : rows)
            selection.select(list.index(row), QItemSelectionModel::Select);
    }

    // The order of these members matters. The list is constructed before the selection that takes
    // its address, and destruction runs backwards, so the edits and the queue go before the list,
    // player and selection they were given.
    PlaylistModel list;
    FakePlayer player;
    QItemSelectionModel selection;
    std::unique_ptr<PlayQueue> queue;
    std::unique_ptr<PlaylistEdits> edits;
};

enum class Kind
{
    Remove,
    Move,
    Reorder,
};

enum class Outside
{
    Import,
    MainWindowDelete,
    TrackEditor,
    Clear,
    ListSwitch,
};

} // namespace

// The macro specialises a Qt template and so has to stand outside the unnamed namespace. The meta
// types let the enums travel as test data columns.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Outside)

class TstPlaylistEdits : public QObject
{
    Q_OBJECT

private slots:
    void storeMatchesAPlainList();
    void edits_data();
    void edits();
    void manyRunsUnderViews_data();
    void manyRunsUnderViews();
    void historyKeepsTheLastThirty();
    void historyBoundInMemory();
    void outsideChangeClearsHistory_data();
    void outsideChangeClearsHistory();
    void missingRows();
    void duplicateRows_data();
    void duplicateRows();
    void savedListKeepsUntouchedRecords();
    void sessionCountsEveryEdit_data();
    void sessionCountsEveryEdit();
};

// The store's gap moves back and forth under removals, insertions,
// replacements and appends of runs; after each, every entry is the one a
// plain list of byte pairs holds.
void TstPlaylistEdits::storeMatchesAPlainList()
{
    PlaylistEntries store;
    QList<QByteArray> plain;
    int made = 0;
    // Gives each entry its own number and padding of varying length, so that a wrong offset shows
    // in the bytes. The 13th gets "n13" with six 0xff bytes and "/a/13" with three 0x81 bytes.
    // None of these bytes is the '|' that joins the pair.
    const auto make = [&made] {
        ++made;
        return std::pair{QByteArray("n") + QByteArray::number(made) + QByteArray(made % 7, '\xff'),
                         QByteArray("/a/") + QByteArray::number(made) + QByteArray(made % 5, '\x81')};
    };
    for (int i = 0; i < 3000; ++i) {
        const auto [name, address] = make();
        store.appendBytes(name, address);
        plain << name + '|' + address;
    }
    // The fixed seed gives the same 400 steps on each run, so a failure can be repeated.
    QRandomGenerator random(26);
    for (int step = 0; step < 400; ++step) {
        const int size = static_cast<int>(plain.size());
        // The position may equal the size, which makes insertion at the very end part of the test.
        // The count below runs from 1 to 39, as the upper bound is exclusive.
        const int at = random.bounded(size + 1);
        const int count = random.bounded(1, 40);
        switch (random.bounded(4)) {
        case 0: { // a run removed
            // Cut to what is left behind the position: with 3000 entries, position 2990 and count
            // 39, ten go. At the end of the list nothing is removed.
            const int n = std::min(count, size - at);
            store.remove(at, n);
            plain.remove(at, n);
            break;
        }
        case 1: { // a run of another store's entries inserted
            PlaylistEntries other;
            QList<QByteArray> added;
            // Three entries more than needed are made, so the inserted run is a true inner part:
            // with a count of 5, eight are made and 2 to 6 go in. The first two and the last stay
            // out.
            for (int i = 0; i < count + 3; ++i) {
                const auto [name, address] = make();
                other.appendBytes(name, address);
                added << name + '|' + address;
            }
            store.insert(at, other, 2, count);
            for (int i = 0; i < count; ++i)
                plain.insert(at + i, added[i + 2]);
            break;
        }
        case 2: // an entry renamed
            // A position equal to the size names no entry, so the step is skipped.
            if (at < size) {
                store.replace(at, QStringLiteral("新%1").arg(step), store.address(at));
                // The plain list swaps the part before '|' and keeps the address bytes. The store
                // is handed its own address back and must likewise leave those bytes alone, the
                // 0x81 padding included.
                plain[at] = text::toGbk(QStringLiteral("新%1").arg(step)) + plain[at].mid(plain[at].indexOf('|'));
            }
            break;
        case 3: { // appended
            const auto [name, address] = make();
            store.appendBytes(name, address);
            plain << name + '|' + address;
            break;
        }
        }
        QCOMPARE(store.size(), plain.size());
        QCOMPARE(bytesOf(store), plain);
    }
    // The rows to copy may be out of order and repeated, and each mention gives an entry of its
    // own.
    QCOMPARE(bytesOf(store.copyOf({5, 0, 5})), (QList<QByteArray>{plain[5], plain[0], plain[5]}));
}

void TstPlaylistEdits::edits_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<int>>("rows"); // the rows removed or moved, or the new order
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("expected"); // the old rows, in their new order
    QTest::addColumn<QString>("text");        // the undo menu's name; empty: no edit

    const QList<int> all = range(0, 10);
    // The rows come unsorted and fall into four runs: 1, 4, 6 to 7 and 9.
    QTest::newRow("remove scattered") << Kind::Remove << QList<int>{7, 1, 6, 4, 9} << 0 << QList<int>{0, 2, 3, 5, 8}
                                      << QStringLiteral("删除 5 首");
    QTest::newRow("remove contiguous") << Kind::Remove << QList<int>{3, 4, 5} << 0 << QList<int>{0, 1, 2, 6, 7, 8, 9}
                                       << QStringLiteral("删除 3 首");
    QTest::newRow("remove all") << Kind::Remove << QList<int>{9, 0, 5, 1, 2, 3, 4, 6, 7, 8} << 0 << QList<int>{}
                                << QStringLiteral("删除 10 首");
    // Row 2 counts once, and -1 and 10 are ignored, so the undo text speaks of two songs although
    // five numbers were passed.
    QTest::newRow("remove repeats, out of range") << Kind::Remove << QList<int>{2, 2, -1, 10, 3} << 0
                                                  << QList<int>{0, 1, 4, 5, 6, 7, 8, 9} << QStringLiteral("删除 2 首");
    QTest::newRow("remove none") << Kind::Remove << QList<int>{10, -3} << 0 << all << QString();
    QTest::newRow("move up") << Kind::Move << QList<int>{6} << 1 << QList<int>{0, 6, 1, 2, 3, 4, 5, 7, 8, 9}
                             << QStringLiteral("移动");
    // The target is counted in old rows: the moved entry lands just ahead of old row 7, which is
    // index 6 once it has left its own place.
    QTest::newRow("move down") << Kind::Move << QList<int>{1} << 7 << QList<int>{0, 2, 3, 4, 5, 6, 1, 7, 8, 9}
                               << QStringLiteral("移动");
    // Moved rows keep their order in the list, not the order they are passed in: {8, 2, 6} arrives
    // as 2, 6, 8 ahead of old row 4.
    QTest::newRow("move several") << Kind::Move << QList<int>{8, 2, 6} << 4 << QList<int>{0, 1, 3, 2, 6, 8, 4, 5, 7, 9}
                                  << QStringLiteral("移动");
    // A target equal to the number of entries means behind the last one.
    QTest::newRow("move to end") << Kind::Move << QList<int>{0, 6} << 10 << QList<int>{1, 2, 3, 4, 5, 7, 8, 9, 0, 6}
                                 << QStringLiteral("移动");
    // The target is itself among the moved rows. The block gathers where row 5 stood, behind row
    // 4, which did not move.
    QTest::newRow("move before a moved row")
        << Kind::Move << QList<int>{3, 5, 6} << 5 << QList<int>{0, 1, 2, 4, 3, 5, 6, 7, 8, 9} << QStringLiteral("移动");
    // Moving 3 and 4 ahead of 4 gives the same order again, so no undo step may appear.
    QTest::newRow("move onto itself") << Kind::Move << QList<int>{3, 4} << 4 << all << QString();
    QTest::newRow("reorder") << Kind::Reorder << QList<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0} << 0
                             << QList<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0} << QStringLiteral("排序");
    // Row 8 appears twice and row 9 not at all. Such an order would lose an entry, so it has to
    // leave both list and history untouched.
    QTest::newRow("reorder, no permutation")
        << Kind::Reorder << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8} << 0 << all << QString();
}

// Each edit done, undone and done again, against the expected entries and
// bytes; the entry playing, the resume place and the selection follow.
void TstPlaylistEdits::edits()
{
    QFETCH(Kind, kind);
    QFETCH(QList<int>, rows);
    QFETCH(int, before);
    QFETCH(QList<int>, expected);
    QFETCH(QString, text);

    Playlist p;
    const QList<QByteArray> original = bytesOf(p.list.entries());
    p.queue->startEntry(6); // the entry with broken bytes plays
    p.queue->setResumePlace(8, 1234);
    const QList<int> selected{1, 6, 9};
    p.select(selected);

    // Gives the row an old entry has after the edit, or -1 if it was removed. That is also the
    // value the current entry and the resume row take when their entry goes.
    const auto newRow = [&](int old) { return static_cast<int>(expected.indexOf(old)); };
    const auto newRows = [&](const QList<int> &old) {
        QList<int> now;
        for (const int row : old)
            if (newRow(row) >= 0)
                now << newRow(row);
        std::sort(now.begin(), now.end());
        return now;
    };
    // The same check serves the edit and its redo. For "move several" the playing entry goes from
    // 6 to 4, the resume place from 8 to 5, and the selection from {1, 6, 9} to {1, 4, 9}.
    const auto checkDone = [&] {
        QCOMPARE(bytesOf(p.list.entries()), pick(original, expected));
        QCOMPARE(p.list.currentEntry(), newRow(6));
        QCOMPARE(p.queue->resumeRow(), newRow(8));
        QCOMPARE(selectedRows(p.selection), newRows(selected));
    };

    switch (kind) {
    case Kind::Remove:
        p.edits->remove(rows);
        break;
    case Kind::Move:
        p.edits->move(rows, before);
        break;
    case Kind::Reorder:
        p.edits->reorder(rows);
        break;
    }
    QUndoStack *stack = p.edits->undoStack();
    if (text.isEmpty()) {
        QCOMPARE(stack->count(), 0);
        QCOMPARE(bytesOf(p.list.entries()), original);
        return;
    }
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), text);
    checkDone();
    // A failed QCOMPARE inside the lambda returns from the lambda alone, so the test has to stop
    // here by itself.
    if (QTest::currentTestFailed())
        return;

    stack->undo();
    QCOMPARE(bytesOf(p.list.entries()), original);
    QCOMPARE(p.list.currentEntry(), 6); // the playing entry's mark comes back with it
    // A removed entry comes back unselected and without the resume place.
    QCOMPARE(p.queue->resumeRow(), newRow(8) >= 0 ? 8 : -1);
    // After the undo the surviving entries have their old row numbers again, so the old rows are
    // kept here and not mapped.
    QList<int> stillSelected;
    for (const int row : selected)
        if (newRow(row) >= 0)
            stillSelected << row;
    QCOMPARE(selectedRows(p.selection), stillSelected);
    QCOMPARE(stack->count(), 1); // an undo is no outside change

    // Selecting all three rows again gives the redo the selection the first edit met, with removed
    // entries in it.
    p.select(selected);
    stack->redo();
    checkDone();
}

void TstPlaylistEdits::manyRunsUnderViews_data()
{
    QTest::addColumn<int>("step"); // every step-th row of 300 removed
    // Of 300 rows, step 15 removes 20, step 2 removes 150 and step 3 removes 100, leaving pairs
    // between the gaps.
    QTest::newRow("a few runs") << 15;
    QTest::newRow("many runs") << 2;
    QTest::newRow("many runs, some long") << 3;
}

// Removals of scattered runs and their undo under a sorted view with a
// selection of its own, as the playlist window has them: the view, its
// selection and the marks follow, and the models stay sound.
void TstPlaylistEdits::manyRunsUnderViews()
{
    QFETCH(int, step);
    PlaylistEntries entries;
    // As 37 shares no factor with 300, the names are 300 different numbers in mixed order: row 1
    // is "037", row 10 is "070". Zero padding makes text order equal number order.
    for (int i = 0; i < 300; ++i)
        entries.append(QStringLiteral("%1").arg((i * 37) % 300, 3, 10, QChar(u'0')), QStringLiteral("/m/%1").arg(i));
    Playlist p(entries);
    QSortFilterProxyModel view;
    view.setSourceModel(&p.list);
    view.sort(0);
    // The testers check each model's signals and indexes whenever it changes and report a
    // violation as a test failure.
    QAbstractItemModelTester listTester(&p.list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester viewTester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QItemSelectionModel viewSelection(&view);
    const auto viewNames = [&] {
        QStringList names;
        for (int i = 0; i < view.rowCount(); ++i)
            names << view.index(i, 0).data().toString();
        return names;
    };
    const auto selectedNames = [&] {
        QStringList names;
        for (const QModelIndex &index : viewSelection.selectedRows())
            names << index.data().toString();
        names.sort();
        return names;
    };
    const QStringList allNames = viewNames();

    QList<int> rows;
    for (int i = 0; i < 300; i += step)
        rows << i;
    QStringList kept;
    for (int i = 0; i < 300; ++i)
        if (i % step != 0)
            kept << p.list.name(i);
    kept.sort();
    // Selected in the view: two rows that stay, one that goes.
    const QStringList stay{p.list.name(1), p.list.name(299)};
    for (const QString &name : stay + QStringList{p.list.name(step)})
        viewSelection.select(view.index(static_cast<int>(allNames.indexOf(name)), 0), QItemSelectionModel::Select);
    p.queue->startEntry(299);
    // The row is a multiple of the step, so the resume place is on an entry that goes.
    p.queue->setResumePlace(step * 4, 0);
    const QString playing = p.list.name(299);
    // With step 15, 299 / 15 gives the 19 removed rows from 15 to 285, and row 0 makes 20, so the
    // playing entry ends at 279.
    const int playingAfter = 299 - 299 / step - 1; // the rows before it that go, 0 among them

    p.edits->remove(rows);
    QCOMPARE(viewNames(), kept);
    QCOMPARE(selectedNames(), stay);
    QCOMPARE(p.list.currentEntry(), playingAfter);
    QCOMPARE(p.list.name(playingAfter), playing);
    QCOMPARE(p.queue->resumeRow(), -1);

    p.edits->undoStack()->undo();
    QCOMPARE(viewNames(), allNames);
    QCOMPARE(bytesOf(p.list.entries()), bytesOf(entries));
    QCOMPARE(selectedNames(), stay);
    QCOMPARE(p.list.currentEntry(), 299);

    p.edits->undoStack()->redo();
    QCOMPARE(viewNames(), kept);
    QCOMPARE(p.list.currentEntry(), playingAfter);

    // A new order: the sorted view shows the same, an unsorted one the new order.
    QSortFilterProxyModel unsorted;
    unsorted.setSourceModel(&p.list);
    QAbstractItemModelTester unsortedTester(&unsorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(unsorted.index(0, 0).data().toString(), p.list.name(0));
    QList<int> reversed;
    for (int i = p.list.count() - 1; i >= 0; --i)
        reversed << i;
    // Taken before the reorder, since the loop below compares against the old order read
    // backwards.
    const QStringList names = p.list.names();
    p.edits->reorder(reversed);
    QCOMPARE(viewNames(), kept);
    QCOMPARE(selectedNames(), stay);
    for (int i = 0; i < p.list.count(); ++i)
        QCOMPARE(unsorted.index(i, 0).data().toString(), names[names.size() - 1 - i]);
}

void TstPlaylistEdits::historyKeepsTheLastThirty()
{
    Playlist p;
    // Item i is the list after i moves, with the untouched list at 0.
    QList<QList<QByteArray>> states{bytesOf(p.list.entries())};
    for (int i = 0; i < 35; ++i) {
        p.edits->move({(i * 7) % 9}, 10); // never the last row: always a change
        QCOMPARE(p.edits->undoStack()->count(), std::min(i + 1, PlaylistEdits::historyLimit));
        states << bytesOf(p.list.entries());
    }
    // Of 35 moves the last 30 can be undone. The first undo leads back to state 34 and the last to
    // state 5; the five oldest moves have no step any more.
    for (int i = 34; i >= 5; --i) {
        QVERIFY(p.edits->undoStack()->canUndo());
        p.edits->undoStack()->undo();
        QCOMPARE(bytesOf(p.list.entries()), states[i]);
    }
    QVERIFY(!p.edits->undoStack()->canUndo());
}

void TstPlaylistEdits::historyBoundInMemory()
{
    // Entries with 10,000-byte addresses: a removal keeps about 10 KB.
    PlaylistEntries big;
    for (int i = 0; i < 8; ++i)
        big.append(QStringLiteral("大%1").arg(i), QStringLiteral("/music/") + QString(10000, QChar(u'a' + i)));
    Playlist p(big);
    const QList<QByteArray> original = bytesOf(p.list.entries());
    // Three removals hold a little over 30,000 bytes and a fourth would pass 40,000, so this limit
    // leaves room for exactly three.
    p.edits->setMemoryLimit(35000);
    for (int i = 0; i < 6; ++i)
        p.edits->remove({0}); // 大0 first, then 大1, ...
    QUndoStack *stack = p.edits->undoStack();
    QCOMPARE(stack->count(), 3);
    QVERIFY(p.edits->storedBytes() <= 35000);
    QVERIFY(p.edits->storedBytes() > 30000);
    // The newest three come back, the oldest three are gone for good.
    for (int i = 0; i < 3; ++i)
        stack->undo();
    QVERIFY(!stack->canUndo());
    // Six removals left 大6 and 大7; three undos put 大3 to 大5 back in front of them.
    QCOMPARE(bytesOf(p.list.entries()), original.mid(3));
    for (int i = 0; i < 3; ++i)
        stack->redo();
    QCOMPARE(bytesOf(p.list.entries()), original.mid(6));

    // One edit above the bound is kept all the same: the newest always stays.
    p.edits->setMemoryLimit(1000);
    // The lower limit takes effect at once, before any further edit: two of the three steps are
    // dropped and the newest stays.
    QCOMPARE(stack->count(), 1);
    // Takes the two entries still left, about 20 KB. The new step pushes the older one out, and
    // the count stays at 1.
    p.edits->remove({0, 1});
    QCOMPARE(stack->count(), 1);
    stack->undo();
    QCOMPARE(bytesOf(p.list.entries()), original.mid(6));
}

void TstPlaylistEdits::outsideChangeClearsHistory_data()
{
    QTest::addColumn<Outside>("change");
    QTest::newRow("import") << Outside::Import;
    QTest::newRow("main window's delete") << Outside::MainWindowDelete;
    QTest::newRow("track editor") << Outside::TrackEditor;
    QTest::newRow("clear") << Outside::Clear;
    QTest::newRow("another list") << Outside::ListSwitch;
}

void TstPlaylistEdits::outsideChangeClearsHistory()
{
    QFETCH(Outside, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Playlist p;
    // The session works on the same list as the edits, so the list switch below reaches them
    // through the model.
    ListSession session(&p.list, dir.path() + u'/');
    p.edits->remove({2});
    p.edits->move({0}, 5);
    p.queue->startEntry(3); // which song plays is no change
    QCOMPARE(p.edits->undoStack()->count(), 2);

    switch (change) {
    case Outside::Import:
        p.list.append(QStringLiteral("新歌"), QStringLiteral("/music/new.mp3"));
        break;
    case Outside::MainWindowDelete:
        p.list.removeAt(4);
        break;
    case Outside::TrackEditor:
        // Only the name differs and the address is passed back as it is; a rename alone is enough
        // to clear the history.
        p.list.setEntry(1, QStringLiteral("改名"), p.list.address(1));
        break;
    case Outside::Clear:
        p.list.clear();
        break;
    case Outside::ListSwitch: {
        const QString other = dir.filePath(QStringLiteral("other.lpl"));
        writeListFile(other, testutil::entriesOf({QStringLiteral("别的")}));
        // The switch replaces all entries in the same model object, so steps made for the former
        // list must not survive it.
        session.switchTo(ListSession::read(other, false));
        break;
    }
    }
    QCOMPARE(p.edits->undoStack()->count(), 0);
}

void TstPlaylistEdits::missingRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray gbkName = folder + "\xd6\xdc\xbd\xdc\xc2\xd7.mp3"; // 周杰伦.mp3 in GBK, as on an old disk
    QVERIFY(testutil::writeRawFile(gbkName, "song"));
    QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("歌.mp3")), "song"));
    QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("gone.mp3")), "song"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("文件夹.mp3")));
    // The raw-named file is removed through its bytes. The guard is declared after the temporary
    // directory, so it runs first and leaves the directory's own destructor little to do.
    const auto cleanup = qScopeGuard([&] { testutil::removeRawTree(QFile::encodeName(dir.path())); });

    PlaylistEntries entries;
    // All entries share one name, so the outcome can depend on the address alone.
    const auto add = [&](const QByteArray &address) { entries.appendBytes("name", address); };
    add(gbkName);                                            // 0: GBK-named file exists
    add(folder + text::toGbk(QStringLiteral("歌.mp3")));     // 1: a UTF-8 file, its record in GBK
    add(folder + "gone.mp3");                                // 2: deleted below
    add("http://127.0.0.1:1/never.mp3");                     // 3: web addresses are never missing
    add("HTTPS://example.invalid/x.mp3");                    // 4
    add(folder + text::toGbk(QStringLiteral("文件夹.mp3"))); // 5: a folder named like a song
    add(folder + "never.mp3");                               // 6: never was
    add("file://" + folder + "gone.mp3");                    // 7: a file:// address of the deleted file
    // Percent-encoding leaves the slashes alone, and the escaped tail spells the same GBK bytes as
    // the file's name on disk.
    add("file://" + folder.toPercentEncoding("/") + "%D6%DC%BD%DC%C2%D7.mp3"); // 8: of the GBK-named one
    add("rtsp://127.0.0.1:1/live.rm");                                         // 9: no local file, nothing to judge
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("gone.mp3"))));

    // Row 5 counts as missing although something of that name exists, because a folder is no song
    // file.
    const QList<int> expected{2, 5, 6, 7};
    QCOMPARE(PlaylistEdits::missingRows(entries), expected);
    Playlist p(entries);
    QCOMPARE(p.edits->missingRows(), expected);

    p.edits->removeMissing(p.edits->missingRows());
    QCOMPARE(p.edits->undoStack()->undoText(), QStringLiteral("删除无效曲目"));
    QCOMPARE(p.list.count(), entries.size() - expected.size());
    QVERIFY(PlaylistEdits::missingRows(p.list.entries()).isEmpty());
    p.edits->undoStack()->undo();
    QCOMPARE(bytesOf(p.list.entries()), bytesOf(entries));
}

void TstPlaylistEdits::duplicateRows_data()
{
    QTest::addColumn<QList<QByteArray>>("addresses");
    QTest::addColumn<QList<int>>("expected");
    // The first of equal addresses is kept and the later ones are reported: "/a.mp3" stands at 0,
    // 2 and 5, "/b.mp3" at 1 and 4, which gives {2, 4, 5}.
    QTest::newRow("repeats") << QList<QByteArray>{"/a.mp3", "/b.mp3", "/a.mp3", "/c.mp3", "/b.mp3", "/a.mp3"}
                             << QList<int>{2, 4, 5};
    QTest::newRow("letter case differs") << QList<QByteArray>{"/A.mp3", "/a.mp3", "http://h/A", "http://h/a"}
                                         << QList<int>{};
    QTest::newRow("same broken bytes") << QList<QByteArray>{"/\xff\x80.mp3", "/\xff\x80.mp3"} << QList<int>{1};
    // Both read as U+FFFD, yet they are two files.
    QTest::newRow("other broken bytes") << QList<QByteArray>{"/\xff.mp3", "/\xfe.mp3"} << QList<int>{};
    QTest::newRow("none") << QList<QByteArray>{} << QList<int>{};
}

void TstPlaylistEdits::duplicateRows()
{
    QFETCH(QList<QByteArray>, addresses);
    QFETCH(QList<int>, expected);
    PlaylistEntries entries;
    for (const QByteArray &address : addresses)
        entries.appendBytes("name", address);
    QCOMPARE(PlaylistEdits::duplicateRows(entries), expected);

    Playlist p(entries);
    QCOMPARE(p.edits->duplicateRows(), expected);
    p.edits->removeDuplicates(p.edits->duplicateRows());
    QVERIFY(p.edits->duplicateRows().isEmpty());
    QCOMPARE(p.list.count(), addresses.size() - expected.size());
    // Where nothing repeats there is no step to undo, and the last comparison shows the list was
    // left as it was.
    if (!expected.isEmpty()) {
        QCOMPARE(p.edits->undoStack()->undoText(), QStringLiteral("删除重复曲目"));
        p.edits->undoStack()->undo();
    }
    QCOMPARE(bytesOf(p.list.entries()), bytesOf(entries));
}

// Edits, an undo and a save through the real session on a real file: every
// record the edits left alone is written back byte for byte.
void TstPlaylistEdits::savedListKeepsUntouchedRecords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PlaylistEntries entries;
    for (int i = 0; i < 40; ++i)
        entries.append(QStringLiteral("歌手%1-歌名").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
    entries.appendBytes("\x81\x30\xff\xfe name", "/music/\xff\x80\x81.mp3"); // 40: no valid text
    entries.appendBytes(QByteArray(100, '\xb8'), QByteArray(255, '/'));      // 41: both fields full
    const QString path = dir.filePath(QStringLiteral("list.lpl"));
    writeListFile(path, entries);
    const QByteArray file = testutil::readFile(path);
    QCOMPARE(file.size(), 42 * ListRecordSize);
    // Records have a fixed size, so record i starts at i * ListRecordSize.
    const auto record = [](const QByteArray &bytes, int i) { return bytes.mid(i * ListRecordSize, ListRecordSize); };

    PlaylistModel list;
    ListSession session(&list, dir.path() + u'/');
    QVERIFY(session.openAtStart(path, false, [](const Error &) {}));
    PlaylistEdits edits(&list);
    edits.remove({41, 3, 17, 18, 0});
    // Only 37 entries are left by now, so 40 names no row and the step comes from row 1.
    edits.move({40, 1}, 10);
    // moveOrder() supplies the new order with row 20 brought to the front, which makes the move a
    // plain reorder.
    edits.reorder(PlaylistModel::moveOrder(list.count(), {20}, 0));
    edits.undoStack()->undo();                // the reorder
    edits.undoStack()->undo();                // the move
    edits.remove({36});                       // 40 after the first removal, whose rows are now 36 on
    QCOMPARE(testutil::readFile(path), file); // nothing written before the save
    QCOMPARE(session.save(), ListSession::SaveResult::Done);

    const QByteArray saved = testutil::readFile(path);
    // The saved file must hold the 36 untouched records in their old order: saved record i is
    // original record kept[i].
    QList<int> kept;
    for (int i = 0; i < 42; ++i)
        if (!QList<int>{0, 3, 17, 18, 41, 40}.contains(i))
            kept << i;
    QCOMPARE(saved.size(), kept.size() * ListRecordSize);
    for (int i = 0; i < kept.size(); ++i)
        QVERIFY2(record(saved, i) == record(file, kept[i]), qPrintable(QStringLiteral("record %1").arg(kept[i])));
}

void TstPlaylistEdits::sessionCountsEveryEdit_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("remove") << Kind::Remove;
    QTest::newRow("move") << Kind::Move;
    QTest::newRow("reorder") << Kind::Reorder;
}

// Each edit, its undo and its redo are changes the close saves; none writes
// the file by itself.
void TstPlaylistEdits::sessionCountsEveryEdit()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.lpl"));
    writeListFile(path, tenEntries());
    const QByteArray file = testutil::readFile(path);
    PlaylistModel list;
    ListSession session(&list, dir.path() + u'/');
    QVERIFY(session.openAtStart(path, false, [](const Error &) {}));
    PlaylistEdits edits(&list);
    QVERIFY(!session.hasChanges());

    switch (kind) {
    case Kind::Remove:
        edits.remove({2, 5});
        break;
    case Kind::Move:
        edits.move({2, 5}, 0);
        break;
    case Kind::Reorder:
        edits.reorder({1, 0, 2, 3, 4, 5, 6, 7, 8, 9});
        break;
    }
    QCOMPARE(edits.undoStack()->count(), 1);
    QVERIFY(session.hasChanges());
    QCOMPARE(testutil::readFile(path), file);

    // A save has to succeed and also reset the change mark, or the hasChanges() checks after it
    // would prove nothing.
    const auto saveNow = [&] {
        QCOMPARE(session.save(), ListSession::SaveResult::Done);
        QVERIFY(!session.hasChanges());
    };
    saveNow();
    const QByteArray edited = testutil::readFile(path);
    QVERIFY(edited != file);
    edits.undoStack()->undo();
    // The undo brings back the first content, but the file now holds the edited list, so the list
    // differs from the file again.
    QVERIFY(session.hasChanges());
    QCOMPARE(testutil::readFile(path), edited);
    saveNow();
    // Edit, save, undo and save lead back to the first file byte for byte, the entry with
    // malformed bytes included.
    QCOMPARE(testutil::readFile(path), file);
    edits.undoStack()->redo();
    QVERIFY(session.hasChanges());
    saveNow();
    QCOMPARE(testutil::readFile(path), edited);
}

// A QCoreApplication is enough here, as these tests use models and selections but no GUI classes.
QTEST_GUILESS_MAIN(TstPlaylistEdits)
#include "tst_playlistedits.moc"
