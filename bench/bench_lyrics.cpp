// Lyrics lookups in a store of 100,000 records: the store's lookup, the whole
// showLyricsFor of a click in the main window (lookup and panel), and their floor,
// the same prepared Qt query returning a constant without touching the table.

#include "BenchList.h"
#include "lyrics/LyricsStore.h"
#include "playlist/PlaylistModel.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Records = 100000;
QString folder;
// Filled by makeStore in insertion order: names.at(i) is the gm of record i.
QStringList names;

QString lyricsFor(int i)
{
    QString text;
    for (int line = 0; line < 30; ++line)
        text += QStringLiteral("第%1首歌的第%2行歌词，唱的是春夏秋冬\r\n").arg(i).arg(line);
    return text;
}

void makeStore(const QString &path)
{
    {
        // The inner block ends the lives of `db` and `insert` before removeDatabase, which Qt
        // requires: a connection still referenced there is reported as in use and its queries stop
        // working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        db.open();
        QFile schema(QStringLiteral(LUMORA_SOURCE_DIR "/data/geci.sql"));
        schema.open(QIODevice::ReadOnly);
        // Qt's SQLite driver runs one statement per exec, hence the split. It cuts at every
        // semicolon, so the schema must not hold one inside a string, comment or trigger body.
        for (const QString &statement : QString::fromUtf8(schema.readAll()).split(u';', Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty())
                QSqlQuery(db).exec(statement);
        // One transaction for all rows; otherwise SQLite would commit each of the 100,000 inserts
        // separately, which is far slower.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO list (gm, gc) VALUES (?, ?)"));
        const lumora::PlaylistEntries entries = makeBenchList(Records);
        for (int i = 0; i < Records; ++i) {
            names << entries.name(i);
            // Values bind by position, gm and then gc; exec() resets the position, so the next
            // round starts at the first placeholder again.
            insert.addBindValue(entries.name(i));
            insert.addBindValue(lyricsFor(i));
            insert.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
}

void BM_QueryFloor(benchmark::State &state)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(folder + QStringLiteral("geci.mdb"));
        db.open();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT ?"));
        int i = 0;
        for (auto _ : state) {
            query.bindValue(0, names.at(i++ % Records));
            query.exec();
            query.next();
            benchmark::DoNotOptimize(query.value(0).toString());
            // Releases the result so the prepared statement can be bound and run again; the
            // prepare itself stays outside the loop and is not timed.
            query.finish();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}

void BM_StoreLookup(benchmark::State &state)
{
    lumora::LyricsStore store({folder + QStringLiteral("geci.mdb")});
    auto *random = QRandomGenerator::global();
    qint64 found = 0;
    for (auto _ : state) {
        const QString lyrics = store.lookup(names.at(random->bounded(Records)));
        found += !lyrics.isEmpty();
    }
    // Each hit adds 1, so the sum equals the iteration count only if every lookup returned text.
    if (found != state.iterations())
        state.SkipWithError("a lookup found nothing");
}

// A name the store does not hold (most songs): the exact lookup misses and
// the Traditional/Simplified fallback narrows the table by LIKE.
void BM_StoreLookupMiss(benchmark::State &state)
{
    lumora::LyricsStore store({folder + QStringLiteral("geci.mdb")});
    int i = 0;
    for (auto _ : state) {
        const QString lyrics = store.lookup(QStringLiteral("周杰伦-没有的歌%1").arg(i++));
        if (!lyrics.isEmpty())
            state.SkipWithError("a missing name was found");
    }
}

void BM_ShowLyricsFor(benchmark::State &state)
{
    lumora::MainWindow window({folder, folder + QStringLiteral("lumora"), {}});
    // A step of 97 spreads the entries over the store; the last index is 999 * 97 = 96,903, still
    // below Records.
    for (int i = 0; i < 1000; ++i)
        window.addEntry(names.at(i * 97), QStringLiteral("/music/%1.mp3").arg(i));
    auto *list = window.findChild<lumora::PlaylistBox *>(QStringLiteral("playlistBox"));
    window.show();
    int i = 0;
    for (auto _ : state) {
        // Wraps from row 999 to row 0, so each iteration selects a different row from the one
        // before.
        list->setSelectedRow(i++ % 1000);
        window.showSelectedLyrics(); // a click: lookup and panel
    }
    // Tests what the last click left in the panel, not each iteration.
    if (window.lyricsPanel()->currentLyrics().isEmpty())
        state.SkipWithError("the panel is empty");
}

} // namespace

BENCHMARK(BM_QueryFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreLookupMiss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowLyricsFor)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    folder = dir.path() + u'/';
    // Fills `names` as well as the database, so it has to run before the benchmarks do.
    makeStore(folder + QStringLiteral("geci.mdb"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
