/*
 * Drives the main window and its playlist window together by keys, clicks, drops and menu actions,
 * then compares the view's rows, the main window's list and the shared playlist. init() gives a
 * test a fresh temporary folder prepared as an installed program; start() builds a main window on
 * that folder, and open() fills its list and shows the playlist window. Tests that start the
 * program several times pass state on through the ini file in that folder, so the order of close
 * and next start matters. The D-Bus session bus is different: it is started once, before the first
 * test, and shared. The tests of covers and notifications connect real stores to the window or
 * pass it small callbacks instead.
 */
#include "app/Application.h"
#include "app/SongNotifier.h"
#include "core/IniFile.h"
#include "player/MpvPlayer.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistFilter.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistTable.h"
#include "playlist/SongFactsStore.h"
#include "support/FakePlayer.h"
#include "tags/CoverStore.h"
#include "text/NameOrder.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "ui/DialogAnswerer.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/PlaylistWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QScopeGuard>
#include <QProcess>
#include <QDBusConnection>

using namespace lumora;

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// init() and cleanup() surround each such run, so rows share no folder and no ini file, only the
// bus.
class TstPlaylistWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensFromMenuAndCaption();
    void bothViewsAgree_data();
    void bothViewsAgree();
    void settingsSurviveARestart();
    void filterKeys();
    void enterPlaysWithRealPlayer();
    void deleteThenUndo();
    void selectManyByKeys();
    void missingConfirmationCount_data();
    void missingConfirmationCount();
    void missingCountAfterAChangeMeanwhile();
    void duplicatesGo();
    void saveOrderChangesTheList();
    void dragOfSeveralRows_data();
    void dragOfSeveralRows();
    void statusLine();
    void songFactsFromTheRealStore();
    void coverFromTheRealStore();
    void notificationWhenTheSongChanges();
    void notificationTakesTheSongsTags();
    void coverPane_data();
    void coverPane();
    void coverFollowsThePlayingEntryBack();
    void notificationSwitch();
    void accessibleNamesAndTabOrder();

private:
    // Ends in a slash, so file names are appended to it directly.
    QString pf() const { return dir_->path() + u'/'; }
    QString settings() const { return pf() + QStringLiteral("lumora.ini"); }
    // A null player means a new FakePlayer. The player is passed on as a raw pointer and no test
    // deletes it.
    std::unique_ptr<MainWindow> start(Player *player = nullptr) const;
    // The main window with `names` (addresses "/music/<i>.mp3") and its
    // playlist window open.
    PlaylistWindow *open(MainWindow *main, const QStringList &names) const;
    // The names in the view's order, after filter and sort; mainNames() gives the main window's
    // order, which neither of them changes.
    static QStringList shownNames(PlaylistWindow *window);
    static QStringList mainNames(MainWindow *main);
    static void select(PlaylistWindow *window, const QList<int> &viewRows);

    // Holds the test's whole world: ini file, skins, songs and cache. It is removed only after the
    // current folder has been changed back.
    std::unique_ptr<QTemporaryDir> dir_;
    QString savedCurrent_;
    // A session bus of the test's own, where a notification service may run.
    QProcess busDaemon_;
    // Kept beside the environment variable because NotificationServer connects by address, on a
    // connection of its own.
    QString busAddress_;
};

namespace {

// Entries 0 and 2 have the same singer, whose pinyin initials are "zjl", so that filter leaves
// exactly those two. The order is deliberately not the sorted one; saveOrderChangesTheList()
// checks this. Many tests count on these positions, so a new song belongs at the end at most, and
// the expected rows must then be gone over again.
const QStringList Songs{QStringLiteral("周杰伦-晴天"), QStringLiteral("王菲-红豆"), QStringLiteral("周杰伦-七里香"),
                        QStringLiteral("Beyond-海阔天空"), QStringLiteral("刘德华-忘情水")};

} // namespace

// Starts the private bus. This has to come before any window or notifier is made, since Qt
// connects to the session bus once per process and takes the address from the environment at that
// time.
void TstPlaylistWindow::initTestCase()
{
    // --nofork keeps the daemon as this process's direct child, so kill() in cleanupTestCase()
    // reaches it; --print-address writes the address as a line on its standard output.
    busDaemon_.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    QVERIFY2(busDaemon_.waitForStarted(), "dbus-daemon");
    // Waits for a complete line, as readLine() could otherwise return part of the address. The
    // waiting macro runs the event loop, which QProcess needs to take in the output.
    QTRY_VERIFY_WITH_TIMEOUT(busDaemon_.canReadLine(), 10000);
    // The line still has its newline, which must not become part of the address.
    busAddress_ = QString::fromUtf8(busDaemon_.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
}

void TstPlaylistWindow::cleanupTestCase()
{
    // The wait after the kill lets the child be collected before the QProcess is destroyed.
    busDaemon_.kill();
    busDaemon_.waitForFinished();
}

// Prepares the folder before any window exists: start() reads the ini file from it, and the home
// and current folders already point into it, so a run leaves the user's own files out of play.
void TstPlaylistWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(testutil::useOwnHome(pf() + QStringLiteral("home")));
    // Saved before the change below; cleanup() goes back here.
    savedCurrent_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(dir_->path() + QStringLiteral("/geci.mdb")));
    // Installed already: no first-run steps.
    QVERIFY(testutil::writeFile(settings(), "[Setup]\r\ninstall=y\r\n"));
}

void TstPlaylistWindow::cleanup()
{
    // Leave the folder first, then remove it, so the process does not stay in a folder that is
    // gone.
    QDir::setCurrent(savedCurrent_);
    dir_.reset();
}

// Builds the program on the test's folder and runs its start-up. It does not call show(), so a
// test that needs the main window on screen does that itself.
std::unique_ptr<MainWindow> TstPlaylistWindow::start(Player *player) const
{
    auto window = createMainWindow(StartupContext{pf(), pf() + QStringLiteral("lumora"), {}},
                                   player ? player : new FakePlayer);
    // After this the playlist window may exist already, if the ini file says it was open at the
    // last close. settingsSurviveARestart() relies on it.
    window->startUp();
    return window;
}

// The addresses are numbered by position, so entry 2 is "/music/2.mp3" whatever its name. Tests
// use this to tie facts and covers to rows.
PlaylistWindow *TstPlaylistWindow::open(MainWindow *main, const QStringList &names) const
{
    for (int i = 0; i < names.size(); ++i)
        main->addEntry(names.at(i), QStringLiteral("/music/%1.mp3").arg(i));
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    // QVERIFY returns without a value and so cannot stand in a function that returns a pointer. A
    // failure is only logged here; callers check the pointer themselves.
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("playlist window not exposed");
    return window;
}

// Reads through the view's own model, which is the filtered and sorted one, so row i here is the
// row a user sees at that place.
QStringList TstPlaylistWindow::shownNames(PlaylistWindow *window)
{
    const QAbstractItemModel *model = window->view()->model();
    QStringList names;
    for (int i = 0; i < model->rowCount(); ++i)
        names << model->index(i, PlaylistTable::Name).data().toString();
    return names;
}

QStringList TstPlaylistWindow::mainNames(MainWindow *main)
{
    // What the main window's own list shows, row by row.
    const QAbstractItemModel *model = main->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->view()->model();
    QStringList names;
    for (int i = 0; i < model->rowCount(); ++i)
        names << model->index(i, 0).data().toString();
    return names;
}

// Selects whole rows by their place in the view, not in the list; under a filter or a sort the two
// differ. An empty list of rows leaves nothing selected.
void TstPlaylistWindow::select(PlaylistWindow *window, const QList<int> &viewRows)
{
    QItemSelectionModel *selection = window->view()->selectionModel();
    // Needed because the calls below only add to the selection. The current index is not cleared
    // by this.
    selection->clearSelection();
    for (const int row : viewRows)
        selection->select(window->view()->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Keys such as Shift+Down start from the current index, so the first row is made current.
    // Passing Select with it keeps the other rows selected. Without rows there is no first one to
    // take.
    if (!viewRows.isEmpty())
        selection->setCurrentIndex(window->view()->model()->index(viewRows.first(), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TstPlaylistWindow::opensFromMenuAndCaption()
{
    auto main = start();
    main->show();
    // The shortcut below needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QAction *item = main->findChild<QAction *>(QStringLiteral("playlistWindowAction"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("播放列表窗口"));
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // Ties the action found by its object name to the File menu, as a shortcut alone would work
    // without a menu entry.
    QVERIFY(main->findChild<QMenu *>(QStringLiteral("fileMenu"))->actions().contains(item));
    // The key works from the main window's list.
    main->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->view()->setFocus();
    QTest::keyClick(main.get(), Qt::Key_L, Qt::ControlModifier);
    // The window object is there as soon as the key is handled; only its appearance on the screen
    // may take a moment, hence the retry on the next line.
    QVERIFY(main->playlistWindow());
    QTRY_VERIFY(main->playlistWindow()->isVisible());
    QCOMPARE(main->playlistWindow()->windowTitle(), QStringLiteral("播放列表"));

    main->playlistWindow()->close();
    // Closing hides the window but keeps the object: playlistWindow() can still be called through
    // here, and the double click below shows it again.
    QVERIFY(!main->playlistWindow()->isVisible());
    // A double click on the list's caption bar brings it back.
    auto *caption = main->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->findChild<QLabel *>(
        QStringLiteral("caption"));
    QVERIFY(caption);
    QTest::mouseDClick(caption, Qt::LeftButton);
    QTRY_VERIFY(main->playlistWindow()->isVisible());
}

// One step of a row in bothViewsAgree(), done either through the main window or through the
// playlist window. A row lists several of them to be done in order.
enum class Edit
{
    // Deletes row 1 of the list as it is when the step is reached, not always Songs[1].
    MainDelete,
    MainAppend,
    // Deletes view rows 0 and 2 together with the Delete key.
    WindowDelete,
    // Moves view rows 0 and 2 to just before row 4.
    WindowMove,
    WindowUndo,
};
// Makes the enum known to Qt's type system, so that a list of edits can be a column of test data.
// It has to follow the enum at file level.
Q_DECLARE_METATYPE(Edit)

void TstPlaylistWindow::bothViewsAgree_data()
{
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("main window deletes") << QList<Edit>{Edit::MainDelete}
                                         << QStringList{Songs[0], Songs[2], Songs[3], Songs[4]};
    QTest::newRow("main window appends") << QList<Edit>{Edit::MainAppend}
                                         << (QStringList(Songs) << QStringLiteral("新歌"));
    // Rows 0 and 2 go, so entries 1, 3 and 4 are left.
    QTest::newRow("window deletes") << QList<Edit>{Edit::WindowDelete} << QStringList{Songs[1], Songs[3], Songs[4]};
    // Entries 0 and 2 are taken out and put before entry 4, keeping their order: 1, 3, then 0, 2,
    // then 4.
    QTest::newRow("window moves") << QList<Edit>{Edit::WindowMove}
                                  << QStringList{Songs[1], Songs[3], Songs[0], Songs[2], Songs[4]};
    QTest::newRow("window moves, then undoes") << QList<Edit>{Edit::WindowMove, Edit::WindowUndo} << Songs;
    // After the first step the list is 1, 3, 4, so row 1 is now Songs[3]. That is the entry marked
    // as playing, which makes this the row that reaches the branch for a lost mark.
    QTest::newRow("window deletes, main deletes")
        << QList<Edit>{Edit::WindowDelete, Edit::MainDelete} << QStringList{Songs[1], Songs[4]};
}

// Each view shows every change of the other at once, row by row.
void TstPlaylistWindow::bothViewsAgree()
{
    QFETCH(QList<Edit>, edits);
    QFETCH(QStringList, names);
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    // Both sides must agree before the first edit, or the comparison after the edits would say
    // nothing about them.
    QCOMPARE(shownNames(window), Songs);
    // The entry playing keeps its mark wherever it goes.
    main->playlist()->setCurrentEntry(3);
    auto *box = main->findChild<PlaylistBox *>(QStringLiteral("playlistBox"));
    for (const Edit edit : edits) {
        switch (edit) {
        case Edit::MainDelete:
            // The main window deletes its selected row, so the selection is set first.
            box->setSelectedRow(1);
            main->deleteSelectedEntry();
            break;
        case Edit::MainAppend:
            main->addEntry(QStringLiteral("新歌"), QStringLiteral("/music/new.mp3"));
            break;
        case Edit::WindowDelete:
            select(window, {0, 2});
            // Delete acts on the list only when the view has the focus; in the filter box it edits
            // text, as deleteThenUndo() shows.
            window->view()->setFocus();
            QTest::keyClick(window->view(), Qt::Key_Delete);
            break;
        case Edit::WindowMove:
            select(window, {0, 2});
            // Emits the view's signal directly and so leaves out the drag events, which
            // dragOfSeveralRows() covers. The second argument is the row before which the dragged
            // ones are put.
            emit window->view()->rowsDropped({0, 2}, 4);
            break;
        case Edit::WindowUndo:
            QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier);
            break;
        }
    }
    // Compares three places: the playlist window's view, the main window's view and the playlist
    // they both show. A view that missed an update differs from the playlist here.
    QCOMPARE(shownNames(window), names);
    QCOMPARE(mainNames(main.get()), names);
    QCOMPARE(main->playlist()->names(), names);
    // The playing entry is looked up by name, since its row may have changed: after the move it is
    // at row 1 rather than 3. The playlist must point to it there and the window must show that
    // row in bold.
    if (names.contains(Songs[3])) {
        QCOMPARE(main->playlist()->name(main->playlist()->currentEntry()), Songs[3]);
        QVERIFY(window->view()->model()->index(names.indexOf(Songs[3]), 0).data(Qt::FontRole).value<QFont>().bold());
    } else {
        // With the playing entry deleted, no other entry may take over the mark.
        QCOMPARE(main->playlist()->currentEntry(), -1);
    }
}

// Place, size, columns (widths and order) and the open flag come back at the
// next start; a window the user closed stays closed.
void TstPlaylistWindow::settingsSurviveARestart()
{
    // Declared outside the blocks so that the second run can be compared with the first. Each
    // block ends with its main window destroyed, so two runs never overlap.
    QByteArray headerState;
    QRect place;
    {
        auto main = start();
        main->show();
        PlaylistWindow *window = open(main.get(), Songs);
        QVERIFY(window);
        // Values unlikely to be defaults, so that finding them again shows they were saved and not
        // merely chosen anew.
        window->resize(640, 390);
        window->move(123, 77);
        QHeaderView *header = window->view()->horizontalHeader();
        header->resizeSection(PlaylistTable::Name, 301);
        // moveSection() takes places on screen, so the column's present place is looked up first.
        // The column keeps its number, Artist, and only its place becomes 0.
        header->moveSection(header->visualIndex(PlaylistTable::Artist), 0);
        headerState = header->saveState();
        place = window->geometry();
        // The ini file is read straight after this, so the settings must be on disk once close()
        // returns.
        QVERIFY(main->close());
    }
    const IniFile ini(settings());
    // The default of -1 tells a missing entry from a saved 0. The playlist window was still open
    // when the main window closed, so 1 is expected.
    QCOMPARE(ini.readInteger(QStringLiteral("PlaylistWindow"), QStringLiteral("open"), -1), 1);
    QCOMPARE(ini.readInteger(QStringLiteral("PlaylistWindow"), QStringLiteral("width"), -1), 640);
    {
        // Nothing here asks for the playlist window; it has to come from start() alone.
        auto main = start();
        PlaylistWindow *window = main->playlistWindow();
        QVERIFY2(window, "open again at the start");
        QVERIFY(window->isVisible());
        QCOMPARE(window->geometry().size(), place.size());
        QCOMPARE(window->pos(), place.topLeft());
        QHeaderView *header = window->view()->horizontalHeader();
        QCOMPARE(header->sectionSize(PlaylistTable::Name), 301);
        QCOMPARE(header->logicalIndex(0), int(PlaylistTable::Artist));
        // Compares the header's whole state byte by byte, so it also covers what the two checks
        // above do not name, such as the widths of the other columns.
        QCOMPARE(header->saveState(), headerState);
        // Closed by the user, then the program ends.
        window->close();
        // The order is the point: here the playlist window is closed before the program, which
        // saves 0, while the first run closed the program with it open and saved 1.
        QVERIFY(main->close());
    }
    QCOMPARE(IniFile(settings()).readInteger(QStringLiteral("PlaylistWindow"), QStringLiteral("open"), -1), 0);
    {
        auto main = start();
        // Also shows that the window has not been built yet, so the ini file can be rewritten
        // below before the header is set up.
        QVERIFY(!main->playlistWindow());
        // A header state that is no state of this table is left out whole.
        QVERIFY(testutil::writeFile(settings(), "[Setup]\r\ninstall=y\r\n[PlaylistWindow]\r\nheader=00ff10\r\n"));
        main->showPlaylistWindow();
        QCOMPARE(main->playlistWindow()->view()->horizontalHeader()->count(), int(PlaylistTable::ColumnCount));
        // 200 is the name column's width when no saved state is used. Neither the 301 of the
        // earlier runs nor anything from the bad state may show up.
        QCOMPARE(main->playlistWindow()->view()->horizontalHeader()->sectionSize(PlaylistTable::Name), 200);
    }
}

void TstPlaylistWindow::filterKeys()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    // A widget reports the focus only in an active window, so the window is activated before the
    // keys.
    window->activateWindow();
    window->view()->setFocus();
    QTest::keyClick(window->view(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->filterBox()->hasFocus());
    // The pinyin initials of 周杰伦, typed in Latin letters, must find the Chinese names.
    QTest::keyClicks(window->filterBox(), QStringLiteral("zjl"));
    // Retried, so the test does not depend on the filter being applied at the very key press.
    QTRY_COMPARE(shownNames(window), (QStringList{Songs[0], Songs[2]}));
    // The main window's list is untouched by the filter.
    QCOMPARE(mainNames(main.get()), Songs);
    // Escape both empties the box and brings the full list back; the two are checked one after the
    // other.
    QTest::keyClick(window->filterBox(), Qt::Key_Escape);
    QCOMPARE(window->filterBox()->text(), QString());
    QTRY_COMPARE(shownNames(window), Songs);
}

// Enter on a row plays that entry with the real engine, and the main window
// selects it as its double click would.
void TstPlaylistWindow::enterPlaysWithRealPlayer()
{
    // Three seconds of sound leave time to see the song playing before it ends.
    const QString song = pf() + QStringLiteral("song.mp3");
    QVERIFY(testutil::makeTone(song, 3.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    // Set before the player is made on the next line. mpv's "null" output plays without a sound
    // device, so the test can run where there is none.
    qputenv("LUMORA_MPV_AO", "null");
    auto main = start(new MpvPlayer);
    main->addEntry(QStringLiteral("别的"), QStringLiteral("/music/none.mp3"));
    main->addEntry(QStringLiteral("歌"), song);
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    select(window, {1});
    window->view()->setFocus();
    QTest::keyClick(window->view(), Qt::Key_Return);
    // The engine loads the file in its own time, so the wait is long; once playing is reported,
    // entry and selection are compared without further waiting.
    QTRY_VERIFY_WITH_TIMEOUT(main->isPlaying(), 15000);
    QCOMPARE(main->playlist()->currentEntry(), 1);
    QCOMPARE(main->selectedIndex(), 1);
    // The playing entry is bold in the window too.
    QVERIFY(window->view()->model()->index(1, PlaylistTable::Name).data(Qt::FontRole).value<QFont>().bold());
    // A double click plays the row under it.
    const QRect first = window->view()->visualRect(window->view()->model()->index(0, PlaylistTable::Name));
    // visualRect() is given in the viewport's coordinates, so the click goes to the viewport and
    // not to the view, whose origin is offset by the headers.
    QTest::mouseDClick(window->view()->viewport(), Qt::LeftButton, {}, first.center());
    // The file of entry 0 does not exist. What is checked is which entry was chosen and selected,
    // not that sound starts.
    QTRY_COMPARE(main->playlist()->currentEntry(), 0);
    QCOMPARE(main->selectedIndex(), 0);
}

// Walks the undo history by keys: deleting rows 1 and 3 leaves 0, 2, 4; Ctrl+Z restores them;
// Ctrl+Y deletes again. Ctrl+Shift+Z is tried twice, first with nothing left to redo, then after
// another undo, so both redo keys are shown to work.
void TstPlaylistWindow::deleteThenUndo()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    select(window, {1, 3});
    window->view()->setFocus();
    QTest::keyClick(window->view(), Qt::Key_Delete);
    QCOMPARE(main->playlist()->names(), (QStringList{Songs[0], Songs[2], Songs[4]}));
    // Delete in the filter box edits its text, not the list.
    window->filterBox()->setFocus();
    // The box is empty, so the key has nothing to delete there, and the list must still have its
    // three entries.
    QTest::keyClick(window->filterBox(), Qt::Key_Delete);
    QCOMPARE(main->playlist()->count(), 3);
    window->view()->setFocus();
    QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(main->playlist()->names(), Songs);
    QCOMPARE(mainNames(main.get()), Songs);
    QTest::keyClick(window->view(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(main->playlist()->names(), (QStringList{Songs[0], Songs[2], Songs[4]}));
    QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(main->playlist()->count(), 3); // nothing more to redo
    // Gives the next key something to redo; without this undo the last comparison would pass even
    // if Ctrl+Shift+Z did nothing.
    QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(main->playlist()->names(), (QStringList{Songs[0], Songs[2], Songs[4]}));
}

// Shift extends the selection, Ctrl+A takes every row; Delete takes them all
// and Ctrl+Z brings them back.
void TstPlaylistWindow::selectManyByKeys()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    // Makes row 1 both selected and current, the place from which Shift extends: two steps down
    // give rows 1, 2 and 3.
    select(window, {1});
    window->view()->setFocus();
    QTest::keyClick(window->view(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window->view(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(window->view()->selectionModel()->selectedRows().size(), 3);
    // The status line may follow the selection a little later, so it is waited for, while the
    // selection itself is checked at once.
    QTRY_VERIFY(window->statusText().contains(QStringLiteral("已选 3 首")));
    QTest::keyClick(window->view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window->view()->selectionModel()->selectedRows().size(), 5);
    QTest::keyClick(window->view(), Qt::Key_Delete);
    QCOMPARE(main->playlist()->count(), 0);
    QCOMPARE(mainNames(main.get()), QStringList());
    // One undo must bring back five entries, so a deletion of many rows has to be a single step in
    // the history.
    QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(main->playlist()->names(), Songs);
}

// Each row describes four files; missingConfirmationCount() adds the web address after them as
// entry 4, which is why 4 is in every list of kept entries.
void TstPlaylistWindow::missingConfirmationCount_data()
{
    QTest::addColumn<QList<bool>>("exists"); // per entry: a file on disk, else gone
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<int>>("kept");
    // Entries 1 and 3 have no file, so the question names 2 and agreeing leaves 0, 2 and 4.
    QTest::newRow("two gone, yes") << QList<bool>{true, false, true, false} << true
                                   << QStringLiteral("共有 2 首曲目的文件已不存在，是否删除？") << QList<int>{0, 2, 4};
    QTest::newRow("two gone, no") << QList<bool>{true, false, true, false} << false
                                  << QStringLiteral("共有 2 首曲目的文件已不存在，是否删除？")
                                  << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("one gone") << QList<bool>{false, true, true, true} << true
                              << QStringLiteral("共有 1 首曲目的文件已不存在，是否删除？") << QList<int>{1, 2, 3, 4};
    // With nothing missing there is only a notice and no choice, so the value for "yes" has no
    // effect.
    QTest::newRow("none gone") << QList<bool>{true, true, true, true} << true
                               << QStringLiteral("没有文件已不存在的曲目") << QList<int>{0, 1, 2, 3, 4};
}

// The count comes off the user-interface thread and is named in the
// question; the web address at the end is never counted.
void TstPlaylistWindow::missingConfirmationCount()
{
    QFETCH(QList<bool>, exists);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QList<int>, kept);
    auto main = start();
    QStringList names;
    for (int i = 0; i < exists.size(); ++i) {
        const QString file = pf() + QStringLiteral("%1.mp3").arg(i);
        // Three bytes are enough, as it is the file's existence that counts and not whether it can
        // be played. The others are added to the list without being created.
        if (exists.at(i))
            QVERIFY(testutil::writeFile(file, "ID3"));
        main->addEntry(QStringLiteral("歌%1").arg(i), file);
        names << QStringLiteral("歌%1").arg(i);
    }
    main->addEntry(QStringLiteral("网上的歌"), QStringLiteral("http://music.example/a.mp3"));
    names << QStringLiteral("网上的歌");
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    QString asked;
    // Set up before the action is triggered, as the box appears while the test is waiting below
    // and someone has to answer it there. The text is copied before the click that ends the box.
    DialogAnswerer<QMessageBox> answer([&](QMessageBox *box) {
        asked = box->text();
        // The same answerer serves both boxes: one that offers Yes gets the row's answer, the
        // plain notice gets OK.
        box->button(box->standardButtons() & QMessageBox::Yes ? (yes ? QMessageBox::Yes : QMessageBox::No)
                                                             : QMessageBox::Ok)
            ->click();
    });
    // Created before the trigger so the signal cannot be missed.
    QSignalSpy checked(window, &PlaylistWindow::missingChecked);
    window->findChild<QAction *>(QStringLiteral("deleteMissingAction"))->trigger();
    // The signal comes after the box has been answered and the entries deleted, so the results can
    // be read directly afterwards.
    QVERIFY(checked.wait(10000));
    QCOMPARE(asked, question);
    QStringList expected;
    for (const int i : kept)
        expected << names.at(i);
    QCOMPARE(main->playlist()->names(), expected);
    QCOMPARE(shownNames(window), expected);
}

// The list changes while the files are counted: the rows counted would name
// other entries now, so the count is made again on the list as it is.
void TstPlaylistWindow::missingCountAfterAChangeMeanwhile()
{
    // Three entries, of which the first and last have no file. Deleting the first during the count
    // leaves one missing, so the question must say 1. The old result, rows 0 and 2, would on the
    // shorter list point at the song that is still there.
    auto main = start();
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("here.mp3"), "ID3"));
    main->addEntry(QStringLiteral("不在了"), pf() + QStringLiteral("gone0.mp3"));
    main->addEntry(QStringLiteral("还在"), pf() + QStringLiteral("here.mp3"));
    main->addEntry(QStringLiteral("也不在了"), pf() + QStringLiteral("gone1.mp3"));
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    QString asked;
    DialogAnswerer<QMessageBox> answer([&](QMessageBox *box) {
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QSignalSpy checked(window, &PlaylistWindow::missingChecked);
    // From here until checked.wait() the test does not wait in the event loop, so a result from
    // the counting thread cannot be handled before the list has changed.
    window->findChild<QAction *>(QStringLiteral("deleteMissingAction"))->trigger();
    // Before the count can come back: the first entry goes from the main window.
    main->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main->deleteSelectedEntry();
    // One signal ends the whole check, the second count included.
    QVERIFY(checked.wait(10000));
    QCOMPARE(asked, QStringLiteral("共有 1 首曲目的文件已不存在，是否删除？"));
    QCOMPARE(main->playlist()->names(), QStringList{QStringLiteral("还在")});
}

// Duplicates are told by address, not by name: the four names differ but only two addresses occur.
// The first entry of each address stays, and a single undo returns both deleted ones.
void TstPlaylistWindow::duplicatesGo()
{
    auto main = start();
    main->addEntry(QStringLiteral("甲"), QStringLiteral("/music/a.mp3"));
    main->addEntry(QStringLiteral("乙"), QStringLiteral("/music/b.mp3"));
    main->addEntry(QStringLiteral("甲又一次"), QStringLiteral("/music/a.mp3"));
    main->addEntry(QStringLiteral("乙又一次"), QStringLiteral("/music/b.mp3"));
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    window->findChild<QAction *>(QStringLiteral("deleteDuplicatesAction"))->trigger();
    QCOMPARE(main->playlist()->names(), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    window->findChild<QAction *>(QStringLiteral("undoAction"))->trigger();
    QCOMPARE(main->playlist()->count(), 4);
}

// A sort orders the view only; 按此顺序保存 gives the list that order, and
// the main window's list shows it.
void TstPlaylistWindow::saveOrderChangesTheList()
{
    // Follows one order through three stages: sorted in the view only, saved into the list, and
    // undone. The view's order and the list's are compared separately at each stage where they may
    // differ.
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    QAction *save = window->findChild<QAction *>(QStringLiteral("saveOrderAction"));
    // Without a sort the view already has the list's order and there is nothing to save.
    QVERIFY(!save->isEnabled());
    // A click on the name column's header sorts by it, in pinyin order.
    QHeaderView *header = window->view()->horizontalHeader();
    // The middle of the column, away from its edges, where a press would resize instead of sort.
    // The position allows for scrolling, as the click goes to the header's viewport.
    const int x = header->sectionViewportPosition(PlaylistTable::Name) + header->sectionSize(PlaylistTable::Name) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    // The expected order is worked out here with the name collator rather than written down, since
    // the exact order can depend on the system's collation data. Being stable, the sort keeps
    // names that compare equal in list order.
    QStringList sorted = Songs;
    const QCollator collator = text::nameCollator();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    // If the songs were already in sorted order, the comparisons below could not tell a working
    // sort from none.
    QVERIFY(sorted != Songs);
    QTRY_COMPARE(shownNames(window), sorted);
    QCOMPARE(main->playlist()->names(), Songs);
    QCOMPARE(mainNames(main.get()), Songs);
    QVERIFY(save->isEnabled());
    save->trigger();
    QCOMPARE(main->playlist()->names(), sorted);
    QCOMPARE(mainNames(main.get()), sorted);
    QCOMPARE(shownNames(window), sorted);
    // The view is back in the list's order, and it can be taken back.
    QCOMPARE(window->filter()->sortColumn(), -1);
    QVERIFY(!save->isEnabled());
    window->findChild<QAction *>(QStringLiteral("undoAction"))->trigger();
    QCOMPARE(main->playlist()->names(), Songs);
}

// The dragged rows land before the target, in their own order. In the filtered row, the view shows
// entries 0 and 2; dropping view row 0 on view row 1 therefore puts entry 0 before entry 2, giving
// 1, 0, 2, 3, 4. Using view rows as list rows would put it before entry 1 and change nothing.
void TstPlaylistWindow::dragOfSeveralRows_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("target"); // the view row under the drop, in its upper half
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two down") << QList<int>{0, 2} << 4 << QString() << false
                              << QStringList{Songs[1], Songs[3], Songs[0], Songs[2], Songs[4]};
    // Moving up, rows 3 and 4 go before row 1: 0, 3, 4, 1, 2.
    QTest::newRow("two up") << QList<int>{3, 4} << 1 << QString() << false
                            << QStringList{Songs[0], Songs[3], Songs[4], Songs[1], Songs[2]};
    // The view's rows are not the list's: the drop is mapped through the filter.
    QTest::newRow("filtered") << QList<int>{0} << 1 << QStringLiteral("zjl") << false
                              << QStringList{Songs[1], Songs[0], Songs[2], Songs[3], Songs[4]};
    // The sort is by address, whose order here is already the list's. The rows look the same as
    // unsorted, so it is the sort itself that must refuse the drag.
    QTest::newRow("sorted: no drag") << QList<int>{0, 1} << 4 << QString() << true << Songs;
}

void TstPlaylistWindow::dragOfSeveralRows()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, target);
    QFETCH(QString, filter);
    QFETCH(bool, sorted);
    QFETCH(QStringList, names);
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    window->filterBox()->setText(filter);
    if (sorted)
        window->view()->sortByColumn(PlaylistTable::Address, Qt::AscendingOrder);
    select(window, rows);
    // The mime data is owned here and has to outlive the events below, which hold only a pointer
    // to it.
    std::unique_ptr<QMimeData> mime(window->view()->selectionMimeData());
    QWidget *viewport = window->view()->viewport();
    const QRect targetRect = window->view()->visualRect(window->view()->model()->index(target, 0));
    // Three pixels below the row's top lies in its upper half, which means "before this row". The
    // point is relative to the viewport, which also receives the events.
    const QPoint at(targetRect.left() + 5, targetRect.top() + 3);
    // As in a real drag, the enter event comes before the drop. Its acceptance tells whether the
    // view would let the rows in at all.
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), !sorted);
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Sent even when the drag was refused: in the sorted case the drop must leave the list alone
    // by itself.
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(main->playlist()->names(), names);
    QCOMPARE(mainNames(main.get()), names);

    // Rows from another list's drag, or forged ones, move nothing.
    QMimeData forged;
    // The right mime type with made-up contents, so the view cannot go by the type alone and has
    // to look at what is inside.
    forged.setData(PlaylistTableView::MimeType, "1:1 0 1");
    QDragEnterEvent forgedEnter(at, Qt::MoveAction, &forged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &forgedEnter);
    QVERIFY(!forgedEnter.isAccepted());
    QDropEvent other(QPointF(at), Qt::MoveAction, &forged, Qt::LeftButton, Qt::NoModifier);
    // Again the drop is sent in spite of the refusal; the list must keep the order it had after
    // the first drop.
    QApplication::sendEvent(viewport, &other);
    QCOMPARE(main->playlist()->names(), names);
}

// The count and known length of what the list shows, and of a selection of
// more than one.
void TstPlaylistWindow::statusLine()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    QHash<QString, SongFacts> facts;
    // In milliseconds, with -1 for unknown, which adds nothing. The rest make 3723 + 61 + 119 + 60
    // = 3963 seconds, or 1:06:03. Rows 1 to 3 make 61 + 119 = 180 seconds, shown as 3:00, though
    // three songs are counted. The filter leaves rows 0 and 2: 3723 + 119 = 3842 seconds, or
    // 1:04:02.
    const qint64 lengths[] = {3723000, 61000, 119000, -1, 60000};
    for (int i = 0; i < Songs.size(); ++i) {
        SongFacts f;
        f.lengthMs = lengths[i];
        facts.insert(QStringLiteral("/music/%1.mp3").arg(i), f);
    }
    // The first callback returns null for an address without facts, otherwise a pointer into the
    // hash; the hash is not changed afterwards, so the pointers stay valid. The second, which
    // would ask for facts, does nothing, as they are all there from the start.
    window->setFacts([&facts](const QString &address) { return facts.contains(address) ? &facts[address] : nullptr; },
                     [](const QStringList &, bool) {});
    QTRY_COMPARE(window->statusText(), QStringLiteral("共 5 首，总时长 1:06:03"));
    select(window, {1, 2, 3});
    QTRY_COMPARE(window->statusText(), QStringLiteral("共 5 首，总时长 1:06:03    已选 3 首，3:00"));
    // A single selected row adds no second part: its length is in its own column already.
    select(window, {1});
    QTRY_COMPARE(window->statusText(), QStringLiteral("共 5 首，总时长 1:06:03"));
    window->filterBox()->setText(QStringLiteral("zjl"));
    QTRY_COMPARE(window->statusText(), QStringLiteral("共 2 首，总时长 1:04:02"));
}

// The main window gives the window its song facts, read from the files in
// the background; the status line adds up their lengths, and the facts are
// kept in the cache folder at the close.
void TstPlaylistWindow::songFactsFromTheRealStore()
{
    // The tone is made first and a tagged copy of it becomes the song. Its three seconds are what
    // the status line shows at the end.
    const QString tone = pf() + QStringLiteral("tone.mp3");
    const QString song = pf() + QStringLiteral("song.mp3");
    QVERIFY(testutil::makeTone(tone, 3.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    QVERIFY(testutil::tagWithFfmpeg(tone, song, {"title", "晴天", "artist", "周杰伦", "album", "叶惠美"}));
    auto main = start();
    main->addEntry(QStringLiteral("周杰伦-晴天"), song);
    main->addEntry(QStringLiteral("网上的歌"), QStringLiteral("http://music.example/a.mp3"));
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QAbstractItemModel *model = window->view()->model();
    // The facts are read in the background, so the first one is waited for; the other columns come
    // from the same facts and are compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(model->index(0, PlaylistTable::Title).data().toString(), QStringLiteral("晴天"), 15000);
    QCOMPARE(model->index(0, PlaylistTable::Artist).data().toString(), QStringLiteral("周杰伦"));
    QCOMPARE(model->index(0, PlaylistTable::Album).data().toString(), QStringLiteral("叶惠美"));
    QCOMPARE(model->index(0, PlaylistTable::Format).data().toString(), QStringLiteral("MP3"));
    QCOMPARE(model->index(1, PlaylistTable::Address).data().toString(), QStringLiteral("http://music.example/a.mp3"));
    // The web address has no known length, so it is counted as a song but adds no time.
    QTRY_COMPARE(window->statusText(), QStringLiteral("共 2 首，总时长 0:00:03"));
    QVERIFY(main->close());
    // size() is 0 for a file that does not exist, so this checks both that the cache was written
    // and that it has something in it.
    QVERIFY(QFileInfo(pf() + QStringLiteral("cache/songfacts")).size() > 0);
}

// The program's own wiring: the pane shows the picture found beside the
// selected song by the real cover store; the switch stays off without a
// notification service.
void TstPlaylistWindow::coverFromTheRealStore()
{
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("album")));
    const QString song = pf() + QStringLiteral("album/song.mp3");
    QVERIFY(testutil::makeTone(song, 1.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    // One flat colour stays the same when scaled, and PNG keeps it exactly, so a single pixel can
    // prove which picture is shown.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Mixed upper and lower case on purpose: the store must find the picture however its name is
    // written.
    QVERIFY(picture.save(pf() + QStringLiteral("album/Cover.PNG"), "PNG"));
    // The store and the notifier are declared before the main window and so destroyed after it;
    // the window they are connected to never outlives them.
    CoverStore covers(pf() + QStringLiteral("cache/"));
    SongNotifier notifier;
    auto main = start();
    connectCovers(main.get(), &covers, &notifier);
    main->addEntry(QStringLiteral("没有封面的歌"), QStringLiteral("/music/none.mp3"));
    main->addEntry(QStringLiteral("有封面的歌"), song);
    main->showPlaylistWindow();
    PlaylistWindow *window = main->playlistWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *pane = window->findChild<QLabel *>(QStringLiteral("coverPane"));
    // The store keeps pictures in the screen's own pixels: a pane 100 wide on a screen with a
    // ratio of 1.5 would need 150.
    QCOMPARE(covers.imageSide(), qRound(pane->width() * window->devicePixelRatioF()));
    select(window, {1});
    QTRY_VERIFY_WITH_TIMEOUT(window->showsCover(), 10000);
    QCOMPARE(pane->pixmap().toImage().pixelColor(pane->pixmap().width() / 2, pane->pixmap().height() / 2),
             QColor(Qt::red));
    select(window, {0});
    // First waits until the store has an answer for this song, even if it is "none". Otherwise the
    // next check could pass merely because the search had not finished.
    QTRY_VERIFY(covers.isKnown(QStringLiteral("/music/none.mp3")));
    QVERIFY(!window->showsCover());
    // Compared with the notifier instead of a fixed value, so the check holds whether or not a
    // service is found.
    QCOMPARE(window->findChild<QAction *>(QStringLiteral("notifyAction"))->isEnabled(), notifier.isAvailable());
    QVERIFY(main->close());
}

namespace {

// org.freedesktop.Notifications as a server offers it, recording each Notify.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // What a test compares of one notification. The image is empty when the caller sent no
    // "image-path" hint.
    struct Received
    {
        QString summary;
        QString body;
        QString image;
    };
    // In order of arrival, so a test can wait for a size and then look at the newest entry.
    QList<Received> received;

    // Owns the service's name on the bus at `address` until it goes.
    bool serve(const QString &address)
    {
        // A named connection separate from the program's session connection, so that calls from
        // the notifier really cross the bus. The name must be released before a later server can
        // use it for a new connection.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("notifications"));
        // Set even if connecting failed, because Qt keeps the named connection either way and the
        // destructor has to remove it.
        connected_ = true;
        // The object is registered before the service name: as soon as the name appears, a caller
        // may use the object behind it.
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Gives up the service name along with the connection, so the service is gone for the tests
    // that follow.
    ~NotificationServer() override
    {
        if (connected_)
            QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
    }

public slots:
    // The parameter types make up the method's D-Bus signature. Unused ones stay unnamed but
    // cannot be dropped, or calls would no longer match.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        received.append({summary, body, hints.value(QStringLiteral("image-path")).toString()});
        // The size after appending, so ids begin at 1; 0 is not a valid notification id.
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    bool connected_ = false;
};

} // namespace

// A song that starts is told of with its singer, title and cover, through a
// notification service on a private bus; switched off in the window, none is.
void TstPlaylistWindow::notificationWhenTheSongChanges()
{
    // Without the bus nothing below could work, so this fails early.
    QVERIFY(!busAddress_.isEmpty());
    NotificationServer server;
    QVERIFY(server.serve(busAddress_));

    QVERIFY(QDir().mkpath(pf() + QStringLiteral("album")));
    const QString song = pf() + QStringLiteral("album/song.mp3");
    QVERIFY(testutil::makeTone(song, 1.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // A different file name and format from coverFromTheRealStore(), so both ways of finding a
    // picture are covered.
    QVERIFY(picture.save(pf() + QStringLiteral("album/folder.jpg"), "JPG"));
    {
        CoverStore covers(pf() + QStringLiteral("cache/"));
        SongNotifier notifier;
        auto main = start();
        connectCovers(main.get(), &covers, &notifier);
        // The service is looked for in the background; a song started before it is found would not
        // be told of.
        QTRY_VERIFY_WITH_TIMEOUT(notifier.isAvailable(), 10000);
        main->addEntry(QStringLiteral("刘若英-后来"), song);
        main->addEntry(QStringLiteral("网上的歌"), QStringLiteral("http://music.example/a.mp3"));
        // The main window was never shown, so none of the program's windows is active and the
        // notification may go out.
        main->playQueue()->playEntry(0);
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 10000);
        // The entry's name is split at the hyphen: the title becomes the heading and the singer
        // the text.
        QCOMPARE(server.received.at(0).summary, QStringLiteral("后来"));
        QCOMPARE(server.received.at(0).body, QStringLiteral("刘若英"));
        QVERIFY(!covers.file(song).isEmpty());
        // The picture is sent as a file address with special characters encoded, so the expected
        // value is built the same way from the store's file.
        QCOMPARE(server.received.at(0).image, QUrl::fromLocalFile(covers.file(song)).toString(QUrl::FullyEncoded));

        // Off in the window's menu: the next song is not told of; on again, the one after is.
        main->showPlaylistWindow();
        QAction *notify = main->playlistWindow()->findChild<QAction *>(QStringLiteral("notifyAction"));
        QVERIFY(notify->isEnabled() && notify->isChecked());
        notify->trigger();
        QVERIFY(!notifier.isEnabled());
        // Played while switched off. There is no waiting for something not to come; instead, the
        // second notification received must be the next song's, which it would not be had this one
        // been told of.
        main->playQueue()->playEntry(0);
        notify->trigger();
        QVERIFY(notifier.isEnabled());
        // Nothing is told while one of the program's windows is active.
        main->playlistWindow()->close();
        // The active window changes only when events are handled, so the test waits for it before
        // the next song starts.
        QTRY_VERIFY(!QApplication::activeWindow());
        main->playQueue()->playEntry(1);
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, 10000);
        QCOMPARE(server.received.at(1).summary, QStringLiteral("网上的歌"));
        // A name without a hyphen is all title, so the text is empty; a web address has no picture
        // beside it.
        QCOMPARE(server.received.at(1).body, QString());
        QCOMPARE(server.received.at(1).image, QString());
    }
}

// Once the playlist window has read a song's tags, its notification names
// the song by them rather than by the entry's name.
void TstPlaylistWindow::notificationTakesTheSongsTags()
{
    QVERIFY(!busAddress_.isEmpty());
    NotificationServer server;
    QVERIFY(server.serve(busAddress_));

    const QString song = pf() + QStringLiteral("tagged.mp3");
    QVERIFY(testutil::makeTone(song, 1.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    // The tags are in English while the entry's name is in Chinese, so the notification shows
    // clearly which of the two it used.
    QVERIFY(testutil::tagWithId3v2Tool(song, {"--song", "Sunny Day", "--artist", "Jay Chou"}));
    {
        CoverStore covers(pf() + QStringLiteral("cache/"));
        SongNotifier notifier;
        auto main = start();
        connectCovers(main.get(), &covers, &notifier);
        QTRY_VERIFY_WITH_TIMEOUT(notifier.isAvailable(), 10000);
        main->addEntry(QStringLiteral("周杰伦-晴天"), song);
        // Opening the window starts the reading of tags. The store of facts may be null until
        // then, and its entry for the song is null until it has been read; the next line waits for
        // both.
        main->showPlaylistWindow();
        QTRY_VERIFY_WITH_TIMEOUT(main->songFacts() && main->songFacts()->facts(song), 10000);
        // The window has to go, as nothing is told while it is active. The facts already read must
        // still be used once it is closed.
        main->playlistWindow()->close();
        QTRY_VERIFY(!QApplication::activeWindow());
        main->playQueue()->playEntry(0);
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 10000);
        QCOMPARE(server.received.at(0).summary, QStringLiteral("Sunny Day"));
        QCOMPARE(server.received.at(0).body, QStringLiteral("Jay Chou"));
    }
}

// Pictures will exist for songs 1 and 3 only. The selection goes before the playing song, so each
// row names the address the pane should ask for and whether it ends up with a picture.
void TstPlaylistWindow::coverPane_data()
{
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("playing");  // -1: none
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("shown");
    QTest::newRow("selected, with a cover") << 1 << 3 << QStringLiteral("/music/1.mp3") << true;
    // Song 1 is playing and has a cover, but the selected song 2 has none: the pane must stay
    // empty rather than show the wrong picture.
    QTest::newRow("selected, without one") << 2 << 1 << QStringLiteral("/music/2.mp3") << false;
    QTest::newRow("nothing selected: the playing song") << -1 << 3 << QStringLiteral("/music/3.mp3") << true;
    QTest::newRow("nothing at all") << -1 << -1 << QString() << false;
}

// The selected (else the playing) song's cover, asked for once it is wanted
// and shown once found; the store keeps pictures as large as the pane on
// this screen.
void TstPlaylistWindow::coverPane()
{
    QFETCH(int, selected);
    QFETCH(int, playing);
    QFETCH(QString, address);
    QFETCH(bool, shown);
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    // Empty at first, so that the pane has to ask and is answered later, as with a real search.
    QHash<QString, QImage> covers;
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QStringList asked;
    int side = 0;
    // Three callbacks: look a picture up, ask for one to be found, and learn the size wanted. The
    // last is called at once, since the size is checked before anything else happens.
    window->setCovers([&covers](const QString &a) { return covers.value(a); },
                      [&asked](const QString &a) { asked << a; }, [&side](int s) { side = s; });
    auto *pane = window->findChild<QLabel *>(QStringLiteral("coverPane"));
    QCOMPARE(side, qRound(pane->width() * window->devicePixelRatioF()));
    if (playing >= 0)
        main->playlist()->setCurrentEntry(playing);
    // Called with -1 too, for the rows where nothing plays.
    main->playQueue()->entryStarted(playing);
    select(window, selected >= 0 ? QList<int>{selected} : QList<int>{});
    QCOMPARE(window->coverAddress(), address);
    QVERIFY(!window->showsCover());
    if (!address.isEmpty())
        QVERIFY(asked.contains(address));
    // Found later, off the user-interface thread.
    covers.insert(QStringLiteral("/music/1.mp3"), picture);
    covers.insert(QStringLiteral("/music/3.mp3"), picture);
    // By now the shown song's picture can be looked up as well, but news of another address must
    // not make the pane load it.
    window->coverFound(QStringLiteral("/music/4.mp3")); // not the one shown
    QVERIFY(!window->showsCover());
    window->coverFound(address);
    QCOMPARE(window->showsCover(), shown);
    // The pixmap's width is in screen pixels and the pane's in logical ones, hence the factor. The
    // picture is 300 wide and must be scaled down if the pane is smaller.
    if (shown)
        QVERIFY(pane->pixmap().width() <= pane->contentsRect().width() * pane->devicePixelRatioF());
}

// The playing song's entry deleted and brought back: its cover with it.
void TstPlaylistWindow::coverFollowsThePlayingEntryBack()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Copied before the deletion, since row 2 is another entry afterwards.
    const QString playing = main->playlist()->address(2);
    window->setCovers([&](const QString &a) { return a == playing ? picture : QImage(); }, [](const QString &) {},
                      [](int) {});
    // With nothing selected, the pane goes by the playing song.
    select(window, {});
    main->playlist()->setCurrentEntry(2);
    main->playQueue()->entryStarted(2);
    QVERIFY(window->showsCover());
    // The row before the playing one is removed with it, so on undo the entry has to be recognised
    // again at row 2 after two rows come back.
    main->playlistEdits()->remove({1, 2});
    QCOMPARE(window->coverAddress(), QString());
    QVERIFY(!window->showsCover());
    main->playlistEdits()->undoStack()->undo();
    QCOMPARE(window->coverAddress(), playing);
    QVERIFY(window->showsCover());
}

void TstPlaylistWindow::notificationSwitch()
{
    // The ini file has no such setting yet, so this is the default.
    QVERIFY(PlaylistWindow::notifiesSongChanges(settings())); // on until turned off
    {
        auto main = start();
        PlaylistWindow *window = open(main.get(), Songs);
        QAction *notify = window->findChild<QAction *>(QStringLiteral("notifyAction"));
        QCOMPARE(notify->text(), QStringLiteral("歌曲变化时通知"));
        QVERIFY(notify->isCheckable());
        QVERIFY(notify->isChecked());
        // Checked but disabled: the user's wish is kept apart from whether it can be met.
        // notificationsWanted() is true only when both are.
        QVERIFY(!notify->isEnabled()); // no service known
        QVERIFY(!window->notificationsWanted());
        // A service that starts later is found when the menu opens.
        bool runs = true;
        // Asked again at each opening of the menu. Changing the local variable below plays a
        // service that starts or stops.
        window->notificationServiceRuns = [&runs] { return runs; };
        auto *menu = window->findChild<QMenu *>(QStringLiteral("playlistWindowMenu"));
        // Emitting the signal runs what the opening would, without a menu that would wait for the
        // user.
        emit menu->aboutToShow();
        QVERIFY(notify->isEnabled());
        QVERIFY(window->notificationsWanted());
        QSignalSpy changed(window, &PlaylistWindow::notificationsChanged);
        notify->trigger();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QVERIFY(!window->notificationsWanted());
        notify->trigger();
        QVERIFY(window->notificationsWanted());
        // The service goes while the switch is still on; the notifications stop, but the tick is
        // not taken away.
        runs = false;
        emit menu->aboutToShow();
        QVERIFY(!window->notificationsWanted());
        // Works on a disabled action too, as only clicks are blocked. This is the value that has
        // to be saved at the close.
        notify->setChecked(false);
        QVERIFY(main->close());
    }
    QVERIFY(!PlaylistWindow::notifiesSongChanges(settings()));
    // The playlist window was open at the close, so it comes back by itself, and its switch must
    // be off from the start.
    auto main = start();
    QVERIFY(main->playlistWindow());
    QVERIFY(!main->playlistWindow()->findChild<QAction *>(QStringLiteral("notifyAction"))->isChecked());
}

// Every control has a Chinese name for a screen reader, every column too,
// and Tab reaches the filter box and the list.
void TstPlaylistWindow::accessibleNamesAndTabOrder()
{
    auto main = start();
    PlaylistWindow *window = open(main.get(), Songs);
    QVERIFY(window);
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    int named = 0;
    for (QWidget *w : widgets) {
        // Only what a user can reach now is checked; widgets that take no focus or are hidden are
        // passed over.
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(window))
            continue;
        // The inner viewport of a scroll area is a part of the view, which carries the name
        // itself.
        if (w->objectName() == QLatin1String("qt_scrollarea_viewport") || w->parentWidget() == nullptr)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        ++named;
    }
    // At least the filter box and the list must have been counted, or the loop could pass by
    // skipping everything.
    QVERIFY(named >= 2);
    // Named one by one because they are for reading only and the loop may pass over them.
    for (const char *name : {"coverPane", "playlistStatus"})
        QVERIFY2(!window->findChild<QWidget *>(QLatin1String(name))->accessibleName().isEmpty(), name);
    // The header cells as a screen reader reads them.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(window->view());
    QVERIFY(table && table->tableInterface());
    // In the order of the columns, so a new column needs its name added here.
    const QStringList headers{QStringLiteral("序号"), QStringLiteral("歌手-歌名"), QStringLiteral("标题"),
                              QStringLiteral("歌手"), QStringLiteral("专辑"),     QStringLiteral("时长"),
                              QStringLiteral("格式"), QStringLiteral("大小"),     QStringLiteral("地址")};
    QCOMPARE(table->tableInterface()->columnCount(), int(headers.size()));
    QStringList read;
    // Reads at most one header more than expected: a surplus one makes the comparison fail, and
    // the loop need not go through all the cells.
    for (int i = 0; i < table->childCount() && read.size() < headers.size() + 1; ++i) {
        QAccessibleInterface *cell = table->child(i);
        if (cell && cell->role() == QAccessible::ColumnHeader)
            read << cell->text(QAccessible::Name);
    }
    QCOMPARE(read, headers);
    // Tab goes from the box to the list and round again.
    window->activateWindow();
    window->filterBox()->setFocus();
    QTest::keyClick(window->filterBox(), Qt::Key_Tab);
    QTRY_VERIFY(window->view()->hasFocus());
    // Tab must leave the list instead of moving from cell to cell, or the keyboard could not get
    // back to the box.
    QTest::keyClick(window->view(), Qt::Key_Tab);
    QTRY_VERIFY(window->filterBox()->hasFocus());
}

// The moc output is included below because the classes with Q_OBJECT, the test and the
// notification server, are defined in this source file and not in a header.
QTEST_MAIN(TstPlaylistWindow)
#include "tst_playlistwindow.moc"
