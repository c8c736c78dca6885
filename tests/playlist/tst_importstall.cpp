// A song whose tags never come back (a network share that stopped
// answering): the import passes over it and goes on with the rest, and the
// song facts and cover stores end without it. The tag module is one of the test's own,
// standing in for a read that blocks; it takes the place of the real one,
// which this program does not link.
#include "core/Modules.h"
#include "tags/CoverStore.h"
#include "playlist/SongFactsStore.h"
#include "playlist/SongImport.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace lumora;

namespace {

std::mutex hangMutex;
std::condition_variable hangEnds;
bool released = false;

RawSongTags readTags(const QByteArray &fsPath, bool)
{
    if (fsPath.endsWith("/stuck.mp3")) {
        std::unique_lock lock(hangMutex);
        hangEnds.wait(lock, [] { return released; });
    }
    return {{QStringLiteral("t")}, {QFile::decodeName(fsPath.mid(fsPath.lastIndexOf('/') + 1))}};
}

std::atomic<int> factsRead{0};
std::atomic<bool> factsStuck{false};

RawSongFacts readFacts(const QByteArray &fsPath)
{
    if (fsPath.endsWith("/stuck.mp3")) {
        factsStuck = true;
        std::unique_lock lock(hangMutex);
        hangEnds.wait(lock, [] { return released; });
    }
    ++factsRead;
    return {readTags(fsPath, false), 1000, QStringLiteral("MP3"), true};
}

std::atomic<bool> pictureStuck{false};

QByteArray readPicture(const QByteArray &fsPath, qsizetype)
{
    if (fsPath.endsWith("/stuck.mp3")) {
        pictureStuck = true;
        std::unique_lock lock(hangMutex);
        hangEnds.wait(lock, [] { return released; });
    }
    return {};
}

const SongTagsModule hangingTags{.read = &readTags, .readFacts = &readFacts, .readPicture = &readPicture};
const ModuleRegistration registration(hangingTags);

void release()
{
    {
        std::lock_guard lock(hangMutex);
        released = true;
    }
    hangEnds.notify_all();
}

} // namespace

class TstImportStall : public QObject
{
    Q_OBJECT

private slots:
    void stuckFileIsPassedOver();
    void stoppingDoesNotWait();
    void cachedFactsReadNoFile();
    void factsStoreEndsWithoutWaiting();
    void coverStoreEndsWithoutWaiting();
    void cleanupTestCase() { release(); }
};

void TstImportStall::stuckFileIsPassedOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"1.mp3", "2.mp3", "stuck.mp3", "4.mp3", "5.mp3"})
        QVERIFY(testutil::writeFile(dir.filePath(QLatin1String(name)), "x"));
    SongImporter importer;
    importer.setFileTimeLimit(std::chrono::milliseconds(300));
    PlaylistEntries all;
    int lastDone = 0;
    int lastTotal = 0;
    connect(&importer, &SongImporter::songsRead, this, [&](const PlaylistEntries &batch, int done, int total) {
        all.append(batch);
        lastDone = done;
        lastTotal = total;
    });
    QSignalSpy finished(&importer, &SongImporter::finished);
    QVERIFY(importer.start({QFile::encodeName(dir.path())}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(all.names(), (QStringList{QStringLiteral("1.mp3-t"), QStringLiteral("2.mp3-t"), QStringLiteral("4.mp3-t"),
                                       QStringLiteral("5.mp3-t")}));
    // The count goes on over the file passed over.
    QCOMPARE(finished.first().first().toInt(), 5);
    QCOMPARE(lastTotal, 5);
    QVERIFY(lastDone <= 5);
    QVERIFY(!importer.isRunning());
}

void TstImportStall::stoppingDoesNotWait()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("stuck.mp3")), "x"));
    {
        // The worker is in the read that never returns when the importer
        // goes: its end must not wait for it.
        SongImporter importer;
        QVERIFY(importer.start({QFile::encodeName(dir.filePath(QStringLiteral("stuck.mp3")))}));
        QTest::qWait(100);
        QVERIFY(importer.isRunning());
    }
    // Reached: the destructor returned with the worker still blocked.
    QVERIFY(!released);
}

void TstImportStall::cachedFactsReadNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList songs;
    for (const char *name : {"1.mp3", "2.mp3", "3.mp3"}) {
        songs.append(dir.filePath(QLatin1String(name)));
        QVERIFY(testutil::writeFile(songs.last(), "x"));
    }
    const QString cache = dir.filePath(QStringLiteral("songfacts"));
    const int before = factsRead;
    {
        SongFactsStore store(cache, nullptr);
        store.requestLater(songs);
        QTRY_VERIFY_WITH_TIMEOUT(store.facts(songs.last()), 30000);
        QCOMPARE(factsRead - before, 3);
        QVERIFY(store.save());
    }
    SongFactsStore store(cache, nullptr);
    store.requestLater(songs);
    QTRY_VERIFY_WITH_TIMEOUT(store.facts(songs.last()), 30000);
    QCOMPARE(factsRead - before, 3); // each known by one stat
    QCOMPARE(store.facts(songs[1])->artist, QStringLiteral("2.mp3"));
    QCOMPARE(store.facts(songs[1])->lengthMs, 1000);
}

void TstImportStall::factsStoreEndsWithoutWaiting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stuck = dir.filePath(QStringLiteral("stuck.mp3"));
    const QString next = dir.filePath(QStringLiteral("next.mp3"));
    QVERIFY(testutil::writeFile(stuck, "x"));
    QVERIFY(testutil::writeFile(next, "x"));
    {
        SongFactsStore store(dir.filePath(QStringLiteral("songfacts")), nullptr);
        store.requestFirst({stuck, next});
        QTRY_VERIFY_WITH_TIMEOUT(factsStuck, 30000);
        // The close while the reader waits for the file.
    }
    // Reached: the destructor returned with the reader still blocked.
    QVERIFY(!released);
}

void TstImportStall::coverStoreEndsWithoutWaiting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stuck = dir.filePath(QStringLiteral("stuck.mp3"));
    QVERIFY(testutil::writeFile(stuck, "x"));
    {
        CoverStore covers(dir.path() + u'/');
        covers.request(stuck);
        QTRY_VERIFY_WITH_TIMEOUT(pictureStuck, 30000);
    }
    QVERIFY(!released);
}

QTEST_GUILESS_MAIN(TstImportStall)
#include "tst_importstall.moc"
