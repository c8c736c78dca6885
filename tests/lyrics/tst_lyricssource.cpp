/*
 * Tests LyricsSource, which looks for a song's lyrics in the store, then in a file beside the
 * song, then in the song's tags. The tests run it against real databases, MP3s and lyrics files:
 * one tone is encoded for the whole run and copied for each song, while each row gets a folder and
 * database of its own. A lookup can leave a read running in the background, so the tests wait
 * until isReading() is false before they check the result. Other tests cover reads overtaken by a
 * newer lookup, offsets saved to the file or the store, and text encodings chosen by the user and
 * remembered on disk.
 */
#include "lyrics/LyricsFiles.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "tags/EncodingChoices.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

using Origin = LyricsSource::Origin;

const QString Song = QStringLiteral("后来");
// The three sample texts differ, so comparing the lyrics also shows which source they came from.
const QString Stored = QStringLiteral("库里的歌词\r\n第二行");
const QByteArray FileLyrics = QByteArrayLiteral("[00:01.00]文件里的歌词\n[00:02.00]第二行\n");
const QString TagLyrics = QStringLiteral("[00:01.00]标签里的歌词");

// An unsynced lyrics frame (USLT) in an MP3's ID3v2 tag.
bool addUnsyncedLyrics(const QString &path, const QString &lyrics)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // The tag takes ownership of the frame in addFrame, so it must not be deleted here.
    auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setText(TagLib::String(lyrics.toStdString(), TagLib::String::UTF8));
    // Passing true creates the ID3v2 tag when the file has none; without it the call could return
    // null.
    file.ID3v2Tag(true)->addFrame(frame);
    return file.save(TagLib::MPEG::File::ID3v2);
}

// The same frame marked Latin-1 and holding raw bytes, as old taggers wrote
// GBK lyrics.
bool addLatin1Lyrics(const QString &path, const QByteArray &bytes)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::Latin1);
    // Latin-1 maps each byte to the character of the same number, so the GBK bytes reach the file
    // unchanged under the wrong label.
    frame->setText(TagLib::String(bytes.toStdString(), TagLib::String::Latin1));
    file.ID3v2Tag(true)->addFrame(frame);
    return file.save(TagLib::MPEG::File::ID3v2);
}

} // namespace

// Holds what the rows need: a tone made once, and a folder and database renewed by init() before
// each row. A test that needs filled records points db_ at another database before it opens a
// store.
class TstLyricsSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sourcesInOrder_data();
    void sourcesInOrder();
    void staleReadDropped_data();
    void staleReadDropped();
    void offsetGoesBack_data();
    void offsetGoesBack();
    void fileEncodingChosen_data();
    void fileEncodingChosen();
    void tagLyricsFollowTheSongsChoice_data();
    void tagLyricsFollowTheSongsChoice();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    // The same path as the bytes used on disk, the form in which LyricsSource takes and returns
    // file paths.
    QByteArray fsPath(const QString &name) const { return QFile::encodeName(path(name)); }
    // A song `name`.mp3 with `tagLyrics` in its tags (none when empty) and
    // `lrc` beside it (none when null).
    void makeSong(const QString &name, const QString &tagLyrics, const QByteArray &lrc);
    // Lookups are tied to a playlist entry, not only to a name. Rows of names_ stand in for
    // entries: row 0 is Song and row 1 the other song.
    QPersistentModelIndex entry(int row) const { return QPersistentModelIndex(names_.index(row)); }
    // Looks up `name` and waits until the source has read what it reads.
    void lookUpAndWait(LyricsSource &source, int row, const QString &name, const QByteArray &songFile);

    QString tone_;
    // Lives as long as the test object, unlike dir_, so the tone survives from row to row.
    QTemporaryDir toneDir_;
    // Held by pointer so that init() can put a new folder in place of the old one.
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;
    QStringListModel names_{QStringList{Song, QStringLiteral("别的歌")}};
};

// Encoding is slow next to copying, so it is done once. If it fails, Qt Test skips the tests, as
// none could make a song.
void TstLyricsSource::initTestCase()
{
    tone_ = toneDir_.filePath(QStringLiteral("tone.mp3"));
    QVERIFY2(testutil::makeTone(tone_, 1, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
}

// Qt Test calls this before every data row, which also undoes any change a test made to db_.
void TstLyricsSource::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    db_ = path(QStringLiteral("geci.mdb"));
    QVERIFY(testutil::makeLyricsDatabase(db_));
}

void TstLyricsSource::cleanup()
{
    dir_.reset();
}

// For `lrc`, null and empty differ: null makes no file, while an empty array makes a file of no
// bytes. A failed check returns only from this helper; the calling test is marked as failed but
// runs on.
void TstLyricsSource::makeSong(const QString &name, const QString &tagLyrics, const QByteArray &lrc)
{
    QVERIFY(QFile::copy(tone_, path(name + QStringLiteral(".mp3"))));
    if (!tagLyrics.isEmpty())
        QVERIFY(addUnsyncedLyrics(path(name + QStringLiteral(".mp3")), tagLyrics));
    if (!lrc.isNull())
        QVERIFY(testutil::writeFile(path(name + QStringLiteral(".lrc")), lrc));
}

void TstLyricsSource::lookUpAndWait(LyricsSource &source, int row, const QString &name, const QByteArray &songFile)
{
    source.lookUp(entry(row), name, songFile);
    // The macro keeps handling events while it waits, which a result handed over from another
    // thread needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!source.isReading(), 30000);
}

void TstLyricsSource::sourcesInOrder_data()
{
    QTest::addColumn<QString>("stored");   // the store's record, none when empty
    QTest::addColumn<QByteArray>("lrc");   // the file beside the song, none when null
    QTest::addColumn<QString>("tags");     // the song's tags, none when empty
    QTest::addColumn<bool>("local");       // false: the entry is a web address
    QTest::addColumn<bool>("storeLocked"); // another program holds the store
    QTest::addColumn<int>("origin");       // Origin
    QTest::addColumn<QString>("lyrics");   // what is found
    QTest::addColumn<bool>("tooLarge");    // the too-large message is given
    const QByteArray none;
    // The 10 bytes of the time tag come on top of MaxLyricsFileBytes, so the file is 10 bytes over
    // the limit.
    const QByteArray huge = QByteArray("[00:01.00]") + QByteArray(lyrics::MaxLyricsFileBytes, 'x');
    const QString fileText = QString::fromUtf8(FileLyrics);
    const int store = int(Origin::Store), file = int(Origin::File), tags = int(Origin::Tags),
              nothing = int(Origin::None);
    QTest::newRow("the store before a file")
        << Stored << FileLyrics << TagLyrics << true << false << store << Stored << false;
    QTest::newRow("a file before the tags")
        << "" << FileLyrics << TagLyrics << true << false << file << fileText << false;
    QTest::newRow("the tags") << "" << none << TagLyrics << true << false << tags << TagLyrics << false;
    // QByteArray("") is empty but not null, so the file exists. Its being there ends the search,
    // although it gives no lyrics.
    QTest::newRow("an empty file hides the tags")
        << "" << QByteArray("") << TagLyrics << true << false << nothing << "" << false;
    // The size message is held back when the tags still provide lyrics; the next row shows it when
    // nothing else is found.
    QTest::newRow("a too-large file, then the tags")
        << "" << huge << TagLyrics << true << false << tags << TagLyrics << false;
    QTest::newRow("a too-large file alone") << "" << huge << "" << true << false << nothing << "" << true;
    QTest::newRow("nothing") << "" << none << "" << true << false << nothing << "" << false;
    // Both the file and the tags exist here, so finding nothing proves that an empty song path
    // keeps the source from reading them.
    QTest::newRow("a web address reads no file")
        << "" << FileLyrics << TagLyrics << false << false << nothing << "" << false;
    // The record is there but can't be read. The lookup reports the store's failure and still goes
    // on to the file.
    QTest::newRow("a locked store, then the file")
        << Stored << FileLyrics << "" << true << true << file << fileText << false;
}

void TstLyricsSource::sourcesInOrder()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, lrc);
    QFETCH(QString, tags);
    QFETCH(bool, local);
    QFETCH(bool, storeLocked);
    QFETCH(int, origin);
    QFETCH(QString, lyrics);
    QFETCH(bool, tooLarge);
    // The argument assigns db_ as well, so the store opened below uses the filled database instead
    // of the empty one from init().
    if (!stored.isEmpty())
        QVERIFY(testutil::makeLyricsDatabase(db_ = path(QStringLiteral("stored.mdb")), {{Song, stored}}));
    makeSong(Song, tags, lrc);
    testutil::DatabaseLock lock;
    // Locked before the lookup, so the store's part of it runs into the lock.
    if (storeLocked)
        QVERIFY(lock.hold(db_, testutil::DatabaseLock::Exclusive));

    LyricsStore store({db_});
    LyricsSource source(&store);
    // The spies must be connected before lookUp(), since lookupStarted, and found for a record in
    // the store, are emitted before it returns.
    QSignalSpy started(&source, &LyricsSource::lookupStarted);
    QSignalSpy found(&source, &LyricsSource::found);
    QSignalSpy failed(&source, &LyricsSource::storeFailed);
    QSignalSpy large(&source, &LyricsSource::tooLarge);
    const QByteArray songFile = local ? fsPath(Song + QStringLiteral(".mp3")) : QByteArray();
    source.lookUp(entry(0), Song, songFile);
    QCOMPARE(started.size(), 1);
    // The store answers at once; files and tags are read off this thread.
    QCOMPARE(found.size(), origin == int(Origin::Store) ? 1 : 0);
    // A local song without a record is read in the background even when nothing will be found; a
    // web address leaves nothing to wait for.
    QCOMPARE(source.isReading(), local && origin != int(Origin::Store));
    QTRY_VERIFY_WITH_TIMEOUT(!source.isReading(), 30000);

    QCOMPARE(int(source.origin()), origin);
    QCOMPARE(source.lyrics(), lyrics);
    // Counted again after the wait: a result from the store must not be followed by a second one
    // from a file or tags.
    QCOMPARE(found.size(), origin == int(Origin::None) ? 0 : 1);
    QCOMPARE(source.entry(), entry(0));
    // A path is given only for lyrics that came from a file, not merely because such a file
    // exists.
    QCOMPARE(source.filePath(), origin == int(Origin::File) ? fsPath(Song + QStringLiteral(".lrc")) : QByteArray());
    QCOMPARE(failed.size(), storeLocked ? 1 : 0);
    if (storeLocked)
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QCOMPARE(large.size(), tooLarge ? 1 : 0);
    if (tooLarge)
        QCOMPARE(large.at(0).at(0).toString(), lyrics::tooLargeMessage(fsPath(Song + QStringLiteral(".lrc"))));
}

void TstLyricsSource::staleReadDropped_data()
{
    // The first song's file is still being read when the second is looked up.
    QTest::addColumn<QString>("stored"); // the second song's record, none when empty
    QTest::addColumn<QByteArray>("lrc"); // beside the second song, none when null
    QTest::addColumn<bool>("local");     // false: the second entry is a web address
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("lyrics");
    QTest::newRow("then a song in the store") << Stored << QByteArray() << true << int(Origin::Store) << Stored;
    QTest::newRow("then a web address") << "" << QByteArray() << false << int(Origin::None) << "";
    QTest::newRow("then a song without lyrics") << "" << QByteArray() << true << int(Origin::None) << "";
    QTest::newRow("then a song with its own file")
        << "" << QByteArray("[00:03.00]第二首") << true << int(Origin::File) << QStringLiteral("[00:03.00]第二首");
}

void TstLyricsSource::staleReadDropped()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, lrc);
    QFETCH(bool, local);
    QFETCH(int, origin);
    QFETCH(QString, lyrics);
    // Taken from row 1 of the model, so that the name and entry(1) belong together.
    const QString other = names_.index(1).data().toString();
    if (!stored.isEmpty())
        QVERIFY(testutil::makeLyricsDatabase(db_ = path(QStringLiteral("stored.mdb")), {{other, stored}}));
    // The first song has both a file and tags, so a read that isn't dropped would have something
    // to deliver.
    makeSong(Song, TagLyrics, FileLyrics);
    makeSong(other, QString(), lrc);

    LyricsStore store({db_});
    LyricsSource source(&store);
    QSignalSpy found(&source, &LyricsSource::found);
    source.lookUp(entry(0), Song, fsPath(Song + QStringLiteral(".mp3")));
    // Makes sure there is a read to overtake; without one the test would pass for no reason.
    QVERIFY(source.isReading());
    // No event is handled in between: whatever the first read got is still
    // to be handed over.
    source.lookUp(entry(1), other, local ? fsPath(other + QStringLiteral(".mp3")) : QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(!source.isReading(), 30000);
    // Time for a read of the first song to come in, had it not been dropped
    // (the second lookup may need no read of its own to wait for).
    QTest::qWait(500);

    QCOMPARE(source.entry(), entry(1));
    QCOMPARE(int(source.origin()), origin);
    QCOMPARE(source.lyrics(), lyrics);
    // The spy covers both lookups. A late result from the first song would raise the count even if
    // the second one's lyrics were shown in the end.
    QCOMPARE(found.size(), origin == int(Origin::None) ? 0 : 1);
}

void TstLyricsSource::offsetGoesBack_data()
{
    QTest::addColumn<int>("from");          // where the lyrics were found
    QTest::addColumn<QString>("fileState"); // for lyrics from a file: "", "read-only", "linked", "grown"
    QTest::addColumn<bool>("storeLocked");  // another program holds the store when the offset is set
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("toFile");     // the file has the offset (else it is as it was)
    QTest::addColumn<bool>("toStore");    // the store has a record with the offset
    QTest::addColumn<QString>("message"); // what the user is told begins so; and the reason
    const int file = int(Origin::File), tags = int(Origin::Tags), store = int(Origin::Store);
    // Begins the message whenever lyrics that came from a file had to be saved in the store
    // instead.
    const QString storedInstead = QStringLiteral("歌词文件无法写入，歌词偏移已存入歌词库:\n");
    QTest::newRow("into the file") << file << "" << false << true << true << false << "";
    // The link is a second name for the same file, which shows whether the file is written in
    // place or replaced.
    QTest::newRow("into a linked file, in place") << file << "linked" << false << true << true << false << "";
    QTest::newRow("a read-only file: into the store") << file << "read-only" << false << true << false << true
                                                      << storedInstead + u'|' + QStringLiteral("文件是只读的");
    // The file is small when looked up and grows only afterwards, so the size has to be checked
    // again when the offset is saved.
    QTest::newRow("a file grown too large: into the store")
        << file << "grown" << false << true << false << true
        << storedInstead + u'|' + QStringLiteral("文件太大（超过 1 MB）");
    QTest::newRow("from the tags: into the store") << tags << "" << false << true << false << true << "";
    QTest::newRow("from the store: into its record") << store << "" << false << true << false << true << "";
    // Neither place can be written. Nothing stands before the '|', so only the reason is checked,
    // and both file and store must stay as they were.
    QTest::newRow("a read-only file and a locked store")
        << file << "read-only" << true << false << false << false << u'|' + QStringLiteral("文件是只读的");
}

void TstLyricsSource::offsetGoesBack()
{
    QFETCH(int, from);
    QFETCH(QString, fileState);
    QFETCH(bool, storeLocked);
    QFETCH(bool, saved);
    QFETCH(bool, toFile);
    QFETCH(bool, toStore);
    QFETCH(QString, message);
    constexpr qint64 Offset = 500;
    const QString storedBefore = QString::fromUtf8(FileLyrics);
    if (from == int(Origin::Store))
        QVERIFY(testutil::makeLyricsDatabase(db_ = path(QStringLiteral("stored.mdb")), {{Song, storedBefore}}));
    // The same text is put in just one of the three places, so the lookup can find it only where
    // `from` says.
    makeSong(Song, from == int(Origin::Tags) ? storedBefore : QString(),
             from == int(Origin::File) ? FileLyrics : QByteArray());
    const QString lrc = path(Song + QStringLiteral(".lrc"));
    const QString song = path(Song + QStringLiteral(".mp3"));
    // Taken after makeSong() has written the tags, so that any later difference comes from
    // setOffset().
    const QByteArray songBytes = testutil::readFile(song);

    LyricsStore store({db_});
    LyricsSource source(&store);
    lookUpAndWait(source, 0, Song, fsPath(Song + QStringLiteral(".mp3")));
    QCOMPARE(int(source.origin()), from);
    // Kept as the text expected after a failed save, and as the base for the one expected after a
    // successful save.
    const QString before = source.lyrics();
    const QString link = path(QStringLiteral("link.lrc"));
    // The file is changed only after the lookup, as when something happens to it while its lyrics
    // are on show.
    if (fileState == QStringLiteral("read-only"))
        QVERIFY(::chmod(QFile::encodeName(lrc).constData(), 0444) == 0);
    // A hard link: writing a new file and renaming it over the .lrc would leave this second name
    // with the old text.
    if (fileState == QStringLiteral("linked"))
        QVERIFY(::link(QFile::encodeName(lrc).constData(), QFile::encodeName(link).constData()) == 0);
    // The added line ends alone fill the limit, so together with FileLyrics the file is over it.
    const QByteArray fileBefore =
        fileState == QStringLiteral("grown") ? FileLyrics + QByteArray(lyrics::MaxLyricsFileBytes, '\n') : FileLyrics;
    if (fileState == QStringLiteral("grown"))
        QVERIFY(testutil::writeFile(lrc, fileBefore));
    // Rows are read before the lock is taken, and again only after its release.
    const auto rowsBefore = testutil::lyricsRows(db_);
    testutil::DatabaseLock lock;
    if (storeLocked)
        QVERIFY(lock.hold(db_, testutil::DatabaseLock::Exclusive));

    const LyricsSource::OffsetSaved result = source.setOffset(Song, Offset);
    // Released before the database is checked below. The call must also succeed in the rows that
    // never took the lock.
    QVERIFY(lock.release());

    QCOMPARE(result.saved, saved);
    // The message: its beginning, then (after '|') a reason it holds.
    const QString start = message.section(u'|', 0, 0);
    const QString reason = message.section(u'|', 1);
    // An empty expectation means no message at all. The checks after it hold for any text when
    // `start` and `reason` are empty, so they alone would let a stray message through.
    if (message.isEmpty())
        QCOMPARE(result.message, QString());
    QVERIFY2(result.message.startsWith(start), qPrintable(result.message));
    QVERIFY2(result.message.contains(reason), qPrintable(result.message));
    // When the store fails too, its own error has to follow the first line of the message.
    if (storeLocked)
        QVERIFY2(result.message.section(u'\n', 1) != QString(), qPrintable(result.message)); // the store's own

    if (from == int(Origin::File)) {
        // The expected bytes are built from the original file, so a lost line or a changed line
        // end would show.
        const QByteArray expected = toFile ? lyrics::withOffset(FileLyrics, Offset) : fileBefore;
        QCOMPARE(testutil::readFile(lrc), expected);
        if (fileState == QStringLiteral("linked"))
            QCOMPARE(testutil::readFile(link), expected); // every name keeps the same text
    }
    QCOMPARE(testutil::readFile(song), songBytes); // songs are never written
    const QString withOffset = lyrics::withOffset(before, Offset);
    if (toStore) {
        // Exactly one record may be left, so lyrics that came from the store are replaced, not
        // stored twice. The extra parentheses keep the commas in the type and the list from
        // splitting the macro's arguments.
        QCOMPARE(testutil::lyricsRows(db_), (QList<std::pair<QString, QString>>{{Song, withOffset}}));
        // After saving to the store, the source itself counts as the store's and lets go of the
        // file path.
        QCOMPARE(source.origin(), Origin::Store);
        QCOMPARE(source.filePath(), QByteArray());
        // The next lookup finds the record first.
        LyricsSource again(&store);
        // The song's own file or tags are still there with the old offset, so this also shows that
        // the record wins over them.
        lookUpAndWait(again, 0, Song, fsPath(Song + QStringLiteral(".mp3")));
        QCOMPARE(again.origin(), Origin::Store);
        QCOMPARE(again.lyrics(), withOffset);
    } else {
        QCOMPARE(testutil::lyricsRows(db_), rowsBefore);
        QCOMPARE(int(source.origin()), from);
    }
    // After a failed save the source keeps the old text, so what it shows agrees with what is on
    // disk.
    QCOMPARE(source.lyrics(), saved ? withOffset : before);
}

QTEST_GUILESS_MAIN(TstLyricsSource)
void TstLyricsSource::fileEncodingChosen_data()
{
    using text::TagEncoding;
    // Each row has one text more than it has choices: texts[0] is read before any choice, and
    // texts[i + 1] after choices[i].
    QTest::addColumn<QByteArray>("lrc");
    QTest::addColumn<QList<int>>("choices"); // TagEncoding, chosen one after the other
    QTest::addColumn<QStringList>("texts");  // the lyrics read after each, the first by the rule
    const QString blueEyes = u"[00:01.00]藍眼睛\n"_s;
    // One line of Traditional text in Big5 ties, and the tie is GB18030.
    QTest::newRow("big5 read as gbk") << text::toBig5(blueEyes) << QList<int>{int(TagEncoding::Big5)}
                                      << QStringList{u"[00:01.00]屡泊氟\n"_s, blueEyes};
    const QString friends = u"[00:01.00]朋友一生一起走\n"_s;
    const QByteArray gbk = text::toGbk(friends);
    // A forced encoding is obeyed even when it garbles the text, hence the expected fromBig5(gbk).
    // Going back to Auto must bring the readable text back, so nothing may have been lost in
    // between.
    QTest::newRow("gbk forced big5, then auto") << gbk << QList<int>{int(TagEncoding::Big5), int(TagEncoding::Auto)}
                                                << QStringList{friends, text::fromBig5(gbk), friends};
}

void TstLyricsSource::fileEncodingChosen()
{
    QFETCH(QByteArray, lrc);
    QFETCH(QList<int>, choices);
    QFETCH(QStringList, texts);
    makeSong(Song, QString(), lrc);
    // Both sources below use this path, which is the only link between their separate
    // EncodingChoices objects.
    const QString choicesFile = path(QStringLiteral("encodings"));
    const QByteArray songFile = fsPath(Song + QStringLiteral(".mp3"));
    const QByteArray lrcFile = fsPath(Song + QStringLiteral(".lrc"));
    LyricsStore store({db_});
    {
        // This source and its choices end with the block, so the one made later can know the last
        // choice only from the file.
        LyricsSource source(&store);
        source.setEncodingChoices(std::make_shared<EncodingChoices>(choicesFile));
        lookUpAndWait(source, 0, Song, songFile);
        QCOMPARE(source.lyrics(), texts[0]);
        QCOMPARE(source.fileEncoding(), text::TagEncoding::Auto);
        for (qsizetype i = 0; i < choices.size(); ++i) {
            const auto chosen = text::TagEncoding(choices[i]);
            QCOMPARE(source.chooseFileEncoding(chosen), QString());
            // A new choice makes the file be read again, so the text is checked only once that
            // read is over.
            QTRY_VERIFY_WITH_TIMEOUT(!source.isReading(), 30000);
            QCOMPARE(int(source.origin()), int(Origin::File));
            QCOMPARE(source.lyrics(), texts[i + 1]);
            QCOMPARE(source.fileEncoding(), chosen);
        }
    }
    // After a restart the file is read as last chosen, and an offset goes
    // back into it with nothing else of its bytes changed.
    LyricsSource source(&store);
    source.setEncodingChoices(std::make_shared<EncodingChoices>(choicesFile));
    lookUpAndWait(source, 0, Song, songFile);
    QCOMPARE(source.lyrics(), texts.back());
    // The last choice counts, not the first: in the second row Auto has replaced Big5.
    QCOMPARE(source.fileEncoding(), text::TagEncoding(choices.back()));
    QCOMPARE(source.setOffset(Song, 500).saved, true);
    // The file had no offset tag, so one is put in front as a line of its own. The lyrics after it
    // stay in their old encoding, whatever they were decoded as.
    QCOMPARE(testutil::readFile(path(Song + QStringLiteral(".lrc"))), QByteArray("[offset:500]\n") + lrc);
    lookUpAndWait(source, 0, Song, songFile);
    // Read again from disk: the added line must not change how the remaining text is decoded.
    QCOMPARE(source.lyrics(), u"[offset:500]\n"_s + texts.back());
    QCOMPARE(source.filePath(), lrcFile);
}

void TstLyricsSource::tagLyricsFollowTheSongsChoice_data()
{
    QTest::addColumn<int>("choice"); // TagEncoding remembered for the song
    QTest::addColumn<QString>("lyrics");
    const QByteArray gbk = text::toGbk(u"故事的小黄花"_s);
    QTest::newRow("the rule") << int(text::TagEncoding::Auto) << u"故事的小黄花"_s;
    // Each byte becomes one character, so the 6 Chinese characters, 12 bytes in GBK, are expected
    // as 12 Latin-1 characters.
    QTest::newRow("chosen Latin-1") << int(text::TagEncoding::Latin1) << QString::fromLatin1(gbk);
    // The bytes are still GBK, so the expected text is garbled on purpose: it proves that the
    // choice was followed instead of the rule.
    QTest::newRow("chosen Big5") << int(text::TagEncoding::Big5) << text::fromBig5(gbk);
}

void TstLyricsSource::tagLyricsFollowTheSongsChoice()
{
    // The encoding chosen for a song's tags (文字编码 on the playlist)
    // reads the lyrics in them too.
    QFETCH(int, choice);
    QFETCH(QString, lyrics);
    const QString song = path(Song + QStringLiteral(".mp3"));
    // The song is copied by hand, not with makeSong(), which would write the lyrics as UTF-8. No
    // file is put beside it, so the lookup gets as far as the tags.
    QVERIFY(QFile::copy(tone_, song));
    QVERIFY(addLatin1Lyrics(song, text::toGbk(u"故事的小黄花"_s)));
    const auto choices = std::make_shared<EncodingChoices>(path(QStringLiteral("encodings")));
    // Remembered under the song's path in bytes, the same value that is given to the lookup. An
    // empty result means that the choice was stored.
    QCOMPARE(choices->setChoice(fsPath(Song + QStringLiteral(".mp3")), text::TagEncoding(choice)), QString());
    LyricsStore store({db_});
    LyricsSource source(&store);
    // Set before the lookup, because the choice has to be known when the tags are read.
    source.setEncodingChoices(choices);
    lookUpAndWait(source, 0, Song, fsPath(Song + QStringLiteral(".mp3")));
    QCOMPARE(int(source.origin()), int(Origin::Tags));
    QCOMPARE(source.lyrics(), lyrics);
}

#include "tst_lyricssource.moc"
