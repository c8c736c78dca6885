/*
 * Plays short generated tones through MpvPlayer and checks what it reports, in which order, and
 * what reaches the sound output, a local web server and the process's own memory and descriptors.
 * initTestCase first makes the clips that the later tests share. A test then builds a player,
 * attaches a Recorder before setting the source so that no report is missed, and waits on the
 * event loop until the recorded log or positions show the awaited state. Runs that differ only in
 * input take it from a _data function. The timing rules are also checked without an engine, on a
 * PlaybackClock that is handed its times as plain numbers.
 */
#include "player/MpvPlayer.h"
#include "player/PlaybackClock.h"
#include "playlist/EntryAddress.h"
#include "support/Fixtures.h"
#include "support/HttpServer.h"
#include "support/TestUtil.h"
#include "text/ByteAddress.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace lumora;

namespace {

// The player's reports in the order they came, as short texts.
struct Recorder
{
    // The connected lambdas keep a pointer to this object, so a copied recorder would stay empty
    // while the reports went on reaching the original. Attach it before setSource, or the first
    // state change can be lost.
    explicit Recorder(Player &player)
    {
        // States are logged as their enum numbers: a local clip that plays through gives "state
        // 0>1", "state 1>3" and "state 3>0".
        QObject::connect(&player, &Player::stateChanged, [this](Player::State from, Player::State to) {
            log << QStringLiteral("state %1>%2").arg(int(from)).arg(int(to));
        });
        QObject::connect(&player, &Player::playbackStarted, [this] { log << QStringLiteral("playing"); });
        QObject::connect(&player, &Player::positionChanged, [this](int pos, int len) {
            // Both lists grow with every report, so equal indexes belong together. The log takes
            // only one entry for an unbroken run of reports, which lets tests compare it exactly
            // without knowing how many reports a clip gives.
            positions << pos;
            lengths << len;
            if (log.isEmpty() || log.last() != QLatin1String("position"))
                log << QStringLiteral("position");
        });
        QObject::connect(&player, &Player::bufferingProgressed, [this](int) {
            if (log.isEmpty() || !log.last().startsWith(QLatin1String("buffering")))
                log << QStringLiteral("buffering");
        });
        QObject::connect(&player, &Player::contactingServer,
                         [this](const QString &) { log << QStringLiteral("contacting"); });
        QObject::connect(&player, &Player::errorOccurred, [this](const QString &) { log << QStringLiteral("error"); });
    }
    // Looks at the last entry alone: true after "state 3>0" or "state 1>0", and false again as
    // soon as anything else is logged, such as "state 0>1" of a following clip. An empty log has
    // not ended.
    bool ended() const { return !log.isEmpty() && log.last().endsWith(QLatin1String(">0")); }

    QStringList log;
    QList<int> positions;
    QList<int> lengths;
};

} // namespace

class TstMpvPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void failures_data();
    void failures();
    void foreignFilesAreRefused_data();
    void foreignFilesAreRefused();
    void engineStreamsCannotTouchOurDescriptors();
    void pauseHoldsThePlace();
    void volumeReachesTheSound();
    void recordBytesReachTheEngine_data();
    void recordBytesReachTheEngine();
    void seekMovesThePosition();
    void stopEndsWithoutError();
    void newSourceReplacesThePlayingClip();
    void playRestartsAfterStop();
    void reportSchedule_data();
    void reportSchedule();
    void reportsFollowTheSeconds_data();
    void reportsFollowTheSeconds();

private:
    // Holds every generated clip, and its files go when the test object is destroyed.
    QTemporaryDir dir_;
    QString mp3_;
    QString rm_;
    QHash<QString, QString> songs_; // more formats the player plays, by name
    // Shared by all tests, so its request list keeps growing. A test that looks at requests has to
    // compare with the count it found at the start.
    testutil::HttpServer http_;
};

// QtTest runs this before the other tests and skips them all if a check fails here, so they may
// rely on every clip being there.
void TstMpvPlayer::initTestCase()
{
    // Set before any player is built. mpv's null output needs no sound device but still keeps
    // time, which the tests that wait for positions depend on.
    qputenv("LUMORA_MPV_AO", "null");
    QVERIFY(dir_.isValid());
    // The space and the Chinese characters in the name send a path through the player that plain
    // ASCII handling would spoil.
    mp3_ = dir_.filePath(QStringLiteral("音乐 tone.mp3"));
    rm_ = dir_.filePath(QStringLiteral("tone.rm"));
    QVERIFY2(testutil::makeTone(mp3_, 2.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg mp3");
    QVERIFY2(testutil::makeTone(rm_, 2.0, QStringLiteral("ac3"), QStringLiteral("rm")), "ffmpeg rm");
    // One file per container the engine is allowed to open.
    const struct
    {
        // The name is also the key in songs_; codec and format are ffmpeg's encoder and muxer
        // names. The muxer can differ from the extension: "ipod" writes .m4a, and "adts" writes a
        // bare .aac stream.
        const char *name, *codec, *format;
    } formats[] = {{"tone.ogg", "libvorbis", "ogg"}, {"tone.opus", "libopus", "ogg"},    {"tone.flac", "flac", "flac"},
                   {"tone.wma", "wmav2", "asf"},     {"tone.m4a", "aac", "ipod"},        {"tone.aac", "aac", "adts"},
                   {"tone.wav", "pcm_s16le", "wav"}, {"tone.aiff", "pcm_s16be", "aiff"}, {"tone.wv", "wavpack", "wv"},
                   {"tone.mp2", "mp2", "mp2"}};
    for (const auto &f : formats) {
        const QString path = dir_.filePath(QLatin1String(f.name));
        QVERIFY2(testutil::makeTone(path, 2.0, QLatin1String(f.codec), QLatin1String(f.format)), f.name);
        songs_.insert(QLatin1String(f.name), path);
    }
    http_.serve("/song.mp3", "audio/mpeg", testutil::readFile(mp3_));
    // playsToTheEnd opens this copy by its bare name, where "live:" could be taken for a URL
    // scheme.
    QVERIFY(QFile::copy(mp3_, dir_.filePath(QStringLiteral("live:tone.mp3"))));
}

// Holds a clip midway, checks that reports stop, then that the clip goes on from the same place
// and that the hold does not carry over to the next source.
void TstMpvPlayer::pauseHoldsThePlace()
{
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(mp3_);
    // Past 400 ms the clip is surely moving, and most of its two seconds is still left to be held
    // back.
    QTRY_VERIFY_WITH_TIMEOUT(!rec.positions.isEmpty() && rec.positions.last() > 400, 15000);
    player.setPaused(true);
    QVERIFY(player.isPaused());
    QTest::qWait(300); // a report already on its way may still come
    // The count doubles as an index: with 3 reports so far, the first one after resuming is
    // positions.at(3).
    const qsizetype reports = rec.positions.size();
    const int heldAt = rec.positions.last();
    QTest::qWait(1500); // longer than what was left of the clip
    QCOMPARE(rec.positions.size(), reports);
    QVERIFY(!rec.ended());

    player.setPaused(false);
    QVERIFY(!player.isPaused());
    QTRY_VERIFY_WITH_TIMEOUT(rec.positions.size() > reports, 5000);
    // The lower bound catches a jump back, the upper one a position that kept counting while held.
    // Held at 1015, the first new report must lie from 1015 to 1614, less than the 1500 ms wait
    // alone would add.
    QVERIFY2(rec.positions.at(reports) >= heldAt && rec.positions.at(reports) < heldAt + 600,
             qPrintable(QStringLiteral("%1 after %2").arg(rec.positions.at(reports)).arg(heldAt)));
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);
    QVERIFY(!rec.log.contains(QStringLiteral("error")));

    // A new clip after a pause plays; it does not start held.
    player.setPaused(true);
    // Without this, "playing" from the first clip would satisfy the wait below at once. The
    // positions are kept, so new ones are recognised by count.
    rec.log.clear();
    player.setSource(mp3_);
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("playing")), 15000);
    QVERIFY(!player.isPaused());
    const qsizetype before = rec.positions.size();
    // Asks for two new reports, because a clip stuck at its start could still give one.
    QTRY_VERIFY_WITH_TIMEOUT(rec.positions.size() > before + 1, 5000);
}

namespace {

// The loudest sample among the first `seconds` of a WAV that mpv's pcm
// output wrote (16-bit integer or 32-bit float), as a fraction of full scale.
double peakOf(const QByteArray &wav, double seconds)
{
    // The samples follow the four letters of the chunk's name and its four-byte size. When the
    // name is not found, indexOf gives -1 and the sum is 7, which the next check catches.
    const qsizetype data = wav.indexOf("data") + 8;
    // 44 bytes is the plain WAV header, so the fixed offsets read below are inside the array. The
    // result -1 lies under any real peak and fails the caller's lower bound.
    if (data < 8 || wav.size() < 44)
        return -1;
    // WAV numbers are little-endian. Each char goes through quint8 first, since a negative one
    // would otherwise set all the upper bits.
    const auto word = [&wav](qsizetype at) { return quint16(quint8(wav[at]) | (quint8(wav[at + 1]) << 8)); };
    const int channels = word(22);
    const int bits = word(34);
    // The rate takes 32 bits, read as two halves: 96000 is stored as 30464 in the low word and 1
    // in the high one, and 65536 + 30464 gives it back.
    const qsizetype rate = word(24) | (qsizetype(word(26)) << 16);
    // The time is cut to whole frames before it is turned into bytes. At 48000 Hz, 0.05 s of
    // 16-bit stereo is 2400 frames, or 9600 bytes. A shorter file ends the range early.
    const qsizetype end = std::min(wav.size(), data + qsizetype(seconds * rate) * channels * bits / 8);
    double peak = 0;
    // Steps sample by sample through the interleaved channels, so the peak is the loudest of any
    // channel. A width other than 16 or 32 leaves v at 0, and the resulting peak of 0 fails the
    // caller's check.
    for (qsizetype i = data; i + bits / 8 <= end; i += bits / 8) {
        double v = 0;
        if (bits == 16) {
            v = qint16(word(i)) / 32768.0;
        } else if (bits == 32) {
            float f;
            // Copied rather than read through a float pointer, since the offset in the byte array
            // need not be aligned for a float.
            std::memcpy(&f, wav.constData() + i, 4);
            v = f;
        }
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

} // namespace

// mpv's pcm output writes audiodump.wav to the current folder, so each round moves into a folder
// of its own, plays the clip to its end and measures the start of the file.
void TstMpvPlayer::volumeReachesTheSound()
{
    // The sound written by mpv's pcm output, at full volume and at a volume
    // set before the first clip: the setting must reach the very first samples.
    const QString saved = QDir::currentPath();
    // A failed check returns from the middle of the loop. The guard then still brings back the
    // folder and the silent output, on which the following tests depend.
    const auto restore = qScopeGuard([&saved] {
        QDir::setCurrent(saved);
        qputenv("LUMORA_MPV_AO", "null");
    });
    qputenv("LUMORA_MPV_AO", "pcm");
    QList<double> peaks;
    // Full volume comes first because its peak is the measure for the second one.
    for (int volume : {100, 40}) {
        // Declared before the player, so it is destroyed after it and the folder is there for as
        // long as the player lives.
        QTemporaryDir out;
        QDir::setCurrent(out.path());
        MpvPlayer player;
        Recorder rec(player);
        player.setVolume(volume);
        QCOMPARE(player.volume(), volume);
        player.setSource(mp3_);
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);
        QVERIFY(!rec.log.contains(QStringLiteral("error")));
        // Leaves the folder before it is removed at the end of the round.
        QDir::setCurrent(saved);
        const QByteArray wav = testutil::readFile(out.filePath(QStringLiteral("audiodump.wav")));
        QVERIFY(wav.size() > 1000);
        // Only the first 50 ms count: a volume applied a moment late would let full-strength
        // samples through there, though the rest of the clip sounded right.
        peaks << peakOf(wav, 0.05);
    }
    // ffmpeg's tone is at 1/8 of full scale; mpv's volume curve is cubic.
    QVERIFY2(peaks[0] > 0.1 && peaks[0] < 0.15, qPrintable(QString::number(peaks[0])));
    // With a first peak of 0.125 this is 0.125 * 0.064 = 0.008, and 0.0064 to 0.0096 passes. A
    // linear volume would give 0.05 and an ignored one 0.125, both far outside.
    const double expected = peaks[0] * 0.4 * 0.4 * 0.4;
    QVERIFY2(peaks[1] > expected * 0.8 && peaks[1] < expected * 1.2,
             qPrintable(QStringLiteral("%1 vs %2").arg(peaks[1]).arg(peaks[0])));
}

void TstMpvPlayer::recordBytesReachTheEngine_data()
{
    QTest::addColumn<QByteArray>("address"); // a list record's bytes
    // Empty for local files, which send no request.
    QTest::addColumn<QByteArray>("requestLine");
    const QByteArray song = "\xB8\xE8\xC7\xFA.mp3"; // "歌曲.mp3" in GBK: no valid UTF-8
    QTest::newRow("GBK-named file") << QFile::encodeName(dir_.path()) + '/' + song << QByteArray();
    // The bytes must arrive as they are, merely percent-encoded: B8 E8 becomes %B8%E8, the space
    // %20, and the lone lead byte %C7. Decoding the address to text on the way would lose that
    // last byte.
    QTest::newRow("web address with GBK and a half character")
        << "http://127.0.0.1:" + QByteArray::number(http_.port()) + "/\xB8\xE8 \xC7.mp3"
        << QByteArray("GET /%B8%E8%20%C7.mp3 ");
    // Here the record's bytes differ from the name on disk, so the address has to lead back to the
    // UTF-8 name for the file to be found.
    QTest::newRow("UTF-8 file, record in GB18030")
        << lumora::text::recordBytesForPath(QFile::encodeName(mp3_)) << QByteArray();
}

void TstMpvPlayer::recordBytesReachTheEngine()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, requestLine);
    // The same song on disk under a name that is not UTF-8, and on the server
    // at a path that is GBK bytes.
    const QByteArray rawName = QFile::encodeName(dir_.path()) + "/\xB8\xE8\xC7\xFA.mp3";
    {
        const QByteArray song = testutil::readFile(mp3_);
        // Uses the system call because QFile takes its name as a QString, which cannot carry bytes
        // that are not valid in the file system's encoding.
        const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, song.constData(), song.size()), song.size());
        ::close(fd);
    }
    // QTemporaryDir cannot remove a name it cannot decode.
    const auto removeRaw = qScopeGuard([&rawName] { ::unlink(rawName.constData()); });
    http_.serve("/%B8%E8%20%C7.mp3", "audio/mpeg", testutil::readFile(mp3_));
    const qsizetype requestsBefore = http_.requests.size();

    MpvPlayer player;
    Recorder rec(player);
    player.setSource(playableAddress(address));
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);
    QVERIFY2(!rec.log.contains(QStringLiteral("error")), qPrintable(rec.log.join(u',')));
    QVERIFY(rec.log.contains(QStringLiteral("playing")));
    if (!requestLine.isEmpty()) {
        // More than one new request is allowed, as the engine may ask again for parts of the file.
        // The expected line ends in a space, so the path must match to its last character.
        QVERIFY(http_.requests.size() > requestsBefore);
        QVERIFY2(http_.requests.last().startsWith(requestLine), http_.requests.last().constData());
    }
}

void TstMpvPlayer::playsToTheEnd_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("expected");
    const QStringList local{QStringLiteral("state 0>1"), QStringLiteral("state 1>3"), QStringLiteral("playing"),
                            QStringLiteral("position"), QStringLiteral("state 3>0")};
    QTest::newRow("mp3") << QStringLiteral("mp3") << local;
    QTest::newRow("RealMedia") << QStringLiteral("rm") << local;
    // The row name is the key that playsToTheEnd looks up in songs_, so a name added here needs
    // its entry in initTestCase. A missing one gives an empty source and fails there.
    for (const char *name : {"tone.ogg", "tone.opus", "tone.flac", "tone.wma", "tone.m4a", "tone.aac", "tone.wav",
                             "tone.aiff", "tone.wv", "tone.mp2"})
        QTest::newRow(name) << QString::fromLatin1(name) << local;
    // A colon makes no web address of a file name: it starts at once, with
    // no server to contact.
    QTest::newRow("relative name with a colon") << QStringLiteral("colon") << local;
    QTest::newRow("mp3 over http") << QStringLiteral("http")
                                   << QStringList{QStringLiteral("state 0>1"), QStringLiteral("contacting"),
                                                  QStringLiteral("state 1>3"), QStringLiteral("playing"),
                                                  QStringLiteral("position"),  QStringLiteral("state 3>0")};
}

void TstMpvPlayer::playsToTheEnd()
{
    QFETCH(QString, which);
    QFETCH(QStringList, expected);
    MpvPlayer player;
    Recorder rec(player);
    // A name that matches none of the special rows is taken from songs_.
    const QString source = which == QLatin1String("mp3")     ? mp3_
                           : which == QLatin1String("rm")    ? rm_
                           : which == QLatin1String("http")  ? http_.url(QStringLiteral("/song.mp3"))
                           : which == QLatin1String("colon") ? QStringLiteral("live:tone.mp3")
                                                             : songs_.value(which);
    QVERIFY(!source.isEmpty());
    const QString workingFolder = QDir::currentPath();
    const auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    // The colon row's source is a relative name and is found only from this folder.
    QVERIFY(QDir::setCurrent(dir_.path()));
    player.setSource(source);
    QCOMPARE(player.source(), source);
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);

    // A clip may wait for its data now and then (more so over the network):
    // buffering, then playing again. Those interludes are left out here.
    QStringList log;
    // No entry but a state change holds a digit, so looking for '2' drops every change into or out
    // of state 2. After a first "position", the run "state 3>2", "buffering", "state 2>3",
    // "playing", "position" vanishes whole, and the log reads as if the clip had never waited.
    for (const QString &entry : rec.log) {
        if (entry == QLatin1String("buffering") || entry.contains(u'2') ||
            (entry == QLatin1String("playing") && log.contains(entry)) ||
            (entry == QLatin1String("position") && log.last() == entry))
            continue;
        log << entry;
    }
    QVERIFY2(log == expected, qPrintable(log.join(QStringLiteral(", "))));
    // Encoders pad a clip, so its length need not be exactly 2000 ms.
    QVERIFY(player.length() > 1900 && player.length() < 2200);
    // The start and a late second at least; the cadence between them is
    // reportSchedule's, since a loaded machine may play a second in one burst.
    QVERIFY(rec.positions.size() >= 2);
    // Equal neighbours pass; a step back does not.
    QVERIFY(std::is_sorted(rec.positions.begin(), rec.positions.end()));
    QVERIFY(rec.positions.last() > 1000);
    QVERIFY(rec.lengths.last() > 1900);
}

void TstMpvPlayer::failures_data()
{
    QTest::addColumn<QString>("source");
    // True when the source is a path on the local server, which failures() turns into a full
    // address.
    QTest::addColumn<bool>("web");
    QTest::newRow("missing file") << QStringLiteral("/no/such/song.mp3") << false;
    QTest::newRow("404") << QStringLiteral("/gone.mp3") << true;
    // The engine's own streams fail like a missing file.
    QTest::newRow("fd://") << QStringLiteral("fd://0") << false;
    // The scheme is in capitals, so the row covers a spelling other than the usual lower case.
    QTest::newRow("edl://") << QStringLiteral("EDL://%1").arg(QStringLiteral("/x.mp3")) << false;
    QTest::newRow("memory://") << QStringLiteral("memory://abc") << false;
    QTest::newRow("standard input") << QStringLiteral("-") << false;
}

void TstMpvPlayer::engineStreamsCannotTouchOurDescriptors()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    const int fd = file.handle();
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(QStringLiteral("fdclose://%1").arg(fd));
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);
    QVERIFY(rec.log.contains(QStringLiteral("error")));
    // F_GETFD changes nothing and returns -1 for a descriptor that is closed.
    QVERIFY2(::fcntl(fd, F_GETFD) != -1, "the player closed a descriptor of the program");
    QVERIFY(file.write("still open") == 10);
}

void TstMpvPlayer::failures()
{
    QFETCH(QString, source);
    QFETCH(bool, web);
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(web ? http_.url(source) : source);
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 15000);
    QStringList expected{QStringLiteral("state 0>1"), QStringLiteral("error"), QStringLiteral("state 1>0")};
    // The web row becomes "state 0>1", "contacting", "error", "state 1>0".
    if (web)
        expected.insert(1, QStringLiteral("contacting"));
    // An exact match: one error, given before the state returns to 0, and no "playing" or
    // "position" at all.
    QCOMPARE(rec.log, expected);
}

namespace {

// The process's peak resident size in KiB since the last reset.
qint64 peakResidentKiB()
{
    const QByteArray status = testutil::readFile(QStringLiteral("/proc/self/status"));
    const qsizetype at = status.indexOf("VmHWM:");
    if (at < 0)
        return -1;
    // Takes the text between the label's six characters and the line end. From "VmHWM:   51200
    // kB", trimming and splitting at the space leave 51200.
    return status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLongLong();
}

// On Linux, writing 5 to clear_refs sets the peak back to the present resident size. QFile buffers
// the write, so a refusal by the kernel shows only in flush().
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

} // namespace

void TstMpvPlayer::foreignFilesAreRefused_data()
{
    QTest::addColumn<QString>("level"); // gzip's compression level
    // At the best level FFmpeg's game-music demuxer claims the file and
    // inflates all of it into memory; at the fastest the compressed bytes
    // pass for raw AMR-WB frames and play as twenty minutes of noise.
    QTest::newRow("gzip, best") << QStringLiteral("-9");
    QTest::newRow("gzip, fast") << QStringLiteral("-1");
}

void TstMpvPlayer::foreignFilesAreRefused()
{
    QFETCH(QString, level);
    constexpr qint64 PayloadMiB = 128;
    // The .mp3 ending makes sure the refusal comes from the content and not the name. The level
    // keeps the rows' files apart, as in "archive-9.mp3".
    const QString path = dir_.filePath(QStringLiteral("archive%1.mp3").arg(level));
    QProcess gzip;
    gzip.setStandardOutputFile(path);
    gzip.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("head -c %1M /dev/zero | gzip %2").arg(PayloadMiB).arg(level)});
    QVERIFY(gzip.waitForFinished(60000) && gzip.exitCode() == 0);
    QVERIFY(QFileInfo(path).size() > 0);

    MpvPlayer player;
    Recorder rec(player);
    // Reset after the player is built, so that memory taken by its construction is not counted
    // against the file.
    QVERIFY(resetPeakResident());
    const qint64 before = peakResidentKiB();
    player.setSource(path);
    QTRY_VERIFY2_WITH_TIMEOUT(rec.ended(), qPrintable(rec.log.join(u',')), 15000);
    QCOMPARE(rec.log, (QStringList{QStringLiteral("state 0>1"), QStringLiteral("error"), QStringLiteral("state 1>0")}));
    // Refused unread: far less memory than the payload it would inflate to.
    const qint64 grown = peakResidentKiB() - before;
    // The limit is 128 * 1024 / 4 = 32768 KiB, while the inflated payload would need 131072.
    QVERIFY2(grown < PayloadMiB * 1024 / 4, qPrintable(QStringLiteral("%1 KiB more").arg(grown)));
}

void TstMpvPlayer::seekMovesThePosition()
{
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(mp3_);
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("playing")), 15000);
    player.seek(1500);
    const qsizetype before = rec.positions.size();
    // A report from before the seek may still be on its way, so the second new one is awaited
    // before the position is judged.
    QTRY_VERIFY_WITH_TIMEOUT(rec.positions.size() > before + 1, 5000);
    QVERIFY2(rec.positions.last() >= 1500, qPrintable(QString::number(rec.positions.last())));
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 5000);
}

void TstMpvPlayer::stopEndsWithoutError()
{
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(mp3_);
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("playing")), 15000);
    player.stop();
    // Before stop() the log ends in something other than a change to state 0, so this cannot be
    // met by an earlier entry.
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 5000);
    QVERIFY(!rec.log.contains(QStringLiteral("error")));
    const qsizetype positions = rec.positions.size();
    QTest::qWait(600);
    QCOMPARE(rec.positions.size(), positions); // no reports once stopped
}

void TstMpvPlayer::newSourceReplacesThePlayingClip()
{
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(mp3_);
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("playing")), 15000);
    player.setSource(rm_);
    QTRY_VERIFY2_WITH_TIMEOUT(rec.log.count(QStringLiteral("playing")) >= 2, qPrintable(rec.log.join(u',')), 15000);
    // Keeps only the state changes after the first clip began to play. The old clip must be wound
    // down with "state 3>0" before the new one starts, and later changes do not matter.
    const QStringList states =
        rec.log.mid(rec.log.indexOf(QStringLiteral("playing")) + 1).filter(QStringLiteral("state"));
    QVERIFY2(states.mid(0, 3) ==
                 (QStringList{QStringLiteral("state 3>0"), QStringLiteral("state 0>1"), QStringLiteral("state 1>3")}),
             qPrintable(states.join(u',')));
    QCOMPARE(player.source(), rm_);
}

void TstMpvPlayer::playRestartsAfterStop()
{
    MpvPlayer player;
    Recorder rec(player);
    player.setSource(mp3_);
    player.play(); // right after the source: one start, not two
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("playing")), 15000);
    player.stop();
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 5000);
    // Checked after the stop, when a second start caused by the early play() would also have been
    // logged.
    QCOMPARE(rec.log.count(QStringLiteral("state 0>1")), 1);
    // No new setSource here: the player has to remember its source across a stop.
    player.play();
    QTRY_VERIFY2_WITH_TIMEOUT(rec.log.count(QStringLiteral("playing")) >= 2, qPrintable(rec.log.join(u',')), 15000);
}

// The expected delays follow from the numbers in the rows: -1 means no report is due, and a length
// of 0 means it is not known yet.
void TstMpvPlayer::reportSchedule_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("running");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<qint64>("dueIn");
    QTest::addColumn<bool>("atLastSecond");
    // The report is due 15 ms after the whole second: 2015 - 1400 = 615.
    QTest::newRow("shown: just past the next second") << 1400LL << true << 0LL << true << 615LL << false;
    QTest::newRow("shown, on a whole second") << 2000LL << true << 200000LL << true << 1015LL << false;
    QTest::newRow("hidden, length unknown: none") << 1400LL << true << 0LL << false << -1LL << false;
    // The last-second mark lies 500 ms before the end: 9500 - 3000 = 6500.
    QTest::newRow("hidden: the last second only") << 3000LL << true << 10000LL << false << 6500LL << true;
    // The mark at 9800 is 790 ms away and the next second's report at 10015 is 1005 ms away; the
    // nearer one wins.
    QTest::newRow("shown: the last second before the next") << 9010LL << true << 10300LL << true << 790LL << true;
    QTest::newRow("shown, past the mark: the next second") << 9850LL << true << 10300LL << true << 165LL << false;
    QTest::newRow("hidden, past the mark: none") << 9850LL << true << 10300LL << false << -1LL << false;
    QTest::newRow("held: none") << 1400LL << false << 10000LL << true << -1LL << false;
    // 500 ms before the end would be 100, where the clip already stands. The expected mark is 300,
    // half of the length.
    QTest::newRow("clip under a second") << 100LL << true << 600LL << false << 200LL << true;
}

void TstMpvPlayer::reportSchedule()
{
    QFETCH(qint64, position);
    QFETCH(bool, running);
    QFETCH(qint64, length);
    QFETCH(bool, shown);
    QFETCH(qint64, dueIn);
    QFETCH(bool, atLastSecond);
    PlaybackClock clock;
    // The second argument is the present time, passed in by hand, so the test needs no waiting and
    // gives the same result on a slow machine.
    clock.set(position, 5000);
    clock.setRunning(running, 5000);
    const PlaybackClock::Report report = clock.nextReport(5000, length, shown);
    QCOMPARE(report.inMs, dueIn);
    QCOMPARE(report.atLastSecond, atLastSecond);
    // Running, the clock moves on with the time; held, it keeps its place.
    QCOMPARE(clock.position(5700), running ? position + 700 : position);
    clock.setRunning(false, 6000);
    // The clock ran from 5000 to 6000 and then stood still, so at 9000 a start of 1400 reads 2400.
    // The held row still reads 1400.
    QCOMPARE(clock.position(9000), running ? position + 1000 : position);
}

void TstMpvPlayer::reportsFollowTheSeconds_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden") << false;
}

void TstMpvPlayer::reportsFollowTheSeconds()
{
    // Shown, every second of the clip is reported once, in order, and the
    // last one too; hidden, only the start and the last second are.
    QFETCH(bool, shown);
    // Made by whichever row runs first and used again by the other.
    const QString song = dir_.filePath(QStringLiteral("four.mp3"));
    if (!QFileInfo::exists(song))
        QVERIFY(testutil::makeTone(song, 4.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    MpvPlayer player;
    Recorder rec(player);
    // Set before the source, so that it holds from the clip's first report.
    player.setPositionShown(shown);
    player.setSource(song);
    QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 20000);
    const int length = player.length();
    QVERIFY(length > 3900 && length < 4200);
    QVERIFY(std::is_sorted(rec.positions.begin(), rec.positions.end()));
    QStringList reported;
    for (const int pos : rec.positions)
        reported << QString::number(pos);
    const QByteArray shownList = reported.join(u',').toUtf8();
    // Neighbouring reports within one second count once: 0, 1015, 2015, 3015, 3550 become 0, 1, 2,
    // 3.
    QList<int> seconds;
    for (const int pos : rec.positions)
        if (seconds.isEmpty() || seconds.last() != pos / 1000)
            seconds << pos / 1000;
    // For a length of 4050 the last second runs from 3050 to 4049, and at least one report must
    // fall in it.
    QVERIFY2(std::count_if(rec.positions.begin(), rec.positions.end(),
                           [length](int pos) { return pos >= length - 1000 && pos < length; }) >= 1,
             qPrintable(QString::number(length)));
    if (shown) {
        // 4.05 s long: its last 50 ms may show as 00:04.
        QVERIFY2(seconds == (QList<int>{0, 1, 2, 3}) || seconds == (QList<int>{0, 1, 2, 3, 4}), shownList);
        // Leaves room for a few reports beyond one per second, such as the last-second one, but
        // not for a steady stream of them.
        QVERIFY2(rec.positions.size() <= 8, shownList);
    } else {
        // The start falls in second 0, and the mark 500 ms before the end, about 3550, in second
        // 3.
        QCOMPARE(seconds, (QList<int>{0, 3}));
        QVERIFY2(rec.positions.size() == 2, shownList);
        QVERIFY(rec.positions.first() < 500);
    }
}

// Runs on a QCoreApplication: the player's signals need an event loop, but no test here needs a
// display.
QTEST_GUILESS_MAIN(TstMpvPlayer)
#include "tst_mpvplayer.moc"
