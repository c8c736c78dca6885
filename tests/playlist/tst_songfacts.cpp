// The song facts of the playlist window: read from real files in the
// background, kept in a cache file that a later store uses instead of the
// files, and never waiting for a file that does not answer.
#include "playlist/SongFactsStore.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "tags/EncodingChoices.h"
#include "tags/SongTags.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"
#include "text/TagEncoding.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;

// The encoding is a column of the encodingChoice table, and QFETCH needs a metatype for what a
// table holds.
Q_DECLARE_METATYPE(lumora::TagEncoding)

namespace {

// The modification time of `path`, to put back after an edit that keeps the
// size: the cache must then believe the file unchanged.
bool modificationTime(const QString &path, timespec &time)
{
    // Follows a symbolic link to its target and fails, with `time` left as it was, when nothing is
    // there. The time is kept to the nanosecond, which the "touch" case depends on.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    time = st.st_mtim;
    return true;
}

bool setModificationTime(const QString &path, const timespec &time)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone, and the second is the
    // modification time. The call fails if the file does not exist.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Replaces `from` by `to` (as long) in the file's bytes, its size and
// modification time kept: only a re-read of the file can see the change.
bool editInPlace(const QString &path, const QByteArray &from, const QByteArray &to)
{
    timespec time;
    QByteArray bytes = testutil::readFile(path);
    // The time has to be taken before the write below, which moves it. A text that is not in the
    // file counts as a failure, so a test cannot go on with a file that was never edited.
    if (from.size() != to.size() || !bytes.contains(from) || !modificationTime(path, time))
        return false;
    bytes.replace(from, to);
    return testutil::writeFile(path, bytes) && setModificationTime(path, time);
}

// The 64-bit FNV-1a hash: xor first, then multiply, wrapping modulo 2^64. It must agree bit for
// bit with the checksum the store expects, or a resigned cache would be turned down for its
// checksum and not for the damage under test.
quint64 fnv1a(QByteArrayView bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (char c : bytes) {
        // Through unsigned char, since a plain char may be signed: 0xBA would widen to
        // 0xFFFFFFFFFFFFFFBA and change the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The cache's header: its magic, version, count and the body's checksum.
constexpr qsizetype HeaderSize = 12 + 4 + 4 + 8;

// Overwrites four bytes with the lowest first, so 0xFFFFFFF0 is stored as F0 FF FF FF. The array
// must already reach `at` + 4; nothing is inserted.
void setLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The body's checksum made right again after an edit, so that only the
// bounds stand between the reader and what the edit says.
void resign(QByteArray &cache)
{
    // The hash covers the bytes from offset 28 on and is stored in the header's last eight, 20 to
    // 27. The version at 12 and the count at 16 lie outside it, so edits of those need no new
    // checksum. The cache must be at least HeaderSize long.
    const quint64 hash = fnv1a(QByteArrayView(cache).sliced(HeaderSize));
    for (int i = 0; i < 8; ++i)
        cache[HeaderSize - 8 + i] = char(hash >> (8 * i));
}

} // namespace

// Works on real files: tones are encoded once for the whole run, then copied or linked into a
// folder that is new for each data row. The usual trick is to edit a file behind the store's back
// with its size and time kept, so that the title shown tells whether it came from the cache or
// from the file.
class TstSongFacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lengthsAndFormats_data();
    void lengthsAndFormats();
    void encodingChoice_data();
    void encodingChoice();
    void cacheSpareTheFiles_data();
    void cacheSpareTheFiles();
    void damagedCacheIgnored_data();
    void damagedCacheIgnored();
    void visibleRowsFirst();
    void neverWaitsForAFile();
    void unwritableCacheFolder();

private:
    // Lies in a subfolder that init() does not make. Tests that save without making it themselves
    // therefore also need the store to create it.
    QString cacheFile() const { return dir_->filePath(QStringLiteral("cache/songfacts")); }
    // Asks `store` for `addresses` and waits until all are known.
    static bool readAll(SongFactsStore &store, const QStringList &addresses);
    // A copy of the MP3 tone with an ID3v2 title `title`.
    QString titledSong(const QString &name, const QByteArray &title);

    // Lives as long as the test object, since tones_ holds paths into it. Tests must copy a tone
    // before changing it, or later rows would start from the changed one.
    QTemporaryDir toneDir_;
    QHash<QString, QString> tones_; // by extension
    // Replaced by init(), which deletes the previous row's folder with its songs, cache and pipes.
    // No cache can carry over from one row to the next.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TstSongFacts::initTestCase()
{
    QVERIFY(toneDir_.isValid());
    const QList<std::pair<const char *, const char *>> kinds{
        {"mp3", "libmp3lame"}, {"flac", "flac"},     {"ogg", "libvorbis"}, {"opus", "libopus"},
        {"m4a", "aac"},        {"wav", "pcm_s16le"}, {"wma", "wmav2"},     {"wv", "wavpack"}};
    for (const auto &[extension, codec] : kinds) {
        const QString ext = QLatin1String(extension);
        const QString path = toneDir_.filePath(QStringLiteral("tone.") + ext);
        // The muxer's name is the extension except for two kinds: .m4a is written by "ipod" and
        // .wma by "asf".
        const QString format = ext == u"m4a" ? QStringLiteral("ipod") : ext == u"wma" ? QStringLiteral("asf") : ext;
        QVERIFY2(testutil::makeTone(path, 1.5, QLatin1String(codec), format), extension);
        tones_.insert(ext, path);
    }
}

void TstSongFacts::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Returns true at once for an empty list and false after 60 seconds. A web address must not be
// passed: it never becomes known, so the wait would run to its limit.
bool TstSongFacts::readAll(SongFactsStore &store, const QStringList &addresses)
{
    store.requestLater(addresses);
    const auto allKnown = [&] {
        return std::all_of(addresses.begin(), addresses.end(), [&](const QString &a) { return store.facts(a); });
    };
    QElapsedTimer clock;
    clock.start();
    // facts() is null until an address is known. qWait() runs the event loop, so that results from
    // the background can arrive; a plain sleep would hold them up.
    while (!allKnown() && clock.elapsed() < 60000)
        QTest::qWait(10);
    return allKnown();
}

// Returns an empty string on failure, which callers have to check. The name must be new in dir_,
// as QFile::copy() does not overwrite. The title goes in as raw bytes, so a test decides which
// encoding they are in.
QString TstSongFacts::titledSong(const QString &name, const QByteArray &title)
{
    const QString path = dir_->filePath(name);
    if (!QFile::copy(tones_.value(QStringLiteral("mp3")), path) ||
        !testutil::tagWithId3v2Tool(path, {"-2", "-t", title, "-a", "Artist", "-A", "Album"}))
        return {};
    return path;
}

void TstSongFacts::lengthsAndFormats_data()
{
    QTest::addColumn<QString>("kind");     // a tone's extension, or empty for `bytes`
    QTest::addColumn<QString>("name");     // the file's name
    QTest::addColumn<QByteArray>("bytes"); // the file's content when not a tone
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("hasLength");
    for (const char *kind : {"mp3", "flac", "ogg", "opus", "m4a", "wav", "wma", "wv"}) {
        const QString ext = QLatin1String(kind);
        QTest::newRow(kind) << ext << QStringLiteral("song.") + ext << QByteArray()
                            << (ext == u"wv" ? QStringLiteral("WV") : ext.toUpper()) << true;
    }
    // The content counts, not the name.
    QTest::newRow("FLAC named .mp3") << QStringLiteral("flac") << QStringLiteral("wrong.mp3") << QByteArray()
                                     << QStringLiteral("FLAC") << true;
    QTest::newRow("MP3 named .flac") << QStringLiteral("mp3") << QStringLiteral("wrong.flac") << QByteArray()
                                     << QStringLiteral("MP3") << true;
    // Both names belong to Ogg containers, so it is the codec inside that has to tell OPUS from
    // OGG.
    QTest::newRow("Opus named .ogg") << QStringLiteral("opus") << QStringLiteral("wrong.ogg") << QByteArray()
                                     << QStringLiteral("OPUS") << true;
    QTest::newRow("M4A named .wma") << QStringLiteral("m4a") << QStringLiteral("wrong.wma") << QByteArray()
                                    << QStringLiteral("M4A") << true;
    // With no audio found in the content, the format falls back to the extension in capitals and
    // the length stays unknown.
    QTest::newRow("no song, named .mp3") << QString() << QStringLiteral("text.mp3")
                                         << QByteArray("just some words, no audio at all\n") << QStringLiteral("MP3")
                                         << false;
    QTest::newRow("unknown kind") << QString() << QStringLiteral("tune.Xyz") << QByteArray(4096, 'x')
                                  << QStringLiteral("XYZ") << false;
    // Nothing to fall back on either: the format is empty, yet the file still counts as read and
    // its size is known.
    QTest::newRow("no extension") << QString() << QStringLiteral("README") << QByteArray("read me") << QString()
                                  << false;
}

void TstSongFacts::lengthsAndFormats()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(bool, hasLength);
    const QString path = dir_->filePath(name);
    if (kind.isEmpty())
        QVERIFY(testutil::writeFile(path, bytes));
    else
        QVERIFY(QFile::copy(tones_.value(kind), path));

    // A null second argument means no encoding choices are kept, so tags are read without any
    // chosen by the user.
    SongFactsStore store(cacheFile(), nullptr);
    QVERIFY(readAll(store, {path}));
    const SongFacts *facts = store.facts(path);
    QCOMPARE(facts->format, format);
    QCOMPARE(facts->size, QFileInfo(path).size());
    if (hasLength) {
        // A tone of 1.5 s; encoders add a few ms of padding.
        QVERIFY2(facts->lengthMs >= 1400 && facts->lengthMs <= 1600, QByteArray::number(facts->lengthMs));
    } else {
        // An unknown length is -1 and not 0, which could be taken for a real length.
        QCOMPARE(facts->lengthMs, -1);
    }
}

void TstSongFacts::encodingChoice_data()
{
    QTest::addColumn<QByteArray>("title"); // the ID3v2 title's bytes, marked Latin-1
    QTest::addColumn<TagEncoding>("choice");
    QTest::addColumn<QString>("shown");
    const QByteArray gbk = text::toGbk(u"后来");
    const QByteArray big5 = text::toBig5(u"華健");
    QTest::newRow("GBK guessed") << gbk << TagEncoding::Auto << QStringLiteral("后来");
    QTest::newRow("GBK chosen") << gbk << TagEncoding::Gbk << QStringLiteral("后来");
    // The four GBK bytes BA F3 C0 B4 read one by one as Latin-1 give these four characters, where
    // GBK makes two of them.
    QTest::newRow("GBK chosen as Latin-1") << gbk << TagEncoding::Latin1 << QStringLiteral("ºóÀ´");
    // The same bytes are valid in both encodings: B5 D8 B0 B7 is 華健 in Big5 and 地胺 in GBK. The
    // guess settles on GBK, and the next row shows that a choice puts it right.
    QTest::newRow("Big5 guessed as GBK") << big5 << TagEncoding::Auto << QStringLiteral("地胺");
    QTest::newRow("Big5 chosen") << big5 << TagEncoding::Big5 << QStringLiteral("華健");
}

void TstSongFacts::encodingChoice()
{
    QFETCH(QByteArray, title);
    QFETCH(TagEncoding, choice);
    QFETCH(QString, shown);
    const QString song = titledSong(QStringLiteral("歌.mp3"), title);
    QVERIFY(!song.isEmpty());
    auto choices = std::make_shared<EncodingChoices>(dir_->filePath(QStringLiteral("encodings")));
    // An empty result means success. The choice is filed under the file's name in its on-disk
    // encoding, so both calls here must encode the path the same way.
    QVERIFY(choices->setChoice(QFile::encodeName(song), choice).isEmpty());

    SongFactsStore store(cacheFile(), choices);
    QVERIFY(readAll(store, {song}));
    QCOMPARE(store.facts(song)->title, shown);
    QVERIFY(store.save());

    // Another choice: the cached texts were read with the old one, so a later
    // store reads the file again, and so does a refresh in this one.
    const TagEncoding other = choice == TagEncoding::Latin1 ? TagEncoding::Auto : TagEncoding::Latin1;
    QVERIFY(choices->setChoice(QFile::encodeName(song), other).isEmpty());
    // Auto is the other choice just for the row that chose Latin-1, and that row's title is GBK,
    // so 后来 is right there. The Big5 rows switch to Latin-1 and expect their bytes one by one.
    const QString otherShown = other == TagEncoding::Latin1 ? QString::fromLatin1(title) : QStringLiteral("后来");
    // Loads the cache saved under the old choice while the file's size and time are unchanged. The
    // choice itself must therefore count when deciding whether a record still fits.
    SongFactsStore later(cacheFile(), choices);
    QVERIFY(readAll(later, {song}));
    QCOMPARE(later.facts(song)->title, otherShown);

    QSignalSpy known(&store, &SongFactsStore::factsKnown);
    store.refresh(song);
    // The title is read through facts() while the refresh is under way, so the old facts must stay
    // available until the new ones replace them; a null in between would crash here.
    QTRY_COMPARE_WITH_TIMEOUT(store.facts(song)->title, otherShown, 60000);
    QCOMPARE(known.last().first().toStringList(), QStringList{song});
}

void TstSongFacts::cacheSpareTheFiles_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file after its facts were cached
    QTest::addColumn<QString>("title");  // what a later store shows
    QTest::newRow("tags edited, size and time kept") << QStringLiteral("keep") << QStringLiteral("Alpha1");
    QTest::newRow("modified later") << QStringLiteral("touch") << QStringLiteral("Omega1");
    QTest::newRow("size changed, time kept") << QStringLiteral("grow") << QStringLiteral("Omega1");
    // Even a different file under the same path passes for the old one when size and time agree,
    // so the cached Alpha1 is still shown.
    QTest::newRow("replaced by a file of the same size and time")
        << QStringLiteral("replace") << QStringLiteral("Alpha1");
}

void TstSongFacts::cacheSpareTheFiles()
{
    QFETCH(QString, change);
    QFETCH(QString, title);
    const QString song = titledSong(QStringLiteral("song.mp3"), "Alpha1");
    const QString other = titledSong(QStringLiteral("other.mp3"), "Other1");
    QVERIFY(!song.isEmpty() && !other.isEmpty());
    const QString web = QStringLiteral("http://127.0.0.1:9/web.mp3");
    {
        SongFactsStore store(cacheFile(), nullptr);
        QVERIFY(readAll(store, {song, other}));
        // Asked for but not waited for: a web address is not read, and the last check of this test
        // makes sure that nothing about it came out of the cache.
        store.requestLater({web});
        QCOMPARE(store.facts(song)->title, QStringLiteral("Alpha1"));
        QCOMPARE(store.facts(song)->artist, QStringLiteral("Artist"));
        QCOMPARE(store.facts(song)->album, QStringLiteral("Album"));
        QVERIFY(store.save());
    }
    // From here the file says Omega1 and the cache Alpha1. With nothing else changed, a later
    // store should show Alpha1.
    QVERIFY(editInPlace(song, "Alpha1", "Omega1"));
    timespec time;
    QVERIFY(modificationTime(song, time));
    if (change == u"touch") {
        // The remainder keeps the field in its valid range: 999999999 becomes 0, which still
        // differs from the cached time.
        time.tv_nsec = (time.tv_nsec + 1) % 1000000000; // a nanosecond is a change
        QVERIFY(setModificationTime(song, time));
    } else if (change == u"grow") {
        QFile file(song);
        QVERIFY(file.open(QIODevice::Append));
        // The length is given because "\0" taken as a C string is empty and would write nothing.
        QCOMPARE(file.write("\0", 1), 1);
        file.close();
        // Appending moved the time, so it is put back; the size alone is then what gives the
        // change away.
        QVERIFY(setModificationTime(song, time));
    } else if (change == u"replace") {
        QVERIFY(QFile::remove(song));
        QVERIFY(QFile::copy(other, song));
        // The copy has the original's size because both titles have six letters and the other tags
        // are equal. Renaming its title to Omega1 makes a re-read tell itself apart from both
        // cached titles.
        QVERIFY(editInPlace(song, "Other1", "Omega1"));
        QVERIFY(setModificationTime(song, time));
    }
    SongFactsStore later(cacheFile(), nullptr);
    QVERIFY(readAll(later, {song, other}));
    QCOMPARE(later.facts(song)->title, title);
    QCOMPARE(later.facts(other)->title, QStringLiteral("Other1"));
    QCOMPARE(later.facts(song)->size, QFileInfo(song).size());
    QVERIFY(!later.facts(web));
}

void TstSongFacts::damagedCacheIgnored_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("used"); // whether the cache still counts
    QTest::newRow("intact") << QStringLiteral("none") << true;
    QTest::newRow("truncated") << QStringLiteral("truncate") << false;
    QTest::newRow("truncated, checksum made right") << QStringLiteral("truncate, resigned") << false;
    QTest::newRow("a byte flipped") << QStringLiteral("flip") << false;
    QTest::newRow("header only") << QStringLiteral("header") << false;
    QTest::newRow("count one more") << QStringLiteral("count+1") << false;
    QTest::newRow("count one less") << QStringLiteral("count-1") << false;
    QTest::newRow("huge count") << QStringLiteral("count") << false;
    QTest::newRow("beyond the record bound") << QStringLiteral("records") << false;
    QTest::newRow("huge path length, signed") << QStringLiteral("path") << false;
    QTest::newRow("newer version") << QStringLiteral("version") << false;
    QTest::newRow("foreign file") << QStringLiteral("foreign") << false;
    QTest::newRow("too large") << QStringLiteral("huge") << false;
    QTest::newRow("a pipe") << QStringLiteral("fifo") << false;
    QTest::newRow("empty") << QStringLiteral("empty") << false;
}

void TstSongFacts::damagedCacheIgnored()
{
    QFETCH(QString, damage);
    QFETCH(bool, used);
    const QString song = titledSong(QStringLiteral("song.mp3"), "Alpha1");
    const QString other = titledSong(QStringLiteral("other.mp3"), "Other1");
    QVERIFY(!song.isEmpty() && !other.isEmpty());
    {
        // Two records, the newest read first: `song`'s.
        SongFactsStore store(cacheFile(), nullptr);
        // Read in two calls to fix the order: `other` first, then `song`, whose record so comes
        // first in the body. Damage at the end of the file hits the record of `other`, and `song`
        // must be read again all the same: a bad cache is dropped whole.
        QVERIFY(readAll(store, {other}));
        QVERIFY(readAll(store, {song}));
        QVERIFY(store.save());
    }
    // The cache now says what the file no longer does: a store that uses it
    // shows the old title.
    QVERIFY(editInPlace(song, "Alpha1", "Omega1"));
    QByteArray cache = testutil::readFile(cacheFile());
    QVERIFY(cache.size() > HeaderSize);
    if (damage == u"truncate") {
        cache.chop(3);
    } else if (damage == u"truncate, resigned") {
        cache.chop(3);
        resign(cache);
    } else if (damage == u"flip") {
        cache[cache.size() - 2] = char(cache[cache.size() - 2] ^ 0x20);
    } else if (damage == u"header") {
        cache.truncate(HeaderSize);
    } else if (damage == u"count+1" || damage == u"count-1") {
        // The count follows 12 bytes of magic and 4 of version. There are two records: 3 promises
        // one that is not there, while 1 leaves bytes over after a readable record of `song`, and
        // that too must rule the cache out.
        setLe32(cache, 16, damage == u"count+1" ? 3 : 1);
    } else if (damage == u"count") {
        setLe32(cache, 16, 0xFFFFFFFF);
    } else if (damage == u"path") {
        // The body starts with the path length of the first record. A value this near the 32-bit
        // limit would wrap if an offset were added to it in 32 bits: 0xFFFFFFF0 + 28 gives 12.
        setLe32(cache, HeaderSize, 0xFFFFFFF0);
        resign(cache);
    } else if (damage == u"records") {
        // Well formed, but more records than any cache may hold.
        const QByteArray body = cache.sliced(HeaderSize);
        // One copy holds two records, so this makes the smallest even number above the bound: a
        // bound of 10 gives 6 copies and 12 records.
        const int copies = int(SongFactsStore::MaxRecords / 2 + 1);
        cache = cache.first(HeaderSize) + body.repeated(copies);
        setLe32(cache, 16, quint32(copies * 2));
        resign(cache);
    } else if (damage == u"version") {
        setLe32(cache, 12, 2);
    } else if (damage == u"foreign") {
        // Repeated to 1200 bytes, well over the 28 of a header, so that the file is not turned
        // down just for being short.
        cache = QByteArray("[Settings]\nSkin=SymbiOS\n").repeated(50);
    } else if (damage == u"empty") {
        cache.clear();
    }
    if (damage == u"huge") {
        // Valid as far as it goes, but beyond the bound: not even read.
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(SongFactsStore::MaxCacheBytes + 1));
    } else if (damage == u"fifo") {
        QVERIFY(QFile::remove(cacheFile()));
        // The old cache has to go first, as mkfifo() fails on a name in use. Opening a pipe to
        // read normally blocks until a writer comes, which would hang the store.
        QCOMPARE(::mkfifo(QFile::encodeName(cacheFile()).constData(), 0600), 0);
    } else if (damage != u"none") {
        QVERIFY(QFile::remove(cacheFile()));
        QVERIFY(testutil::writeFile(cacheFile(), cache));
    }

    {
        SongFactsStore store(cacheFile(), nullptr);
        QVERIFY(readAll(store, {song}));
        QCOMPARE(store.facts(song)->title, used ? QStringLiteral("Alpha1") : QStringLiteral("Omega1"));
        // Replaced by what this store knows.
        QVERIFY(store.save());
    }
    // Swaps the roles for the damaged rows: the cache just saved says Omega1 and the file Alpha1
    // again. Showing Omega1 then proves that the damaged cache was replaced by one that works.
    QVERIFY(editInPlace(song, "Omega1", "Alpha1"));
    SongFactsStore store(cacheFile(), nullptr);
    QVERIFY(readAll(store, {song}));
    QCOMPARE(store.facts(song)->title, used ? QStringLiteral("Alpha1") : QStringLiteral("Omega1"));
}

void TstSongFacts::visibleRowsFirst()
{
    const QString tone = tones_.value(QStringLiteral("wav"));
    QStringList all;
    for (int i = 0; i < 300; ++i) {
        const QString path = dir_->filePath(QStringLiteral("%1.wav").arg(i));
        // Hard links give 300 songs without copying any audio. They need both temporary folders to
        // be on the same file system.
        QCOMPARE(::link(QFile::encodeName(tone).constData(), QFile::encodeName(path).constData()), 0);
        all.append(path);
    }
    SongFactsStore store(cacheFile(), nullptr);
    QStringList order;
    int batches = 0;
    connect(&store, &SongFactsStore::factsKnown, this, [&](const QStringList &addresses) {
        order += addresses;
        ++batches;
    });
    // The whole list, then what one screen shows, then the next screen
    // scrolled to: the newest screen first, each in its own order, then the
    // list, each once.
    store.requestLater(all);
    // The web address is passed over: it is not reported, or the order would hold 301 entries and
    // not match below.
    store.requestFirst({all[200], all[201], QStringLiteral("http://127.0.0.1:9/a.mp3")});
    store.requestFirst({all[250], all[251], all[252]});
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), all.size(), 60000);
    QCOMPARE(order.first(5), (QStringList{all[250], all[251], all[252], all[200], all[201]}));
    QStringList rest = all;
    // From the highest down, so that a removal does not shift the rows still to go; taking out 200
    // first would move 201 to 200.
    for (int i : {252, 251, 250, 201, 200})
        rest.removeAt(i);
    QCOMPARE(order.sliced(5), rest);
    QVERIFY2(batches < all.size() / 2, "in batches, not one signal a song");

    // Known ones are not asked again.
    QSignalSpy known(&store, &SongFactsStore::factsKnown);
    store.requestFirst(all.first(10));
    store.requestLater(all);
    // The absence of a report can be checked just by giving one time to arrive.
    QTest::qWait(200);
    QCOMPARE(known.size(), 0);
}

void TstSongFacts::neverWaitsForAFile()
{
    // A pipe named like a song: opened, it would wait for a writer for ever.
    const QString fifo = dir_->filePath(QStringLiteral("pipe.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = dir_->filePath(QStringLiteral("gone.mp3"));
    const QString song = titledSong(QStringLiteral("song.mp3"), "Alpha1");
    QVERIFY(!song.isEmpty());
    {
        SongFactsStore store(cacheFile(), nullptr);
        QSignalSpy known(&store, &SongFactsStore::factsKnown);
        QVERIFY(readAll(store, {fifo, missing, song}));
        // A file that cannot be read gets facts that say so, with an empty format despite its .mp3
        // name. A readable text file named .mp3 differs: it has a size and takes MP3 from its
        // name.
        for (const QString &nothing : {fifo, missing}) {
            QCOMPARE(store.facts(nothing)->size, -1);
            QCOMPARE(store.facts(nothing)->lengthMs, -1);
            QVERIFY(store.facts(nothing)->format.isEmpty());
        }
        QCOMPARE(store.facts(song)->title, QStringLiteral("Alpha1"));
        // Known as nothing: not read again and again.
        const qsizetype reports = known.size();
        store.requestFirst({fifo, missing});
        QTest::qWait(200);
        QCOMPARE(known.size(), reports);
    }

    // A big file being read and many more waiting: the store ends at once.
    const QString big = dir_->filePath(QStringLiteral("big.mp3"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is 1 GiB long but takes next to no disk space, and the 2000 links below share
        // it.
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: a hole reads as zeros
    }
    QStringList many{big};
    for (int i = 0; i < 2000; ++i)
        many.append(dir_->filePath(QStringLiteral("big.mp3.%1.mp3").arg(i)));
    for (int i = 1; i < many.size(); ++i)
        QCOMPARE(::link(QFile::encodeName(big).constData(), QFile::encodeName(many[i]).constData()), 0);
    bool ended = false;
    {
        SongFactsStore store(cacheFile(), nullptr);
        store.requestFirst(many);
        // Gives the reading time to begin; the end of the scope then destroys the store with work
        // still queued. A destructor that finished the queue first would have 2001 files of 1 GiB
        // to get through.
        QTest::qWait(50);
    }
    ended = true;
    QVERIFY(ended);
}

void TstSongFacts::unwritableCacheFolder()
{
    // Root may write in a folder whatever its permissions say, so the test runs again as another
    // user when needed. With `done` set, that run has covered the whole test and its result is
    // taken over.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    const QString song = titledSong(QStringLiteral("song.mp3"), "Alpha1");
    QVERIFY(!song.isEmpty());
    const QString folder = dir_->filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(testutil::writeFile(cacheFile(), "not a cache"));
    // Without write permission on the folder, no file can be created, renamed or removed in it.
    // The cache file keeps its own permissions and could still be written in place.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    {
        SongFactsStore store(cacheFile(), nullptr);
        QVERIFY(readAll(store, {song}));
        QCOMPARE(store.facts(song)->title, QStringLiteral("Alpha1"));
        QVERIFY(!store.save());
        QCOMPARE(store.facts(song)->title, QStringLiteral("Alpha1"));
    }
    // A failed save must leave the old content whole, not cut short or half written.
    QCOMPARE(testutil::readFile(cacheFile()), QByteArray("not a cache"));
    // Hidden names are listed too, so that a temporary file left by the failed save would show up.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList{QStringLiteral("songfacts")});

    // A folder that cannot be made.
    SongFactsStore store(dir_->filePath(QStringLiteral("cache/sub/songfacts")), nullptr);
    QVERIFY(readAll(store, {song}));
    QVERIFY(!store.save());
    // Write permission is given back so that the temporary folder can be deleted with what is in
    // it.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Needs no display: a core application is enough for the event loop that the waits run.
QTEST_GUILESS_MAIN(TstSongFacts)
#include "tst_songfacts.moc"
