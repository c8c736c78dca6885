#include "playlist/PlaylistFilter.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistTable.h"
#include "support/ListFixtures.h"
#include "text/NameOrder.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QFont>
#include <QHash>
#include <QIdentityProxyModel>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

// Lets a SongFacts value travel through the test data columns; the macro has to stand at global
// scope.
Q_DECLARE_METATYPE(lumora::SongFacts)

namespace {

// One call of the table's request callback. The flag is true for rows a view has read and false
// for the pass over the whole list.
struct Request
{
    QStringList addresses;
    bool first;
};

// The facts a store would know, and what the table asked it for.
struct Facts
{
    QHash<QString, SongFacts> known;
    QList<Request> requests;

    void attach(PlaylistTable &table)
    {
        // Both callbacks hold a pointer to this object, so it must stay where it is for as long as
        // the table may call them.
        table.setFacts(
            [this](const QString &address) -> const SongFacts * {
                // The pointer handed out leads into the hash and holds only until the hash
                // changes, so it is good for immediate use alone. An unknown address gives null.
                const auto found = known.constFind(address);
                return found == known.constEnd() ? nullptr : &*found;
            },
            [this](const QStringList &addresses, bool first) {
                requests.append({addresses, first});
            });
    }
    QList<Request> requestsOf(bool first) const
    {
        // Keeps the order of arrival, so tests can index the first, second and later request of
        // one kind.
        QList<Request> out;
        for (const Request &r : requests)
            if (r.first == first)
                out.append(r);
        return out;
    }
};

// A length or size of -1 means unknown. The parameters put the size before the format so that the
// format can be left out, while the struct takes them the other way round.
SongFacts facts(const QString &title, const QString &artist, const QString &album = {}, qint64 lengthMs = -1,
                qint64 size = -1, const QString &format = QStringLiteral("MP3"))
{
    return SongFacts{title, artist, album, lengthMs, format, size};
}

// Tests look up facts for entries made by testutil::entriesOf() with this, so both must build the
// same address from a name.
QString address(const QString &name)
{
    return QStringLiteral("/music/") + name + QStringLiteral(".mp3");
}

// A list that also moves rows and changes its layout, as the playlist's
// edits do: the entries' texts are rewritten under the model's own move and
// layout signals.
class EditableList : public PlaylistModel
{
public:
    // The target row is counted before the move, as beginMoveRows() wants it. It must be neither
    // the row itself nor the one after it, which Qt refuses as a move to the same place.
    void moveRow(int from, int before)
    {
        QList<std::pair<QString, QString>> all;
        for (int i = 0; i < count(); ++i)
            all.append({name(i), address(i)});
        beginMoveRows({}, from, from, {}, before);
        // QList::move() wants the final index, which is one less when moving down, because the
        // entry has left its old place: moveRow(1, 5) ends at row 4.
        all.move(from, before > from ? before - 1 : before);
        rewrite(all);
        endMoveRows();
    }
    void reverse()
    {
        // Views store their indexes on this signal, so it has to come before any text is
        // rewritten.
        emit layoutAboutToBeChanged();
        QList<std::pair<QString, QString>> all;
        for (int i = 0; i < count(); ++i)
            all.prepend({name(i), address(i)});
        rewrite(all);
        // Persistent indexes do not follow by themselves in a layout change. Each is sent to the
        // mirrored row, 1 to 3 among five entries, before layoutChanged() tells the views to read
        // again.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        for (const QModelIndex &at : before)
            after.append(index(count() - 1 - at.row()));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

private:
    void rewrite(const QList<std::pair<QString, QString>> &all)
    {
        // setEntry() would announce each row as changed in the middle of a move or layout change.
        // The former blocking state is put back afterwards, not simply switched off.
        const bool was = blockSignals(true);
        for (int i = 0; i < all.size(); ++i)
            setEntry(i, all[i].first, all[i].second);
        blockSignals(was);
    }
};

// The model checker compares column 0 across row changes, where 序号 changes
// by design: it checks the model through this view with the name first.
class NameFirst : public QIdentityProxyModel
{
public:
    explicit NameFirst(QAbstractItemModel *model) { setSourceModel(model); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Every role of column 0 is taken from the name column. That works over the filter as well
        // as the table, since both use the same column numbers.
        const QModelIndex at = mapToSource(index);
        return at.column() == 0 ? at.siblingAtColumn(PlaylistTable::Name).data(role) : at.data(role);
    }
};

// A blank cell gives an empty string whether its data is invalid or an empty text, so the expected
// lists can use {} for both.
QStringList rowTexts(const QAbstractItemModel &model, int row)
{
    QStringList out;
    for (int column = 0; column < model.columnCount(); ++column)
        out.append(model.index(row, column).data().toString());
    return out;
}

// The names the view shows, top to bottom.
QStringList shownNames(const QAbstractItemModel &view)
{
    QStringList out;
    for (int row = 0; row < view.rowCount(); ++row)
        out.append(view.index(row, PlaylistTable::Name).data().toString());
    return out;
}

} // namespace

class TstPlaylistTable : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void headers();
    void currentMarkFollows();
    void forwardsEveryChange();
    void layoutChangeKeepsWhatRowsMade();
    void editsUnderASortedFilteredView();
    void filter_data();
    void filter();
    void filterFollowsTypingAndFacts();
    void sort_data();
    void sort();
    void viewOrder();
    void requestsGathered();
    void factsBatchChangesItsRowsOnly();
};

void TstPlaylistTable::columns_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("hasFacts");
    QTest::addColumn<SongFacts>("songFacts");
    QTest::addColumn<QStringList>("texts");

    // 185,400 ms are cut to 185 whole seconds, shown as 3:05, and 3,565,158 bytes are 3.4 times
    // 1024 * 1024.
    QTest::newRow("local with facts")
        << QStringLiteral("/music/晴天.mp3") << true
        << facts(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("叶惠美"), 185'400, 3'565'158)
        << QStringList{QStringLiteral("1"),      QStringLiteral("歌名"),   QStringLiteral("晴天"),
                       QStringLiteral("周杰伦"), QStringLiteral("叶惠美"), QStringLiteral("3:05"),
                       QStringLiteral("MP3"),    QStringLiteral("3.4 MB"), QStringLiteral("/music/晴天.mp3")};
    // Without facts only the number, the name and the address are filled; even the format stays
    // blank, although the address ends in ".flac".
    QTest::newRow("local unknown")
        << QStringLiteral("/music/x.flac") << false << SongFacts{}
        << QStringList{
               QStringLiteral("1"), QStringLiteral("歌名"), {}, {}, {}, {}, {}, {}, QStringLiteral("/music/x.flac")};
    // A web address shows its name and address even should a lookup know it.
    QTest::newRow("web address") << QStringLiteral("http://music.example.cn/a.mp3") << true
                                 << facts(QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B"), 1000, 1000)
                                 << QStringList{QStringLiteral("1"),
                                                QStringLiteral("歌名"),
                                                {},
                                                {},
                                                {},
                                                {},
                                                {},
                                                {},
                                                QStringLiteral("http://music.example.cn/a.mp3")};
    // The scheme counts without letter case. One millisecond short of a minute shows 0:59, so
    // lengths are cut and not rounded, and a size below 1024 is shown in bytes.
    QTest::newRow("file address is local") << QStringLiteral("FILE:///music/a.ogg") << true
                                           << facts(QStringLiteral("T"), {}, {}, 59'999, 512, QStringLiteral("OGG"))
                                           << QStringList{QStringLiteral("1"),
                                                          QStringLiteral("歌名"),
                                                          QStringLiteral("T"),
                                                          {},
                                                          {},
                                                          QStringLiteral("0:59"),
                                                          QStringLiteral("OGG"),
                                                          QStringLiteral("512 B"),
                                                          QStringLiteral("FILE:///music/a.ogg")};
    // 3,723 seconds are 1 hour, 2 minutes and 3 seconds, with minutes padded once there are hours.
    // 839,680 bytes are exactly 820 * 1024.
    QTest::newRow("hours, kilobytes") << QStringLiteral("/music/long.wav") << true
                                      << facts(QStringLiteral("L"), QStringLiteral("A"), {}, 3'723'000, 839'680,
                                               QStringLiteral("WAV"))
                                      << QStringList{QStringLiteral("1"),
                                                     QStringLiteral("歌名"),
                                                     QStringLiteral("L"),
                                                     QStringLiteral("A"),
                                                     {},
                                                     QStringLiteral("1:02:03"),
                                                     QStringLiteral("WAV"),
                                                     QStringLiteral("820 KB"),
                                                     QStringLiteral("/music/long.wav")};
    // 300 MB are 0.29 of a gigabyte, so the size rounds to 5.3 GB.
    QTest::newRow("ten hours, gigabytes")
        << QStringLiteral("/music/set.flac") << true
        << facts({}, {}, {}, 36'000'000, 5LL * 1024 * 1024 * 1024 + 300 * 1024 * 1024, QStringLiteral("FLAC"))
        << QStringList{QStringLiteral("1"),
                       QStringLiteral("歌名"),
                       {},
                       {},
                       {},
                       QStringLiteral("10:00:00"),
                       QStringLiteral("FLAC"),
                       QStringLiteral("5.3 GB"),
                       QStringLiteral("/music/set.flac")};
    // An unknown length or size leaves its cell blank; it must not appear as 0:00 or 0 B.
    QTest::newRow("length and size unknown")
        << QStringLiteral("/music/u.mp3") << true << facts(QStringLiteral("U"), {}, {}, -1, -1)
        << QStringList{QStringLiteral("1"),
                       QStringLiteral("歌名"),
                       QStringLiteral("U"),
                       {},
                       {},
                       {},
                       QStringLiteral("MP3"),
                       {},
                       QStringLiteral("/music/u.mp3")};
}

void TstPlaylistTable::columns()
{
    QFETCH(QString, address);
    QFETCH(bool, hasFacts);
    QFETCH(SongFacts, songFacts);
    QFETCH(QStringList, texts);
    PlaylistModel list;
    list.append(QStringLiteral("歌名"), address);
    PlaylistTable table(&list);
    Facts store;
    // Without an insert the store answers null for the address, which is the case of a song not
    // read yet.
    if (hasFacts)
        store.known.insert(address, songFacts);
    store.attach(table);
    QCOMPARE(rowTexts(table, 0), texts);
    // With no entry playing, a screen reader gets the same text as the eye in each column.
    for (int column = 0; column < PlaylistTable::ColumnCount; ++column)
        QCOMPARE(table.index(0, column).data(Qt::AccessibleTextRole).toString(), texts.at(column));
    // Sort keys: numbers where the column shows one, nothing where it is blank.
    const bool web = address.startsWith(QStringLiteral("http"));
    // The expected value is -1 for a web address even when the store knows a length, since the
    // table shows no facts for it.
    const qint64 length = hasFacts && !web ? songFacts.lengthMs : -1;
    const qint64 size = hasFacts && !web ? songFacts.size : -1;
    // The number's key is the 1-based row as an integer, so that 10 sorts after 9 and not after 1.
    QCOMPARE(table.index(0, PlaylistTable::Number).data(Qt::UserRole), QVariant(qint64(1)));
    QCOMPARE(table.index(0, PlaylistTable::Length).data(Qt::UserRole), length >= 0 ? QVariant(length) : QVariant());
    QCOMPARE(table.index(0, PlaylistTable::Size).data(Qt::UserRole), size >= 0 ? QVariant(size) : QVariant());
    // For the title only the presence of a key is checked, not its form: a blank title must have
    // none.
    QCOMPARE(table.index(0, PlaylistTable::Title).data(Qt::UserRole).isValid(),
             !texts.at(PlaylistTable::Title).isEmpty());
}

void TstPlaylistTable::headers()
{
    PlaylistModel list;
    // The list is empty and no facts are attached: the columns and their headers must not depend
    // on either.
    PlaylistTable table(&list);
    QStringList headers;
    for (int column = 0; column < table.columnCount(); ++column) {
        headers.append(table.headerData(column, Qt::Horizontal).toString());
        QCOMPARE(table.headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString(), headers.last());
    }
    QCOMPARE(headers, (QStringList{QStringLiteral("序号"), QStringLiteral("歌手-歌名"), QStringLiteral("标题"),
                                   QStringLiteral("歌手"), QStringLiteral("专辑"), QStringLiteral("时长"),
                                   QStringLiteral("格式"), QStringLiteral("大小"), QStringLiteral("地址")}));
}

// The playing entry is bold in every column, marked in 序号 and told to a
// screen reader; the mark moves with the entry and with the choice.
void TstPlaylistTable::currentMarkFollows()
{
    PlaylistModel list;
    list.append(testutil::entriesOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    PlaylistTable table(&list);
    // Gathers the rows that carry the bold font, the sign and the spoken text. A row with only
    // some of them returns a single negative number, -101 for row 1, which no expected list
    // contains.
    const auto marked = [&] {
        QList<int> rows;
        for (int row = 0; row < table.rowCount(); ++row) {
            const bool bold = table.index(row, PlaylistTable::Address).data(Qt::FontRole).value<QFont>().bold();
            const bool mark = table.index(row, PlaylistTable::Number).data().toString().startsWith(u'▶');
            const bool told = table.index(row, PlaylistTable::Number)
                                  .data(Qt::AccessibleTextRole)
                                  .toString()
                                  .contains(QStringLiteral("正在播放"));
            if (bold || mark || told) {
                if (!(bold && mark && told))
                    return QList<int>{-100 - row}; // one without the others
                rows.append(row);
            }
        }
        return rows;
    };
    QCOMPARE(marked(), QList<int>());

    // Set up before the entry changes, so that the signal for the new mark is caught.
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    list.setCurrentEntry(1);
    QCOMPARE(marked(), QList<int>{1});
    QCOMPARE(table.index(1, PlaylistTable::Number).data().toString(), QStringLiteral("▶ 2"));
    QVERIFY(!changed.isEmpty());
    // An empty role list means in Qt that all roles may have changed, so it is accepted beside one
    // naming both text and font.
    const QList<int> roles = changed.last().at(2).value<QList<int>>();
    QVERIFY(roles.isEmpty() || (roles.contains(Qt::DisplayRole) && roles.contains(Qt::FontRole)));
    // The last signal has to span row 1 from the first to the last column, because the bold font
    // touches each cell.
    QCOMPARE(changed.last().at(0).toModelIndex(), table.index(1, 0));
    QCOMPARE(changed.last().at(1).toModelIndex(), table.index(1, PlaylistTable::ColumnCount - 1));

    // The mark belongs to the entry: "b" goes from row 1 to 0 when "a" is removed, and to 2 when
    // two rows are put in front.
    list.removeAt(0);
    QCOMPARE(marked(), QList<int>{0});
    list.insert(0, testutil::entriesOf({QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(marked(), QList<int>{2});
    list.setCurrentEntry(3);
    QCOMPARE(marked(), QList<int>{3});
    // Removing the playing entry itself takes the mark away; it does not pass to a neighbour.
    list.removeAt(3);
    QCOMPARE(marked(), QList<int>());
}

// Both models stay consistent through every kind of change of the list, and
// a selection (persistent indexes) stays on its entries.
void TstPlaylistTable::forwardsEveryChange()
{
    EditableList list;
    list.append(testutil::entriesOf({QStringLiteral("周杰伦-晴天"), QStringLiteral("王菲-红豆"),
                                     QStringLiteral("刘德华-忘情水"), QStringLiteral("Beyond-海阔天空")}));
    PlaylistTable table(&list);
    Facts store;
    store.attach(table);
    // The filter stands on the table and never sees the list itself, so each change reaches it
    // through the signals the table sends on.
    PlaylistFilter view(&table);
    NameFirst checkedTable(&table);
    NameFirst checkedView(&view);
    QAbstractItemModelTester tableTester(&checkedTable, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester viewTester(&checkedView, QAbstractItemModelTester::FailureReportingMode::QtTest);
    view.sort(PlaylistTable::Name);
    // The index sits in a column other than the first, which shows that the table carries the
    // column along when rows move.
    const QPersistentModelIndex selected(table.index(1, PlaylistTable::Title));
    // This second index belongs to the view and follows 刘德华-忘情水 there, so the filter's own
    // persistent indexes are tested too.
    const QPersistentModelIndex shown(view.mapFromSource(table.index(2, PlaylistTable::Name)));
    const auto selectedName = [&] { return list.name(selected.row()); };
    // Compares names and numbers row by row. No filter text is set, so the view must show as many
    // rows as the list holds.
    const auto agree = [&] {
        if (table.rowCount() != list.count())
            return false;
        for (int row = 0; row < list.count(); ++row)
            if (table.index(row, PlaylistTable::Name).data().toString() != list.name(row) ||
                table.index(row, PlaylistTable::Number).data().toString() != QString::number(row + 1))
                return false;
        return view.rowCount() == list.count();
    };

    list.insert(1, testutil::entriesOf({QStringLiteral("陈奕迅-十年")}));
    QVERIFY(agree());
    QCOMPARE(selectedName(), QStringLiteral("王菲-红豆"));
    list.append(QStringLiteral("张学友-吻别"), QStringLiteral("/music/wb.mp3"));
    // The list is now 陈奕迅, 王菲, 刘德华, Beyond, 张学友, and the selected entry is back at row 1.
    list.removeAt(0);
    QVERIFY(agree());
    QCOMPARE(selectedName(), QStringLiteral("王菲-红豆"));
    QCOMPARE(selected.column(), int(PlaylistTable::Title));

    list.moveRow(1, 5); // 王菲-红豆 to the end
    QVERIFY(agree());
    QCOMPARE(selected.row(), 4);
    QCOMPARE(selectedName(), QStringLiteral("王菲-红豆"));
    list.moveRow(4, 0);
    QVERIFY(agree());
    QCOMPARE(selectedName(), QStringLiteral("王菲-红豆"));
    // Sorting down and then up again makes the view reorder its rows after the two moves.
    view.sort(PlaylistTable::Name, Qt::DescendingOrder);
    view.sort(PlaylistTable::Name);
    QCOMPARE(shownNames(view),
             (QStringList{QStringLiteral("陈奕迅-十年"), QStringLiteral("刘德华-忘情水"), QStringLiteral("王菲-红豆"),
                          QStringLiteral("张学友-吻别"), QStringLiteral("Beyond-海阔天空")}));

    // Here the rows move by a layout change and not by row moves, which the models have to
    // translate by another path. The sorted view looks the same before and after.
    list.reverse();
    QVERIFY(agree());
    QCOMPARE(selectedName(), QStringLiteral("王菲-红豆"));
    QCOMPARE(selected.column(), int(PlaylistTable::Title));
    QVERIFY(shown.isValid());
    QCOMPARE(view.mapToSource(shown).data().toString(), QStringLiteral("刘德华-忘情水"));
    QCOMPARE(shownNames(view),
             (QStringList{QStringLiteral("陈奕迅-十年"), QStringLiteral("刘德华-忘情水"), QStringLiteral("王菲-红豆"),
                          QStringLiteral("张学友-吻别"), QStringLiteral("Beyond-海阔天空")}));

    // Row 0 holds 张学友-吻别 after the reversal. The renamed entry has to leave the end of the Chinese
    // names and move between 陈 and 刘.
    list.setEntry(0, QStringLiteral("邓丽君-月亮代表我的心"), QStringLiteral("/music/yl.mp3"));
    QVERIFY(agree());
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("陈奕迅-十年"), QStringLiteral("邓丽君-月亮代表我的心"),
                                            QStringLiteral("刘德华-忘情水"), QStringLiteral("王菲-红豆"),
                                            QStringLiteral("Beyond-海阔天空")}));

    list.clear();
    QVERIFY(agree());
    // A cleared list makes the persistent index invalid; the entries added next must not bring it
    // back.
    QVERIFY(!selected.isValid());
    list.append(testutil::entriesOf({QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(agree());
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// A new order of the list (a drag, a saved order) makes nothing again: each
// entry's sort keys and matcher texts go with it, also for an entry twice.
void TstPlaylistTable::layoutChangeKeepsWhatRowsMade()
{
    EditableList list;
    list.append(testutil::entriesOf({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
    // The fourth entry has the first one's name and address, so the two cannot be told apart by
    // their texts.
    list.append(QStringLiteral("一"), address(QStringLiteral("一")));
    PlaylistTable table(&list);
    QHash<QString, SongFacts> known{
        {address(QStringLiteral("一")), facts(QStringLiteral("t1"), QStringLiteral("周杰伦"))},
        {address(QStringLiteral("二")), facts(QStringLiteral("t2"), QStringLiteral("阿杜"))},
        {address(QStringLiteral("三")), facts(QStringLiteral("t3"), QStringLiteral("周杰伦"))}};
    // Counts the table's questions to the store; a rise after the reordering means something was
    // made again.
    int lookups = 0;
    table.setFacts(
        [&](const QString &a) -> const SongFacts * {
            ++lookups;
            const auto found = known.constFind(a);
            return found == known.constEnd() ? nullptr : &*found;
        },
        [](const QStringList &, bool) {});
    PlaylistFilter view(&table);
    view.sort(PlaylistTable::Artist);
    view.setFilterText(QStringLiteral("zjl"));
    // 阿杜 at row 1 comes first, then the three 周杰伦 rows in list order. The order holds all four
    // rows, while the filter shows three.
    QCOMPARE(view.viewOrder(), (QList<int>{1, 0, 2, 3}));
    QCOMPARE(view.rowCount(), 3);

    // Read only after a sort and a filter have run, when the keys and matcher texts of all rows
    // have been made.
    const int before = lookups;
    list.reverse(); // 一, 三, 二, 一
    // Taking the filter off, sorting both ways and typing again uses the keys and matcher texts of
    // every row in the new order.
    view.setFilterText(QString());
    view.sort(PlaylistTable::Artist, Qt::DescendingOrder);
    view.sort(PlaylistTable::Artist);
    view.setFilterText(QStringLiteral("zjl"));
    QCOMPARE(lookups, before);
    QCOMPARE(view.viewOrder(), (QList<int>{2, 0, 1, 3}));
    QCOMPARE(view.rowCount(), 3);
}

void TstPlaylistTable::editsUnderASortedFilteredView()
{
    PlaylistModel list;
    QStringList names;
    // As 37 shares no factor with 200, the names are 歌0 to 歌199, each once, in mixed order.
    for (int i = 0; i < 200; ++i)
        names.append(QStringLiteral("歌%1").arg((i * 37) % 200));
    list.append(testutil::entriesOf(names));
    PlaylistTable table(&list);
    Facts store;
    store.attach(table);
    PlaylistFilter view(&table);
    NameFirst tableNames(&table), viewNames(&view);
    QAbstractItemModelTester t1(&tableNames, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(&viewNames, QAbstractItemModelTester::FailureReportingMode::QtTest);
    view.sort(PlaylistTable::Name);
    view.setFilterText(QStringLiteral("1"));
    // After each edit: the table shows the list, the sorted order holds every
    // row in collation order, and the filter shows the matching ones of it.
    const auto check = [&] {
        QCOMPARE(table.rowCount(), list.count());
        for (int r = 0; r < list.count(); ++r)
            QCOMPARE(table.index(r, 1).data().toString(), list.name(r));
        QStringList expect;
        QList<int> order = view.viewOrder();
        QCOMPARE(order.size(), list.count());
        // Goes through the view's full order and picks the names with a 1, which must be just what
        // the filter shows and in that order.
        for (int r : order)
            if (list.name(r).contains(u'1'))
                expect.append(list.name(r));
        QCOMPARE(shownNames(view), expect);
        QStringList sorted = list.names();
        QStringList fromOrder;
        for (int r : order)
            fromOrder.append(list.name(r));
        const QCollator collator = text::nameCollator();
        // An independent sort of the list's names with the program's collator serves as the
        // reference for the view's order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
        QCOMPARE(fromOrder, sorted);
    };
    check();
    if (QTest::currentTestFailed())
        return;
    // Takes every third row, 67 in all, so that no two removed rows touch.
    QList<int> rows;
    for (int i = 0; i < 200; i += 3)
        rows.append(i);
    // The entries are copied out before the removal, since the next step puts them back at the
    // same row numbers.
    PlaylistEntries gone = list.entriesAt(rows);
    list.removeRows(rows);
    check();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(list.insertRows(rows, gone));
    check();
    if (QTest::currentTestFailed())
        return;
    // Two neighbouring rows and a distant one go to the top together.
    list.moveRows({5, 6, 100}, 0);
    check();
    if (QTest::currentTestFailed())
        return;
    QList<int> rev;
    for (int i = list.count() - 1; i >= 0; --i)
        rev.append(i);
    QVERIFY(list.reorder(rev));
    check();
    if (QTest::currentTestFailed())
        return;
    list.removeRows({1, 2});
    check();
    if (QTest::currentTestFailed())
        return;
}

void TstPlaylistTable::filter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");

    // The first song matches by its own name. "Track 07" matches only through the artist its facts
    // give.
    QTest::newRow("initials, by name and by artist only")
        << QStringLiteral("zjl") << QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 07")};
    QTest::newRow("full pinyin") << QStringLiteral("zhoujielun")
                                 << QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 07")};
    QTest::newRow("by title") << QStringLiteral("qingtian")
                              << QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 07")};
    // 叶惠美 is known only as the album of "Track 07"; the other 晴天 entry has no facts, so it stays
    // hidden.
    QTest::newRow("by album") << QStringLiteral("yhm") << QStringList{QStringLiteral("Track 07")};
    QTest::newRow("Simplified finds Traditional")
        << QStringLiteral("周华健") << QStringList{QStringLiteral("周華健-朋友")};
    QTest::newRow("Traditional finds Simplified")
        << QStringLiteral("劉德華") << QStringList{QStringLiteral("刘德华-忘情水")};
    QTest::newRow("full-width typed") << QStringLiteral("ＢＥＹＯＮＤ")
                                      << QStringList{QStringLiteral("Beyond-海阔天空")};
    // 乐 reads "yue" in 音乐 and "le" in 快乐. This row and the next each need one of the two readings.
    QTest::newRow("polyphone, one reading") << QStringLiteral("yinyue") << QStringList{QStringLiteral("音乐之声")};
    QTest::newRow("polyphone, the other reading")
        << QStringLiteral("kuaile") << QStringList{QStringLiteral("Track 09")};
    // "zjl" and "qt" stand together in the name 周杰伦-晴天, but "Track 07" has them in two fields,
    // artist and title, so it must not match.
    QTest::newRow("never across two fields") << QStringLiteral("zjlqt") << QStringList{QStringLiteral("周杰伦-晴天")};
    QTest::newRow("no match") << QStringLiteral("xqxq") << QStringList{};
    QTest::newRow("empty shows all") << QString()
                                     << QStringList{QStringLiteral("周杰伦-晴天"),     QStringLiteral("Track 07"),
                                                    QStringLiteral("周華健-朋友"),     QStringLiteral("刘德华-忘情水"),
                                                    QStringLiteral("Beyond-海阔天空"), QStringLiteral("音乐之声"),
                                                    QStringLiteral("Track 09")};
}

void TstPlaylistTable::filter()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    const QStringList names{QStringLiteral("周杰伦-晴天"),     QStringLiteral("Track 07"),
                            QStringLiteral("周華健-朋友"),     QStringLiteral("刘德华-忘情水"),
                            QStringLiteral("Beyond-海阔天空"), QStringLiteral("音乐之声"),
                            QStringLiteral("Track 09")};
    PlaylistModel list;
    list.append(testutil::entriesOf(names));
    PlaylistTable table(&list);
    Facts store;
    // Two of the seven entries have facts, and their names give no hint of them; the others can
    // match by name alone.
    store.known.insert(address(QStringLiteral("Track 07")),
                       facts(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("叶惠美")));
    store.known.insert(address(QStringLiteral("Track 09")),
                       facts(QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("快乐")));
    store.attach(table);
    PlaylistFilter view(&table);
    view.setFilterText(typed);
    QCOMPARE(shownNames(view), found);
    // Esc: the whole list again.
    view.setFilterText(QString());
    QCOMPARE(shownNames(view), names);
}

// Typing on tests only what matched before: the outcome is still the one a
// fresh filter gives, also when facts arrive or rows come between keystrokes.
void TstPlaylistTable::filterFollowsTypingAndFacts()
{
    PlaylistModel list;
    list.append(testutil::entriesOf({QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 01"),
                                     QStringLiteral("张学友-吻别"), QStringLiteral("Track 02")}));
    PlaylistTable table(&list);
    Facts store;
    store.attach(table);
    PlaylistFilter view(&table);
    NameFirst checkedView(&view);
    QAbstractItemModelTester viewTester(&checkedView, QAbstractItemModelTester::FailureReportingMode::QtTest);

    view.setFilterText(QStringLiteral("z"));
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("张学友-吻别")}));
    // Track 01 turns out to be 周杰伦's while "z" is shown.
    store.known.insert(address(QStringLiteral("Track 01")), facts(QStringLiteral("稻香"), QStringLiteral("周杰伦")));
    // Inserting into the store tells the table nothing. This call makes it look the address up
    // again, and the hidden row appears without any typing.
    table.factsKnown({address(QStringLiteral("Track 01"))});
    QCOMPARE(shownNames(view),
             (QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 01"), QStringLiteral("张学友-吻别")}));
    // 张学友 gives "zxy" and drops out at the second letter, while "Track 01" stays through its new
    // artist.
    view.setFilterText(QStringLiteral("zj"));
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 01")}));
    // A row added above the others while filtered, then typed on.
    list.insert(0, testutil::entriesOf({QStringLiteral("周杰伦-七里香")}));
    view.setFilterText(QStringLiteral("zjl"));
    QCOMPARE(shownNames(view),
             (QStringList{QStringLiteral("周杰伦-七里香"), QStringLiteral("周杰伦-晴天"), QStringLiteral("Track 01")}));
    // Facts that no longer match drop the row on the next keystroke too.
    store.known.insert(address(QStringLiteral("Track 01")), facts(QStringLiteral("稻香"), QStringLiteral("别人")));
    table.factsKnown({address(QStringLiteral("Track 01"))});
    view.setFilterText(QStringLiteral("zjlq"));
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("周杰伦-七里香"), QStringLiteral("周杰伦-晴天")}));
    // Deleting back widens again.
    view.setFilterText(QStringLiteral("zx"));
    QCOMPARE(shownNames(view), QStringList{QStringLiteral("张学友-吻别")});
    view.setFilterText(QString());
    // The four entries of the start and the one inserted while filtering.
    QCOMPARE(view.rowCount(), 5);
}

void TstPlaylistTable::sort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("shown");

    // Rows (name: artist, album, length, size):
    //   张三-十年:   陈奕迅, 10 首, 3:05, 5 MB
    //   阿妹-听海:   阿妹,   2 首,  0:59, 900 KB
    //   Track 3:     unknown
    //   北京欢迎你:  群星,   (none), 1:00:00, 80 MB
    //   张三-k歌:    陈奕迅, 10 首, 3:05, 5 MB
    const QString a = QStringLiteral("张三-十年"), b = QStringLiteral("阿妹-听海"), c = QStringLiteral("Track 3"),
                  d = QStringLiteral("北京欢迎你"), e = QStringLiteral("张三-k歌");
    // Chinese before Latin, as the program's name order has it.
    QTest::newRow("name, pinyin order") << int(PlaylistTable::Name) << int(Qt::AscendingOrder)
                                        << QStringList{b, d, a, e, c};
    QTest::newRow("name, descending") << int(PlaylistTable::Name) << int(Qt::DescendingOrder)
                                      << QStringList{c, e, a, d, b};
    // The two 陈奕迅 songs keep their list order, a before e. "Track 3" has no artist and goes last.
    QTest::newRow("artist, ties in list order, unknown last")
        << int(PlaylistTable::Artist) << int(Qt::AscendingOrder) << QStringList{b, a, e, d, c};
    // Falling order is not the rising one reversed: the tied songs still show a before e, and the
    // unknown artist stays at the end.
    QTest::newRow("artist descending, ties in list order, unknown last")
        << int(PlaylistTable::Artist) << int(Qt::DescendingOrder) << QStringList{d, a, e, b, c};
    // "2 首" comes before "10 首" because digits compare by value. The song without facts and the
    // one without an album both count as blank.
    QTest::newRow("album, numbers by value, blanks last in list order")
        << int(PlaylistTable::Album) << int(Qt::AscendingOrder) << QStringList{b, a, e, c, d};
    // Compared as text, "1:00:00" would come before "3:05"; by value the hour is the longest.
    QTest::newRow("length by value") << int(PlaylistTable::Length) << int(Qt::AscendingOrder)
                                     << QStringList{b, a, e, d, c};
    QTest::newRow("length descending") << int(PlaylistTable::Length) << int(Qt::DescendingOrder)
                                       << QStringList{d, a, e, b, c};
    // By value 900 KB comes before 5 MB and 80 MB, although 900 is the largest figure shown.
    QTest::newRow("size by value") << int(PlaylistTable::Size) << int(Qt::AscendingOrder) << QStringList{b, a, e, d, c};
    QTest::newRow("number descending") << int(PlaylistTable::Number) << int(Qt::DescendingOrder)
                                       << QStringList{e, d, c, b, a};
    // Column -1 is Qt's way of asking for no sorting, which gives the list's own order.
    QTest::newRow("unsorted") << -1 << int(Qt::AscendingOrder) << QStringList{a, b, c, d, e};
}

void TstPlaylistTable::sort()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, shown);
    const QStringList names{QStringLiteral("张三-十年"), QStringLiteral("阿妹-听海"), QStringLiteral("Track 3"),
                            QStringLiteral("北京欢迎你"), QStringLiteral("张三-k歌")};
    PlaylistModel list;
    list.append(testutil::entriesOf(names));
    PlaylistTable table(&list);
    Facts store;
    store.known.insert(address(names[0]), facts(QStringLiteral("十年"), QStringLiteral("陈奕迅"),
                                                QStringLiteral("10 首"), 185'000, 5 * 1024 * 1024));
    store.known.insert(address(names[1]), facts(QStringLiteral("听海"), QStringLiteral("阿妹"), QStringLiteral("2 首"),
                                                59'000, 900 * 1024));
    store.known.insert(address(names[3]),
                       facts(QStringLiteral("北京欢迎你"), QStringLiteral("群星"), {}, 3'600'000, 80 * 1024 * 1024));
    // Equal to the first song in artist, album, length and size, so those columns have a tie to
    // settle.
    store.known.insert(address(names[4]), facts(QStringLiteral("K歌"), QStringLiteral("陈奕迅"),
                                                QStringLiteral("10 首"), 185'000, 5 * 1024 * 1024));
    store.attach(table);
    PlaylistFilter view(&table);
    view.sort(column, Qt::SortOrder(order));
    QCOMPARE(shownNames(view), shown);
    // Sorting again from another order gives the same: ties follow the list,
    // not the view's previous order.
    view.sort(PlaylistTable::Number, Qt::DescendingOrder);
    view.sort(column, Qt::SortOrder(order));
    QCOMPARE(shownNames(view), shown);
}

// The sorted order of every row, also those the filter hides; a sort only
// changes the view, and unsorting shows the list's order.
void TstPlaylistTable::viewOrder()
{
    PlaylistModel list;
    list.append(testutil::entriesOf(
        {QStringLiteral("c"), QStringLiteral("周杰伦-晴天"), QStringLiteral("a"), QStringLiteral("b")}));
    PlaylistTable table(&list);
    PlaylistFilter view(&table);
    QCOMPARE(view.viewOrder(), (QList<int>{0, 1, 2, 3}));
    view.sort(PlaylistTable::Name, Qt::AscendingOrder);
    view.setFilterText(QStringLiteral("zjl"));
    QCOMPARE(view.rowCount(), 1);
    // One row is shown, yet the order covers all four: the Chinese name, then a, b and c as list
    // rows.
    QCOMPARE(view.viewOrder(), (QList<int>{1, 2, 3, 0}));
    view.sort(PlaylistTable::Name, Qt::DescendingOrder);
    QCOMPARE(view.viewOrder(), (QList<int>{0, 3, 2, 1}));
    QCOMPARE(list.names(), (QStringList{QStringLiteral("c"), QStringLiteral("周杰伦-晴天"), QStringLiteral("a"),
                                        QStringLiteral("b")}));
    view.setFilterText(QString());
    view.sort(-1);
    QCOMPARE(shownNames(view), list.names());
    QCOMPARE(view.viewOrder(), (QList<int>{0, 1, 2, 3}));

    // A long batch added to a sorted view (sorted at once, not merged).
    view.sort(PlaylistTable::Name);
    QStringList added;
    // The names are added backwards, "x1100" at row 4 down to "x0001" at row 1103, so the sort has
    // to turn the whole batch round.
    for (int i = 1100; i >= 1; --i)
        added.append(QStringLiteral("x%1").arg(i, 4, 10, QLatin1Char('0')));
    list.append(testutil::entriesOf(added));
    QList<int> expected{1, 2, 3, 0};
    // The zero-padded names rise as the rows fall, so the batch follows in the order 1103 down to
    // 4, behind the four older entries.
    for (int row = 1103; row >= 4; --row)
        expected.append(row);
    QCOMPARE(view.viewOrder(), expected);
    QCOMPARE(view.index(4, PlaylistTable::Name).data().toString(), QStringLiteral("x0001"));
}

// The rows a view reads ask for their facts in one request per turn, before
// anything else; the whole list is asked for once, later.
void TstPlaylistTable::requestsGathered()
{
    PlaylistModel list;
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names.append(QStringLiteral("歌%1").arg(i));
    list.append(testutil::entriesOf(names));
    // Row 12 becomes a web address and row 11 gets known facts below; neither may be asked for.
    list.setEntry(12, QStringLiteral("网络歌曲"), QStringLiteral("http://music.example.cn/12.mp3"));
    PlaylistTable table(&list);
    Facts store;
    store.known.insert(address(names[11]), facts(QStringLiteral("已知"), {}));
    store.attach(table);

    // A screen of rows 10 to 39, every column, as a view paints it.
    for (int row = 10; row < 40; ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            table.index(row, column).data();
    // Reading cells only notes what is wanted. Nothing is sent until control is back in the event
    // loop, so one paint cannot cause a request per cell.
    QVERIFY(store.requests.isEmpty());
    QCoreApplication::processEvents();
    QStringList screen;
    for (int row = 10; row < 40; ++row)
        if (row != 11 && row != 12)
            screen.append(address(names[row]));
    const QList<Request> first = store.requestsOf(true);
    // Nine columns of 30 rows were read, but the 28 unknown local songs come in one request, each
    // once and in row order.
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].addresses, screen);

    // The pass over the whole list holds 98 addresses and includes the 28 already asked for with
    // the flag set.
    QStringList all;
    for (int row = 0; row < 100; ++row)
        if (row != 11 && row != 12)
            all.append(address(names[row]));
    QList<Request> later = store.requestsOf(false);
    QCOMPARE(later.size(), 1);
    QCOMPARE(later[0].addresses, all);

    // Read again, and scrolled on: only the new rows are asked for.
    for (int row = 10; row < 45; ++row)
        table.index(row, PlaylistTable::Artist).data();
    QCoreApplication::processEvents();
    // Rows 10 to 39 were read a second time without being asked for again, though the store still
    // has no facts for them.
    QCOMPARE(store.requestsOf(true).size(), 2);
    QCOMPARE(store.requestsOf(true)[1].addresses,
             (QStringList{address(names[40]), address(names[41]), address(names[42]), address(names[43]),
                          address(names[44])}));

    // Added rows are asked for once, the rows before them not again.
    list.append(testutil::entriesOf({QStringLiteral("新歌")}));
    list.append(QStringLiteral("电台"), QStringLiteral("https://radio.example.cn/live"));
    QCoreApplication::processEvents();
    later = store.requestsOf(false);
    QCOMPARE(later.size(), 2);
    // The web station is left out of the request here as well.
    QCOMPARE(later[1].addresses, QStringList{address(QStringLiteral("新歌"))});
    QCOMPARE(store.requestsOf(true).size(), 2);

    // A long list opened: asked for a part per turn, every song once, in
    // the list's order, also with rows removed and added meanwhile.
    store.requests.clear();
    QStringList many;
    for (int i = 0; i < 20'000; ++i)
        many.append(QStringLiteral("曲%1").arg(i));
    list.clear();
    list.append(testutil::entriesOf(many));
    // Runs a turn before the list changes, so the first part has been asked for when row 0 is
    // taken away.
    QCoreApplication::processEvents();
    list.removeAt(0);
    list.insert(19'000, testutil::entriesOf({QStringLiteral("插入")}));
    // Waits until the last song has been asked for. More than one request proves that the list
    // went out in parts.
    QTRY_VERIFY(store.requestsOf(false).size() > 1 &&
                store.requestsOf(false).last().addresses.last() == address(many.last()));
    // One more turn gives a surplus request the chance to appear before the addresses are
    // compared.
    QCoreApplication::processEvents();
    QStringList asked;
    for (const Request &r : store.requestsOf(false))
        asked += r.addresses;
    QStringList expected;
    for (const QString &name : std::as_const(many))
        expected.append(address(name));
    // Song 曲0 was asked for before it was removed, so it stays in the expected list. That puts the
    // entry inserted at row 19,000 one place further on, at 19,001.
    expected.insert(19'001, address(QStringLiteral("插入")));
    QCOMPARE(asked, expected);
}

// A batch of facts changes its rows and no others, wherever those rows are
// after the list changed.
void TstPlaylistTable::factsBatchChangesItsRowsOnly()
{
    PlaylistModel list;
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    list.append(testutil::entriesOf(names));
    list.setEntry(5, QStringLiteral("again"), address(names[1])); // the same song twice
    PlaylistTable table(&list);
    Facts store;
    store.attach(table);
    // Lets the request for the whole list go out before the signals are watched.
    QCoreApplication::processEvents();
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    // Returns the first and last row of each signal and empties the spy for the next step. A
    // signal that does not span the columns from title to size turns the result into {-1, -1}.
    const auto changedRows = [&] {
        QList<QPair<int, int>> rows;
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            const QModelIndex from = signal.at(0).toModelIndex(), to = signal.at(1).toModelIndex();
            if (from.column() > PlaylistTable::Title || to.column() < PlaylistTable::Size)
                return QList<QPair<int, int>>{{-1, -1}}; // the facts' columns not all told
            rows.append({from.row(), to.row()});
        }
        changed.clear();
        return rows;
    };

    store.known.insert(address(names[1]), facts(QStringLiteral("一"), QStringLiteral("歌手")));
    store.known.insert(address(names[2]), facts(QStringLiteral("二"), QStringLiteral("歌手")));
    table.factsKnown({address(names[1]), address(names[2]), QStringLiteral("/not/in/the/list.mp3")});
    // Rows 1 and 2 are neighbours and come as one signal. Row 5 shares the address of row 1 and
    // gets its own, and the address not in the list causes none.
    QCOMPARE(changedRows(), (QList<QPair<int, int>>{{1, 2}, {5, 5}}));
    QCOMPARE(table.index(5, PlaylistTable::Title).data().toString(), QStringLiteral("一"));

    // Rows before them: the batch finds them where they are now.
    list.insert(0, testutil::entriesOf({QStringLiteral("x")}));
    list.removeAt(3); // n2
    // Drops whatever the insertion and the removal sent, so that only the batch is measured.
    changed.clear();
    store.known.insert(address(names[6]), facts(QStringLiteral("六"), {}));
    table.factsKnown({address(names[1]), address(names[6])});
    // The list is now x, n0, n1, n3, n4, again, n6, n7: address n1 stands at rows 2 and 5, n6 at
    // 6, and 5 and 6 merge into one range.
    QCOMPARE(changedRows(), (QList<QPair<int, int>>{{2, 2}, {5, 6}}));
    QCOMPARE(table.index(6, PlaylistTable::Title).data().toString(), QStringLiteral("六"));
    // An appended row, and a changed address.
    list.append(QStringLiteral("tail"), address(names[6]));
    changed.clear();
    table.factsKnown({address(names[6])});
    QCOMPARE(changedRows(), (QList<QPair<int, int>>{{6, 6}, {8, 8}}));
    // n2's old row is gone, so after this change its address belongs to row 0 alone, and the table
    // has to find it there.
    list.setEntry(0, QStringLiteral("x"), address(names[2]));
    changed.clear();
    table.factsKnown({address(names[6]), address(names[2])});
    QCOMPARE(changedRows(), (QList<QPair<int, int>>{{0, 0}, {6, 6}, {8, 8}}));
}

// A GUI application is needed here, because the playing mark is read back as a QFont.
QTEST_MAIN(TstPlaylistTable)
#include "tst_playlisttable.moc"
