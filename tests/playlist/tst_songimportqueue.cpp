/*
 * Imports folders of real MP3 files into a playlist and checks the order, the rows and the signals
 * that come of it. One short tone is made first, and each test copies it under the song names it
 * needs, so the names in the list tell which file landed where. The temporary folder and the tone
 * are shared; the list and the queue belong to each test.
 */
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

QStringList namesOf(const PlaylistModel &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.name(i);
    return names;
}

} // namespace

class TstSongImportQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importsInTurnAtTheirRows();
    void stopDropsWhatWaits();
    void stopKeepsWhatIsIn();

private:
    // A folder of real songs, named from their files as they have no tags.
    QByteArray folder(const QString &name, const QStringList &songs);

    QTemporaryDir dir_;
    QString tone_;
};

// When a check fails here, Qt Test runs none of the tests, so they can count on the tone being
// there to copy.
void TstSongImportQueue::initTestCase()
{
    QVERIFY(dir_.isValid());
    tone_ = dir_.filePath(QStringLiteral("tone.mp3"));
    QVERIFY2(testutil::makeTone(tone_, 0.3, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
}

// Returns an empty array when the folder or a copy cannot be made, which callers check before
// importing. QFile::copy() does not overwrite, so the same song cannot go into the same folder
// twice in one run: the tests use a to i, each once.
QByteArray TstSongImportQueue::folder(const QString &name, const QStringList &songs)
{
    const QString path = dir_.filePath(name);
    if (!QDir().mkpath(path))
        return {};
    for (const QString &song : songs)
        if (!QFile::copy(tone_, path + u'/' + song + QStringLiteral(".mp3")))
            return {};
    return QFile::encodeName(path);
}

void TstSongImportQueue::importsInTurnAtTheirRows()
{
    PlaylistModel list;
    for (const char *name : {"x", "y", "z"})
        list.append(QString::fromLatin1(name), QStringLiteral("/music/") + QLatin1String(name));
    const QByteArray a = folder(QStringLiteral("a"), {QStringLiteral("1"), QStringLiteral("2")});
    const QByteArray b = folder(QStringLiteral("b"), {QStringLiteral("3")});
    const QByteArray c = folder(QStringLiteral("c"), {QStringLiteral("4")});
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());

    SongImportQueue imports(&list);
    QSignalSpy started(&imports, &SongImportQueue::started);
    QSignalSpy finished(&imports, &SongImportQueue::finished);
    QStringList firstIn;
    // Takes the name while the signal is handled, since rows move later: 3 goes in at row 5, then
    // 4 goes in at row 0 and pushes it to row 6.
    connect(&imports, &SongImportQueue::firstSongIn, this, [&](int row) { firstIn << list.name(row); });

    imports.enqueue({a}, 1, false);
    // Its row is taken when it starts: the end of the list by then.
    imports.enqueue({b}, 99, true);
    imports.enqueue({c}, 0, false);
    QVERIFY(imports.isBusy());
    QCOMPARE(started.count(), 1); // one at a time
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
    QVERIFY(!imports.isBusy());
    QCOMPARE(started.count(), 3);
    // The signal carries the number of songs imported: two from folder a, one from folder b.
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(1).at(0).toInt(), 1);
    // From x y z: 1 and 2 go in at row 1, 3 asks for row 99 and lands at the end, then 4 goes in
    // at row 0. The parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(namesOf(list), (QStringList{"4", "x", "1", "2", "y", "z", "3"}));
    QCOMPARE(firstIn, QStringList{"3"}); // only the import asked to play
}

void TstSongImportQueue::stopDropsWhatWaits()
{
    // The list is replaced: neither the running import nor the waiting ones
    // add anything to the list that follows, nor play.
    PlaylistModel list;
    const QByteArray a = folder(QStringLiteral("d"), {QStringLiteral("1"), QStringLiteral("2")});
    const QByteArray b = folder(QStringLiteral("e"), {QStringLiteral("3")});
    const QByteArray after = folder(QStringLiteral("f"), {QStringLiteral("after")});
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !after.isEmpty());
    SongImportQueue imports(&list);
    QSignalSpy stopped(&imports, &SongImportQueue::stopped);
    QSignalSpy firstIn(&imports, &SongImportQueue::firstSongIn);
    QSignalSpy finished(&imports, &SongImportQueue::finished);

    imports.stop(); // nothing to stop
    QCOMPARE(stopped.count(), 0);
    imports.enqueue({a}, 0, true);
    imports.enqueue({b}, 0, true);
    imports.stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first().first().toInt(), 0);
    QVERIFY(!imports.isBusy());

    // An import of the next list runs alone: once it is done, anything the
    // stopped ones could still hand over would have come before it.
    imports.enqueue({after}, 0, false);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(namesOf(list), QStringList{"after"});
    QCOMPARE(firstIn.count(), 0);
}

void TstSongImportQueue::stopKeepsWhatIsIn()
{
    PlaylistModel list;
    const QByteArray a = folder(QStringLiteral("g"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    const QByteArray b = folder(QStringLiteral("h"), {QStringLiteral("4")});
    const QByteArray after = folder(QStringLiteral("i"), {QStringLiteral("after")});
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !after.isEmpty());
    SongImportQueue imports(&list);
    QSignalSpy stopped(&imports, &SongImportQueue::stopped);
    // The value -1 means not stopped yet, so a second progress signal does not call stop() again.
    int inWhenStopped = -1;
    connect(&imports, &SongImportQueue::progress, this, [&] {
        if (inWhenStopped < 0) {
            inWhenStopped = list.count();
            imports.stop();
        }
    });
    imports.enqueue({a}, 0, false);
    imports.enqueue({b}, 0, false);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 30000);
    QVERIFY(inWhenStopped > 0);
    QCOMPARE(stopped.first().first().toInt(), inWhenStopped);
    // How many songs are in at the first progress is left open, so the final list is checked
    // against what is there now.
    const QStringList kept = namesOf(list);

    QSignalSpy finished(&imports, &SongImportQueue::finished);
    imports.enqueue({after}, list.count(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!imports.isBusy() && !finished.isEmpty(), 30000);
    QCOMPARE(namesOf(list), kept + QStringList{"after"});
    QVERIFY(!kept.contains(QStringLiteral("4")));
}

QTEST_GUILESS_MAIN(TstSongImportQueue)
#include "tst_songimportqueue.moc"
