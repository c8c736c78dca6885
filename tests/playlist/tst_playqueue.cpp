#include "player/MpvPlayer.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;

Q_DECLARE_METATYPE(lumora::PlayMode)

namespace {

// A list of `entries` songs "/music/<i>.mp3", a selection of it, and a queue
// driving `player`, which raises its reports as the test says.
struct Queue
{
    explicit Queue(int entries, Player *engine = nullptr) : player(engine ? engine : new FakePlayer), selection(&list)
    {
        for (int i = 0; i < entries; ++i)
            list.append(QStringLiteral("歌%1").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
        queue = std::make_unique<PlayQueue>(&list, player.get(), &selection);
    }
    FakePlayer *fake() const { return static_cast<FakePlayer *>(player.get()); }
    void select(int row)
    {
        if (row < 0)
            selection.clear();
        else
            selection.setCurrentIndex(list.index(row), QItemSelectionModel::ClearAndSelect);
    }
    // Started and now playing, as the player reports it.
    void playing(int row)
    {
        queue->startEntry(row);
        fake()->reportPlaying();
    }
    // The entries started since the calls were last cleared, by number.
    QList<int> started() const
    {
        QList<int> rows;
        for (const QString &call : fake()->calls)
            if (call.startsWith(QLatin1String("source /music/")))
                rows << call.mid(14).chopped(4).toInt();
        return rows;
    }

    PlaylistModel list;
    std::unique_ptr<Player> player;
    QItemSelectionModel selection;
    std::unique_ptr<PlayQueue> queue;
};

} // namespace

class TstPlayQueue : public QObject
{
    Q_OBJECT

private slots:
    void advance_data();
    void advance();
    void randomAdvanceAvoidsItsLastPick();
    void nextAndPrevious_data();
    void nextAndPrevious();
    void randomNextAndItsHistory();
    void singleRepeatRestartsInTheLastSecond_data();
    void singleRepeatRestartsInTheLastSecond();
    void resumePlace();
    void seekCompletes_data();
    void seekCompletes();
    void realEngineRepeatsUnseen();
    void realEngineAdvancesInOrder();
};

void TstPlayQueue::advance_data()
{
    QTest::addColumn<PlayMode>("mode");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("playing"); // the song that ends; -1: none was started
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("played"); // the player had reported it playing
    QTest::addColumn<int>("next");    // -1: nothing starts

    QTest::newRow("sequential, next") << PlayMode::Sequential << 3 << 0 << 0 << true << 1;
    QTest::newRow("sequential, last wraps to first") << PlayMode::Sequential << 3 << 2 << 2 << true << 0;
    // The selection counts, not the song that ended.
    QTest::newRow("sequential, from the selected entry") << PlayMode::Sequential << 5 << 0 << 3 << true << 4;
    QTest::newRow("sequential, none selected") << PlayMode::Sequential << 3 << 1 << -1 << true << 0;
    QTest::newRow("sequential, stopped before it played") << PlayMode::Sequential << 3 << 0 << 0 << false << -1;
    QTest::newRow("sequential, list emptied") << PlayMode::Sequential << 0 << -1 << -1 << true << -1;
    QTest::newRow("single repeat") << PlayMode::RepeatOne << 3 << 1 << 1 << true << -1;
    QTest::newRow("random, one entry plays again") << PlayMode::Random << 1 << 0 << 0 << true << 0;
    QTest::newRow("random, empty list") << PlayMode::Random << 0 << -1 << -1 << true << -1;
}

void TstPlayQueue::advance()
{
    QFETCH(PlayMode, mode);
    QFETCH(int, entries);
    QFETCH(int, playing);
    QFETCH(int, selected);
    QFETCH(bool, played);
    QFETCH(int, next);
    Queue q(entries);
    q.queue->setMode(mode);
    if (playing >= 0)
        q.queue->startEntry(playing);
    if (played)
        q.fake()->reportPlaying();
    q.select(selected);
    q.fake()->calls.clear();
    QSignalSpy chosen(q.queue.get(), &PlayQueue::entryChosen);
    QSignalSpy ended(q.queue.get(), &PlayQueue::songEnded);
    q.fake()->reportStopped();

    QCOMPARE(ended.count(), played ? 1 : 0);
    if (next < 0) {
        QVERIFY(q.fake()->calls.isEmpty());
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(q.queue->selectedRow(), selected);
        return;
    }
    QCOMPARE(q.started(), QList<int>{next});
    QCOMPARE(q.queue->selectedRow(), next);
    QCOMPARE(q.list.currentEntry(), next);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0), (QVariantList{next, true}));
    QVERIFY(!q.queue->isPlaying()); // until the player says so
}

void TstPlayQueue::randomAdvanceAvoidsItsLastPick()
{
    // The advance avoids its own last pick (0 before the first), not the
    // song that ended: with two entries, the second one started by hand is
    // followed by itself, then the picks alternate.
    Queue q(2);
    q.queue->setMode(PlayMode::Random);
    q.select(1);
    q.playing(1);
    q.fake()->calls.clear();
    for (int i = 0; i < 4; ++i) {
        q.fake()->reportStopped();
        q.fake()->reportPlaying();
    }
    QCOMPARE(q.started(), (QList<int>{1, 0, 1, 0}));
    // "next" from the same place avoids the song playing instead.
    q.playing(1);
    q.fake()->calls.clear();
    QCOMPARE(q.queue->playNext(), 0);
}

void TstPlayQueue::nextAndPrevious_data()
{
    QTest::addColumn<PlayMode>("mode");
    QTest::addColumn<int>("playing");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("nexts");      // started by next, next
    QTest::addColumn<QList<int>>("previouses"); // then by previous, previous, previous

    // The song playing counts, not the selection; both directions wrap.
    QTest::newRow("sequential") << PlayMode::Sequential << 3 << 0 << QList<int>{4, 0} << QList<int>{4, 3, 2};
    // Single repeat does not hold a song the user skips.
    QTest::newRow("single repeat") << PlayMode::RepeatOne << 1 << 4 << QList<int>{2, 3} << QList<int>{2, 1, 0};
    // Nothing played yet: from the selection.
    QTest::newRow("nothing played") << PlayMode::Sequential << -1 << 2 << QList<int>{3, 4} << QList<int>{3, 2, 1};
    // Random "previous" goes back through the songs played, then stops.
    QTest::newRow("random, back through the played")
        << PlayMode::Random << 0 << 0 << QList<int>{1, 0} << QList<int>{1, 0};
}

void TstPlayQueue::nextAndPrevious()
{
    QFETCH(PlayMode, mode);
    QFETCH(int, playing);
    QFETCH(int, selected);
    QFETCH(QList<int>, nexts);
    QFETCH(QList<int>, previouses);
    // Two entries in random mode, so "next" has one choice.
    Queue q(mode == PlayMode::Random ? 2 : 5);
    q.queue->setMode(mode);
    if (playing >= 0)
        q.playing(playing);
    q.select(selected);
    q.fake()->calls.clear();
    QSignalSpy chosen(q.queue.get(), &PlayQueue::entryChosen);
    QCOMPARE(q.queue->playNext(), nexts.at(0));
    QCOMPARE(q.queue->playNext(), nexts.at(1));
    QCOMPARE(q.started(), nexts);
    QCOMPARE(q.queue->selectedRow(), nexts.last()); // the selection follows
    q.fake()->calls.clear();
    for (int i = 0; i < 3; ++i)
        q.queue->playPrevious();
    QCOMPARE(q.started(), previouses);
    QCOMPARE(q.queue->selectedRow(), previouses.last());
    QCOMPARE(chosen.count(), nexts.size() + previouses.size());
    for (const QVariantList &c : chosen)
        QCOMPARE(c.at(1).toBool(), true); // steps in the play order
}

void TstPlayQueue::randomNextAndItsHistory()
{
    Queue q(40);
    q.queue->setMode(PlayMode::Random);
    q.select(7);
    q.queue->play();
    for (int i = 0; i < 8; ++i)
        q.queue->playNext();
    const QList<int> forward = q.started();
    QCOMPARE(forward.size(), 9);
    for (int i = 1; i < forward.size(); ++i)
        QVERIFY2(forward.at(i) != forward.at(i - 1), "next picked the song playing");
    // An entry deleted from the list is passed over on the way back (one
    // other than the song playing, which would leave nothing to go back from).
    const int gone = forward.at(4) != forward.last() ? forward.at(4) : forward.at(3);
    q.list.removeAt(gone);
    // By the addresses' numbers, which are the rows before the deletion.
    QList<int> expected;
    int current = forward.last();
    for (qsizetype i = forward.size() - 2; i >= 0; --i) {
        const int row = forward.at(i);
        if (row == gone || row == current)
            continue;
        expected << row;
        current = row;
    }
    q.fake()->calls.clear();
    while (q.queue->playPrevious() >= 0) {
    }
    QCOMPARE(q.started(), expected);
}

void TstPlayQueue::singleRepeatRestartsInTheLastSecond_data()
{
    QTest::addColumn<PlayMode>("mode");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("len");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("before the last second") << PlayMode::RepeatOne << 213999 << 215000 << false;
    QTest::newRow("at the last second") << PlayMode::RepeatOne << 214000 << 215000 << true;
    QTest::newRow("within the last second") << PlayMode::RepeatOne << 214600 << 215000 << true;
    // A clip of unknown length is not sent back at every report.
    QTest::newRow("unknown length") << PlayMode::RepeatOne << 3000 << 0 << false;
    QTest::newRow("sequential plays out") << PlayMode::Sequential << 214600 << 215000 << false;
    QTest::newRow("random plays out") << PlayMode::Random << 214600 << 215000 << false;
}

void TstPlayQueue::singleRepeatRestartsInTheLastSecond()
{
    QFETCH(PlayMode, mode);
    QFETCH(int, pos);
    QFETCH(int, len);
    QFETCH(bool, restarts);
    Queue q(3);
    q.queue->setMode(mode);
    q.select(1);
    q.playing(1);
    q.fake()->calls.clear();
    q.fake()->reportPosition(pos, len);
    QCOMPARE(q.fake()->calls, restarts ? QStringList{QStringLiteral("seek 0")} : QStringList());
    QCOMPARE(q.queue->selectedRow(), 1);
    QCOMPARE(q.list.currentEntry(), 1);
}

void TstPlayQueue::resumePlace()
{
    Queue q(4);
    QSignalSpy changed(q.queue.get(), &PlayQueue::resumePlaceChanged);
    q.select(2);
    q.playing(2);
    q.fake()->positionMs = 61000;
    q.queue->stop();
    QVERIFY(!q.queue->isPlaying());
    QCOMPARE(q.queue->resumeRow(), 2);
    QCOMPARE(changed.count(), 1);

    // The place follows its entry when rows come before it.
    PlaylistEntries before;
    before.append(QStringLiteral("新"), QStringLiteral("/music/9.mp3"));
    q.list.insert(0, before);
    QCOMPARE(q.queue->resumeRow(), 3);

    // With nothing playing, pause/resume goes on there: selected, started,
    // and sent to the place once it plays.
    q.select(0);
    q.fake()->calls.clear();
    QSignalSpy chosen(q.queue.get(), &PlayQueue::entryChosen);
    q.queue->togglePause();
    QCOMPARE(q.fake()->calls, (QStringList{QStringLiteral("source /music/2.mp3"), QStringLiteral("play")}));
    QCOMPARE(q.queue->selectedRow(), 3);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0), (QVariantList{3, false})); // a jump, not a step
    q.fake()->reportPlaying();
    QCOMPARE(q.fake()->calls.last(), QStringLiteral("seek 61000"));

    // A stop without a song playing keeps the place; a deleted entry has none.
    q.queue->stop();
    q.queue->stop();
    QCOMPARE(q.queue->resumeRow(), 3);
    q.list.removeAt(3);
    QCOMPARE(q.queue->resumeRow(), -1);
    q.fake()->calls.clear();
    q.select(1);            // 歌0, below the entry added first
    q.queue->togglePause(); // no place: the selected entry from its start
    QCOMPARE(q.fake()->calls, (QStringList{QStringLiteral("source /music/0.mp3"), QStringLiteral("play")}));
}

void TstPlayQueue::seekCompletes_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<int>>("atOnce");      // seeked() right after the seek
    QTest::addColumn<QList<int>>("afterReport"); // then after the report at 5100
    QTest::newRow("position shown: at the next report") << true << QList<int>{} << QList<int>{5100};
    QTest::newRow("position not shown: at once") << false << QList<int>{5000} << QList<int>{5000};
}

void TstPlayQueue::seekCompletes()
{
    QFETCH(bool, shown);
    QFETCH(QList<int>, atOnce);
    QFETCH(QList<int>, afterReport);
    Queue q(1);
    q.queue->setPositionShown(shown);
    QCOMPARE(q.fake()->positionShown, shown);
    q.queue->seekTo(3000); // nothing plays: no seek
    q.fake()->lengthMs = 200000;
    q.select(0);
    q.playing(0);
    q.fake()->calls.clear();
    QSignalSpy seeked(q.queue.get(), &PlayQueue::seeked);
    const auto seeks = [&seeked] {
        QList<int> at;
        for (const QVariantList &s : seeked)
            at << s.at(0).toInt();
        return at;
    };
    q.queue->seekTo(5000);
    QCOMPARE(q.fake()->calls, QStringList{QStringLiteral("seek 5000")});
    QCOMPARE(seeks(), atOnce);
    q.fake()->reportPosition(5100, 200000);
    QCOMPARE(seeks(), afterReport);
    // Beyond the end: to the end.
    q.queue->seekTo(900000);
    QCOMPARE(q.fake()->calls.last(), QStringLiteral("seek 200000"));
}

void TstPlayQueue::realEngineRepeatsUnseen()
{
    // The real engine with the position not shown: it is not read along the
    // way, yet single repeat starts the clip again every time, and the song
    // never ends.
    qputenv("LUMORA_MPV_AO", "null");
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("loop.mp3"));
    QVERIFY(testutil::makeTone(song, 2.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    auto *engine = new MpvPlayer;
    Queue q(0, engine);
    q.list.append(QStringLiteral("歌"), song);
    q.queue->setPositionShown(false);
    q.queue->setMode(PlayMode::RepeatOne);
    QSignalSpy ended(q.queue.get(), &PlayQueue::songEnded);
    int rounds = 0;
    int last = 0;
    connect(engine, &Player::positionChanged, this, [&](int pos, int) {
        if (pos < last)
            ++rounds;
        last = pos;
    });
    q.select(0);
    q.queue->play();
    QTRY_VERIFY_WITH_TIMEOUT(rounds >= 3, 30000);
    QVERIFY(q.queue->isPlaying());
    QCOMPARE(ended.count(), 0);
    q.queue->stop();
}

void TstPlayQueue::realEngineAdvancesInOrder()
{
    // Three real songs played through in sequential mode: each end starts
    // the next below the selection, and the last wraps to the first.
    qputenv("LUMORA_MPV_AO", "null");
    QTemporaryDir dir;
    auto *engine = new MpvPlayer;
    Queue q(0, engine);
    for (int i = 0; i < 3; ++i) {
        const QString song = dir.filePath(QStringLiteral("%1.mp3").arg(i));
        QVERIFY(testutil::makeTone(song, 0.6, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
        q.list.append(QStringLiteral("歌%1").arg(i), song);
    }
    QList<int> chosen;
    connect(q.queue.get(), &PlayQueue::entryChosen, this, [&](int row, bool) { chosen << row; });
    q.select(0);
    q.queue->play();
    QTRY_VERIFY_WITH_TIMEOUT(chosen.size() >= 3, 30000);
    QCOMPARE(chosen.mid(0, 3), (QList<int>{1, 2, 0}));
    q.queue->stop();
}

QTEST_MAIN(TstPlayQueue)
#include "tst_playqueue.moc"
