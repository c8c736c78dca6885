/*
 * Exercises a store that reads and writes song lyrics in an SQLite file, and checks each effect
 * twice: through the store's answers and through the rows read back separately. Before every test
 * or data row, init() builds a new temporary folder holding a database of five known rows, so
 * tests may change it freely. The thread through most tests is the store's current record: a
 * lookup sets it, and a later save writes into it or adds a row when there is none. The remaining
 * tests cover name matching, the choice between several paths, files that can't be opened or
 * written, and locks held by others.
 */
#include "core/Error.h"
#include "lyrics/LyricsStore.h"
#include "support/TestUtil.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

using Records = QList<std::pair<QString, QString>>;

const QString LiuDehua = QStringLiteral("刘德华-忘情水");
const QString WangFei = QStringLiteral("王菲-红豆");
// The name with Latin letters among these three, which is why the letter case checks use it.
const QString Beyond = QStringLiteral("Beyond-海阔天空");

// Reads the file without going through the store under test, so a wrong answer from the store
// can't hide a wrong row. Tests index the result by insertion order.
Records rows(const QString &path)
{
    return testutil::lyricsRows(path);
}

// Changes the database behind the store's back, over a connection of its own. SQLite creates a
// file that isn't there yet, and failures() relies on that to build its broken databases.
void exec(const QString &path, const QString &statement)
{
    {
        // The inner block ends the life of both the query and the database handle before
        // removeDatabase() runs. Qt warns that a connection is still in use when handles to it
        // outlive its removal.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exec"));
}

// The busy timeout of the store's own connection, as SQLite has it.
int storeBusyTimeout()
{
    // The timeout belongs to a connection, not to the file, so it has to be asked on the
    // connection the store opened. That one is found by its name prefix, and a store must
    // therefore be alive and open when this is called.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(QStringLiteral("lumora-lyrics-")))
            continue;
        // The false argument keeps Qt from opening the connection as a side effect of asking for
        // it.
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
            return q.value(0).toInt();
    }
    // No matching connection, or no answer from it. The caller requires a value above zero, so -1
    // fails the test.
    return -1;
}

// Compared as a whole in busyDatabase(), so any change to the store's wording must be repeated
// here.
const QString Busy = QStringLiteral("歌词库正被其他程序使用，请稍后再试");

} // namespace

class TstLyricsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lookup_data();
    void lookup();
    void foldedLookup_data();
    void foldedLookup();
    void saveUpdatesTheFoundRecord();
    void saveAddsWhenNothingWasFound();
    void duplicateNames();
    void saveRecordLeavesTheCurrentRecord();
    void oneRowPerName();
    void workingFolderFirst();
    void failures_data();
    void failures();
    void failedOpenIsRetried();
    void readOnlyFileRefusesWrites();
    void busyDatabase_data();
    void busyDatabase();

private:
    // Owns the folder on disk: replacing or destroying the object deletes the folder with its
    // contents. It is null until init() has run, and db() depends on it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString db() const { return dir_->filePath(QStringLiteral("geci.mdb")); }
};

// Qt Test calls this before each test function and before each row of a data-driven one. The order
// of the rows matters, because tests address them by index: 王菲-红豆 is row 1 and Beyond-海阔天空 is row
// 4.
void TstLyricsStore::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(testutil::makeLyricsDatabase(db(), {{LiuDehua, QStringLiteral("今天我\r\n寒夜里看雪飘过")},
                                                {WangFei, QStringLiteral("还没好好的感受")},
                                                {QStringLiteral("It's \"me\"; DROP TABLE list;--"), QStringLiteral("quoted")},
                                                {QStringLiteral("50%_off"), QStringLiteral("percent")},
                                                {Beyond, QStringLiteral("今天我")}}));
}

void TstLyricsStore::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lyrics");
    QTest::newRow("found") << LiuDehua << QStringLiteral("今天我\r\n寒夜里看雪飘过");
    QTest::newRow("not found") << QStringLiteral("张学友-吻别") << QString();
    QTest::newRow("letter case ignored") << QStringLiteral("BEYOND-海阔天空") << QStringLiteral("今天我");
    // The stored name has no blank at its end, so one extra blank is enough to make it another
    // name.
    QTest::newRow("not trimmed") << WangFei + u' ' << QString();
    QTest::newRow("no partial match") << QStringLiteral("王菲") << QString();
    // This name would end a quoted string and start a second statement if it were pasted into the
    // SQL text. It has to be found like any other name, and the table has to survive.
    QTest::newRow("quotes and semicolons") << QStringLiteral("It's \"me\"; DROP TABLE list;--") << QStringLiteral("quoted");
    QTest::newRow("quote alone") << QStringLiteral("'") << QString();
    // Read as a LIKE pattern, 50%__ff would match the stored 50%_off: the percent sign covers
    // itself and the two underscores cover "_o". Finding nothing shows that the characters are
    // taken literally.
    QTest::newRow("no wildcards") << QStringLiteral("50%__ff") << QString();
    QTest::newRow("percent and underscore") << QStringLiteral("50%_off") << QStringLiteral("percent");
    QTest::newRow("empty name") << QString() << QString();
}

void TstLyricsStore::lookup()
{
    QFETCH(QString, name);
    QFETCH(QString, lyrics);
    LyricsStore store({db()});
    QCOMPARE(store.lookup(name), lyrics);
    // An expected empty text stands for "not found" here, so the current record has to be absent
    // in just those rows.
    QCOMPARE(store.currentRecord().has_value(), !lyrics.isEmpty());
    QCOMPARE(rows(db()).size(), 5); // nothing was dropped or changed
}

void TstLyricsStore::foldedLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lyrics");
    QTest::newRow("Traditional finds Simplified") << QStringLiteral("周華健-朋友") << QStringLiteral("这些年");
    QTest::newRow("Simplified finds Traditional") << QStringLiteral("张学友-吻别") << QStringLiteral("前塵往事");
    QTest::newRow("mixed forms and letter case") << QStringLiteral("BEYOND-海闊天空") << QStringLiteral("今天我");
    // Both 头发-乱了 and 頭髮-亂了 are stored, and the Simplified one comes first. A lookup that took the
    // first folded match would return "simplified".
    QTest::newRow("exact name before a folded one") << QStringLiteral("頭髮-亂了") << QStringLiteral("traditional");
    // 周華健 folds to the beginning of 周华健-朋友, which must not be enough.
    QTest::newRow("folded names match whole") << QStringLiteral("周華健") << QString();
    QTest::newRow("other characters still count") << QStringLiteral("周華健-朋友们") << QString();
    // Two stored names begin with 华 and are three characters long: 华xy, which comes first, and
    // 华\x. Only the second has the backslash as a character of its own, so the returned text tells
    // which one was matched.
    QTest::newRow("escape character literal") << QStringLiteral("華\\x") << QStringLiteral("backslash");
    QTest::newRow("no variant, no match") << QStringLiteral("王菲-紅豆x") << QString();
}

void TstLyricsStore::foldedLookup()
{
    QFETCH(QString, name);
    QFETCH(QString, lyrics);
    const QString path = dir_->filePath(QStringLiteral("folded.mdb"));
    const Records stored = {{QStringLiteral("周华健-朋友"), QStringLiteral("这些年")},
                            {QStringLiteral("張學友-吻別"), QStringLiteral("前塵往事")},
                            {Beyond, QStringLiteral("今天我")},
                            {QStringLiteral("头发-乱了"), QStringLiteral("simplified")},
                            {QStringLiteral("頭髮-亂了"), QStringLiteral("traditional")},
                            {QStringLiteral("华xy"), QStringLiteral("not a wildcard")},
                            {QStringLiteral("华\\x"), QStringLiteral("backslash")}};
    QVERIFY(testutil::makeLyricsDatabase(path, stored));
    LyricsStore store({path});
    QCOMPARE(store.lookup(name), lyrics);
    QCOMPARE(store.currentRecord().has_value(), !lyrics.isEmpty());
    // Finding a name by its other script form must not rewrite it: names and lyrics are compared
    // in full, not just counted.
    QCOMPARE(rows(path), stored);
}

void TstLyricsStore::saveUpdatesTheFoundRecord()
{
    LyricsStore store({db()});
    // The result isn't needed, only the effect: this makes row 1 the current record, which the
    // save then renames and fills.
    store.lookup(WangFei);
    store.save(QStringLiteral("王菲-红豆(live)"), QStringLiteral("新的歌词"));
    Records expected = rows(db());
    QCOMPARE(expected.size(), 5);
    QCOMPARE(expected.at(1), (std::pair{QStringLiteral("王菲-红豆(live)"), QStringLiteral("新的歌词")}));
    // Renamed: found under the new name only.
    QCOMPARE(store.lookup(WangFei), QString());
    QCOMPARE(store.lookup(QStringLiteral("王菲-红豆(live)")), QStringLiteral("新的歌词"));
}

void TstLyricsStore::saveAddsWhenNothingWasFound()
{
    LyricsStore store({db()});
    // Before any lookup, and after a lookup that found nothing, a save adds a
    // row; the next save without a lookup updates that new row.
    store.save(QStringLiteral("张学友-吻别"), QStringLiteral("第一次"));
    store.save(QStringLiteral("张学友-吻别"), QStringLiteral("第二次"));
    QCOMPARE(rows(db()).size(), 6);
    QCOMPARE(rows(db()).last().second, QStringLiteral("第二次"));

    // This lookup also clears the current record. Without it the next save would still point at
    // the 张学友-吻别 row and rename it, leaving six rows instead of seven.
    QCOMPARE(store.lookup(QStringLiteral("陈奕迅-十年")), QString());
    store.save(QStringLiteral("陈奕迅-十年"), QStringLiteral("如果那两个字"));
    store.save(QStringLiteral("陈奕迅-十年"), QStringLiteral("如果那两个字没有颤抖"));
    const Records after = rows(db());
    QCOMPARE(after.size(), 7);
    QCOMPARE(after.last(), (std::pair{QStringLiteral("陈奕迅-十年"), QStringLiteral("如果那两个字没有颤抖")}));
}

void TstLyricsStore::duplicateNames()
{
    // The helper adds to the database init() made, so this becomes a sixth row with the same name
    // as row 1.
    QVERIFY(testutil::makeLyricsDatabase(db(), {{WangFei, QStringLiteral("第二份")}}));
    LyricsStore store({db()});
    QCOMPARE(store.lookup(WangFei), QStringLiteral("还没好好的感受"));
    // The save goes by the record that was found and not by the name, so of the two rows with this
    // name only the first changes.
    store.save(WangFei, QStringLiteral("改过的"));
    const Records after = rows(db());
    QCOMPARE(after.at(1).second, QStringLiteral("改过的"));
    QCOMPARE(after.last(), (std::pair{WangFei, QStringLiteral("第二份")}));
}

void TstLyricsStore::saveRecordLeavesTheCurrentRecord()
{
    LyricsStore store({db()});
    store.lookup(LiuDehua);
    const auto liu = store.currentRecord();
    // find() returns the record's id and leaves the current record alone, unlike lookup().
    // saveRecord() takes such an id explicitly, so both can work on another song while one is
    // being shown.
    const auto beyond = store.find(Beyond);
    QVERIFY(beyond);
    QCOMPARE(store.currentRecord(), liu);
    QCOMPARE(store.saveRecord(beyond->first, QStringLiteral("Beyond-光辉岁月"), QStringLiteral("钟声响起")),
             beyond->first);
    // Without an id, and with a name no row has, a new row is added and its id returned. The
    // current record must still be the first song afterwards.
    const LyricsStore::RecordId added = store.saveRecord(std::nullopt, QStringLiteral("新歌"), QStringLiteral("新词"));
    QVERIFY(added != beyond->first);
    QCOMPARE(store.currentRecord(), liu);
    QCOMPARE(rows(db()).at(4), (std::pair{QStringLiteral("Beyond-光辉岁月"), QStringLiteral("钟声响起")}));
    QCOMPARE(rows(db()).size(), 6);
}

void TstLyricsStore::oneRowPerName()
{
    const QString zhang = QStringLiteral("张学友-吻别");
    LyricsStore store({db()});
    QCOMPARE(store.lookup(zhang), QString());
    // Added behind the lookup's back (another program, or the lyrics offset):
    // the save writes into that row instead of adding a second one the
    // lookups would never reach.
    exec(db(), QStringLiteral("INSERT INTO list (gm, gc) VALUES ('张学友-吻别', '别人存的')"));
    store.save(zhang, QStringLiteral("我的"));
    QCOMPARE(rows(db()).size(), 6);
    QCOMPARE(rows(db()).last(), (std::pair{zhang, QStringLiteral("我的")}));
    QCOMPARE(store.lookup(zhang), QStringLiteral("我的"));
    // Kept for later: this id outlives the row it names, which is deleted further down.
    const auto zhangRecord = store.currentRecord();
    QCOMPARE(store.lyricsOf(*zhangRecord), QStringLiteral("我的"));

    // The same for a write without a record, letters compared as lookups do.
    const auto beyond = store.find(Beyond);
    QVERIFY(beyond);
    // The returned id is the existing row's, although the name differs in letter case. The row
    // then takes on the new spelling, so the count stays at six.
    QCOMPARE(store.saveRecord(std::nullopt, QStringLiteral("BEYOND-海阔天空"), QStringLiteral("新词")), beyond->first);
    QCOMPARE(rows(db()).size(), 6);
    QCOMPARE(rows(db()).at(4), (std::pair{QStringLiteral("BEYOND-海阔天空"), QStringLiteral("新词")}));

    // A record deleted meanwhile is read as none, and its save adds a row.
    exec(db(), QStringLiteral("DELETE FROM list WHERE gm = '张学友-吻别'"));
    // The store's current record still names the deleted row at this point, since find() and
    // saveRecord() did not touch it. The save has to notice that the row is gone: six rows became
    // five, and adding one makes six again.
    QCOMPARE(store.lyricsOf(*zhangRecord), std::nullopt);
    store.save(zhang, QStringLiteral("又存了"));
    QCOMPARE(rows(db()).size(), 6);
    QCOMPARE(rows(db()).last(), (std::pair{zhang, QStringLiteral("又存了")}));
}

void TstLyricsStore::workingFolderFirst()
{
    const QString other = dir_->filePath(QStringLiteral("program/geci.mdb"));
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("program"))));
    // Both databases hold the same song with different lyrics, so the text returned shows which
    // file was read.
    QVERIFY(testutil::makeLyricsDatabase(other, {{LiuDehua, QStringLiteral("程序目录里的")}}));
    {
        LyricsStore store({db(), other});
        QCOMPARE(store.lookup(LiuDehua), QStringLiteral("今天我\r\n寒夜里看雪飘过"));
        QCOMPARE(store.path(), db());
    }
    // The first path leads to a folder that doesn't exist, so the store has to move on to the
    // second.
    LyricsStore store({dir_->filePath(QStringLiteral("nowhere/geci.mdb")), other});
    QCOMPARE(store.lookup(LiuDehua), QStringLiteral("程序目录里的"));
    QCOMPARE(store.path(), other);
}

void TstLyricsStore::failures_data()
{
    // The setup column has three forms: empty leaves the file missing, "text" fills it with bytes
    // that are no database, and anything else is a statement run to create it. The error column
    // holds a part of the expected message, not all of it.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << "" << "unable to open database file";
    QTest::newRow("missing table") << "CREATE TABLE songs (id INTEGER PRIMARY KEY, gm TEXT, gc TEXT)"
                                   << "no such table: list";
    QTest::newRow("two columns") << "CREATE TABLE list (id INTEGER PRIMARY KEY, gm TEXT)" << "has 2 columns";
    QTest::newRow("not a database") << "text" << "file is not a database";
}

void TstLyricsStore::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const QString path = dir_->filePath(QStringLiteral("broken.mdb"));
    if (setup == u"text")
        QVERIFY(testutil::writeFile(path, QByteArray(4096, 'x')));
    else if (!setup.isEmpty())
        exec(path, setup);
    LyricsStore store({path});
    // The second attempt must fail just like the first. A store left half open after the first
    // failure could answer differently.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.lookup(LiuDehua);
            QFAIL("the lookup did not fail");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
        QVERIFY(!store.isOpen());
        QVERIFY(!store.currentRecord());
    }
    try {
        // A save with no usable database has to report the same cause as the lookups did.
        store.save(LiuDehua, QStringLiteral("x"));
        QFAIL("the save did not fail");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // A missing database is never created.
    QCOMPARE(QFileInfo::exists(path), !setup.isEmpty());
}

void TstLyricsStore::failedOpenIsRetried()
{
    const QString path = dir_->filePath(QStringLiteral("later.mdb"));
    LyricsStore store({path});
    // The same store object is used again after the file appears, so a failed open must not be
    // remembered.
    QVERIFY_THROWS_EXCEPTION(Error, store.lookup(LiuDehua));
    QVERIFY(testutil::makeLyricsDatabase(path, {{LiuDehua, QStringLiteral("来了")}}));
    QCOMPARE(store.lookup(LiuDehua), QStringLiteral("来了"));
}

void TstLyricsStore::readOnlyFileRefusesWrites()
{
    QVERIFY(QFile::setPermissions(db(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The folder loses its write permission too, since SQLite puts its journal file beside the
    // database. Read and execute permission for others lets a different user still reach the file.
    QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString path = db();
    // Permission bits don't hold back a superuser, so the store runs as an ordinary user. The
    // function reports by its return value because QVERIFY returns without one and can't be used
    // inside it.
    const bool ok = testutil::asUnprivilegedUser([&path] {
        LyricsStore store({path});
        if (store.lookup(WangFei) != QStringLiteral("还没好好的感受"))
            return false;
        try {
            store.save(WangFei, QStringLiteral("改不了"));
            return false;
        } catch (const Error &e) {
            if (!e.message().contains(QStringLiteral("readonly")))
                return false;
        }
        // The stored record and the current record stay as they were.
        return store.currentRecord().has_value() && store.lookup(WangFei) == QStringLiteral("还没好好的感受");
    });
    // Write permission comes back before the result is checked, because a failing QVERIFY leaves
    // the test at once and the temporary folder could then not be emptied.
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(ok);
    QCOMPARE(rows(db()).at(1).second, QStringLiteral("还没好好的感受"));
}

void TstLyricsStore::busyDatabase_data()
{
    QTest::addColumn<int>("lock");
    QTest::addColumn<bool>("openedBefore");
    QTest::addColumn<QString>("operation");
    // The lock kinds travel through the table as int and are cast back in the test.
    const int exclusive = testutil::DatabaseLock::Exclusive;
    const int shared = testutil::DatabaseLock::Shared;
    QTest::newRow("writer, lookup") << exclusive << true << "lookup";
    // Here the lock is already held when the store opens the file, so opening must report it in
    // the same way.
    QTest::newRow("writer, first lookup") << exclusive << false << "lookup";
    QTest::newRow("writer, save") << exclusive << true << "save";
    // A shared lock lets others read but keeps a writer from committing, so only saves are tried
    // against it.
    QTest::newRow("reader, save") << shared << true << "save";
    QTest::newRow("reader, new record") << shared << true << "add";
}

// Another program holds a lock: the store gives up after a short wait (the
// window thread waits with it) and says the database is busy; nothing is
// changed, and the next try after the lock is gone succeeds.
void TstLyricsStore::busyDatabase()
{
    QFETCH(int, lock);
    QFETCH(bool, openedBefore);
    QFETCH(QString, operation);
    const QString name = operation == u"add" ? QStringLiteral("张学友-吻别") : WangFei;
    // Has to be read before the lock is taken, or this read would run into the lock as well.
    const Records before = rows(db());
    LyricsStore store({db()});
    if (openedBefore)
        QCOMPARE(store.lookup(name).isEmpty(), operation == u"add");
    const auto current = store.currentRecord();

    testutil::DatabaseLock holder;
    QVERIFY(holder.hold(db(), testutil::DatabaseLock::Kind(lock)));
    // Runs twice: under the lock, where it must throw, and after the release, where it must
    // succeed. A QCOMPARE in here leaves only this function, so a lookup that wrongly succeeds
    // still reaches the QFAIL below.
    const auto run = [&] {
        if (operation == u"lookup")
            QCOMPARE(store.lookup(name), QStringLiteral("还没好好的感受"));
        else
            store.save(name, QStringLiteral("新的歌词"));
    };
    try {
        run();
        QFAIL("the locked database was not reported");
    } catch (const Error &e) {
        QCOMPARE(e.message(), Busy);
    }
    // A failed save must keep its target, or the retry would write to another row.
    if (operation != u"lookup")
        QCOMPARE(store.currentRecord(), current);
    QVERIFY(holder.release());
    QCOMPARE(rows(db()), before);

    // Nothing is reopened or looked up again before the retry, so the busy error must leave the
    // store usable.
    run();
    if (operation != u"lookup") {
        QCOMPARE(store.lookup(name), QStringLiteral("新的歌词"));
        QCOMPARE(rows(db()).size(), operation == u"add" ? 6 : 5);
    }
    // Waits on a lock are short on this connection, but not none: another
    // program's own short writes are waited for.
    const int timeout = storeBusyTimeout();
    QVERIFY2(timeout > 0 && timeout <= 500, qPrintable(QString::number(timeout)));
}

// Supplies a main() with a core application and no window system. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstLyricsStore)
#include "tst_lyricsstore.moc"
