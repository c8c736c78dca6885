// A song whose tags never come back (a network share that stopped
// answering): the import passes over it and goes on with the rest. The tag
// module is one of the test's own, standing in for a read that blocks; it
// takes the place of the real one, which this program does not link.
#include "core/Modules.h"
#include "playlist/SongImport.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

const SongTagsModule hangingTags{.read = &readTags, .readPicture = nullptr};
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

QTEST_GUILESS_MAIN(TstImportStall)
#include "tst_importstall.moc"
