/*
 * Runs a complete MainWindow on a real folder and checks what the user sees, what the player is
 * told and which bytes end up on disk. Before each data row a fresh temporary program folder is
 * built; the test adds settings and lists to it, and start() then creates the window around a
 * FakePlayer and returns both in a Started. Dialogs open inside the call that triggers them, so
 * the object that answers one has to exist before that call. Many tests end by closing the window
 * or starting a second one and reading the settings and list files back, so the files carry state
 * from one window to the next.
 */
#include "app/Application.h"
#include "app/SingleInstance.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "skin/SkinFrame.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"
#include "ui/DialogAnswerer.h"
#include "ui/ListCommands.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;

namespace {

// A list record from raw bytes, so the test states the GBK bytes on disk.
QByteArray rawRecord(const QByteArray &name, const QByteArray &address)
{
    // The record is zero-filled and then written in place: byte 0 holds the name's length, the
    // name starts at 1, byte 101 holds the address's length, the address starts at 102. That
    // leaves 100 bytes for the name; a longer one would run over the address length. "Beyond-"
    // with four GBK characters gives 7 + 8 = 15 in byte 0. Both replace() calls swap equal
    // lengths, so the record keeps its size.
    QByteArray rec(ListRecordSize, '\0');
    rec[0] = static_cast<char>(name.size());
    rec.replace(1, name.size(), name);
    rec[101] = static_cast<char>(address.size());
    rec.replace(102, address.size(), address);
    return rec;
}

// Reads through the program's own reader and not by rawRecord's layout, so a test that uses it
// compares entries, not bytes. Tests that care about the exact file, such as those for files that
// must stay untouched, compare testutil::readFile() results instead.
QStringList savedNames(const QString &path)
{
    PlaylistEntries entries;
    readListFile(path, entries);
    return entries.names();
}

// The Unicode form of the names that init() and writeMyList() put on disk as GBK bytes, so each
// comparison with them checks the decoding too: the 13 bytes of the first name must come back as 7
// characters.
const QString LiuDehua = QStringLiteral("刘德华-忘情水");
const QString Beyond = QStringLiteral("Beyond-海阔天空");
const QString WangFei = QStringLiteral("王菲-红豆");

// Keeps a started window together with what is watched on it. Members are destroyed in reverse
// order, so the signal spy goes before the window it is attached to. The player is a plain pointer
// that this struct does not delete. With two unique_ptr members a Started can be moved but not
// copied, which is why start() returns it by value and tests keep it in one place.
struct Started
{
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QSignalSpy> lookups;
    FakePlayer *player = nullptr;

    // Splits the two ways of access: s.names() asks this struct, s->close() goes to the window. A
    // const Started still hands out a window that can be changed, because the constness of a
    // unique_ptr does not reach what it points to.
    MainWindow *operator->() const { return window.get(); }
    // Found by object name, like the actions in trigger(), so a renamed object in the window shows
    // up here as a null pointer and not as a build error.
    PlaylistBox *view() const { return window->findChild<PlaylistBox *>(QStringLiteral("playlistBox")); }
    QString caption() const { return view()->caption(); }
    QStringList names() const { return window->playlist()->names(); }
    // The first argument of each lyricsLookupRequested signal in the order emitted, repeats
    // included. Tests rely on the repeats to tell whether one user action caused one lookup or
    // several.
    QStringList lookedUp() const
    {
        QStringList names;
        for (const auto &call : *lookups)
            names << call.at(0).toString();
        return names;
    }
    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the
    // caller runs on after a missing action. If the action opens a dialog, the dialog is opened
    // and answered before trigger() returns, which is why the tests can check answered() on the
    // next line.
    void trigger(const char *action) const
    {
        QAction *a = window->findChild<QAction *>(QLatin1String(action));
        QVERIFY2(a, action);
        a->trigger();
    }
};

} // namespace

// Takes the URLs the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // While this object lives, URLs of these three schemes reach open() and no browser is started
    // by the test. The slot is given by name as a string, so renaming it or dropping it from the
    // slots would be noticed only at run time.
    UrlCatcher()
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers are registered for the whole process and not for one test, so they are taken
    // back here and cannot point at an object that has gone out of scope.
    ~UrlCatcher() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Keeps order and repeats, since helpPage() and webSite() expect the same address twice when
    // the command is used twice.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// QtTest runs the private slots as tests in the order declared, apart from init(), cleanup() and
// the _data functions. A slot with a matching _data function runs once for each row, and init()
// and cleanup() surround each of those runs, so rows share nothing on disk.
class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startList_data();
    void startList();
    void startFileThatIsNoList_data();
    void startFileThatIsNoList();
    void startWithSongs_data();
    void startWithSongs();
    void songsByMenuDropAndExport();
    void openedFileThatIsNoList();
    void firstStart();
    void firstRunSteps_data();
    void firstRunSteps();
    void failedFirstRunStepStillLoadsList();
    void failedShortcutIsReportedAndRetried();
    void closeWritesSettingsAndList_data();
    void closeWritesSettingsAndList();
    void frameAndClientArea();
    void closeWithEmptyPlaylist();
    void settingsBackupIsLeftAlone();
    void settingsWriteFailureStillCloses();
    void unsavableListKeepsWindowOpen();

    void newList_data();
    void newList();
    void newListKeepsEverythingWhenSaveFails();
    void openList_data();
    void openList();
    void openDialogOffersOtherPlaylists();
    void unreadableListLeavesCurrentOne();
    void unreadableStartListIsKept();
    void saveList();
    void mainMenuRunsListCommands_data();
    void mainMenuRunsListCommands();
    void deleteEntry_data();
    void deleteEntry();
    void deleteAll();
    void handOverSongs();
    void longAddressIsNeverCut_data();
    void longAddressIsNeverCut();
    void commandLineArguments_data();
    void commandLineArguments();
    void importStaysInItsList_data();
    void importStaysInItsList();
    void importProgressFits_data();
    void importProgressFits();
    void newListLandsWhereItCanBeSaved();
    void listNamedInGbk();
    void songNamedInGbkOnTheCommandLine_data();
    void songNamedInGbkOnTheCommandLine();
    void readOnlyListAsksBeforeChangesGo_data();
    void readOnlyListAsksBeforeChangesGo();
    void listChangedOnDiskIsNotOverwritten_data();
    void listChangedOnDiskIsNotOverwritten();
    void userSelection();
    void typeAheadAndEnter();
    void menus_data();
    void menus();
    void encodingChoice_data();
    void encodingChoice();
    void encodingChoiceReadsTheLyricsAgain();
    void sharedCommands_data();
    void sharedCommands();
    void helpPage();
    void webSite();
    void aboutBox();
    void skinItems();
    void missingSkinIsReported();

private:
    // Ends in a slash so that file names can simply be appended. The same string is given to the
    // window as its program folder, so expected paths and the window's own paths agree character
    // for character.
    QString pf() const { return dir_->path() + u'/'; }
    QString settings() const { return pf() + QStringLiteral("lumora.ini"); }
    // Must run before start(), because the window reads its settings while starting. Tests that
    // skip it start without a settings file, which makes the window go through its first-run
    // steps.
    void writeSettings(const QByteArray &content) const { QVERIFY(testutil::writeFile(settings(), content)); }
    Started start(const QStringList &arguments = {}) const;
    Started startShown(const QStringList &arguments = {}) const;
    void writeMyList() const;

    // Created again for each run; destroying it removes the folder with everything a test left
    // there.
    std::unique_ptr<QTemporaryDir> dir_;
    // The working folder from before init(), which cleanup() returns to before the temporary
    // folder is removed.
    QString savedCurrent_;
};

// Runs before each data row. The order matters: the folder has to exist before the home folder,
// skins and database can be placed in it. A failed check here makes QtTest skip the test function
// for that row.
void TstMainWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A desktop of the test's own, and a working folder inside it.
    QVERIFY(testutil::useOwnHome(pf() + QStringLiteral("home")));
    // Remembered before the change below. The working folder has to lie inside the temporary one
    // because a new list with a bare name is saved relative to it, as newList() checks.
    savedCurrent_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    // A start without a skin setting uses symbios/skin.ini from this folder, as firstStart()
    // shows, and a skin file that is not there brings up a message box, as missingSkinIsReported()
    // shows. With the skins in place, a test sees just the boxes it is about.
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(dir_->path() + QStringLiteral("/geci.mdb")));

    // Two dots in the name make the cut of the caption visible: named at start-up the list is
    // shown as "rock.pop.lpl", opened by the dialog as "rock".
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("rock.pop.lpl"),
                                rawRecord("\xCD\xF5\xB7\xC6-\xBA\xEC\xB6\xB9", "http://music.example/hd.mp3")));
    // An existing list with zero records, which must behave differently from a list that does not
    // exist: startList() expects its name in the caption.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("empty.lpl"), {}));
}

// Leaves the folder first and removes it second, so the process is not left with a working folder
// that no longer exists. QtTest calls this after a failed test as well, so tests that change the
// working folder need not restore it.
void TstMainWindow::cleanup()
{
    QDir::setCurrent(savedCurrent_);
    dir_.reset();
}

// Two records one after the other with nothing before or between them. my.lpl is the list used
// when neither an argument nor the lbfile setting names another, so tests call this before start()
// to begin with two known entries.
void TstMainWindow::writeMyList() const
{
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("my.lpl"),
                                rawRecord("\xC1\xF5\xB5\xC2\xBB\xAA-\xCD\xFC\xC7\xE9\xCB\xAE", "/music/wqs.mp3") +
                                    rawRecord("Beyond-\xBA\xA3\xC0\xAB\xCC\xEC\xBF\xD5", "/music/hktk.mp3")));
}

// Creates and starts the window but does not show it, which is enough for tests that work through
// actions and methods. The context gives the program folder, the path of the program itself, which
// firstRunSteps() finds again in the desktop entry, and the arguments.
Started TstMainWindow::start(const QStringList &arguments) const
{
    Started s;
    s.player = new FakePlayer;
    s.window = createMainWindow(StartupContext{pf(), pf() + QStringLiteral("lumora"), arguments}, s.player);
    // Attached between creation and startUp(): the start selects the first entry and asks for its
    // lyrics, and a spy attached later would miss that signal.
    s.lookups = std::make_unique<QSignalSpy>(s.window.get(), &MainWindow::lyricsLookupRequested);
    s.window->startUp();
    return s;
}

// For tests that need real geometry, focus or mouse positions. A window that does not appear gives
// just a warning, because QVERIFY returns without a value and so cannot be used in a function that
// returns one.
Started TstMainWindow::startShown(const QStringList &arguments) const
{
    Started s = start(arguments);
    s->show();
    if (!QTest::qWaitForWindowExposed(s.window.get()))
        qWarning("window not exposed");
    return s;
}

void TstMainWindow::startList_data()
{
    // Each row combines a settings file, the presence of my.lpl and an argument with the list that
    // must result. The argument comes first, then lbfile, then my.lpl in the program folder.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("myListExists");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("lbfile"); // relative to the program folder

    // With install=y the first-run steps stay away, so the rows differ in the choice of the list
    // and in nothing else. The other tests write the same line for this reason.
    const QByteArray installed = "[Setup]\ninstall=y\n";
    // A list that does not exist yet shows the bare title, though listFile() already tells where
    // it will be saved. One that exists has its file name added, extension included.
    QTest::newRow("nothing remembered, no my.lpl")
        << installed << false << QString() << QStringList() << QStringLiteral("播放列表") << QStringLiteral("my.lpl");
    QTest::newRow("default my.lpl in GBK") << installed << true << QString() << QStringList{LiuDehua, Beyond}
                                           << QStringLiteral("播放列表 - my.lpl") << QStringLiteral("my.lpl");
    QTest::newRow("argument wins over the remembered list")
        << installed << true << QStringLiteral("rock.pop.lpl") << QStringList{WangFei}
        << QStringLiteral("播放列表 - rock.pop.lpl") << QStringLiteral("rock.pop.lpl");
    QTest::newRow("argument without records") << installed << true << QStringLiteral("empty.lpl") << QStringList()
                                              << QStringLiteral("播放列表 - empty.lpl") << QStringLiteral("empty.lpl");
    // A mistyped name is reported and changes nothing: it never becomes a
    // new list in the remembered one's place.
    QTest::newRow("argument that does not exist")
        << installed << true << QStringLiteral("gone.lpl") << QStringList{LiuDehua, Beyond}
        << QStringLiteral("播放列表 - my.lpl") << QStringLiteral("my.lpl");
    // "%1" stands for the program folder, known only once init() has made it; startList() fills it
    // in. Unlike a wrong argument, a remembered list that is gone stays the current list, empty,
    // and does not fall back to my.lpl.
    QTest::newRow("remembered list that does not exist")
        << QByteArray("[Setup]\ninstall=y\nlbfile=%1lost.lpl\n") << true << QString() << QStringList()
        << QStringLiteral("播放列表") << QStringLiteral("lost.lpl");
    QTest::newRow("remembered list") << QByteArray("[Setup]\ninstall=y\nlbfile=%1rock.pop.lpl\n") << true << QString()
                                     << QStringList{WangFei} << QStringLiteral("播放列表 - rock.pop.lpl")
                                     << QStringLiteral("rock.pop.lpl");
    QTest::newRow("empty lbfile key means the default")
        << QByteArray("[Setup]\ninstall=y\nlbfile=\n") << true << QString() << QStringList{LiuDehua, Beyond}
        << QStringLiteral("播放列表 - my.lpl") << QStringLiteral("my.lpl");
}

// Checks the list, the caption, the file the list belongs to, the selection and the lookup
// together, since a start that gets one right can still get another wrong. For "rock.pop.lpl" that
// means one name, row 0 selected and one lookup for that name.
void TstMainWindow::startList()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, myListExists);
    QFETCH(QString, argument);
    QFETCH(QStringList, names);
    QFETCH(QString, caption);
    QFETCH(QString, lbfile);

    writeSettings(QByteArray(ini).replace("%1", pf().toUtf8()));
    if (myListExists)
        writeMyList();
    // Only the first argument names a list.
    QString shown;
    // Created before start() because the box for a wrong argument appears while the window starts.
    // If no box appears, the text stays empty, so one comparison below covers both the rows with a
    // message and those without.
    const auto box = acceptMessageBox(shown);
    const Started s = start(argument.isEmpty() ? QStringList()
                                               : QStringList{pf() + argument, pf() + QStringLiteral("empty.lpl")});
    const bool missing = !argument.isEmpty() && !QFile::exists(pf() + argument);
    QCOMPARE(shown, missing ? QStringLiteral("找不到文件:\n") + pf() + argument : QString());

    QCOMPARE(s.names(), names);
    // Names and addresses are two lists that have to stay equally long, as an entry is one
    // position in both.
    QCOMPARE(s->playlist()->addresses().size(), names.size());
    QCOMPARE(s.caption(), caption);
    QCOMPARE(s->listFile(), pf() + lbfile);
    // The first entry is selected and its lyrics looked up; nothing plays.
    QCOMPARE(s->selectedIndex(), names.isEmpty() ? -1 : 0);
    QCOMPARE(s.lookedUp(), names.isEmpty() ? QStringList() : QStringList{names.first()});
    QVERIFY(s.player->calls.isEmpty());
}

void TstMainWindow::startFileThatIsNoList_data()
{
    // Three kinds of content that are no list: text longer than a record, text shorter than one,
    // and zero bytes. The letter is 47 * 40 = 1880 bytes, enough to be cut into entries and shown,
    // so a careless save would have something to write over it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray letter = QByteArray("Dear friend, this letter is not a list at all.\n").repeated(40);
    QTest::newRow("letter") << QStringLiteral("letter.lpl") << letter;
    QTest::newRow("note shorter than a record") << QStringLiteral("note.txt") << QByteArray("a note\n");
    QTest::newRow("zeros throughout") << QStringLiteral("zeros.lpl") << QByteArray(100 * 1024, '\0');
}

// A file that is no list, song or playlist of another player is shown, but
// never written back nor remembered.
void TstMainWindow::startFileThatIsNoList()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString path = pf() + name;
    QVERIFY(testutil::writeFile(path, content));
    // The bytes of the default list before the start, compared at the end: the entry added below
    // must not end up there in place of the file that was named.
    const QByteArray myList = testutil::readFile(pf() + QStringLiteral("my.lpl"));

    QString shown;
    const auto box = acceptMessageBox(shown);
    Started s = start({path});
    QVERIFY(!box.answered());
    // The entry gives the close a reason to save. The box object is still in scope to answer the
    // question that a changed read-only list raises; readOnlyListAsksBeforeChangesGo() checks that
    // question itself.
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
    s->close();
    QCOMPARE(testutil::readFile(path), content);
    QVERIFY(!testutil::readFile(settings()).contains(name.toUtf8()));
    QCOMPARE(testutil::readFile(pf() + QStringLiteral("my.lpl")), myList); // not where the shown list goes
}

void TstMainWindow::startWithSongs_data()
{
    // The songs named inside the m3u and pls rows are not on disk, yet they are added. Their
    // addresses are relative in the list and come out resolved against the folder the list lies
    // in.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("added");     // names, in order
    QTest::addColumn<QString>("firstAddress"); // played
    const QByteArray mp3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x21") + QByteArray(4000, '\x55');
    QTest::newRow("mp3") << QStringLiteral("我的歌.mp3") << mp3 << QStringList{QStringLiteral("我的歌")}
                         << QStringLiteral("我的歌.mp3");
    // The same bytes under an extension that says nothing about music: the file is taken as a song
    // by how it begins, and its entry is named without the extension.
    QTest::newRow("mp3 of another name") << QStringLiteral("song.dat") << mp3 << QStringList{QStringLiteral("song")}
                                         << QStringLiteral("song.dat");
    QTest::newRow("m3u in GBK") << QStringLiteral("list.m3u") << lumora::text::toGbk(u"#EXTM3U\n#EXTINF:1,后来\n后来.mp3\n")
                                << QStringList{QStringLiteral("后来")} << QStringLiteral("后来.mp3");
    QTest::newRow("pls") << QStringLiteral("list.txt") << QByteArray("[playlist]\nFile1=a.mp3\nFile2=b.mp3\n")
                         << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a.mp3");
    // The numbers are ordered by value, so "2" comes before "10", and songs in a subfolder follow
    // those of the folder itself. The picture and the song in the hidden folder made in
    // startWithSongs() are left out.
    QTest::newRow("folder") << QStringLiteral("music") << QByteArray()
                            << QStringList{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("x")}
                            << QStringLiteral("music/2.mp3");
}

void TstMainWindow::startWithSongs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, added);
    QFETCH(QString, firstAddress);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString path = pf() + name;
    // The folder row has no content of its own, so its files are made here, "10" before "2" so
    // that the order of creation cannot pass for the expected order. One letter is enough content:
    // in a folder the extension decides.
    if (name == QLatin1String("music")) {
        for (const char *f : {"10.mp3", "2.mp3", "sub/x.mp3", ".hidden/y.mp3", "cover.jpg"}) {
            QVERIFY(QDir().mkpath(QFileInfo(path + u'/' + QLatin1String(f)).absolutePath()));
            QVERIFY(testutil::writeFile(path + u'/' + QLatin1String(f), "x"));
        }
    } else {
        QVERIFY(testutil::writeFile(path, content));
    }

    // Added to the remembered list, and the first of them plays.
    Started s = start({path});
    // Songs are read in the background after start() has returned, so the names are waited for.
    // The 10 seconds are an upper limit; the test goes on as soon as the list matches.
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), (QStringList{LiuDehua, Beyond} + added), 10000);
    QCOMPARE(s.player->calls, (QStringList{QStringLiteral("source ") + pf() + firstAddress, QStringLiteral("play")}));
    // Two remembered entries take rows 0 and 1, so the first song added is row 2, the one that
    // plays.
    QCOMPARE(s->selectedIndex(), 2);
    QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));
    s->close();
    // The file named is neither rewritten nor deleted, nor remembered as the list.
    if (name != QLatin1String("music"))
        QCOMPARE(testutil::readFile(path), content);
    QVERIFY(!testutil::readFile(settings()).contains(name.toUtf8()));
    QCOMPARE(savedNames(pf() + QStringLiteral("my.lpl")), (QStringList{LiuDehua, Beyond} + added));
}

// Takes one window through four ways of adding and one export: 2 remembered entries, then 3 from a
// folder, 1 by the song dialog and 2 by a drop, which makes 8. The list is then emptied and filled
// again from the export, so the later steps depend on the exact order reached by the earlier ones.
void TstMainWindow::songsByMenuDropAndExport()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString music = pf() + QStringLiteral("music");
    const QString drop = pf() + QStringLiteral("drop");
    for (const QString &f : {music + QStringLiteral("/1.mp3"), music + QStringLiteral("/b/3.mp3"),
                             music + QStringLiteral("/2.mp3"), drop + QStringLiteral("/x.mp3"),
                             drop + QStringLiteral("/y.txt"), drop + QStringLiteral("/z.mp3")}) {
        QVERIFY(QDir().mkpath(QFileInfo(f).absolutePath()));
        QVERIFY(testutil::writeFile(f, "x"));
    }
    // Names z.mp3 relative to itself, the same file that is also dropped directly. The dropped
    // file gets its name from the file name, "z", the listed one from its title line, "Zed", so
    // both can be told apart in the list.
    QVERIFY(testutil::writeFile(drop + QStringLiteral("/list.m3u"), "#EXTM3U\n#EXTINF:5,Zed\nz.mp3\n"));
    Started s = start();
    const QStringList remembered{LiuDehua, Beyond};

    // 添加文件夹... adds the folder's songs at the end without playing.
    {
        // Each answerer has its own block, so it is gone before the next dialog opens and cannot
        // answer the wrong one.
        DialogAnswerer<QFileDialog> dialog([&music](QFileDialog *d) { chooseFile(d, music); });
        s.trigger("addFolderAction");
        QVERIFY(dialog.answered());
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), (remembered + QStringList{"1", "2", "3"}), 10000);
    QVERIFY(s.player->calls.isEmpty());
    // 添加歌曲...
    {
        DialogAnswerer<QFileDialog> dialog([&drop](QFileDialog *d) { chooseFile(d, drop + QStringLiteral("/x.mp3")); });
        s.trigger("addSongsAction");
        QVERIFY(dialog.answered());
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.names().size(), 6, 10000);
    QCOMPARE(s.names().last(), QStringLiteral("x"));

    // A drop from a file manager lands before the row under it, in the
    // order dropped; what is no song is left out.
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    PlaylistView *view = s.view()->view();
    // The drag events keep just a pointer to this data, so it has to outlive all three of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(drop + QStringLiteral("/z.mp3")), QUrl::fromLocalFile(drop + QStringLiteral("/y.txt")),
                  QUrl::fromLocalFile(drop + QStringLiteral("/list.m3u"))});
    // The middle of row 1, which belongs to the second remembered entry. The dropped songs take
    // rows 1 and 2 and push that entry down to row 3.
    const QPoint at = view->visualRect(s->playlist()->index(1)).center();
    // A drag from another program cannot be started from here, so the enter, move and drop events
    // are made by hand and sent to the viewport, where the view receives them. Each must be
    // accepted, because a real drag ends at the first refusal.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dropped);
    QVERIFY(dropped.isAccepted());
    const QStringList expected{LiuDehua, QStringLiteral("z"), QStringLiteral("Zed"), Beyond,
                               QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("x")};
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), expected, 10000);
    QCOMPARE(s->playlist()->address(2), drop + QStringLiteral("/z.mp3")); // the playlist's path, resolved
    QVERIFY(s.player->calls.isEmpty());
    // Text that is no file is not taken.
    QMimeData words;
    words.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(at, Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &refused);
    QVERIFY(!refused.isAccepted());

    // 导出列表... writes the list as M3U8, which imports back the same.
    const QString exported = pf() + QStringLiteral("out.m3u8");
    {
        DialogAnswerer<QFileDialog> dialog([&exported](QFileDialog *d) { chooseFile(d, exported); });
        s.trigger("exportListAction");
        QVERIFY(dialog.answered());
    }
    const QByteArray m3u8 = testutil::readFile(exported);
    QVERIFY(m3u8.startsWith("#EXTM3U\n#EXTINF:-1," + LiuDehua.toUtf8() + '\n'));
    {
        DialogAnswerer<QMessageBox> yes([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        s->deleteAllEntries();
        QVERIFY(yes.answered());
    }
    // The list is empty before the export is opened, so each of the eight entries expected next
    // has to come from the exported file.
    QCOMPARE(s.names(), QStringList());
    s->listCommands()->openListFile(exported); // another player's list is added, not opened
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), expected, 10000);
    QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));
    s->close();
    QCOMPARE(testutil::readFile(exported), m3u8); // never written back
}

// Sets two cases against each other: a song is refused with a message and the current list stays,
// while a file that might be a damaged list is opened for reading only. In neither case may the
// file change.
void TstMainWindow::openedFileThatIsNoList()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString song = pf() + QStringLiteral("song.mp3");
    const QByteArray mp3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x21") + QByteArray(4000, '\x55');
    QVERIFY(testutil::writeFile(song, mp3));
    const QString letter = pf() + QStringLiteral("letter.lpl");
    const QByteArray text = QByteArray("Dear friend, this letter is not a list at all.\n").repeated(40);
    QVERIFY(testutil::writeFile(letter, text));
    Started s = start();

    QString shown;
    {
        const auto box = acceptMessageBox(shown);
        s->listCommands()->openListFile(song);
        QVERIFY(box.answered());
    }
    QVERIFY2(shown.startsWith(song + u'\n'), qPrintable(shown));
    QCOMPARE(s.names(), (QStringList{LiuDehua, Beyond}));
    QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));

    // A doubtful file opens but is not written, neither by the next open nor
    // by the close; saved under a name, it is an ordinary list.
    s->listCommands()->openListFile(letter);
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - letter（只读）"));
    // Opening another list saves the current one first, as openList() shows, so this call is the
    // moment when the letter could be written over.
    s->listCommands()->openListFile(pf() + QStringLiteral("my.lpl"));
    QCOMPARE(testutil::readFile(letter), text);
    QCOMPARE(s.names(), (QStringList{LiuDehua, Beyond}));
    s->listCommands()->openListFile(letter);
    // Counted before the close and checked at the end. Without it the test would also pass if the
    // letter had opened as an empty list that had nothing to write.
    const int shownEntries = s.names().size();
    s->close();
    QCOMPARE(testutil::readFile(letter), text);
    QCOMPARE(testutil::readFile(song), mp3);
    QCOMPARE(savedNames(pf() + QStringLiteral("my.lpl")), (QStringList{LiuDehua, Beyond}));
    QVERIFY(shownEntries > 0);
}

// No settings file exists here, so the defaults show: left 349, top 87, the first skin and install
// "n". The close writes these back in a fixed order with install now "y", as the first-run steps
// succeeded. The list stayed empty, so neither my.lpl nor an lbfile line appears.
void TstMainWindow::firstStart()
{
    const Started s = start();
    QCOMPARE(s->pos(), QPoint(349, 87));
    QCOMPARE(s->skin(), pf() + QStringLiteral("symbios/skin.ini"));
    QCOMPARE(s->windowTitle(), QStringLiteral("Lumora"));
    QCOMPARE(s->installFlag(), QStringLiteral("n"));
    QVERIFY(QFile::exists(pf() + QStringLiteral("home/Desktop/Lumora.desktop")));

    s->close();
    const QByteArray written = testutil::readFile(settings());
    QCOMPARE(written, QByteArray("[Setup]\ntop=87\nleft=349\nskin=" + pf().toUtf8() + "symbios/skin.ini\ninstall=y\n"));
    QVERIFY(!QFile::exists(pf() + QStringLiteral("my.lpl")));
}

void TstMainWindow::firstRunSteps_data()
{
    // A missing key and a lower-case "n" start the steps. A capital "N" does not, and it is
    // written back as it was, not turned into "y".
    QTest::addColumn<QByteArray>("installLine");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QByteArray>("afterClose");
    QTest::newRow("missing") << QByteArray() << true << QByteArray("install=y");
    QTest::newRow("n") << QByteArray("install=n") << true << QByteArray("install=y");
    QTest::newRow("capital N") << QByteArray("install=N") << false << QByteArray("install=N");
    QTest::newRow("y") << QByteArray("install=y") << false << QByteArray("install=y");
}

// Both the desktop shortcut and the entry that ties list files to the program are expected
// together or not at all. The test's own home folder, set up in init(), receives them.
void TstMainWindow::firstRunSteps()
{
    QFETCH(QByteArray, installLine);
    QFETCH(bool, runs);
    QFETCH(QByteArray, afterClose);
    writeSettings("[Setup]\n" + installLine + "\n");
    const Started s = start();
    const QString home = pf() + QStringLiteral("home");
    QCOMPARE(QFile::exists(home + QStringLiteral("/Desktop/Lumora.desktop")), runs);
    QCOMPARE(QFile::exists(home + QStringLiteral("/.local/share/applications/lumorafile.desktop")), runs);
    if (runs) {
        const QByteArray app =
            testutil::readFile(home + QStringLiteral("/.local/share/applications/lumorafile.desktop"));
        // The program path stands in quotes, so a folder with blanks in its name stays one word,
        // and %f is where the desktop puts the file that was opened.
        QVERIFY(app.contains("\nExec=\"" + pf().toUtf8() + "lumora\" %f\n"));
    }
    s->close();
    const QByteArray written = testutil::readFile(settings());
    // Exactly one line: an existing key is replaced where it stands and a missing one is added
    // once.
    QCOMPARE(written.count("install="), 1);
    QVERIFY(written.contains(afterClose + '\n'));
}

// There are no settings, so the first-run steps run and one of them fails. The failure has to be
// reported without ending the start: the list is still loaded and its first entry selected.
void TstMainWindow::failedFirstRunStepStillLoadsList()
{
    writeMyList();
    // The user's data folder is a file: the association cannot be written.
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("home/.local")));
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("home/.local/share"), "x"));
    QString shown;
    const auto errorBox = acceptMessageBox(shown);
    const Started s = start();
    QVERIFY(errorBox.answered());
    QVERIFY(shown.contains(QStringLiteral(".local/share")));
    QCOMPARE(s.names(), (QStringList{LiuDehua, Beyond}));
    QCOMPARE(s->selectedIndex(), 0);
    // Not done, so not marked done: the next start tries again.
    s->close();
    QVERIFY(!testutil::readFile(settings()).contains("install="));
}

// A shortcut that cannot be written (here: a folder holds its name, which
// stops root too) is reported like the other step, and the steps run again
// at the next start.
void TstMainWindow::failedShortcutIsReportedAndRetried()
{
    const QString shortcut = pf() + QStringLiteral("home/Desktop/Lumora.desktop");
    QVERIFY(QDir().mkpath(shortcut));
    QStringList shown;
    {
        // Collects the texts in a list and not in one string, so the size check below also shows
        // that just one of the two steps reported something; the other one worked.
        DialogAnswerer<QMessageBox> box([&shown](QMessageBox *b) {
            shown << b->text();
            b->accept();
        });
        Started s = start();
        QVERIFY(box.answered());
        s->close();
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(shortcut), qPrintable(shown.first()));
    QVERIFY(!testutil::readFile(settings()).contains("install="));
    // The way is clear now: the next start places it and is done.
    QVERIFY(QDir(shortcut).removeRecursively());
    Started again = start();
    QVERIFY(QFileInfo(shortcut).isFile());
    again->close();
    QVERIFY(testutil::readFile(settings()).contains("install=y\n"));
}

void TstMainWindow::closeWritesSettingsAndList_data()
{
    // Each row is another way for the user to close the window. All have to end in the same
    // saving, so the test compares the same files after each.
    QTest::addColumn<QString>("way");
    QTest::newRow("关闭") << "closeAction";
    QTest::newRow("title bar close button") << "closeButton";
    QTest::newRow("system menu") << "closeItem";
    QTest::newRow("Alt+F4") << "Alt+F4";
}

// The settings file starts with a comment and has a section of another kind, so the exact
// comparison also proves that what the window does not manage survives. The second start at the
// end reads both files back as a user would experience it.
void TstMainWindow::closeWritesSettingsAndList()
{
    QFETCH(QString, way);
    writeSettings("; my settings\n[Setup]\ntop=100\nleft=200\ninstall=y\n\n[Email]\nfrom=a@b.cn\n");
    writeMyList();
    Started s = start({pf() + QStringLiteral("rock.pop.lpl")});
    // top is the y coordinate and left the x coordinate, so top=100 and left=200 give the point
    // (200, 100).
    QCOMPARE(s->pos(), QPoint(200, 100));
    s->move(310, 150);
    s->addEntry(QStringLiteral("张学友-吻别"), QStringLiteral("/music/wb.mp3"));
    QSignalSpy closed(s.window.get(), &MainWindow::closed);
    // The row's value doubles as the object name of the button or menu item. Alt+F4 has no such
    // object; it is a key press and needs a window that is shown and active.
    if (way == u"closeAction") {
        s.trigger("closeAction");
    } else if (way == u"closeButton") {
        QTest::mouseClick(s->findChild<QWidget *>(way), Qt::LeftButton);
    } else if (way == u"closeItem") {
        s->skinFrame()->systemMenu()->findChild<QAction *>(way)->trigger();
    } else {
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        s->activateWindow();
        QTest::keyClick(s.window.get(), Qt::Key_F4, Qt::AltModifier);
    }
    // One signal for each close. Two would mean that a way to close ran the saving twice.
    QCOMPARE(closed.count(), 1);

    // top and left are replaced where they stood, while skin and lbfile, which were missing,
    // follow the last key of [Setup] and precede the blank line. Only then does the next section
    // come, unchanged.
    QCOMPARE(testutil::readFile(settings()),
             QByteArray("; my settings\n[Setup]\ntop=150\nleft=310\ninstall=y\nskin=" + pf().toUtf8() +
                        "symbios/skin.ini\nlbfile=" + pf().toUtf8() + "rock.pop.lpl\n\n[Email]\nfrom=a@b.cn\n"));
    PlaylistEntries saved;
    readListFile(pf() + QStringLiteral("rock.pop.lpl"), saved);
    const QStringList names = saved.names();
    QCOMPARE(names, (QStringList{WangFei, QStringLiteral("张学友-吻别")}));
    QCOMPARE(saved.address(1), QStringLiteral("/music/wb.mp3"));

    // The window reappears where it was closed.
    const Started again = start();
    QCOMPARE(again->pos(), QPoint(310, 150));
    QCOMPARE(again.names(), names);
}

// Fixes the layout in pixels. The client area is 428 high and the title bar comes on top of it.
// Counted from the client's top: menu 0, player panel 22, playlist 22 + 55 = 77, lyrics 77 + 148 +
// 5 = 230, status panel 428 - 20 = 408.
void TstMainWindow::frameAndClientArea()
{
    Started s = start();
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    SkinFrame *frame = s->skinFrame();
    QCOMPARE(frame->client()->size(), QSize(251, 428));
    QCOMPARE(s->size(), QSize(251, 428 + SkinFrame::TitleHeight));
    QCOMPARE(frame->buttons(),
             SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton | SkinFrame::TrayButton);
    QCOMPARE(s->findChild<QLabel *>(QStringLiteral("titleCaption"))->text(), QStringLiteral("Lumora"));
    // The panels sit in the client area at their designed heights.
    auto top = [&](const char *name) {
        return s->findChild<QWidget *>(QLatin1String(name))->mapTo(frame->client(), QPoint(0, 0)).y();
    };
    QCOMPARE(top("menuBar"), 0);
    QCOMPARE(top("playerPanel"), 22);
    QCOMPARE(top("playlistBox"), 22 + 55);
    QCOMPARE(s->findChild<QWidget *>(QStringLiteral("playlistBox"))->height(), 148);
    QCOMPARE(top("lyricsBox"), 22 + 55 + 148 + 5);
    QCOMPARE(top("statusPanel"), 428 - 20);

    // Rolled up and back, the playlist keeps its height.
    frame->setRolledUp(true);
    QCOMPARE(s->height(), SkinFrame::TitleHeight);
    frame->setRolledUp(false);
    QCOMPARE(s->findChild<QWidget *>(QStringLiteral("playlistBox"))->height(), 148);
    QCOMPARE(top("statusPanel"), 428 - 20);
}

void TstMainWindow::settingsBackupIsLeftAlone()
{
    // A name like the copy a replacement makes (lumora.ini.XXXXXX) may be
    // the user's own backup: the program never removes such a file.
    writeSettings("[Setup]\ninstall=y\n");
    const QString backup = settings() + QStringLiteral(".backup");
    QVERIFY(testutil::writeFile(backup, "[Setup]\ntop=1\n"));
    QFile old(backup);
    QVERIFY(old.open(QIODevice::ReadWrite));
    // Dated an hour back, so the file would also count as old for a clean-up that spares recent
    // copies.
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    Started s = start();
    s->close();
    QCOMPARE(testutil::readFile(backup), QByteArray("[Setup]\ntop=1\n"));
}

// An emptied list is removed from disk at close and is not stored as an empty file. It is not
// remembered either: lbfile keeps naming old.lpl, the list from before, although rock.pop.lpl was
// the current one.
void TstMainWindow::closeWithEmptyPlaylist()
{
    writeSettings("[Setup]\ninstall=y\nlbfile=" + pf().toUtf8() + "old.lpl\n");
    Started s = start({pf() + QStringLiteral("rock.pop.lpl")});
    QCOMPARE(s.names().size(), 1);
    s->deleteSelectedEntry(); // start-up selected the only entry
    QCOMPARE(s.names().size(), 0);
    s->close();
    QVERIFY(!QFile::exists(pf() + QStringLiteral("rock.pop.lpl")));
    QVERIFY(testutil::readFile(settings()).contains("lbfile=" + pf().toUtf8() + "old.lpl\n"));
}

// Losing the settings is reported but does not stop the close, and the list is still saved to
// my.lpl. unsavableListKeepsWindowOpen() is the opposite case, where the songs themselves would be
// lost.
void TstMainWindow::settingsWriteFailureStillCloses()
{
    // A settings "file" that is a folder cannot be written, even by root.
    QVERIFY(QDir().mkpath(settings()));
    Started s = start();
    s->addEntry(QStringLiteral("a"), QStringLiteral("/a.mp3"));
    QString shown;
    const auto errorBox = acceptMessageBox(shown);
    QSignalSpy closed(s.window.get(), &MainWindow::closed);
    s->show();
    QVERIFY(s->close());
    QVERIFY(errorBox.answered());
    QCOMPARE(shown, QStringLiteral("Unable to write to ") + settings() + u'.');
    QCOMPARE(closed.count(), 1);
    QVERIFY(!s->isVisible());
    QCOMPARE(savedNames(pf() + QStringLiteral("my.lpl")), QStringList{QStringLiteral("a")});
}

// When the list cannot be written, close() returns false and the window stays with its entries, so
// the user can act. The message starts with the path that failed.
void TstMainWindow::unsavableListKeepsWindowOpen()
{
    // The remembered list sits in a folder that is gone.
    const QString gone = pf() + QStringLiteral("stick/songs.lpl");
    writeSettings("[Setup]\ninstall=y\nlbfile=" + gone.toUtf8() + "\n");
    Started s = start();
    s->addEntry(QStringLiteral("a"), QStringLiteral("/a.mp3"));
    QSignalSpy closed(s.window.get(), &MainWindow::closed);
    s->show();
    QString shown;
    {
        const auto errorBox = acceptMessageBox(shown);
        QVERIFY(!s->close());
        QVERIFY(errorBox.answered());
    }
    QVERIFY2(shown.startsWith(gone), qPrintable(shown));
    QCOMPARE(closed.count(), 0);
    QVERIFY(s->isVisible());
    QCOMPARE(s.names(), QStringList{QStringLiteral("a")});

    // Saved elsewhere, the list closes with the program.
    DialogAnswerer<QFileDialog> sd([this](QFileDialog *d) { chooseFile(d, pf() + QStringLiteral("safe.lpl")); });
    s.trigger("saveListAction");
    QVERIFY(sd.answered());
    QVERIFY(s->close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(savedNames(pf() + QStringLiteral("safe.lpl")), QStringList{QStringLiteral("a")});
}

void TstMainWindow::newList_data()
{
    // The typed text becomes the file name as it is. Blanks at the ends are kept, and an empty
    // name gives a file called just ".lpl".
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::newRow("cancel") << false << QStringLiteral("Rock");
    QTest::newRow("named") << true << QStringLiteral("摇滚 Rock");
    QTest::newRow("empty name") << true << QString();
    QTest::newRow("blanks kept") << true << QStringLiteral(" x ");
}

// Starts a new list while the current one has an unsaved entry. On acceptance the current list is
// saved to its file before the playlist is emptied; on cancel neither the file nor the playlist
// changes.
void TstMainWindow::newList()
{
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    Started s = start();
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));

    QString title, label, initial;
    DialogAnswerer<QInputDialog> input([&](QInputDialog *d) {
        title = d->windowTitle();
        label = d->labelText();
        initial = d->textValue();
        // Set in the cancelled row too, so that row proves a typed name is dropped when the dialog
        // is rejected.
        d->setTextValue(typed);
        accept ? d->accept() : d->reject();
    });
    s.trigger("newListAction");
    QVERIFY(input.answered());
    QCOMPARE(title, QStringLiteral("新列表名称"));
    QCOMPARE(label, QStringLiteral("新建"));
    QCOMPARE(initial, QStringLiteral("New"));

    const QStringList saved = savedNames(pf() + QStringLiteral("my.lpl"));
    if (!accept) {
        QCOMPARE(s.names().size(), 3);
        // Three entries are shown but the file still has two, so the added one exists only in the
        // window.
        QCOMPARE(saved.size(), 2); // not saved
        QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));
        QCOMPARE(s.caption(), QStringLiteral("播放列表 - my.lpl"));
        return;
    }
    QCOMPARE(saved, (QStringList{LiuDehua, Beyond, QStringLiteral("added")}));
    QVERIFY(s.names().isEmpty());
    QVERIFY(s->playlist()->addresses().isEmpty());
    // The new list has a relative name until it is saved: "Rock" would be held as "Rock.lpl",
    // without a folder. The caption shows the name without the extension, unlike a list named at
    // start-up.
    QCOMPARE(s->listFile(), typed + QStringLiteral(".lpl"));
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - ") + typed);

    // The new list file lands in the working folder when it is saved.
    s->addEntry(QStringLiteral("n"), QStringLiteral("/n.mp3"));
    s->close();
    QVERIFY(QFile::exists(dir_->filePath(typed + QStringLiteral(".lpl"))));
}

// Both commands that replace the list save the current one first, and both must give up when that
// fails. The same window goes through both, so the entry has to survive two failures.
void TstMainWindow::newListKeepsEverythingWhenSaveFails()
{
    // The current list cannot be saved: its folder does not exist.
    const QString unwritable = pf() + QStringLiteral("missing/folder/x.lpl");
    writeSettings("[Setup]\ninstall=y\nlbfile=" + unwritable.toUtf8() + "\n");
    Started s = start();
    s->addEntry(QStringLiteral("kept"), QStringLiteral("/kept.mp3"));

    DialogAnswerer<QInputDialog> input([](QInputDialog *d) {
        d->setTextValue(QStringLiteral("Rock"));
        d->accept();
    });
    // This box follows the name dialog within one trigger() call, so both answerers have to be
    // waiting before the command runs.
    QString shown;
    const auto error = acceptMessageBox(shown);
    s.trigger("newListAction");
    QVERIFY(input.answered());
    QVERIFY(error.answered());
    QVERIFY2(shown.startsWith(unwritable), qPrintable(shown));

    DialogAnswerer<QFileDialog> od([this](QFileDialog *d) { chooseFile(d, pf() + QStringLiteral("rock.pop.lpl")); });
    DialogAnswerer<QMessageBox> error2([](QMessageBox *box) { box->accept(); });
    s.trigger("openListAction");
    QVERIFY(od.answered());
    QVERIFY(error2.answered());

    QCOMPARE(s.names(), QStringList{QStringLiteral("kept")});
    QCOMPARE(s->listFile(), unwritable);
    // The bare title, because the remembered file was not there at the start and no save has
    // succeeded since.
    QCOMPARE(s.caption(), QStringLiteral("播放列表"));
}

void TstMainWindow::openList_data()
{
    // The third row differs from the command line: a name that does not exist, chosen in the
    // dialog, opens an empty list under that name, while startList() expects the same mistake as
    // an argument to be reported.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("caption");
    QTest::newRow("cancel") << false << QString() << QStringList{LiuDehua, Beyond, QStringLiteral("added")}
                            << QStringLiteral("播放列表 - my.lpl");
    // The dialog's caption stops at the first dot, so "rock.pop.lpl" is shown as "rock".
    QTest::newRow("list with dots") << true << QStringLiteral("rock.pop.lpl") << QStringList{WangFei}
                                    << QStringLiteral("播放列表 - rock");
    QTest::newRow("name that does not exist")
        << true << QStringLiteral("gone.lpl") << QStringList() << QStringLiteral("播放列表 - gone");
}

// As with a new list, opening saves the current list first, which the entry added here makes
// visible on disk. A cancelled dialog must leave file, playlist, caption and selection as they
// were.
void TstMainWindow::openList()
{
    QFETCH(bool, accept);
    QFETCH(QString, chosen);
    QFETCH(QStringList, names);
    QFETCH(QString, caption);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    Started s = start();
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
    QCOMPARE(s->selectedIndex(), 0);
    const int lookupsBefore = s.lookups->count();

    QString startFolder;
    DialogAnswerer<QFileDialog> od([&](QFileDialog *d) {
        startFolder = d->directory().absolutePath();
        QCOMPARE(d->objectName(), QStringLiteral("openDialog"));
        QCOMPARE(d->selectedNameFilter(), QStringLiteral("*.lpl"));
        if (!accept)
            return d->reject();
        chooseFile(d, pf() + chosen);
    });
    s.trigger("openListAction");
    QVERIFY(od.answered());
    QCOMPARE(startFolder, dir_->path());

    QCOMPARE(s.names(), names);
    QCOMPARE(s.caption(), caption);
    const QStringList saved = savedNames(pf() + QStringLiteral("my.lpl"));
    if (!accept) {
        QCOMPARE(saved.size(), 2);
        QCOMPARE(s->selectedIndex(), 0);
        return;
    }
    QCOMPARE(saved, (QStringList{LiuDehua, Beyond, QStringLiteral("added")})); // the old list was saved
    QCOMPARE(s->listFile(), pf() + chosen);
    // Unlike the start-up, opening a list selects nothing, and so no lyrics are asked for.
    QCOMPARE(s->selectedIndex(), -1);
    QCOMPARE(s.lookups->count(), lookupsBefore);
}

// Other players' lists can be found in the open dialog; each showing starts
// on list files, Ctrl+O's too, and the save dialog shows list files only.
void TstMainWindow::openDialogOffersOtherPlaylists()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("other.m3u"), "#EXTM3U\n#EXTINF:5,Zed\nz.mp3\n"));
    Started s = start();
    // The first filter shows just the program's own lists and is the one each showing must begin
    // with, whatever the user picked the last time.
    const QStringList filters{QStringLiteral("*.lpl"), QStringLiteral("其他播放器的列表 (*.m3u *.m3u8 *.pls)"),
                              QStringLiteral("所有文件 (*)")};
    {
        DialogAnswerer<QFileDialog> od([&](QFileDialog *d) {
            // A failed QCOMPARE leaves the function at once. Without this guard the dialog would
            // stay open and the call that opened it would not come back.
            const auto close = qScopeGuard([d] {
                if (d->isVisible())
                    d->reject();
            });
            QCOMPARE(d->nameFilters(), filters);
            QCOMPARE(d->selectedNameFilter(), filters.at(0));
            d->selectNameFilter(filters.at(1));
            chooseFile(d, pf() + QStringLiteral("other.m3u"));
        });
        s.trigger("openListAction");
        QVERIFY(od.answered());
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), (QStringList{LiuDehua, Beyond, QStringLiteral("Zed")}), 10000);
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - my.lpl"));
    // The skin command uses the same dialog, so the filter chosen through one command could carry
    // over to the other. Each pass leaves a different filter selected, and the next one must find
    // the first filter again.
    for (const char *action : {"openListAction", "openSkinAction"}) {
        DialogAnswerer<QFileDialog> od([&](QFileDialog *d) {
            const auto close = qScopeGuard([d] {
                if (d->isVisible())
                    d->reject();
            });
            QCOMPARE(d->nameFilters(), filters);
            QCOMPARE(d->selectedNameFilter(), filters.at(0));
            d->selectNameFilter(filters.at(2));
            d->reject();
        });
        s.trigger(action);
        QVERIFY2(od.answered(), action);
    }
    DialogAnswerer<QFileDialog> sd([](QFileDialog *d) {
        QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("*.lpl")});
        d->reject();
    });
    s.trigger("saveListAction");
    QVERIFY(sd.answered());
}

// A list that exists but cannot be read must not become the current one: otherwise the close would
// write the old entries over it, or delete it as empty.
void TstMainWindow::unreadableListLeavesCurrentOne()
{
    // File permissions do not stop root. When the test runs as root, it is run again as another
    // user; this process then just passes on the result and returns.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString locked = pf() + QStringLiteral("locked.lpl");
    QVERIFY(testutil::writeFile(locked, rawRecord("x", "/x.mp3")));
    QVERIFY(QFile::setPermissions(locked, QFile::WriteOwner)); // not readable, not even by its owner
    const QByteArray before = testutil::readFile(pf() + QStringLiteral("my.lpl"));
    Started s = start();

    QString shown;
    {
        const auto errorBox = acceptMessageBox(shown);
        s->listCommands()->openListFile(locked);
        QVERIFY(errorBox.answered());
    }
    QVERIFY2(shown.startsWith(locked), qPrintable(shown));
    QCOMPARE(s.names(), (QStringList{LiuDehua, Beyond}));
    QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - my.lpl"));
    QCOMPARE(testutil::readFile(pf() + QStringLiteral("my.lpl")), before);
    // The close saves the old list to its own file, not the unread one.
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
    QVERIFY(s->close());
    QCOMPARE(savedNames(pf() + QStringLiteral("my.lpl")), (QStringList{LiuDehua, Beyond, QStringLiteral("added")}));
    // Readable again so that the test itself can compare the content. Until here nothing but the
    // permission bits had been changed by the test.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(testutil::readFile(locked), rawRecord("x", "/x.mp3"));
}

// The same rule at start-up, where there is no earlier list to keep. The playlist comes up empty
// for a file that has records, and an empty list normally means that its file is removed at close,
// so here the file must be recognised as not read.
void TstMainWindow::unreadableStartListIsKept()
{
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    writeSettings("[Setup]\ninstall=y\n");
    const QString locked = pf() + QStringLiteral("locked.lpl");
    const QByteArray records = rawRecord("x", "/x.mp3");
    QVERIFY(testutil::writeFile(locked, records));
    QVERIFY(QFile::setPermissions(locked, QFile::WriteOwner)); // not readable, not even by its owner

    QString shown;
    {
        const auto errorBox = acceptMessageBox(shown);
        Started s = start({locked});
        QVERIFY(errorBox.answered());
        QVERIFY2(shown.startsWith(locked), qPrintable(shown));
        QCOMPARE(s.names(), QStringList());
        // The empty playlist neither deletes nor replaces the file at close.
        QVERIFY(s->close());
    }
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(testutil::readFile(locked), records);
}

// The save command asks for a name each time and makes the chosen file the current list. The list
// it came from is left as it was on disk, without the entry added since.
void TstMainWindow::saveList()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QByteArray myListBefore = testutil::readFile(pf() + QStringLiteral("my.lpl"));
    Started s = start();
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
    // The target exists with other content, so the test also covers replacing a file. Reading back
    // exactly three entries shows that nothing of the old text is left.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("saved.lpl"), "old contents are replaced"));

    DialogAnswerer<QFileDialog> sd([this](QFileDialog *d) {
        QCOMPARE(d->objectName(), QStringLiteral("saveDialog"));
        chooseFile(d, pf() + QStringLiteral("saved")); // the extension is added
    });
    s.trigger("saveListAction");
    QVERIFY(sd.answered());
    QCOMPARE(s->listFile(), pf() + QStringLiteral("saved.lpl"));
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - saved"));
    QCOMPARE(savedNames(pf() + QStringLiteral("saved.lpl")), (QStringList{LiuDehua, Beyond, QStringLiteral("added")}));
    QCOMPARE(testutil::readFile(pf() + QStringLiteral("my.lpl")), myListBefore);
}

void TstMainWindow::mainMenuRunsListCommands_data()
{
    // Each item is tied to the object name of the dialog it opens, which is what tells the open
    // dialog from the save dialog here.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("newListAction") << QStringLiteral("newListAction") << QStringLiteral("newListDialog");
    QTest::newRow("openListAction") << QStringLiteral("openListAction") << QStringLiteral("openDialog");
    QTest::newRow("saveListAction") << QStringLiteral("saveListAction") << QStringLiteral("saveDialog");
}

// Checks that the action sits in the file menu and that it works. Both belong together, since an
// action can be found by name in the window without being offered in any menu.
void TstMainWindow::mainMenuRunsListCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);
    writeSettings("[Setup]\ninstall=y\n");
    Started s = start();
    QMenu *fileMenu = s->findChild<QMenu *>(QStringLiteral("fileMenu"));
    QVERIFY(fileMenu);
    QCOMPARE(fileMenu->title(), QStringLiteral("&F.文件"));
    QAction *action = s->findChild<QAction *>(item);
    QVERIFY(fileMenu->actions().contains(action));

    QString shown;
    // Answers a dialog of whatever class and notes its name, so a wrong dialog gives a clear
    // comparison and is still closed.
    DialogAnswerer<QDialog> answer([&shown](QDialog *d) {
        shown = d->objectName();
        d->reject();
    });
    action->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(shown, dialog);
}

void TstMainWindow::deleteEntry_data()
{
    // The selected row number stays when an entry goes, so the next entry moves under it: deleting
    // row 1 of a, b, c leaves c selected in row 1. Deleting the last row leaves no entry at that
    // number, and the selection becomes -1. With nothing selected, nothing is deleted.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("second of three") << 1 << QStringList{QStringLiteral("a"), QStringLiteral("c")} << 1;
    QTest::newRow("last, selected") << 2 << QStringList{QStringLiteral("a"), QStringLiteral("b")} << -1;
    QTest::newRow("first") << 0 << QStringList{QStringLiteral("b"), QStringLiteral("c")} << 0;
    QTest::newRow("none selected") << -1 << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                                   << -1;
}

// There is no my.lpl here, so the playlist starts empty and holds just the three entries added.
// The address check shows that name and address were removed at the same position.
void TstMainWindow::deleteEntry()
{
    QFETCH(int, selected);
    QFETCH(QStringList, names);
    QFETCH(int, selectedAfter);
    writeSettings("[Setup]\ninstall=y\n");
    Started s = start();
    for (const char *n : {"a", "b", "c"})
        s->addEntry(QLatin1String(n), QStringLiteral("/") + QLatin1String(n));
    s.view()->setSelectedRow(selected);
    s.trigger("deleteEntryAction");
    QCOMPARE(s.names(), names);
    QCOMPARE(s->playlist()->addresses().size(), names.size());
    QCOMPARE(s->playlist()->address(0), u'/' + names.first());
    QCOMPARE(s->selectedIndex(), selectedAfter);
    QCOMPARE(s.lookups->count(), 0); // a selection by code looks nothing up
}

// Answers No first and Yes second in the same window: the first pass must keep both entries, the
// second must remove them. The list file and the caption stay, because emptying the playlist does
// not change which list is current.
void TstMainWindow::deleteAll()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    Started s = start();
    for (const bool yes : {false, true}) {
        QString text;
        DialogAnswerer<QMessageBox> confirm([&](QMessageBox *box) {
            text = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        s.trigger("deleteAllAction");
        QVERIFY(confirm.answered());
        QCOMPARE(text, QStringLiteral("是否真的要全部删除?"));
        QCOMPARE(s.names().size(), yes ? 0 : 2);
        QCOMPARE(s->playlist()->addresses().size(), yes ? 0 : 2);
    }
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - my.lpl"));
    QCOMPARE(s->listFile(), pf() + QStringLiteral("my.lpl"));
    QVERIFY(QFile::exists(pf() + QStringLiteral("my.lpl"))); // deleted only at the next save
}

// The two ways in which other parts hand over a song. addAndPlay() selects the new entry and gives
// its address to the player; addEntry() only appends and leaves selection and player alone.
// Neither asks for lyrics, and neither writes the list to disk.
void TstMainWindow::handOverSongs()
{
    writeSettings("[Setup]\ninstall=y\n");
    Started s = start();
    s->addAndPlay(QStringLiteral("歌手-歌名"), QStringLiteral("http://x/1.mp3"));
    QCOMPARE(s.names(), QStringList{QStringLiteral("歌手-歌名")});
    QCOMPARE(s->selectedIndex(), 0);
    QCOMPARE(s.player->calls, QStringList{QStringLiteral("source http://x/1.mp3")});

    s->addEntry(QStringLiteral("second"), QStringLiteral("/2.mp3"));
    QCOMPARE(s->selectedIndex(), 0);
    QCOMPARE(s.player->calls.size(), 1);
    QCOMPARE(s.lookups->count(), 0);
    QVERIFY(!QFile::exists(pf() + QStringLiteral("my.lpl")));
}

void TstMainWindow::longAddressIsNeverCut_data()
{
    // Each row is one way for a song to enter the playlist. The same limit has to hold on all of
    // them, so they share one test and one message.
    QTest::addColumn<QString>("route");
    QTest::newRow("添加文件夹") << "folder";
    QTest::newRow("command line") << "arguments";
    QTest::newRow("drop") << "drop";
    QTest::newRow("finder or download list hand-over") << "entry";
    QTest::newRow("search result added and played") << "web";
}

// A song whose address a list record cannot hold is added and plays, is
// reported when added, and is left out of the list file rather than kept
// cut (a cut path may name another file); the M3U8 export keeps it.
void TstMainWindow::longAddressIsNeverCut()
{
    QFETCH(QString, route);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    // A song 300 bytes deep, and beside it the file that the first 255
    // bytes of its path, a record's cut, would name.
    const QString folder = pf() + QStringLiteral("music/") + QString(150, u'a');
    // The path is built to exactly 300 characters: folder, slash, the run of "b" and ".mp3" make
    // folder + 1 + (300 - folder - 5) + 4. The length is split between folder and file name
    // because a single name on disk may not be longer than 255 bytes.
    const QString song = folder + u'/' + QString(300 - folder.size() - 5, u'b') + QStringLiteral(".mp3");
    QVERIFY(QFile::encodeName(song).size() == 300);
    // Really exists on disk, so playing or storing a cut address would find a file and the mistake
    // would not show as an error. Its name has lost the ".mp3", so the folder import does not pick
    // it up as a second song.
    const QString near = song.left(255);
    for (const QString &f : {song, near}) {
        QVERIFY(QDir().mkpath(QFileInfo(f).absolutePath()));
        QVERIFY(testutil::writeFile(f, "x"));
    }
    const QString url = QStringLiteral("http://music.example/") + QString(300, u'c') + QStringLiteral(".mp3");
    const QString longAddress = route == QLatin1String("web") ? url : song;

    QString shown;
    // Created before the start, because a song given as an argument may be reported while the
    // window comes up. The longer time leaves room for the background import that some routes go
    // through.
    auto box = acceptMessageBox(shown, 15000);
    Started s = start(route == QLatin1String("arguments") ? QStringList{song} : QStringList());
    if (route == QLatin1String("folder")) {
        DialogAnswerer<QFileDialog> dialog([&folder](QFileDialog *d) { chooseFile(d, folder); });
        s.trigger("addFolderAction");
        QVERIFY(dialog.answered());
    } else if (route == QLatin1String("drop")) {
        s->addDroppedFiles({QFile::encodeName(song)}, 1);
    } else if (route == QLatin1String("entry")) {
        s->addEntry(QStringLiteral("长路径"), song);
    } else if (route == QLatin1String("web")) {
        s->addAndPlay(QStringLiteral("长地址"), url);
    }
    QTRY_VERIFY_WITH_TIMEOUT(s->playlist()->addresses().contains(longAddress), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 10000);
    QCOMPARE(shown, QStringLiteral("1 首歌曲的地址超过 255 字节，列表文件存不下，保存列表时会略去它们；"
                                   "用“导出列表...”存为 M3U8 可以保留。"));
    // Two remembered entries and the long one; the message must not have kept it out of the
    // playlist.
    QCOMPARE(s.names().size(), 3);

    // It plays this run, by its whole address.
    const int row = static_cast<int>(s->playlist()->addresses().indexOf(longAddress));
    // The two excluded routes play the song by themselves. In the others it is only added, so the
    // test selects and plays it.
    if (route != QLatin1String("web") && route != QLatin1String("arguments")) {
        s.view()->setSelectedRow(row);
        s->play();
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.player->source(), longAddress, 5000);

    // The export keeps it whole.
    const QString exported = pf() + QStringLiteral("out.m3u8");
    {
        DialogAnswerer<QFileDialog> dialog([&exported](QFileDialog *d) { chooseFile(d, exported); });
        s.trigger("exportListAction");
        QVERIFY(dialog.answered());
    }
    QVERIFY(testutil::readFile(exported).contains(longAddress.toUtf8() + '\n'));

    // The list file keeps the other entries, and nothing of it; the song
    // played last is remembered by its record's place (a drop put the long
    // song before it).
    s.view()->setSelectedRow(static_cast<int>(s.names().indexOf(Beyond)));
    s->play();
    s->close();
    // Counted by records and not by rows. After the drop the rows are first song, long song,
    // Beyond, so Beyond is row 2, but the long song gets no record and Beyond becomes record 1. In
    // the other routes row and record are both 1.
    QVERIFY(testutil::readFile(settings()).contains("\nlastindex=1\n"));
    PlaylistEntries saved;
    readListFile(pf() + QStringLiteral("my.lpl"), saved);
    QCOMPARE(saved.names(), (QStringList{LiuDehua, Beyond}));
    QCOMPARE(saved.addresses(), (QStringList{QStringLiteral("/music/wqs.mp3"), QStringLiteral("/music/hktk.mp3")}));
}

void TstMainWindow::commandLineArguments_data()
{
    QTest::addColumn<bool>("handedOver"); // to the running player, else at start
    QTest::addColumn<QString>("argument"); // "%1" is the program folder
    QTest::addColumn<QString>("message");  // "" for none
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("played"); // the source the player got, "" for none

    // Runs through the same five arguments twice, once given at start and once handed to a window
    // that is already running, because both have to come to the same result. That makes ten rows.
    for (const bool handedOver : {false, true}) {
        const char *way = handedOver ? "handed over: " : "at start: ";
        QTest::addRow("%smissing song", way)
            << handedOver << QStringLiteral("%1nosuch-song.mp3")
            << QStringLiteral("找不到文件:\n%1nosuch-song.mp3") << QStringList() << QString();
        QTest::addRow("%san option", way) << handedOver << QStringLiteral("--version")
                                          << QStringLiteral("找不到文件:\n--version") << QStringList() << QString();
        QTest::addRow("%sthe engine's own prefix", way)
            << handedOver << QStringLiteral("fd://0") << QStringLiteral("fd://0\n不是文件、文件夹或网址，没有打开。")
            << QStringList() << QString();
        // Opening a pipe for reading waits until someone writes to it, so the kind of file has to
        // be known before it is opened. The list extension in its name must not change that.
        QTest::addRow("%sa pipe", way) << handedOver << QStringLiteral("%1pipe.lpl")
                                       << QStringLiteral("%1pipe.lpl\n不是文件、文件夹或网址，没有打开。")
                                       << QStringList() << QString();
        QTest::addRow("%sweb address", way) << handedOver << QStringLiteral("http://music.example/a.mp3") << QString()
                                            << QStringList{QStringLiteral("a")}
                                            << QStringLiteral("http://music.example/a.mp3");
    }
}

// Whatever is named that is no list file never takes the list's place.
void TstMainWindow::commandLineArguments()
{
    QFETCH(bool, handedOver);
    QFETCH(QString, argument);
    QFETCH(QString, message);
    QFETCH(QStringList, added);
    QFETCH(QString, played);
    argument.replace(QLatin1String("%1"), pf());
    message.replace(QLatin1String("%1"), pf());
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    // Made for each row, though only one names it. Like the other files here, it goes with the
    // temporary folder.
    QCOMPARE(::mkfifo(QFile::encodeName(pf() + QStringLiteral("pipe.lpl")).constData(), 0644), 0);

    QString shown;
    // Filled in one of two branches and needed after the block, hence optional. Note the two
    // arrows: s->names() reaches Started, while (*s)-> goes on to the window.
    std::optional<Started> s;
    {
        const auto box = acceptMessageBox(shown);
        if (handedOver) {
            s = start();
            (*s)->openArguments({argument});
        } else {
            s = start({argument});
        }
        // Only the rows without a message add something, and those need a wait. For the others the
        // comparison after the block is enough.
        if (message.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(s->names(), (QStringList{LiuDehua, Beyond} + added), 10000);
    }
    QCOMPARE(shown, message);
    QCOMPARE(s->names(), (QStringList{LiuDehua, Beyond} + added));
    QCOMPARE(s->caption(), QStringLiteral("播放列表 - my.lpl"));
    const QStringList calls =
        played.isEmpty() ? QStringList() : QStringList{QStringLiteral("source ") + played, QStringLiteral("play")};
    QCOMPARE(s->player->calls, calls);
    (*s)->close();
    QCOMPARE(savedNames(pf() + QStringLiteral("my.lpl")), (QStringList{LiuDehua, Beyond} + added));
    // The close remembers my.lpl in each row, so neither a wrong argument nor a song has taken its
    // place.
    QVERIFY(testutil::readFile(settings()).contains("lbfile=" + pf().toUtf8() + "my.lpl\n"));
    QVERIFY(!QFile::exists(pf() + QStringLiteral("nosuch-song.mp3")));
    QVERIFY(!QFile::exists(pf() + QStringLiteral("a.mp3")));
}

void TstMainWindow::importStaysInItsList_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("打开列表文件") << QStringLiteral("open");
    QTest::newRow("a list handed over") << QStringLiteral("handed over");
    QTest::newRow("新建列表文件") << QStringLiteral("new");
}

// A folder import still running when the list is switched ends with the
// list it was started for.
void TstMainWindow::importStaysInItsList()
{
    QFETCH(QString, way);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString folder = pf() + QStringLiteral("many");
    QVERIFY(QDir().mkpath(folder));
    // The numbers are padded to four digits, "0000" to "2999", so order by name and order by
    // number are the same. The amount makes sure that the import is still running when the list is
    // switched; the check after importSongs() confirms it.
    for (int i = 0; i < 3000; ++i)
        QVERIFY(testutil::writeFile(folder + QStringLiteral("/%1.mp3").arg(i, 4, 10, QLatin1Char('0')), "x"));
    Started s = start();
    // Adds at the end of the list and does not play, so the test sees the import and nothing from
    // the player.
    s->importSongs({QFile::encodeName(folder)}, s->playlist()->count(), false);
    QVERIFY(s->isImporting());
    if (way == u"open") {
        s->listCommands()->openListFile(pf() + QStringLiteral("rock.pop.lpl"));
    } else if (way == u"handed over") {
        s->openArguments({pf() + QStringLiteral("rock.pop.lpl")});
    } else {
        DialogAnswerer<QInputDialog> input([](QInputDialog *d) {
            d->setTextValue(QStringLiteral("Rock"));
            d->accept();
        });
        s.trigger("newListAction");
        QVERIFY(input.answered());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!s->isImporting(), 10000);
    QTest::qWait(300); // a batch still on its way would land now
    QCOMPARE(s.names(), way == u"new" ? QStringList() : QStringList{WangFei});
    // The old list was saved with what had been added to it, in order.
    const QStringList saved = savedNames(pf() + QStringLiteral("my.lpl"));
    // How many songs had arrived before the switch depends on the machine, so their number is not
    // checked. What did arrive must be an unbroken run from the start: saved.at(2) is "0000",
    // saved.at(3) is "0001".
    QCOMPARE(saved.mid(0, 2), (QStringList{LiuDehua, Beyond}));
    for (qsizetype i = 2; i < saved.size(); ++i)
        QCOMPARE(saved.at(i), QStringLiteral("%1").arg(i - 2, 4, 10, QLatin1Char('0')));
}

// The progress of a large import is read whole, beside the time of the
// song playing or alone.
void TstMainWindow::importProgressFits_data()
{
    // A position of -1 means that nothing plays, and a length of 0 that the length is not known,
    // in which case only the elapsed time is shown. 83000 ms are 83 seconds, 01:23; 296000 ms are
    // 296 seconds, 04:56.
    QTest::addColumn<int>("positionMs");
    QTest::addColumn<int>("lengthMs");
    QTest::addColumn<QString>("time");
    QTest::newRow("nothing playing") << -1 << 0 << QString();
    QTest::newRow("a song") << 83000 << 296000 << QStringLiteral("01:23 / 04:56");
    QTest::newRow("a web stream") << 5000 << 0 << QStringLiteral("00:05");
}

// Needs the shown window, since label widths are final only after the layout has run. The widest
// text of both labels is put on screen at once and measured with the labels' own fonts.
void TstMainWindow::importProgressFits()
{
    QFETCH(int, positionMs);
    QFETCH(int, lengthMs);
    QFETCH(QString, time);
    writeSettings("[Setup]\ninstall=y\n");
    Started s = startShown();
    s->addEntry(QStringLiteral("歌"), QStringLiteral("/music/0.mp3"));
    auto *timeLabel = s->findChild<QLabel *>(QStringLiteral("timeLabel"));
    if (positionMs >= 0) {
        s.view()->setSelectedRow(0);
        s->play();
        s.player->reportPlaying();
        s.player->lengthMs = lengthMs;
        s.player->reportPosition(positionMs, lengthMs);
    }
    QCOMPARE(timeLabel->text(), time);
    auto *importer = s->findChild<SongImporter *>();
    QVERIFY(importer);
    // The signal is emitted for the importer with an empty batch, so the window shows the progress
    // of 40000 songs without 40000 files.
    emit importer->songsRead(PlaylistEntries(), 40000, 40000);
    auto *status = s->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QCOMPARE(status->text(), QStringLiteral("正在添加歌曲 40000/40000"));
    const int need = status->fontMetrics().horizontalAdvance(status->text());
    QVERIFY2(need <= status->contentsRect().width(),
             qPrintable(QStringLiteral("%1 > %2").arg(need).arg(status->contentsRect().width())));
    // The time stays whole and clear of the status text.
    QVERIFY(timeLabel->fontMetrics().horizontalAdvance(time) <= timeLabel->contentsRect().width());
    QVERIFY(status->geometry().right() < timeLabel->geometry().left());
}

// A bare new list name goes where it can be written, and a name that could
// not be written is never remembered.
void TstMainWindow::newListLandsWhereItCanBeSaved()
{
    // The working folder's mode must bite: as root, this runs again as nobody.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    // Started from a folder it cannot write, as from an installed copy's
    // menu entry.
    const QString programFolder = pf() + QStringLiteral("program");
    QVERIFY(QDir().mkpath(programFolder));
    QVERIFY(QFile::setPermissions(programFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                     QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Puts the write permission back on each way out of the test, including a check that fails
    // halfway.
    const auto writable = qScopeGuard([&] { QFile::setPermissions(programFolder, QFileDevice::Permissions(0x7755)); });
    QDir::setCurrent(programFolder);
    Started s = start();
    const auto newList = [&s](const QString &name) {
        DialogAnswerer<QInputDialog> input([name](QInputDialog *d) {
            d->setTextValue(name);
            d->accept();
        });
        s.trigger("newListAction");
        QVERIFY(input.answered());
    };
    newList(QStringLiteral("rock"));
    // In newList() the working folder can be written and the name stays relative. Here it cannot,
    // and the list is placed in the folder from the start context instead.
    QCOMPARE(s->listFile(), pf() + QStringLiteral("rock.lpl"));
    s->addEntry(QStringLiteral("a"), QStringLiteral("/a.mp3"));

    // A name in a folder that does not exist: the save fails, the window
    // stays, and the name is not remembered.
    newList(QStringLiteral("gone/x"));
    // Making the new list saved the current one first, so rock.lpl has its entry although the list
    // that followed cannot be saved.
    QCOMPARE(savedNames(pf() + QStringLiteral("rock.lpl")), QStringList{QStringLiteral("a")});
    s->addEntry(QStringLiteral("b"), QStringLiteral("/b.mp3"));
    QString shown;
    {
        const auto error = acceptMessageBox(shown);
        QVERIFY(!s->close());
        QVERIFY(error.answered());
    }
    QVERIFY2(shown.startsWith(QStringLiteral("gone/x.lpl")), qPrintable(shown));
    QVERIFY(!testutil::readFile(settings()).contains("gone/x.lpl"));
    // The session ends: the list goes to the data folder and is remembered there.
    s->endWithoutQuestions();
    QVERIFY(!testutil::readFile(settings()).contains("gone/x.lpl"));
    const QStringList kept = QDir(pf()).entryList({QStringLiteral("x-*.lpl")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(savedNames(pf() + kept.first()), QStringList{QStringLiteral("b")});
    QVERIFY(testutil::readFile(settings()).contains("lbfile=" + (pf() + kept.first()).toUtf8() + '\n'));
}

// A list file from an old archive, named in GBK bytes: it opens with its
// entries and its name, and is written back under that same name.
void TstMainWindow::listNamedInGbk()
{
    writeSettings("[Setup]\ninstall=y\n");
    // These bytes are not valid UTF-8, so the name cannot be written as an ordinary QString. The
    // file is therefore created and read with the system calls, which take the bytes as they are.
    const QByteArray fsPath = QFile::encodeName(pf()) + "\xD2\xA1\xB9\xF6.lpl"; // 摇滚.lpl
    const QByteArray records = rawRecord("\xCD\xF5\xB7\xC6-\xBA\xEC\xB6\xB9", "http://music.example/hd.mp3");
    {
        // O_EXCL makes the call fail if the file is there already, so the test is sure to work on
        // its own file.
        const int fd = ::open(fsPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, records.constData(), records.size()), records.size());
        ::close(fd);
    }
    // Reads through the raw name as well, so a list saved under a converted name would not be
    // found here. The text returned on failure is no valid content and makes the comparison below
    // fail.
    const auto rawBytes = [&fsPath] {
        QFile file;
        const int fd = ::open(fsPath.constData(), O_RDONLY);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return QByteArray("(cannot open)");
        return file.readAll();
    };
    // The text form that stands for the raw bytes inside the program. The last line expects the
    // same form back from the settings, which shows that the name survives being remembered.
    const QString argument = text::fileNameText(fsPath);
    // Counted after lumora.ini was written, so the close adds no file to the count. One more
    // afterwards would be a second list under a converted name.
    const QStringList before = QDir(pf()).entryList(QDir::Files);
    {
        Started s = start({argument});
        QCOMPARE(s.names(), QStringList{WangFei});
        QCOMPARE(s.caption(), QStringLiteral("播放列表 - 摇滚.lpl"));
        s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
        QVERIFY(s->close());
    }
    const QByteArray written = rawBytes();
    // The old record at the front is unchanged and the new one follows it: two records and nothing
    // else.
    QCOMPARE(written.size(), 2 * ListRecordSize);
    QVERIFY(written.startsWith(records));
    QCOMPARE(QDir(pf()).entryList(QDir::Files).size(), before.size()); // no second file beside it
    // Remembered, it opens again at the next start.
    const Started again = start();
    QCOMPARE(again.names(), (QStringList{WangFei, QStringLiteral("added")}));
    QCOMPARE(again->listFile(), argument);
}

void TstMainWindow::songNamedInGbkOnTheCommandLine_data()
{
    QTest::addColumn<bool>("handedOver"); // to the running player, else at start
    QTest::newRow("at start") << false;
    QTest::newRow("handed over") << true;
}

// A song from an old archive named on the command line in its own folder,
// both names GBK bytes: added under its own name and played by its bytes.
void TstMainWindow::songNamedInGbkOnTheCommandLine()
{
    QFETCH(bool, handedOver);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QByteArray folder = QFile::encodeName(pf()) + "\xD2\xA1\xB9\xF6"; // 摇滚
    const QByteArray song = "\xBA\xF3\xC0\xB4.mp3";                         // 后来.mp3
    // Removed through the raw names, because Qt's own removal would have to turn them into text
    // and back. The song goes first, since rmdir() takes only an empty folder.
    const auto removeRaw = qScopeGuard([&] {
        ::unlink((folder + '/' + song).constData());
        ::rmdir(folder.constData());
    });
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QVERIFY(testutil::writeRawFile(folder + '/' + song,
                                   QByteArray("ID3\x03\x00\x00\x00\x00\x00\x21") + QByteArray(4000, '\x55')));
    // The song is named without a folder, so it can be found only from here. cleanup() goes back
    // to the earlier working folder.
    QCOMPARE(::chdir(folder.constData()), 0);
    // The arguments as the program reads its own command line.
    QByteArray program = "lumora", argument = song;
    // Points into the two byte arrays above, which have to live as long as the array is used, and
    // ends with a null pointer like the argument list of main(). Going through fromApplication()
    // tests the decoding of raw bytes as well.
    char *argv[] = {program.data(), argument.data(), nullptr};
    const QStringList arguments = StartupContext::fromApplication(2, argv).arguments;

    QString shown;
    std::optional<Started> s;
    {
        const auto box = acceptMessageBox(shown);
        if (handedOver) {
            s = start();
            // As a second launch hands it over: made absolute by its own
            // working folder.
            (*s)->openArguments(absoluteArguments(arguments, workingFolder()));
        } else {
            s = start(arguments);
        }
        QTRY_COMPARE_WITH_TIMEOUT(s->names(), (QStringList{LiuDehua, Beyond, QStringLiteral("后来")}), 10000);
    }
    QCOMPARE(shown, QString());
    // The player gets a URL with the raw bytes percent-encoded and the slashes kept, so no
    // character set is involved: the song's name becomes %BA%F3%C0%B4.mp3. The playlist shows the
    // readable name meanwhile.
    const QString played =
        QStringLiteral("file://") + QString::fromLatin1((folder + '/' + song).toPercentEncoding("/"));
    QCOMPARE(s->player->calls, (QStringList{QStringLiteral("source ") + played, QStringLiteral("play")}));
}

void TstMainWindow::readOnlyListAsksBeforeChangesGo_data()
{
    // Each row is one outcome for changes to a list that cannot be written back. The last has no
    // one to ask, and must keep the songs by itself.
    QTest::addColumn<QString>("answer"); // "save", "drop", "cancel", "" for the end of the session
    QTest::newRow("saved under a new name") << QStringLiteral("save");
    QTest::newRow("changes dropped") << QStringLiteral("drop");
    QTest::newRow("close cancelled") << QStringLiteral("cancel");
    QTest::newRow("session ends") << QString();
}

// Songs added to a list that will not be written back are not lost without
// a word.
void TstMainWindow::readOnlyListAsksBeforeChangesGo()
{
    QFETCH(QString, answer);
    writeSettings("[Setup]\ninstall=y\n");
    const QString letter = pf() + QStringLiteral("letter.lpl");
    const QByteArray text = QByteArray("Dear friend, this letter is not a list at all.\n").repeated(40);
    QVERIFY(testutil::writeFile(letter, text));
    Started s = start({letter});
    QCOMPARE(s.caption(), QStringLiteral("播放列表 - letter.lpl（只读）"));
    // Whatever entries the letter gives when it is read as a list. The number is not fixed here;
    // the checks below only expect one more than that.
    const int shown = s.names().size();
    s->addEntry(QStringLiteral("added"), QStringLiteral("/added.mp3"));
    const QString saved = pf() + QStringLiteral("kept.lpl");

    QString question;
    bool closed = false;
    if (answer.isEmpty()) {
        s->endWithoutQuestions();
        closed = true;
    } else {
        DialogAnswerer<QMessageBox> box([&](QMessageBox *b) {
            question = b->text();
            b->done(answer == u"save" ? QMessageBox::Yes : answer == u"drop" ? QMessageBox::No : QMessageBox::Cancel);
        });
        // Exists only in the row where a file dialog is due. It has to be waiting before close(),
        // as the question and the dialog both open during that call.
        std::optional<DialogAnswerer<QFileDialog>> sd;
        if (answer == u"save")
            sd.emplace([&saved](QFileDialog *d) { chooseFile(d, saved); });
        closed = s->close();
        QVERIFY(box.answered());
        QCOMPARE(question, letter + QStringLiteral("\n这个列表是只读的，改动不会存回原文件。\n是否把它另存为新的列表文件？"));
    }
    QCOMPARE(closed, answer != u"cancel");
    QCOMPARE(testutil::readFile(letter), text);
    if (answer == u"save") {
        QCOMPARE(savedNames(saved).size(), shown + 1);
        QVERIFY(testutil::readFile(settings()).contains("lbfile=" + saved.toUtf8() + '\n'));
    } else if (answer.isEmpty()) {
        // Kept in a new file beside it, and remembered.
        const QStringList kept = QDir(pf()).entryList({QStringLiteral("letter-*.lpl")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(savedNames(pf() + kept.first()).size(), shown + 1);
        QVERIFY(testutil::readFile(settings()).contains("lbfile=" + (pf() + kept.first()).toUtf8() + '\n'));
    } else {
        // Dropped or cancelled, nothing new may be on disk: no remembered list and no list file
        // besides the three from before. entryList() sorts by name, which gives the order of the
        // expected names.
        QVERIFY(!testutil::readFile(settings()).contains("lbfile="));
        QCOMPARE(QDir(pf()).entryList({QStringLiteral("*.lpl")}, QDir::Files),
                 (QStringList{QStringLiteral("empty.lpl"), QStringLiteral("letter.lpl"), QStringLiteral("rock.pop.lpl")}));
    }
    // After a cancelled close the window is still running with its change. Ending it this way asks
    // nothing, so no box is left without an answer.
    if (!closed)
        s->endWithoutQuestions();
}

void TstMainWindow::listChangedOnDiskIsNotOverwritten_data()
{
    // The first two rows are the labels of the buttons to press, so they are compared with the
    // texts in the box. The rows that do not overwrite must leave the other player's bytes as they
    // are.
    QTest::addColumn<QString>("answer"); // "覆盖", "另存", "cancel", "" for the end of the session
    QTest::newRow("覆盖") << QStringLiteral("覆盖");
    QTest::newRow("另存") << QStringLiteral("另存");
    QTest::newRow("close cancelled") << QStringLiteral("cancel");
    QTest::newRow("session ends") << QString();
}

// Two players on one list: what the other one saved is not overwritten
// unasked by the one closed last.
void TstMainWindow::listChangedOnDiskIsNotOverwritten()
{
    QFETCH(QString, answer);
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    const QString myList = pf() + QStringLiteral("my.lpl");
    Started s = start();
    s->addEntry(QStringLiteral("mine"), QStringLiteral("/mine.mp3"));
    // The other player adds a song and saves.
    PlaylistEntries theirs;
    // Takes the part of the other player with the program's own reader and writer. It happens
    // after start() has read the list, so the file on disk no longer is what the window loaded.
    readListFile(myList, theirs);
    theirs.append(QStringLiteral("theirs"), QStringLiteral("/theirs.mp3"));
    writeListFile(myList, theirs);
    const QByteArray theirBytes = testutil::readFile(myList);

    QString question;
    bool closed = false;
    std::optional<DialogAnswerer<QMessageBox>> said;
    QString saidText;
    if (answer.isEmpty()) {
        s->endWithoutQuestions();
        closed = true;
    } else {
        DialogAnswerer<QMessageBox> box([&](QMessageBox *b) {
            question = b->text();
            if (answer == u"cancel") {
                b->reject();
                return;
            }
            // The buttons are found by their text. If no text matches, nothing is clicked here and
            // the box is not answered by this loop.
            for (QAbstractButton *button : b->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        // Saving elsewhere brings up a second box that tells the new name. Both boxes appear
        // within close(), so this answerer is set up beforehand as well.
        if (answer == u"另存")
            said.emplace([&saidText](QMessageBox *b) {
                saidText = b->text();
                b->accept();
            }, 8000);
        closed = s->close();
        QVERIFY(box.answered());
        QCOMPARE(question, myList + QStringLiteral("\n列表文件在读入后已被其他程序修改。\n覆盖它，还是把当前列表另存为新的列表文件？"));
    }
    QCOMPARE(closed, answer != u"cancel");
    const QStringList mine{LiuDehua, Beyond, QStringLiteral("mine")};
    // The pattern asks for a hyphen, so my.lpl itself does not match, only a copy placed beside
    // it. It is read before the cancelled row ends its session below, which would make such a
    // copy.
    const QStringList beside = QDir(pf()).entryList({QStringLiteral("my-*.lpl")}, QDir::Files);
    if (answer == u"覆盖") {
        QCOMPARE(savedNames(myList), mine);
        QVERIFY(beside.isEmpty());
    } else if (answer == u"cancel") {
        QCOMPARE(testutil::readFile(myList), theirBytes);
        QVERIFY(beside.isEmpty());
        s->endWithoutQuestions();
    } else {
        // Reached by the save-elsewhere answer and by the end of the session. Both keep the two
        // versions: theirs in my.lpl, ours in a new file that the settings remember. Only the
        // first shows the new name to the user.
        QCOMPARE(testutil::readFile(myList), theirBytes);
        QCOMPARE(beside.size(), 1);
        QCOMPARE(savedNames(pf() + beside.first()), mine);
        QVERIFY(testutil::readFile(settings()).contains("lbfile=" + (pf() + beside.first()).toUtf8() + '\n'));
        if (answer == u"另存")
            QCOMPARE(saidText, myList + QStringLiteral("\n当前列表已另存为:\n") + pf() + beside.first());
    }
}

// Goes through mouse and keyboard in one window, so each step starts from the selection the step
// before left. It checks the selected row and the lookups together, because the lyrics follow the
// user's choice and not each change of the row.
void TstMainWindow::userSelection()
{
    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    Started s = startShown({pf() + QStringLiteral("my.lpl")});
    s->addEntry(WangFei, QStringLiteral("/hd.mp3"));
    // The start-up has already looked up the first entry. Cleared, so the lists below hold only
    // what the user's actions cause.
    s.lookups->clear();
    QListView *view = s.view()->view();
    auto rowCentre = [view](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QCOMPARE(s->selectedIndex(), 1);
    QCOMPARE(s.lookedUp(), QStringList{Beyond});

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(s->selectedIndex(), 2);
    QCOMPARE(s.lookedUp(), (QStringList{Beyond, WangFei}));

    // Below the last row, or with Ctrl on the selected entry, a click keeps
    // the selection: the list is never left without its selected entry.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 3));
    QCOMPARE(s->selectedIndex(), 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    QCOMPARE(s->selectedIndex(), 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
    QCOMPARE(s->selectedIndex(), 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(2));
    // Six actions, five lookups. Of the two clicks that left row 2 selected, one asked for its
    // lyrics again; the click on row 1 and the return to row 2 account for the last two.
    QCOMPARE(s.lookedUp(), (QStringList{Beyond, WangFei, WangFei, Beyond, WangFei}));

    // Pressed on one entry and released on another: the second is chosen,
    // and its lyrics are the ones looked up.
    s.lookups->clear();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
    // A move with the left button held: no button changes, which is the NoButton, but the left one
    // is down. Without it the view would see the pointer pass and not a drag.
    QMouseEvent drag(QEvent::MouseMove, rowCentre(1), view->viewport()->mapToGlobal(rowCentre(1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drag);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QCOMPARE(s->selectedIndex(), 1);
    // One lookup, for the row where the button was released. The row it was pressed on must not
    // cause one.
    QCOMPARE(s.lookedUp(), QStringList{Beyond});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(2));
    QCOMPARE(s.lookedUp(), (QStringList{Beyond, WangFei}));

    // A right click opens the pop-up menu and leaves the selection alone.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, rowCentre(0));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, rowCentre(0));
    // The test's mouse press does not make the window system ask for a menu, so that request is
    // sent separately.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowCentre(0), view->viewport()->mapToGlobal(rowCentre(0)));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    auto *popup = s->findChild<QMenu *>(QStringLiteral("playlistMenu"));
    QTRY_VERIFY(popup->isVisible());
    popup->hide();
    QCOMPARE(s->selectedIndex(), 2);
    QCOMPARE(s.lookups->count(), 2); // the right click looked nothing up

    // A double click selects (with its lookup), then starts the entry.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QCOMPARE(s->selectedIndex(), 0);
    QCOMPARE(s.lookedUp().last(), LiuDehua);
    QCOMPARE(s.player->calls, QStringList{QStringLiteral("source /music/wqs.mp3")});
}

// Typing selects the next entry whose name matches what was typed since the
// last pause, by pinyin too; Enter plays it.
void TstMainWindow::typeAheadAndEnter()
{
    // The input interval belongs to the whole application, so it is put back at the end for the
    // tests that follow, also when a check fails.
    const int interval = QApplication::keyboardInputInterval();
    const auto restore = qScopeGuard([interval] { QApplication::setKeyboardInputInterval(interval); });
    // Keys typed in a row make one query however slowly the test runs.
    QApplication::setKeyboardInputInterval(60 * 60 * 1000);
    // With an interval of 0 and a short wait, the first key counts as typed after a pause and
    // begins a new query. The interval is then an hour again, so the remaining keys join that
    // query. The first key is sent as a Latin character, so the text must begin with one.
    const auto pauseThenType = [](QWidget *w, const QString &keys) {
        QApplication::setKeyboardInputInterval(0);
        QTest::qWait(10);
        QTest::keyClick(w, keys.at(0).toLatin1());
        QApplication::setKeyboardInputInterval(60 * 60 * 1000);
        QTest::keyClicks(w, keys.mid(1));
    };

    writeSettings("[Setup]\ninstall=y\n");
    writeMyList();
    Started s = startShown({pf() + QStringLiteral("my.lpl")});
    // Rows after these additions: 0 刘德华-忘情水, 1 Beyond-海阔天空, 2 周杰伦-晴天, 3 周華健-朋友, 4 王菲-红豆, 5 周杰伦-稻香.
    // Two entries of one singer and a third with the same first syllable make it visible where a
    // search starts.
    s->addEntry(QStringLiteral("周杰伦-晴天"), QStringLiteral("/music/qt.mp3"));
    s->addEntry(QStringLiteral("周華健-朋友"), QStringLiteral("/music/py.mp3"));
    s->addEntry(WangFei, QStringLiteral("/music/hd.mp3"));
    s->addEntry(QStringLiteral("周杰伦-稻香"), QStringLiteral("/music/dx.mp3"));
    s.lookups->clear();
    QListView *view = s.view()->view();
    const QRect viewPlace = view->geometry();
    const QSize windowSize = s->size();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(s->selectedIndex(), 0);

    // Initials, one key after another: each longer query keeps a row that
    // still matches.
    QTest::keyClick(view, 'z');
    QCOMPARE(s->selectedIndex(), 2);
    QTest::keyClicks(view, QStringLiteral("jl"));
    QCOMPARE(s->selectedIndex(), 2);
    QCOMPARE(s.lookedUp().last(), QStringLiteral("周杰伦-晴天"));

    // After a pause a new query starts from the next entry: "z" finds 周華健,
    // "zj" moves on to the next 周杰伦.
    pauseThenType(view, QStringLiteral("z"));
    QCOMPARE(s->selectedIndex(), 3);
    QTest::keyClick(view, 'j');
    // Row 3 reads zhou hua jian, whose initials are z, h, j, so "zj" no longer fits it and the
    // search moves on to row 5.
    QCOMPARE(s->selectedIndex(), 5);
    // A query that matches nothing leaves the selection.
    QTest::keyClicks(view, QStringLiteral("qq"));
    QCOMPARE(s->selectedIndex(), 5);
    // Past the end to the top, Latin names without regard to case.
    pauseThenType(view, QStringLiteral("BEY"));
    QCOMPARE(s->selectedIndex(), 1);
    // Traditional typed as Simplified.
    pauseThenType(view, QStringLiteral("zhouhuaj"));
    QCOMPARE(s->selectedIndex(), 3);

    // Chinese committed by an input method searches too.
    QApplication::setKeyboardInputInterval(0);
    QTest::qWait(10);
    // An input method delivers a whole word in one event and not as single keys, so it reaches the
    // view by another path than the searches above.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("王菲"));
    QApplication::sendEvent(view, &commit);
    QCOMPARE(s->selectedIndex(), 4);
    QCOMPARE(s.lookedUp().last(), WangFei);

    QVERIFY(s.player->calls.isEmpty()); // typing plays nothing
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(s.player->calls, QStringList{QStringLiteral("source /music/hd.mp3")});
    // The search must not disturb the window: the list keeps its place and the window its size.
    QCOMPARE(view->geometry(), viewPlace);
    QCOMPARE(s->size(), windowSize);
}

void TstMainWindow::menus_data()
{
    // Each item is written as object name, blank and text, with "-" as the text of a separator, so
    // one list comparison covers names, texts, order and separators. sharedCommands_data() counts
    // positions in these menus, so an item added in the middle has to be followed there.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("file") << "fileMenu" << QStringLiteral("&F.文件")
                          << QStringList{QStringLiteral("newListAction 新建列表文件"),
                                         QStringLiteral("openListAction 打开列表文件"),
                                         QStringLiteral("saveListAction 保存列表文件"),
                                         // Beyond the specified items, before the close.
                                         QStringLiteral("addSongsAction 添加歌曲..."),
                                         QStringLiteral("addFolderAction 添加文件夹..."),
                                         QStringLiteral("exportListAction 导出列表..."),
                                         QStringLiteral("windowSeparator -"),
                                         QStringLiteral("playlistWindowAction 播放列表窗口"),
                                         QStringLiteral("closeSeparator -"), QStringLiteral("closeAction 关闭")};
    QTest::newRow("function")
        << "functionMenu" << QStringLiteral("&S.功能")
        << QStringList{QStringLiteral("searchSongsAction 歌曲搜索"), QStringLiteral("searchLyricsAction 歌词搜索"),
                       QStringLiteral("modesSeparator -"),           QStringLiteral("sequentialAction 顺序播放"),
                       QStringLiteral("randomAction 随机播放"),      QStringLiteral("repeatOneAction 单曲循环"),
                       QStringLiteral("printSeparator -"),           QStringLiteral("printLyricsAction 歌词打印"),
                       QStringLiteral("openSkinAction 皮肤更换"),
                       // Beyond the specified items, after them: transport and volume.
                       QStringLiteral("transportSeparator -"), QStringLiteral("resumeAction 继续上次播放"),
                       QStringLiteral("pauseAction 播放/暂停"),
                       QStringLiteral("previousAction 上一首"), QStringLiteral("nextAction 下一首"),
                       QStringLiteral("volumeUpAction 增大音量"), QStringLiteral("volumeDownAction 减小音量")};
    QTest::newRow("tray") << "trayMenu" << QString()
                          << QStringList{QStringLiteral("resumeAction 继续上次播放"),
                                         QStringLiteral("pauseAction 播放/暂停"), QStringLiteral("previousAction 上一首"),
                                         QStringLiteral("nextAction 下一首"), QStringLiteral("traySeparator -"),
                                         QStringLiteral("showWindowAction 显示主窗口"),
                                         QStringLiteral("quitAction 退出")};
    QTest::newRow("skins") << "skinMenu" << QStringLiteral("皮肤更换")
                           << QStringList{QStringLiteral("symbiosSkinAction 紫罗兰"),
                                          QStringLiteral("symbios2SkinAction 粉红色的回忆"),
                                          QStringLiteral("mosphereSkinAction 蓝调情人"),
                                          QStringLiteral("xpulseSkinAction 现代气息"),
                                          QStringLiteral("winxpsteelSkinAction 淡紫色的梦")};
    QTest::newRow("help") << "helpMenu" << QStringLiteral("&H.帮助")
                          << QStringList{QStringLiteral("helpAction 使用说明"), QStringLiteral("webSiteAction 网站"),
                                         QStringLiteral("aboutAction 关于")};
    QTest::newRow("pop-up") << "playlistMenu" << QString()
                            << QStringList{QStringLiteral("newListAction 新建列表文件"),
                                           QStringLiteral("openListAction 打开列表文件"),
                                           QStringLiteral("saveListAction 保存列表文件"),
                                           QStringLiteral("editSeparator -"),
                                           QStringLiteral("editTrackAction 编辑曲目信息"),
                                           QStringLiteral("deleteEntryAction 删除当前曲目"),
                                           QStringLiteral("deleteAllAction 删除全部曲目"),
                                           QStringLiteral("mailSeparator -"),
                                           QStringLiteral("mailSongAction Email送歌"),
                                           QStringLiteral("encodingSeparator -"),
                                           QStringLiteral("encodingMenuAction 文字编码")};
    QTest::newRow("encodings") << "encodingMenu" << QStringLiteral("文字编码")
                               << QStringList{QStringLiteral("autoEncodingAction 自动"),
                                              QStringLiteral("gbkEncodingAction GBK"),
                                              QStringLiteral("big5EncodingAction Big5"),
                                              QStringLiteral("latin1EncodingAction 西欧 (Latin-1)"),
                                              QStringLiteral("utf8EncodingAction UTF-8")};
}

void TstMainWindow::encodingChoice_data()
{
    // Only a song file that exists can have its tags read again, so the choice is offered for the
    // first row and greyed out for the others.
    QTest::addColumn<QString>("address"); // relative to the program folder, or a web address
    QTest::addColumn<bool>("offered");
    QTest::newRow("song file") << QStringLiteral("song.mp3") << true;
    QTest::newRow("web address") << QStringLiteral("http://127.0.0.1:9/song.mp3") << false;
    QTest::newRow("file gone") << QStringLiteral("gone.mp3") << false;
}

void TstMainWindow::encodingChoice()
{
    QFETCH(QString, address);
    QFETCH(bool, offered);
    // 華健 in Big5 reads as GBK (地胺) when guessed.
    const QString song = pf() + QStringLiteral("song.mp3");
    QVERIFY2(testutil::makeTone(song, 0.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
    // The title is stored as Big5 bytes, with nothing in the tag to say so. Both this and the tone
    // above come from outside tools, named in the messages so that a failure points to the missing
    // one.
    QVERIFY2(testutil::tagWithId3v2Tool(song, {"-2", "-t", text::toBig5(u"華健")}), "id3v2");
    const QString full = text::isWebAddress(address) ? address : pf() + address;
    writeSettings("[Setup]\ninstall=y\n");
    {
        const Started s = start();
        s->playlist()->append(QStringLiteral("地胺"), full);
        s.view()->setSelectedRow(0);
        auto *popup = s->findChild<QMenu *>(QStringLiteral("playlistMenu"));
        auto *choice = s->findChild<QAction *>(QStringLiteral("encodingMenuAction"));
        auto *automatic = s->findChild<QAction *>(QStringLiteral("autoEncodingAction"));
        auto *big5 = s->findChild<QAction *>(QStringLiteral("big5EncodingAction"));
        QVERIFY(popup && choice && automatic && big5);
        // The menu brings its state up to date just before it is shown. Sending that signal by
        // hand gives the same state without a pop-up on the screen.
        emit popup->aboutToShow();
        QCOMPARE(choice->isEnabled(), offered);
        QVERIFY(automatic->isChecked());
        // Nothing can be chosen for these rows, so they end here; what follows is for the song
        // file alone.
        if (!offered)
            return;
        big5->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(s.names(), QStringList{QStringLiteral("華健")}, 30000);
        emit popup->aboutToShow();
        QVERIFY(big5->isChecked());
    }
    // The choice outlives the window: the next one shows it, and adding the
    // song again names it as chosen.
    const Started s = start();
    // Starts from one entry under a made-up name, so the name read again by the import below can
    // only come from the tags and the remembered encoding.
    s->playlist()->clear();
    s->playlist()->append(QStringLiteral("x"), full);
    s.view()->setSelectedRow(0);
    emit s->findChild<QMenu *>(QStringLiteral("playlistMenu"))->aboutToShow();
    QVERIFY(s->findChild<QAction *>(QStringLiteral("big5EncodingAction"))->isChecked());
    s->importSongs({QFile::encodeName(song)}, 1, false);
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), (QStringList{QStringLiteral("x"), QStringLiteral("華健")}), 30000);
}

// A changed encoding has to reach the lyrics as well as the name. Expected texts for the wrong
// encoding are made by the same conversion, Big5 bytes read as GBK, and not typed in.
void TstMainWindow::encodingChoiceReadsTheLyricsAgain()
{
    // The panel shows the lyrics of the song whose tags were read again in
    // the encoding chosen.
    const QString song = pf() + QStringLiteral("song.mp3");
    QVERIFY2(testutil::makeTone(song, 0.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
    const QByteArray lyrics = text::toBig5(u"我總算學會了 如何去愛");
    QVERIFY2(testutil::tagWithId3v2Tool(song, {"-2", "-t", text::toBig5(u"華健"), "--USLT", lyrics}), "id3v2");
    writeSettings("[Setup]\ninstall=y\n");
    const Started s = start();
    s->playlist()->append(QStringLiteral("華健"), song);
    s.view()->setSelectedRow(0);
    s->showSelectedLyrics();
    QTRY_COMPARE_WITH_TIMEOUT(s->lyricsPanel()->currentLyrics(), QStringLiteral("我總算學會了 如何去愛"), 30000);
    s->findChild<QAction *>(QStringLiteral("gbkEncodingAction"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), QStringList{text::fromGbk(text::toBig5(u"華健"))}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(s->lyricsPanel()->currentLyrics(), text::fromGbk(lyrics), 30000);
    // A choice that replaces one still being read looks the lyrics up once.
    QSignalSpy lookups(s.window.get(), &MainWindow::lyricsLookupRequested);
    // The second choice comes before the first has been read. Only its result may arrive, and the
    // lyrics are fetched once: a lookup for the dropped choice would make the count 2.
    s->findChild<QAction *>(QStringLiteral("latin1EncodingAction"))->trigger();
    s->findChild<QAction *>(QStringLiteral("big5EncodingAction"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(s.names(), QStringList{QStringLiteral("華健")}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(s->lyricsPanel()->currentLyrics(), QStringLiteral("我總算學會了 如何去愛"), 30000);
    QCOMPARE(lookups.size(), 1);
}

// Compares a whole menu as one list, so a failure shows the first position that differs. The menu
// bar must not be a native one, since it has its place inside the skinned window.
void TstMainWindow::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    writeSettings("[Setup]\ninstall=y\n");
    const Started s = start();
    auto *m = s->findChild<QMenu *>(menu);
    QVERIFY(m);
    QVERIFY(!s->findChild<QMenuBar *>(QStringLiteral("menuBar"))->isNativeMenuBar());
    QCOMPARE(m->title(), title);
    QStringList actual;
    for (QAction *a : m->actions())
        actual << a->objectName() + u' ' + (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(actual, items);
    if (menu == QLatin1String("functionMenu")) {
        QVERIFY(s->findChild<QAction *>(QStringLiteral("sequentialAction"))->isChecked());
        QCOMPARE(s->findChild<QAction *>(QStringLiteral("openSkinAction"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_O));
    }
}

void TstMainWindow::sharedCommands_data()
{
    // An item of one menu and the item of another that must be the same
    // action: one command, one QAction, wherever it is offered.
    QTest::addColumn<QString>("menu");
    // Positions count separators too. In the function menu these are at 2, 6 and 9, so "resume" is
    // item 10 and the next three commands follow at 11, 12 and 13.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("otherMenu");
    QTest::addColumn<int>("otherItem");
    QTest::newRow("pop-up new list") << "playlistMenu" << 0 << "fileMenu" << 0;
    QTest::newRow("pop-up open list") << "playlistMenu" << 1 << "fileMenu" << 1;
    QTest::newRow("pop-up save list") << "playlistMenu" << 2 << "fileMenu" << 2;
    QTest::newRow("tray resume") << "trayMenu" << 0 << "functionMenu" << 10;
    QTest::newRow("tray pause") << "trayMenu" << 1 << "functionMenu" << 11;
    QTest::newRow("tray previous") << "trayMenu" << 2 << "functionMenu" << 12;
    QTest::newRow("tray next") << "trayMenu" << 3 << "functionMenu" << 13;
}

void TstMainWindow::sharedCommands()
{
    QFETCH(QString, menu);
    QFETCH(int, item);
    QFETCH(QString, otherMenu);
    QFETCH(int, otherItem);
    writeSettings("[Setup]\ninstall=y\n");
    const Started s = start();
    auto *m = s->findChild<QMenu *>(menu);
    auto *other = s->findChild<QMenu *>(otherMenu);
    QVERIFY(m && other);
    // value() gives a null pointer for a position past the end, so a menu that became shorter
    // fails at the next check and does not crash.
    QAction *action = m->actions().value(item);
    QVERIFY(action && !action->isSeparator());
    // Compares the pointers and not the texts. With one shared action, its state, shortcut and
    // enabling are the same in both menus without further work.
    QCOMPARE(action, other->actions().value(otherItem));
    // No second action of that name made for another menu.
    QCOMPARE(s->findChildren<QAction *>(action->objectName()).size(), 1);
}

// Calls the command three times: with the program folder as working folder, then from a folder
// without a help page, and then after a page was placed there. The first two must open the
// program's copy, the third the local one.
void TstMainWindow::helpPage()
{
    writeSettings("[Setup]\ninstall=y\n");
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("help.htm"), "<html>program's copy</html>"));
    const Started s = start();
    UrlCatcher urls;
    // The working folder is the program folder here; then another one with
    // its own help page, which wins.
    s.trigger("helpAction");
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("work")));
    QDir::setCurrent(pf() + QStringLiteral("work"));
    s.trigger("helpAction");
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("work/help.htm"), "<html>local</html>"));
    s.trigger("helpAction");
    QCOMPARE(urls.opened, (QList<QUrl>{QUrl::fromLocalFile(pf() + QStringLiteral("help.htm")),
                                       QUrl::fromLocalFile(pf() + QStringLiteral("help.htm")),
                                       QUrl::fromLocalFile(pf() + QStringLiteral("work/help.htm"))}));
}

void TstMainWindow::webSite()
{
    writeSettings("[Setup]\ninstall=y\n");
    const Started s = start();
    UrlCatcher urls;
    // No address yet: it is asked for once and kept in the settings file.
    DialogAnswerer<QInputDialog> ask([](QInputDialog *d) {
        d->setTextValue(QStringLiteral("http://lumora.example/"));
        d->accept();
    });
    s.trigger("webSiteAction");
    QVERIFY(ask.answered());
    // No dialog is expected now: the address comes from what the first call stored. The settings
    // file is read while the window is still open, so the address was written at once and not at
    // the close.
    s.trigger("webSiteAction");
    QCOMPARE(urls.opened, (QList<QUrl>{QUrl(QStringLiteral("http://lumora.example/")),
                                       QUrl(QStringLiteral("http://lumora.example/"))}));
    QVERIFY(testutil::readFile(settings()).contains("[Settings]\nProductSiteLink=http://lumora.example/\n"));
}

// In the file the separator is a backslash and the letter n, two characters, because a real line
// break would end the value. The box must show an actual line break in its place.
void TstMainWindow::aboutBox()
{
    // The settings file is GBK; "\n" in the value separates credit lines.
    writeSettings("[Setup]\ninstall=y\n[Settings]\nAboutCredits=" + lumora::text::toGbk(u"作者: 小明\\n美工: 小红") +
                  "\n");
    const Started s = start();
    QString text, credits;
    DialogAnswerer<QMessageBox> about([&](QMessageBox *box) {
        text = box->text();
        credits = box->informativeText();
        box->accept();
    });
    s.trigger("aboutAction");
    QVERIFY(about.answered());
    QCOMPARE(text, QStringLiteral("Lumora 1.0"));
    QCOMPARE(credits, QStringLiteral("作者: 小明\n美工: 小红"));
}

// Sets the two ways to change the skin against each other. The menu item changes what skin()
// returns and what is saved at close; the file opened with Ctrl+O leaves both as they were.
void TstMainWindow::skinItems()
{
    writeSettings("[Setup]\ninstall=y\n");
    Started s = start();
    s.trigger("xpulseSkinAction");
    QCOMPARE(s->skin(), pf() + QStringLiteral("x-pulse/skin.ini"));

    // Ctrl+O opens a skin file for this run only.
    s->show();
    // The shortcut is sent to the window as a key press, which needs a window that is on screen,
    // unlike the triggers in the other tests.
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QString dialog;
    DialogAnswerer<QFileDialog> od([&](QFileDialog *d) {
        dialog = d->objectName();
        chooseFile(d, pf() + QStringLiteral("mosphere/skin.ini"));
    });
    QTest::keyClick(s.window.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(od.answered());
    QCOMPARE(dialog, QStringLiteral("openDialog"));
    QCOMPARE(s->skin(), pf() + QStringLiteral("x-pulse/skin.ini"));
    s->close();
    QVERIFY(testutil::readFile(settings()).contains("skin=" + pf().toUtf8() + "x-pulse/skin.ini\n"));
}

// A skin that is gone is reported with its full path and nothing else changes: the list is loaded,
// and the setting is not replaced by the default skin.
void TstMainWindow::missingSkinIsReported()
{
    writeSettings("[Setup]\ninstall=y\nskin=" + pf().toUtf8() + "gone/skin.ini\n");
    writeMyList();
    QString shown;
    const auto error = acceptMessageBox(shown);
    Started s = start();
    QVERIFY(error.answered());
    QCOMPARE(shown, QStringLiteral("Skin file not found: ") + pf() + QStringLiteral("gone/skin.ini."));
    // The start-up goes on, and the path is kept for the next start.
    QCOMPARE(s.names().size(), 2);
    QCOMPARE(s->skin(), pf() + QStringLiteral("gone/skin.ini"));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
