/*
 * Tests the session that ties a playlist model to its list file: checking a path, opening it,
 * saving at close, and switching to another or a new list. A session remembers the file as it was
 * when read or written, and save() compares that with the disk before it touches anything. When
 * the two differ, or a read-only list has changes, save() only reports it, and the caller answers
 * with saveBeside(), overwrite() or saveAs(). Most tests play both sides, editing the model and
 * replacing the file behind the session's back.
 */
#include "core/Error.h"
#include "playlist/ListSession.h"
#include "playlist/PlaylistModel.h"
#include "support/ListFixtures.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumora;

namespace {

using testutil::entriesOf;
using testutil::namesIn;

// Reads the names from the model in memory, whereas namesIn() takes a path and looks at the file.
// Tests compare the two separately to tell a change of the list from a change on disk.
QStringList namesOf(const PlaylistModel &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.name(i);
    return names;
}

// Another program replaces the file: new bytes under a new inode.
void replaceByOther(const QString &path, const QStringList &names)
{
    // The new file is written while the old one still exists, so the two cannot share an inode;
    // removing first could let the number be used again. The removal is still needed before the
    // rename, because QFile::rename() does not overwrite.
    writeListFile(path + QStringLiteral(".other"), entriesOf(names));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(path + QStringLiteral(".other"), path));
}

} // namespace

// Lets the result column of saveAtClose_data() carry the enum through QMetaType. The alias R used
// there names the same type.
Q_DECLARE_METATYPE(lumora::ListSession::SaveResult)

class TstListSession : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void filesThatAreNoLists_data();
    void filesThatAreNoLists();
    void saveAtClose_data();
    void saveAtClose();
    void theAnswers();
    void besideFallsBackToTheDataFolder();
    void switchReadsFirst();
    void newList();
    void settingsKeptOnlyForASavedList_data();
    void settingsKeptOnlyForASavedList();

private:
    // Held by pointer so that init() can put a new folder in its place. The old one is deleted
    // with its files at that moment, so no row sees what another left.
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;
};

void TstListSession::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The trailing slash matters: file names are appended to this string directly, here in the
    // tests' expected paths.
    data_ = dir_->filePath(QStringLiteral("data")) + u'/';
    QVERIFY(QDir().mkpath(data_));
}

// Accepted and read-only are separate answers: doubtful records may be opened but not written
// back, while the refused kinds are not opened at all. The last column is the part of the refusal
// that names the kind.
void TstListSession::filesThatAreNoLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: made by the test
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("what");

    const QByteArray list("list records"); // written by the test
    // Only a marker: the test compares against this text and then writes a real record with
    // writeListFile() instead of these bytes.
    QTest::newRow("list") << "list.lpl" << list << true << false << QString();
    QTest::newRow("missing, made at the save") << "new.lpl" << QByteArray() << true << false << QString();
    // With every byte 1, each record has a name of length 1 that consists of the control character
    // 0x01, which makes the records doubtful.
    QTest::newRow("doubtful records") << "letter.lpl" << QByteArray(2 * ListRecordSize, '\x01') << true << true
                                      << QString();
    QTest::newRow("folder") << "folder" << QByteArray() << false << false << QStringLiteral("是一个文件夹");
    // The file holds proper list records, so the refusal rests on the extension alone.
    QTest::newRow("song") << "song.mp3" << list << false << false << QStringLiteral("是一个歌曲文件");
    QTest::newRow("m3u") << "other.m3u" << QByteArray("#EXTM3U\n/a.mp3\n") << false << false
                         << QStringLiteral("是一个 M3U/PLS 播放列表");
    // Opening a pipe for reading waits until someone opens it for writing, so the check has to see
    // the file type first or this row would hang.
    QTest::newRow("pipe") << "pipe.lpl" << QByteArray() << false << false << QStringLiteral("不是普通文件");
}

void TstListSession::filesThatAreNoLists()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(bool, readOnly);
    QFETCH(QString, what);
    const QString path = dir_->filePath(name);
    if (name == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (name == QLatin1String("pipe.lpl"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (bytes == "list records")
        writeListFile(path, entriesOf({QStringLiteral("刘德华-冰雨")}));
    else if (!bytes.isEmpty())
        QVERIFY(testutil::writeFile(path, bytes));

    // A refusal is the path, a line break, the kind and a fixed ending. An accepted file leaves
    // the text empty, so a caller can show it as it is.
    const ListFileCheck check = checkListFile(path);
    QCOMPARE(check.accepted, accepted);
    QCOMPARE(check.readOnly, readOnly);
    QCOMPARE(check.refusal,
             accepted ? QString() : path + u'\n' + what + QStringLiteral("，不是 Lumora 列表文件，没有打开。"));
}

// The rows cross three things: whether the file was doubtful, what was done to the list, and what
// happened on disk. An emptied list gives Done in every case, but the file is deleted only when it
// is the session's own, unchanged and not read-only.
void TstListSession::saveAtClose_data()
{
    QTest::addColumn<bool>("doubtful");  // the file read was a doubtful list
    QTest::addColumn<QString>("change"); // what the user did: "", "add", "empty"
    QTest::addColumn<QString>("onDisk"); // what happened to the file: "", "replaced", "gone"
    QTest::addColumn<ListSession::SaveResult>("result");
    QTest::addColumn<QStringList>("file"); // the file's names after the save; "-" for none

    using R = ListSession::SaveResult;
    const QStringList mine{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList added{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList other{QStringLiteral("other")};
    QTest::newRow("unchanged: written as it is") << false << ""
                                                 << "" << R::Done << mine;
    QTest::newRow("changed: written") << false << "add"
                                      << "" << R::Done << added;
    QTest::newRow("emptied: file deleted") << false << "empty"
                                           << "" << R::Done << QStringList{"-"};
    QTest::newRow("changed on disk: asked, left alone") << false << "add"
                                                        << "replaced" << R::ChangedOnDisk << other;
    // The disk is compared even when the list has no changes, since writing the old entries would
    // still wipe out the other program's.
    QTest::newRow("changed on disk, unchanged list: asked") << false << ""
                                                            << "replaced" << R::ChangedOnDisk << other;
    // An empty list has nothing worth asking about, and deleting here would remove a file somebody
    // else wrote.
    QTest::newRow("changed on disk, list emptied: left alone") << false << "empty"
                                                               << "replaced" << R::Done << other;
    // A file that has vanished holds nothing that could be lost, so the save goes ahead without a
    // question.
    QTest::newRow("gone: written again") << false << "add"
                                         << "gone" << R::Done << added;
    // In the read-only rows the last column is only a label; the test compares the raw bytes of
    // the file instead of names.
    QTest::newRow("read-only changed: asked") << true << "add"
                                              << "" << R::ReadOnlyChanged << QStringList{"doubt"};
    QTest::newRow("read-only unchanged: left alone") << true << ""
                                                     << "" << R::Done << QStringList{"doubt"};
    QTest::newRow("read-only emptied: left alone") << true << "empty"
                                                   << "" << R::Done << QStringList{"doubt"};
}

void TstListSession::saveAtClose()
{
    QFETCH(bool, doubtful);
    QFETCH(QString, change);
    QFETCH(QString, onDisk);
    QFETCH(ListSession::SaveResult, result);
    QFETCH(QStringList, file);

    const QString path = dir_->filePath(QStringLiteral("mine.lpl"));
    writeListFile(path, entriesOf({QStringLiteral("a"), QStringLiteral("b")}));
    PlaylistModel list;
    ListSession session(&list, data_);
    // 5 + 352 bytes make one record of 357. The letter d is 100 as a length byte, so the name is
    // "oubt" followed by 96 control characters, which is what makes the file doubtful.
    const QByteArray doubtBytes = QByteArray("doubt") + QByteArray(ListRecordSize - 5, '\x01');
    if (doubtful)
        QVERIFY(testutil::writeFile(path, doubtBytes));
    const ListFileCheck check = checkListFile(path);
    QCOMPARE(check.readOnly, doubtful);
    // The flag comes from checkListFile() above, so the check and the opening are tested as a
    // pair. An Error handed to the callback fails the row.
    QVERIFY(session.openAtStart(path, check.readOnly, [](const Error &e) { QFAIL(qPrintable(e.message())); }));
    // Loading fills the model, but that must not count as an edit, or every list would look
    // changed as soon as it was opened.
    QVERIFY(!session.hasChanges());

    if (change == QLatin1String("add"))
        list.append(QStringLiteral("c"), QStringLiteral("/music/c.mp3"));
    else if (change == QLatin1String("empty"))
        list.clear();
    if (onDisk == QLatin1String("replaced"))
        replaceByOther(path, {QStringLiteral("other")});
    else if (onDisk == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    // Taken after the other program's change, so the comparison below shows that a save which did
    // not end in Done left that program's content alone.
    const QByteArray before = testutil::readFile(path);

    QCOMPARE(session.save(), result);
    if (doubtful)
        QCOMPARE(testutil::readFile(path), doubtBytes); // never written
    else if (file == QStringList{"-"})
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(namesIn(path), file);
    if (result != ListSession::SaveResult::Done)
        QCOMPARE(testutil::readFile(path), before);
    // Whatever the outcome, save() does not move the session to another file; only the explicit
    // answers do that.
    QCOMPARE(session.file(), path);
}

void TstListSession::theAnswers()
{
    // Another program replaced the list: each answer to the question.
    const QString path = dir_->filePath(QStringLiteral("mine.lpl"));
    writeListFile(path, entriesOf({QStringLiteral("a")}));
    PlaylistModel list;
    ListSession session(&list, data_);
    session.openAtStart(path, false, [](const Error &) {});
    list.append(QStringLiteral("b"), QStringLiteral("/music/b.mp3"));
    replaceByOther(path, {QStringLiteral("other")});
    QCOMPARE(session.save(), ListSession::SaveResult::ChangedOnDisk);

    // Beside: a new file named for the old one and the moment, now current.
    const QString beside = session.saveBeside();
    // The folder path is escaped because it may hold characters with a meaning in a regular
    // expression. The digits are eight for the day and six for the time.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^%1/mine-\\d{8}-\\d{6}\\.lpl$").arg(QRegularExpression::escape(dir_->path())))
                 .match(beside)
                 .hasMatch(),
             qPrintable(beside));
    QCOMPARE(session.file(), beside);
    QCOMPARE(namesIn(beside), (QStringList{"a", "b"}));
    QCOMPARE(namesIn(path), QStringList{"other"});
    QVERIFY(!session.hasChanges());
    // Beside that one: named for it, the first left whole.
    const QString second = session.saveBeside();
    // Dropping the four characters of .lpl gives the stem the second name is built on. It adds a
    // further part to the first name, so the two differ even when both saves fall within one
    // second.
    QVERIFY(second.startsWith(beside.chopped(4) + u'-'));
    QCOMPARE(namesIn(beside), (QStringList{"a", "b"}));

    // Overwrite: the file is written and what is on disk matches again.
    replaceByOther(second, {QStringLiteral("other")});
    QCOMPARE(session.save(), ListSession::SaveResult::ChangedOnDisk);
    session.overwrite();
    QCOMPARE(namesIn(second), (QStringList{"a", "b"}));
    // Done here shows that overwrite() also took note of the file it wrote; with the old state
    // still in mind, save() would report a change again.
    QCOMPARE(session.save(), ListSession::SaveResult::Done);

    // A read-only list saved under the name the user gives is a list now.
    const QString doubt = dir_->filePath(QStringLiteral("doubt.lpl"));
    QVERIFY(testutil::writeFile(doubt, QByteArray(ListRecordSize, '\x01')));
    PlaylistModel other;
    ListSession readOnly(&other, data_);
    readOnly.openAtStart(doubt, true, [](const Error &) {});
    QVERIFY(readOnly.isReadOnly());
    other.append(QStringLiteral("c"), QStringLiteral("/music/c.mp3"));
    QCOMPARE(readOnly.save(), ListSession::SaveResult::ReadOnlyChanged);
    const QString named = dir_->filePath(QStringLiteral("named.lpl"));
    // Moving to a new path is what ends the read-only state. The doubtful file keeps its bytes,
    // and later saves go to the new file without a question.
    readOnly.saveAs(named);
    QVERIFY(!readOnly.isReadOnly());
    QCOMPARE(readOnly.file(), named);
    QCOMPARE(testutil::readFile(doubt), QByteArray(ListRecordSize, '\x01'));
    other.append(QStringLiteral("d"), QStringLiteral("/music/d.mp3"));
    QCOMPARE(readOnly.save(), ListSession::SaveResult::Done);
    QCOMPARE(namesIn(named).size(), other.count());
}

void TstListSession::besideFallsBackToTheDataFolder()
{
    // The list's own folder is gone: the list goes to the data folder; when
    // that fails too, nothing changes and the failure is thrown.
    const QString folder = dir_->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/mine.lpl");
    writeListFile(path, entriesOf({QStringLiteral("a")}));
    PlaylistModel list;
    ListSession session(&list, data_);
    session.openAtStart(path, false, [](const Error &) {});
    // The file goes together with its folder, so writing next to it fails and the session has to
    // turn to the data folder.
    QVERIFY(QDir(folder).removeRecursively());

    const QString saved = session.saveBeside();
    QVERIFY2(saved.startsWith(data_ + QStringLiteral("mine-")), qPrintable(saved));
    QCOMPARE(namesIn(saved), QStringList{"a"});

    // Both places fail for this session: the list's folder is gone and its data folder does not
    // exist. File name and read-only flag must then stay as they were, so a session may take on
    // the new path only once the write has succeeded.
    ListSession nowhere(&list, dir_->filePath(QStringLiteral("no/such/")));
    nowhere.setFile(path, true);
    QVERIFY_THROWS_EXCEPTION(Error, nowhere.saveBeside());
    QCOMPARE(nowhere.file(), path);
    QVERIFY(nowhere.isReadOnly());
}

void TstListSession::switchReadsFirst()
{
    const QString mine = dir_->filePath(QStringLiteral("mine.lpl"));
    const QString next = dir_->filePath(QStringLiteral("next.lpl"));
    writeListFile(mine, entriesOf({QStringLiteral("a")}));
    writeListFile(next, entriesOf({QStringLiteral("x"), QStringLiteral("y")}));
    PlaylistModel list;
    ListSession session(&list, data_);
    session.openAtStart(mine, false, [](const Error &) {});

    // Reading is a separate step that does not touch the model, so a file that cannot be read
    // leaves the current list in place. The result also carries the state of the file at that
    // moment.
    ListSession::ReadList read = ListSession::read(next, false);
    QCOMPARE(namesOf(list), QStringList{"a"});
    // Another program writes it between the read and the switch: the
    // session compares with the file as it was read.
    replaceByOther(next, {QStringLiteral("other")});
    // Starts at -1 so that a signal that did not come can be told from one that came when the list
    // was already empty.
    int countWhenSwitching = -1;
    connect(&session, &ListSession::switching, this, [&] { countWhenSwitching = list.count(); });
    session.switchTo(std::move(read));
    // A count of 1 is the old list with its single entry. Listeners can still look at the outgoing
    // playlist while they handle the signal.
    QCOMPARE(countWhenSwitching, 1); // told before the playlist is replaced
    QCOMPARE(namesOf(list), (QStringList{"x", "y"}));
    QCOMPARE(session.file(), next);
    QVERIFY(!session.hasChanges());
    // The list has no changes of its own, but the file was replaced after the read, so the save
    // must ask. Noting the file's state only in switchTo() would miss this and write x and y over
    // the other entry.
    QCOMPARE(session.save(), ListSession::SaveResult::ChangedOnDisk);
    QCOMPARE(namesIn(next), QStringList{"other"});
}

void TstListSession::newList()
{
    PlaylistModel list;
    list.append(QStringLiteral("a"), QStringLiteral("/music/a.mp3"));
    ListSession session(&list, data_);
    // Starts out read-only so that the check after switchToNew() shows the flag being cleared.
    session.setFile(dir_->filePath(QStringLiteral("doubt.lpl")), true);
    const QString home = QDir::currentPath();
    // The working folder belongs to the whole process. The guard puts it back on every way out,
    // including the early return of a failed check.
    const auto back = qScopeGuard([&home] { QDir::setCurrent(home); });

    // A bare name goes to the working folder; when that is gone (it cannot
    // be written), to the data folder; a path is taken as it is.
    const QString work = dir_->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir::setCurrent(work));
    // The name stays relative and only gains .lpl; a path with a folder is likewise just given the
    // ending.
    QCOMPARE(session.newListPath(QStringLiteral("新歌")), QStringLiteral("新歌.lpl"));
    QCOMPARE(session.newListPath(dir_->filePath(QStringLiteral("x"))), dir_->filePath(QStringLiteral("x.lpl")));
    // The process still stands in this folder when it is removed, so a bare name can no longer be
    // written there and the data folder takes over.
    QVERIFY(QDir(work).removeRecursively());
    QCOMPARE(session.newListPath(QStringLiteral("新歌")), data_ + QStringLiteral("新歌.lpl"));

    QSignalSpy switching(&session, &ListSession::switching);
    // The path is given without an ending and file() reports it with .lpl, so switching applies
    // the same rule as newListPath(). The path is absolute, so the lost working folder does not
    // matter.
    session.switchToNew(dir_->filePath(QStringLiteral("fresh")));
    QCOMPARE(switching.count(), 1);
    QCOMPARE(list.count(), 0);
    QCOMPARE(session.file(), dir_->filePath(QStringLiteral("fresh.lpl")));
    QVERIFY(!session.isReadOnly());
    QVERIFY(!QFileInfo::exists(session.file())); // written at the save, not before
    list.append(QStringLiteral("b"), QStringLiteral("/music/b.mp3"));
    // The file does not exist yet, which save() takes as a reason to write it and not as a change
    // on disk.
    QCOMPARE(session.save(), ListSession::SaveResult::Done);
    QCOMPARE(namesIn(session.file()), QStringList{"b"});
}

// The first column picks a branch in the test, and "unsaved" matches none of them. Settings are
// kept only when the last save put the current list into the current file.
void TstListSession::settingsKeptOnlyForASavedList_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("kept");

    QTest::newRow("saved") << "saved" << true;
    QTest::newRow("saved beside after the question") << "beside" << true;
    QTest::newRow("question not answered") << "asked" << false;
    QTest::newRow("write failed") << "failed" << false;
    QTest::newRow("read-only, changes let go") << "readOnly" << false;
    QTest::newRow("empty list") << "empty" << false;
    QTest::newRow("not saved yet") << "unsaved" << false;
}

void TstListSession::settingsKeptOnlyForASavedList()
{
    QFETCH(QString, situation);
    QFETCH(bool, kept);

    const QString path = dir_->filePath(QStringLiteral("mine.lpl"));
    writeListFile(path, entriesOf({QStringLiteral("a"), QStringLiteral("c")}));
    PlaylistModel list;
    ListSession session(&list, data_);
    session.openAtStart(path, situation == QLatin1String("readOnly"), [](const Error &) {});
    // An address no record holds: the entry after it is record 1, not 2.
    PlaylistEntries longOne;
    longOne.append(QStringLiteral("long"), QStringLiteral("/") + QString(300, u'x'));
    // The list is now a, long, c. Its address has 301 bytes, above the 255 a record can hold, so
    // the file gets only a and c. The insert also counts as a change, which the read-only row
    // needs.
    list.insert(1, longOne);
    QCOMPARE(namesOf(list), (QStringList{"a", "long", "c"}));

    if (situation == QLatin1String("saved") || situation == QLatin1String("readOnly")) {
        session.save();
    } else if (situation == QLatin1String("beside") || situation == QLatin1String("asked")) {
        replaceByOther(path, {QStringLiteral("other")});
        QCOMPARE(session.save(), ListSession::SaveResult::ChangedOnDisk);
        if (situation == QLatin1String("beside"))
            session.saveBeside();
    } else if (situation == QLatin1String("failed")) {
        // The first save succeeds and the second, to a folder that does not exist, throws. An
        // earlier success must not vouch for the file the session points to now.
        session.save();
        session.setFile(dir_->filePath(QStringLiteral("no/such/folder/mine.lpl")), false);
        QVERIFY_THROWS_EXCEPTION(Error, session.save());
    } else if (situation == QLatin1String("empty")) {
        list.clear();
        session.save();
    }

    // Entry 2 is c, which is record 1 in the file because the long entry has none. The setting has
    // to hold 1, or the next start would look for the song past the end of the list.
    const auto settings = session.settingsToKeep(ListSession::PlayedPlace{2, 61000});
    if (!kept) {
        QCOMPARE(settings.size(), 0);
        return;
    }
    // Taken after the save, since saveBeside() moves the session. In that row the settings must
    // name the copy, not mine.lpl.
    const QString file = session.file();
    // The pairs are compared as a list, so their order counts as well.
    QCOMPARE(settings, (QList<std::pair<QString, QString>>{{QStringLiteral("lbfile"), file},
                                                           {QStringLiteral("lastindex"), QStringLiteral("1")},
                                                           {QStringLiteral("lastpos"), QStringLiteral("61000")},
                                                           {QStringLiteral("lastlist"), file}}));
    // Without a song played this run, the list alone.
    QCOMPARE(session.settingsToKeep(std::nullopt),
             (QList<std::pair<QString, QString>>{{QStringLiteral("lbfile"), file}}));
}

// QSignalSpy and the model need no window here, so a QCoreApplication is enough to run the tests.
QTEST_GUILESS_MAIN(TstListSession)
#include "tst_listsession.moc"
