// What a screen reader learns from the windows through Qt's accessibility
// interfaces: every control's name and role, the bars' values, the timed
// lyrics as a list with the line being sung selected, and Enter in the
// playlist.
#include "lyrics/SyncedLyrics.h"
#include "playlist/PlaylistEntries.h"
#include "playlist/ListFile.h"
#include "skin/SkinFrame.h"
#include "support/FakePlayer.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"
#include "ui/DownloadDialog.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/SearchWindow.h"
#include "ui/SyncedLyricsView.h"
#include "ui/TrackEditor.h"
#include "ui/TransportButton.h"

#include <QAccessible>
#include <QAction>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;

namespace {

// Entry 0 of the playlist that init() writes. openWindow() also passes it, encoded as GBK, to the
// download dialog.
const QString LiuDehua = QStringLiteral("刘德华-忘情水");
// Entry 1 of the same playlist, the one the "Return" row of the Enter test selects.
const QString WangFei = QStringLiteral("王菲-红豆");

// Roles of the things a user operates or reads a value from: each needs a
// name of its own. Labels, panes and scroll bars are left out.
bool isControl(QAccessible::Role role)
{
    // A role missing here is passed over by the sweep in everyControlIsNamed(). The title icon,
    // for one, has the StaticText role and falls to the default, so its name is checked in
    // controlNames() alone.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

// The controls below `iface` that have no name, each as its role and the
// object names on its way, so a failure says where it is. Bounded in depth
// and count like any walk of a tree.
void unnamedControls(QAccessibleInterface *iface, const QString &path, QStringList &out, int depth, int &budget)
{
    // The tests run left to right, so a null child or one deeper than 40 costs no budget. The
    // budget is one counter shared by reference across the whole walk: once it is spent, the
    // remaining calls return at once and the caller sees a value of zero or less.
    if (!iface || depth > 40 || --budget < 0)
        return;
    // An interface need not have a QObject behind it. Such a node adds an empty step to the path,
    // so a child of "/a" without an object reads "/a/".
    const QString here = path + u'/' + (iface->object() ? iface->object()->objectName() : QString());
    if (isControl(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
        out << QStringLiteral("%1 (role %2)").arg(here).arg(iface->role());
    // An unnamed control is still descended into, so one run reports it together with the unnamed
    // controls inside it. child() may return null, which the check at the top takes care of.
    for (int i = 0; i < iface->childCount(); ++i)
        unnamedControls(iface->child(i), here, out, depth + 1, budget);
}

// Passes null through, so a failed findChild() shows up as a failed check in the test and not as a
// crash. The interface belongs to Qt's accessibility cache: callers must not delete it, and it
// ends with its object.
QAccessibleInterface *accessible(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The tests write their lyrics as UTF-8 bytes, which are decoded here before the parser sees them.
lyrics::SyncedLyrics timed(const QByteArray &lrc)
{
    return lyrics::parseLyrics(QString::fromUtf8(lrc));
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row gets a new directory and
// no window outlives its row. The main window exists only after a test calls start(); the two
// tests of the lyrics view build their own view and do without it.
class TstAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void controlNames_data();
    void controlNames();
    void namesFollowState_data();
    void namesFollowState();
    void barsExposeValues_data();
    void barsExposeValues();
    void lyricsViewListsLines_data();
    void lyricsViewListsLines();
    void lyricsItemsEndWithTheirLyrics();
    void enterPlaysSelectedEntry_data();
    void enterPlaysSelectedEntry();

private:
    // Ends with a slash, so file names are appended directly. It reads dir_, so it may be called
    // only between init() and cleanup().
    QString pf() const { return dir_->path() + u'/'; }
    void start();
    QWidget *openWindow(const QString &which);

    // Declared before the windows because members are destroyed in reverse order: the directory
    // then goes last, as it does in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> main_;
    // Held here because the test itself creates this dialog, while the other windows are asked of
    // main_.
    std::unique_ptr<DownloadDialog> download_;
    // Created anew by start() and handed to the main window; this class never deletes it. Use it
    // only after start() in the same row.
    FakePlayer *player_ = nullptr;
};

void TstAccessibility::init()
{
    // No test may reach the user's keyring: without a session bus there is none.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
    // Has to come first, since pf() and every file below depend on the directory. A check that
    // fails in init() keeps the test function from running.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb")));
    // The order of the appends fixes the row numbers the tests rely on: row 0 is wqs.mp3 and row 1
    // is hd.mp3. Nothing here creates the songs themselves, only the list that names them.
    PlaylistEntries entries;
    entries.append(LiuDehua, QStringLiteral("/music/wqs.mp3"));
    entries.append(WangFei, QStringLiteral("/music/hd.mp3"));
    writeListFile(pf() + QStringLiteral("songs.lpl"), entries);
}

void TstAccessibility::cleanup()
{
    // The windows go before the directory whose paths they were given. Resetting an empty pointer
    // does nothing, so this also suits rows that opened no window.
    download_.reset();
    main_.reset();
    dir_.reset();
}

void TstAccessibility::start()
{
    player_ = new FakePlayer;
    // The list file is passed in as a start argument, and its name reappears in the playlist's
    // accessible name, "播放列表 - songs.lpl", that controlNames() expects.
    main_ = std::make_unique<MainWindow>(
        StartupContext{pf(), pf() + QStringLiteral("lumora"), {pf() + QStringLiteral("songs.lpl")}}, player_);
    main_->startUp();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// Gives the window for a key used in the data tables, opening it if needed. It needs start() to
// have run, and the caller does not own the result. A new window needs a branch here as well as
// its row.
QWidget *TstAccessibility::openWindow(const QString &which)
{
    // Returned before the selection below, so tests of the main window start without a row chosen
    // by this helper.
    if (which == QLatin1String("main"))
        return main_.get();
    // The other windows open with the first song selected and its lyrics shown.
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main_->showSelectedLyrics();
    // A missing action is skipped without a message here; the callers check the returned window
    // instead.
    const auto trigger = [this](const char *action) {
        if (QAction *a = main_->findChild<QAction *>(QLatin1String(action)))
            a->trigger();
    };
    if (which == QLatin1String("search")) {
        trigger("searchSongsAction");
        return main_->searchWindow();
    }
    if (which == QLatin1String("editor")) {
        trigger("editTrackAction");
        return main_->trackEditor();
    }
    if (which == QLatin1String("mail")) {
        trigger("mailSongAction");
        return main_->songMailDialog();
    }
    if (which == QLatin1String("download")) {
        // The address points at the local machine, so the row depends on no outside server. The
        // song's name is handed over as GBK bytes, not as a QString.
        download_ =
            std::make_unique<DownloadDialog>(pf(), QByteArray("http://127.0.0.1:9/wqs.mp3"), text::toGbk(LiuDehua));
        download_->show();
        return download_.get();
    }
    // An unknown key gives null, which the callers' QVERIFY(w) reports.
    return nullptr;
}

void TstAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    // The row's name doubles as the key openWindow() takes.
    for (const char *window : {"main", "search", "download", "mail", "editor"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TstAccessibility::everyControlIsNamed()
{
    QFETCH(QString, window);
    start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QStringList unnamed;
    // The 5000th node brings the counter to 0 and fails the check below, so a tree of up to 4999
    // nodes passes.
    int budget = 5000;
    unnamedControls(accessible(w), QString(), unnamed, 0, budget);
    // Checked before the names: a walk that ran out of budget has left nodes unvisited, so an
    // empty list would prove nothing.
    QVERIFY2(budget > 0, "the tree is larger than any window of the program");
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
}

void TstAccessibility::controlNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    // The role column holds int, and Qt Test requires the streamed type to match the column, hence
    // these int copies and the int() casts in the rows below.
    const int button = QAccessible::PushButton;
    const int slider = QAccessible::Slider;
    const int edit = QAccessible::EditableText;
    // Buttons that show only a picture or a symbol are named for what they do.
    QTest::newRow("previous") << "main" << "previousButton" << button << QStringLiteral("上一首");
    QTest::newRow("pause") << "main" << "pauseButton" << button << QStringLiteral("暂停");
    QTest::newRow("next") << "main" << "nextButton" << button << QStringLiteral("下一首");
    QTest::newRow("play") << "main" << "playButton" << button << QStringLiteral("播放");
    QTest::newRow("stop") << "main" << "stopButton" << button << QStringLiteral("停止");
    QTest::newRow("minimize") << "main" << "minimizeButton" << button << QStringLiteral("最小化");
    QTest::newRow("roll up") << "main" << "rollUpButton" << button << QStringLiteral("卷起");
    QTest::newRow("tray") << "main" << "trayButton" << button << QStringLiteral("最小化到托盘");
    QTest::newRow("close") << "main" << "closeButton" << button << QStringLiteral("关闭");
    // The one row that expects StaticText: this icon lies outside isControl(), so the sweep over
    // all controls would not notice a lost name.
    QTest::newRow("window menu") << "main" << "titleIcon" << int(QAccessible::StaticText) << QStringLiteral("窗口菜单");
    QTest::newRow("maximize") << "search" << "maximizeButton" << button << QStringLiteral("最大化");
    QTest::newRow("volume") << "main" << "volumeBar" << slider << QStringLiteral("音量");
    QTest::newRow("position") << "main" << "positionBar" << slider << QStringLiteral("播放进度");
    // Lists and text boxes are named by the captions they stand under.
    QTest::newRow("playlist") << "main" << "listBox" << int(QAccessible::List)
                              << QStringLiteral("播放列表 - songs.lpl");
    // This text box and the timed list in the next row share one name, so only their roles tell
    // them apart.
    QTest::newRow("lyrics panel") << "main" << "lyricsPanel" << edit << QStringLiteral("歌词");
    QTest::newRow("timed lyrics") << "main" << "syncedLyrics" << int(QAccessible::List) << QStringLiteral("歌词");
    QTest::newRow("keyword") << "search" << "keywordEdit" << edit << QStringLiteral("歌手或歌名");
    QTest::newRow("page box") << "search" << "pageBox" << int(QAccessible::ComboBox) << QStringLiteral("页码");
    QTest::newRow("download list") << "search" << "downloadList" << int(QAccessible::Table)
                                   << QStringLiteral("下载管理");
    QTest::newRow("download address") << "download" << "addressEdit" << edit << QStringLiteral("地址");
    QTest::newRow("download progress") << "download" << "progressBar" << int(QAccessible::ProgressBar)
                                       << QStringLiteral("下载进度");
    // The two nicknames say whose they are.
    QTest::newRow("sender's nickname") << "mail" << "senderNameEdit" << edit << QStringLiteral("发件人昵称");
    QTest::newRow("recipient's nickname") << "mail" << "recipientNameEdit" << edit << QStringLiteral("收件人昵称");
    QTest::newRow("greeting") << "mail" << "greetingEdit" << edit << QStringLiteral("祝福语");
    QTest::newRow("editor's name") << "editor" << "nameEdit" << edit << QStringLiteral("歌曲信息");
    QTest::newRow("editor's lyrics") << "editor" << "lyricsEdit" << edit << QStringLiteral("歌词");
}

void TstAccessibility::controlNames()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    // The search goes through all descendants by object name. If nothing matches, null travels
    // through accessible() and the next check prints the name that was looked for.
    QAccessibleInterface *iface = accessible(w->findChild<QWidget *>(control));
    QVERIFY2(iface, qPrintable(control));
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void TstAccessibility::namesFollowState_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("names"); // before, after one change, after the change back
    QTest::newRow("pause and resume") << "main" << "pauseButton"
                                      << QStringList{QStringLiteral("暂停"), QStringLiteral("播放"),
                                                     QStringLiteral("暂停")};
    QTest::newRow("roll up and down") << "main" << "rollUpButton"
                                      << QStringList{QStringLiteral("卷起"), QStringLiteral("展开"),
                                                     QStringLiteral("卷起")};
    QTest::newRow("maximize and restore") << "search" << "maximizeButton"
                                          << QStringList{QStringLiteral("最大化"), QStringLiteral("还原"),
                                                         QStringLiteral("最大化")};
}

void TstAccessibility::namesFollowState()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QStringList, names);
    start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    // Only the pause button needs a song under way before its first name is read. The fake player
    // reports playing when told to, so the test does that itself after play().
    if (control == QLatin1String("pauseButton")) {
        // A song is playing: the button pauses it, then resumes it.
        main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
        main_->play();
        player_->reportPlaying();
    }
    auto *button = w->findChild<QAbstractButton *>(control);
    QVERIFY(button);
    // The same interface is read all three times, so the new name must show on the object a reader
    // already holds.
    QAccessibleInterface *iface = accessible(button);
    QCOMPARE(iface->text(QAccessible::Name), names.at(0));
    button->click();
    // Retried while events are handled, because the name may change some time after the click.
    QTRY_COMPARE(iface->text(QAccessible::Name), names.at(1));
    button->click();
    QTRY_COMPARE(iface->text(QAccessible::Name), names.at(2));
}

void TstAccessibility::barsExposeValues_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("bar");
    // Must lie within 0 to 100, the range every bar is checked against.
    QTest::addColumn<int>("value");
    QTest::newRow("volume") << "main" << "volumeBar" << 35;
    QTest::newRow("position") << "main" << "positionBar" << 60;
    QTest::newRow("download progress") << "download" << "progressBar" << 42;
    QTest::newRow("mail progress") << "mail" << "progressBar" << 70;
}

void TstAccessibility::barsExposeValues()
{
    QFETCH(QString, window);
    QFETCH(QString, bar);
    QFETCH(int, value);
    start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    QWidget *widget = w->findChild<QWidget *>(bar);
    QVERIFY(widget);
    // setProperty() returns false when the class declares no such property, so a widget without a
    // "value" fails here. Going by property name lets one test serve bars of different classes.
    QVERIFY(widget->setProperty("value", value));
    QAccessibleInterface *iface = accessible(widget);
    // Both steps can give null: the widget may have no interface, and an interface may offer no
    // value. One check covers the two.
    QAccessibleValueInterface *values = iface ? iface->valueInterface() : nullptr;
    QVERIFY2(values, "a bar without a value for a screen reader");
    QCOMPARE(values->currentValue().toInt(), value);
    QCOMPARE(values->minimumValue().toInt(), 0);
    QCOMPARE(values->maximumValue().toInt(), 100);
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());
}

void TstAccessibility::lyricsViewListsLines_data()
{
    QTest::addColumn<QByteArray>("lrc");
    QTest::addColumn<bool>("translations");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected"); // the item of the line being sung, -1 for none
    // The lines start at 1000, 3000 and 5000 ms. Position 500 precedes them all and gives -1, 3500
    // falls in the second line and gives item 1, and 60000 is past the last start, so item 2 stays
    // selected.
    const QByteArray plain = "[00:01.00]第一行\n[00:03.00]第二行\n[00:05.00]第三行\n";
    QTest::newRow("before the first line") << plain << true << qint64(500)
                                           << QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"),
                                                          QStringLiteral("第三行")}
                                           << -1;
    QTest::newRow("second line") << plain << true << qint64(3500)
                                 << QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"),
                                                QStringLiteral("第三行")}
                                 << 1;
    QTest::newRow("last line") << plain << true << qint64(60000)
                               << QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"),
                                              QStringLiteral("第三行")}
                               << 2;
    // A timed gap is a pause, not a line: nothing to read, nothing selected.
    const QByteArray gap = "[00:01.00]第一行\n[00:03.00]\n[00:05.00]第三行\n";
    // 4000 ms lies between the empty stamp at 3000 and the next line at 5000. The gap takes no
    // item number, so the third line is item 1, not 2.
    QTest::newRow("in a gap") << gap << true << qint64(4000)
                              << QStringList{QStringLiteral("第一行"), QStringLiteral("第三行")} << -1;
    // The position equals the line's own stamp: a line counts as sung from that very millisecond.
    QTest::newRow("after a gap") << gap << true << qint64(5000)
                                 << QStringList{QStringLiteral("第一行"), QStringLiteral("第三行")} << 1;
    // Translations are items while they are shown, under their lines.
    const QByteArray translated = "[00:01.00]Hello\n[00:01.00]你好\n[00:03.00]World\n[00:03.00]世界\n";
    // Two texts with the same stamp are a line and its translation. At 3200 ms "World" is being
    // sung: it is item 2 while translations take up items, and item 1 in the next row, where they
    // are hidden. The translation itself is never the selected item.
    QTest::newRow("translations shown") << translated << true << qint64(3200)
                                        << QStringList{QStringLiteral("Hello"), QStringLiteral("你好"),
                                                       QStringLiteral("World"), QStringLiteral("世界")}
                                        << 2;
    QTest::newRow("translations hidden") << translated << false << qint64(3200)
                                         << QStringList{QStringLiteral("Hello"), QStringLiteral("World")} << 1;
}

void TstAccessibility::lyricsViewListsLines()
{
    QFETCH(QByteArray, lrc);
    QFETCH(bool, translations);
    QFETCH(qint64, positionMs);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    // A view on its own, without the main window, so its name has to be set here.
    SyncedLyricsView view;
    view.setAccessibleName(QStringLiteral("歌词"));
    view.resize(240, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setLyrics(timed(lrc));
    view.setTranslationsShown(translations);
    view.setPosition(positionMs);

    QAccessibleInterface *list = accessible(&view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("歌词"));
    // Compared before the loop, so a wrong number of items is reported as such.
    QCOMPARE(list->childCount(), items.size());
    QStringList names;
    int selectedItem = -1;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *item = list->child(i);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        // Parent and index must lead back from the item to its place. The pointers are compared
        // directly, so the list has to hand out the same interface for the same line each time.
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), i);
        names << item->text(QAccessible::Name);
        if (item->state().selected) {
            QVERIFY2(selectedItem < 0, "two lines are current");
            selectedItem = i;
        }
        // Where the line is drawn: a reader's highlight and a click land on it.
        QVERIFY(!item->rect().isEmpty());
        // rect() and childAt() both use screen coordinates, so the centre can be passed on as it
        // is. Every line of these short lyrics must therefore be within the view's drawn area.
        QCOMPARE(list->childAt(item->rect().center().x(), item->rect().center().y()), item);
    }
    QCOMPARE(names, items);
    QCOMPARE(selectedItem, selected);

    // No song: nothing is current.
    view.clearPosition();
    for (int i = 0; i < list->childCount(); ++i)
        QVERIFY(!list->child(i)->state().selected);
}

void TstAccessibility::lyricsItemsEndWithTheirLyrics()
{
    SyncedLyricsView view;
    view.resize(240, 200);
    view.show();
    // Two old lines against three new ones below, so the count alone shows that the list was
    // rebuilt.
    view.setLyrics(timed("[00:01.00]旧的一行\n[00:02.00]旧的二行\n"));
    QAccessibleInterface *list = accessible(&view);
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface *old = list->child(1);
    QVERIFY(old && old->isValid());
    // The number is kept because the interface may be deleted by the next setLyrics(). Looking the
    // number up later is sound where using the old pointer would not be.
    const QAccessible::Id oldId = QAccessible::uniqueId(old);

    // New lyrics: the items are the new lines, and the old item is gone,
    // not showing a line it never had.
    view.setLyrics(timed("[00:01.00]新的一行\n[00:02.00]新的二行\n[00:03.00]新的三行\n"));
    QCOMPARE(list->childCount(), 3);
    QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("新的二行"));
    QVERIFY(QAccessible::accessibleInterface(oldId) == nullptr);
    // One past the last of the three items, then one before the first: an index outside the list
    // gives null.
    QCOMPARE(list->child(3), nullptr);
    QCOMPARE(list->child(-1), nullptr);
}

void TstAccessibility::enterPlaysSelectedEntry_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // A row of songs.lpl, or -1 for no selection.
    QTest::addColumn<int>("selected");
    // Everything the player must record after the key press, in order. An empty list means Enter
    // must not reach the player at all.
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1
                            << QStringList{QStringLiteral("source /music/hd.mp3")};
    // Qt reports the keypad's Enter as a key of its own with the keypad modifier, so it needs a
    // row apart from Return.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0
                                  << QStringList{QStringLiteral("source /music/wqs.mp3")};
    QTest::newRow("nothing selected") << int(Qt::Key_Return) << int(Qt::NoModifier) << -1 << QStringList{};
}

void TstAccessibility::enterPlaysSelectedEntry()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, selected);
    QFETCH(QStringList, calls);
    start();
    auto *box = main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"));
    box->setSelectedRow(selected);
    box->view()->setFocus();
    // Drops whatever starting up and selecting may have recorded, so that only calls caused by the
    // key are compared.
    player_->calls.clear();
    QTest::keyClick(box->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The whole list is compared, so an extra call or a song started twice fails too.
    QCOMPARE(player_->calls, calls);
    // Playing by Enter must leave the selection where it was, including at -1.
    QCOMPARE(main_->selectedIndex(), selected);
}

// Supplies main(), which creates the application object before the tests run; widgets cannot be
// built without one.
QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
