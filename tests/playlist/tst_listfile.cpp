/*
 * Checks the on-disk playlist format: fixed-size records, each holding a length byte and padded
 * GB18030 text, first for a name and then for an address. Expected bytes are built by hand with
 * record(), so writer and reader are tested against raw bytes as well as against each other.
 * Further tests cover edits to the entries in memory, writes that fail midway, and how a file's
 * kind is told from its name and content. The tests share one temporary folder, and each writes
 * the files it needs before reading them.
 */
#include "core/Error.h"
#include "playlist/FileKind.h"
#include "playlist/ListFile.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

// The length byte is passed apart from the text so that a test can make the two disagree, such as
// a length of 200 in front of 100 bytes. The fill character takes up the capacity the text leaves
// free; junk there shows whether the reader goes past the counted text.
QByteArray field(int lengthByte, const QByteArray &text, int capacity, char fill = '\0')
{
    return testutil::recordField(lengthByte, text, capacity, fill);
}

// Name field first, then address field: 1 + 100 bytes and 1 + 255 bytes make 357 per record. That
// sum is behind the file lengths in fileLengths_data().
QByteArray record(int nameLength, const QByteArray &name, int addressLength, const QByteArray &address,
                  char fill = '\0')
{
    return field(nameLength, name, ListNameCapacity, fill) + field(addressLength, address, ListAddressCapacity, fill);
}

} // namespace

// Makes the enum known to QMetaType, which addColumn<FileKind>() and QFETCH rely on in the
// fileKinds test. The macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(lumora::FileKind)

class TstListFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, and again before each data row of one.
    void init();

    void encode_data();
    void encode();
    void longAddressesAreLeftOut_data();
    void longAddressesAreLeftOut();
    void decode_data();
    void decode();
    void fileLengths_data();
    void fileLengths();
    void roundTripBeyondSixteenBitCount();
    void emptyPlaylistDeletesFile();
    void missingFileLoadsNothing();
    void unknownBytesSurviveLoadAndSave();
    void storeEdits();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void uncreatableFileIsReported();
    void fileKinds_data();
    void fileKinds();
    void fileKindsOfFoldersAndMissingFiles();

private:
    // Lives as long as the test object, so files from earlier rows and tests are still there.
    // Tests that reuse a name, as encode() and decode() do with one.lpl, overwrite the file first.
    QTemporaryDir dir_;
};

void TstListFile::init()
{
    // When this fails, Qt Test does not run the test function that would follow.
    QVERIFY(dir_.isValid());
}

// Each row gives the text put in and the bytes expected in the record. A name is cut to at most
// 100 bytes at a character boundary; the addresses here all fit their 255 bytes, because a longer
// one gets no record at all.
void TstListFile::encode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("nameBytes");
    QTest::addColumn<QByteArray>("addressBytes");

    QTest::newRow("ascii") << QStringLiteral("Beyond-Hai Kuo Tian Kong") << QStringLiteral("/music/hktk.mp3")
                           << QByteArray("Beyond-Hai Kuo Tian Kong") << QByteArray("/music/hktk.mp3");
    QTest::newRow("gbk") << QStringLiteral("刘德华-忘情水") << QStringLiteral("http://例子.cn/忘情水.mp3")
                         << QByteArray("\xC1\xF5\xB5\xC2\xBB\xAA-\xCD\xFC\xC7\xE9\xCB\xAE")
                         << QByteArray("http://\xC0\xFD\xD7\xD3.cn/\xCD\xFC\xC7\xE9\xCB\xAE.mp3");
    QTest::newRow("120 ascii") << QString(120, u'n') << QStringLiteral("/a.mp3") << QByteArray(100, 'n')
                               << QByteArray("/a.mp3");
    // 中 takes two bytes, so 50 of them fill the name's 100 exactly. Both fields are full, with
    // nothing cut and nothing padded.
    QTest::newRow("exactly 100 and 255 bytes")
        << QString(50, u'中') << QString(255, u'a') << QByteArray("\xD6\xD0").repeated(50) << QByteArray(255, 'a');
    // The name would need 99 + 2 = 101 bytes, so 中 is dropped whole and 99 bytes stay. The address
    // needs 253 + 2 = 255 and just fits.
    QTest::newRow("cut would split a double-byte character")
        << QString(99, u'n') + QStringLiteral("中") << QString(253, u'a') + QStringLiteral("中") << QByteArray(99, 'n')
        << QByteArray(253, 'a') + "\xD6\xD0";
    // 98 + 4 = 102 bytes. A plain cut at 100 would leave two bytes of the character behind, so the
    // name must end at 98.
    QTest::newRow("cut would split a four-byte character")
        << QString(98, u'n') + QStringLiteral("\U0001F600") << QStringLiteral("/a.mp3") << QByteArray(98, 'n')
        << QByteArray("/a.mp3");
    QTest::newRow("four-byte character that fits") << QString(96, u'n') + QStringLiteral("\U0001F600") << QString()
                                                   << QByteArray(96, 'n') + "\x94\x39\xFC\x36" << QByteArray();
    QTest::newRow("empty") << QString() << QString() << QByteArray() << QByteArray();
}

void TstListFile::encode()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QByteArray, nameBytes);
    QFETCH(QByteArray, addressBytes);

    PlaylistEntries entries;
    entries.append(name, address);
    const QString path = dir_.filePath(QStringLiteral("one.lpl"));
    writeListFile(path, entries);
    // Compares the whole file, which also proves that the space after the text is zero and that
    // nothing stands before or after the one record.
    QCOMPARE(testutil::readFile(path), record(nameBytes.size(), nameBytes, addressBytes.size(), addressBytes));

    // What was stored reads back as whole characters from the text's start.
    PlaylistEntries read;
    readListFile(path, read);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.nameBytes(0), nameBytes);
    // A cut name is shorter than the one put in, so only that much of the original is compared.
    // For 99 letters and 中 the first 99 characters must match; a replacement character from a
    // split one would fail here.
    QCOMPARE(name.left(read.name(0).size()), read.name(0));
    QCOMPARE(address.left(read.address(0).size()), read.address(0));
}

// The limit counts encoded bytes, not characters: 254 letters and one 中 are 255 characters but 256
// bytes, so that entry is left out.
void TstListFile::longAddressesAreLeftOut_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("kept");
    QTest::newRow("255 bytes") << QString(255, u'a') << true;
    QTest::newRow("256 bytes") << QString(256, u'a') << false;
    QTest::newRow("255 bytes of text, a double-byte character over")
        << QString(254, u'a') + QStringLiteral("中") << false;
    QTest::newRow("a web address of 300 bytes") << QStringLiteral("http://x/") + QString(291, u'a') << false;
}

// An address a record cannot hold whole gets no record: its first 255 bytes
// could name another file. The entries around it keep theirs.
void TstListFile::longAddressesAreLeftOut()
{
    QFETCH(QString, address);
    QFETCH(bool, kept);
    PlaylistEntries entries;
    // The entry under test stands between two short ones, so the test sees that both neighbours
    // survive and what happens to the numbering after it.
    entries.append(QStringLiteral("前"), QStringLiteral("/a.mp3"));
    entries.append(QStringLiteral("长"), address);
    entries.append(QStringLiteral("后"), QStringLiteral("/b.mp3"));
    const QString path = dir_.filePath(QStringLiteral("long.lpl"));
    writeListFile(path, entries);
    PlaylistEntries read;
    readListFile(path, read);
    QCOMPARE(read.names(), kept ? (QStringList{"前", "长", "后"}) : (QStringList{"前", "后"}));
    if (kept)
        QCOMPARE(read.address(1), address);
    QCOMPARE(read.address(read.size() - 1), QStringLiteral("/b.mp3"));
    // Maps a position in the playlist to the record number in the written file. An entry without a
    // record gives -1 and those after it move up, so entry 2 is record 1 when entry 1 is left out.
    QCOMPARE(listRecordIndex(entries, 0), 0);
    QCOMPARE(listRecordIndex(entries, 1), kept ? 1 : -1);
    QCOMPARE(listRecordIndex(entries, 2), kept ? 2 : 1);
}

void TstListFile::decode_data()
{
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    // The length bytes say 2 and 3, so XYZ, def and the 0x7F fill must not show up in the text.
    QTest::newRow("junk after the counted text")
        << record(2, "\xD6\xD0XYZ", 3, "abcdef", '\x7F') << QStringLiteral("中") << QStringLiteral("abc");
    // A length of 200 is more than the field holds and has to be clamped to 100; otherwise the
    // name would run on into the address field.
    QTest::newRow("name length above capacity reads 100 bytes")
        << record(200, QByteArray(100, 'n'), 1, "a") << QString(100, u'n') << QStringLiteral("a");
    QTest::newRow("length 255 on the address area")
        << record(0, {}, 255, QByteArray(255, 'a')) << QString() << QString(255, u'a');
    // The writer cuts at whole characters, but a file may still hold half of one. It reads as
    // U+FFFD and does not stop the rest from loading.
    QTest::newRow("half character left by an older writer")
        << record(3, "ab\xD6", 0, {}) << QStringLiteral("ab\uFFFD") << QString();
}

void TstListFile::decode()
{
    QFETCH(QByteArray, rec);
    QFETCH(QString, name);
    QFETCH(QString, address);
    // Guards the hand-built row itself: a record of the wrong size would make the checks below
    // fail for a reason that has nothing to do with decoding.
    QCOMPARE(rec.size(), ListRecordSize);
    const QString path = dir_.filePath(QStringLiteral("one.lpl"));
    QVERIFY(testutil::writeFile(path, rec));
    PlaylistEntries read;
    readListFile(path, read);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.name(0), name);
    QCOMPARE(read.address(0), address);
}

// A record counts only when all its 357 bytes are there. 713 bytes are one short of two records,
// so only the first is loaded and the rest is dropped without an error.
void TstListFile::fileLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("entries");
    QTest::newRow("0 bytes") << 0 << 0;
    QTest::newRow("356 bytes") << 356 << 0;
    QTest::newRow("713 bytes") << 713 << 1;
    QTest::newRow("714 bytes") << 714 << 2;
}

void TstListFile::fileLengths()
{
    QFETCH(int, length);
    QFETCH(int, entries);
    const QByteArray two = record(5, "first", 3, "/a1", 'x') + record(6, "second", 3, "/a2", 'x');
    const QString path = dir_.filePath(QStringLiteral("lengths.lpl"));
    QVERIFY(testutil::writeFile(path, two.left(length)));

    PlaylistEntries read;
    // readListFile() adds to what the list already holds. This entry must stay at index 0 with the
    // file's entries behind it, hence the expected size of 1 + entries.
    read.append(QStringLiteral("kept"), QStringLiteral("/kept"));
    readListFile(path, read);
    QCOMPARE(read.size(), 1 + entries);
    QCOMPARE(read.name(0), QStringLiteral("kept"));
    if (entries >= 1)
        QCOMPARE(read.name(1), QStringLiteral("first"));
    if (entries == 2)
        QCOMPARE(read.address(2), QStringLiteral("/a2"));
}

void TstListFile::roundTripBeyondSixteenBitCount()
{
    PlaylistEntries entries;
    // 65545 entries would wrap a 16-bit counter round to 9. The file comes to 65545 * 357 =
    // 23399565 bytes, and the last entry has index 65544.
    const int count = 65535 + 10;
    for (int i = 0; i < count; ++i)
        entries.append(QStringLiteral("歌手%1-歌名").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
    const QString path = dir_.filePath(QStringLiteral("long.lpl"));
    writeListFile(path, entries);
    QCOMPARE(QFileInfo(path).size(), qint64(count) * ListRecordSize);

    PlaylistEntries read;
    readListFile(path, read);
    QCOMPARE(read.names(), entries.names());
    QCOMPARE(read.addresses(), entries.addresses());
    QCOMPARE(read.name(count - 1), QStringLiteral("歌手65544-歌名"));
}

// Saving an empty list removes the file instead of leaving one of zero bytes, so a later load
// finds it missing, which readListFile() accepts.
void TstListFile::emptyPlaylistDeletesFile()
{
    const QString path = dir_.filePath(QStringLiteral("gone.lpl"));
    QVERIFY(testutil::writeFile(path, record(1, "a", 1, "b")));
    writeListFile(path, PlaylistEntries());
    QVERIFY(!QFile::exists(path));
    writeListFile(path, PlaylistEntries()); // nothing to delete: no file appears either
    QVERIFY(!QFile::exists(path));
}

// Neither call may throw, since an exception would fail the test. The entries alone therefore do
// not tell a caller whether a file was absent or empty.
void TstListFile::missingFileLoadsNothing()
{
    PlaylistEntries read;
    readListFile(dir_.filePath(QStringLiteral("none.lpl")), read);
    readListFile(dir_.path(), read); // a folder is no list file
    QVERIFY(read.isEmpty());
}

// This works only if the entries hold raw bytes: decoding \x80\xFF to text and encoding it again
// would not bring the same bytes back. The records are padded with zeros, as the writer pads them,
// so whole files can be compared. The literal is split before b because \xFFb would be read as one
// escape.
void TstListFile::unknownBytesSurviveLoadAndSave()
{
    // Bytes that are not GB18030 text, and a half character that fits, are
    // written back exactly as they were read.
    const QByteArray original = record(4,
                                       "a\x80\xFF"
                                       "b",
                                       3, "ab\xD6") +
                                record(2, "\xD6\xD0", 0, {});
    const QString path = dir_.filePath(QStringLiteral("odd.lpl"));
    QVERIFY(testutil::writeFile(path, original));
    PlaylistEntries read;
    readListFile(path, read);
    QCOMPARE(read.name(1), QStringLiteral("中"));
    writeListFile(path, read);
    QCOMPARE(testutil::readFile(path), original);
}

void TstListFile::storeEdits()
{
    PlaylistEntries entries;
    for (int i = 0; i < 3000; ++i)
        entries.append(QString(40, u'歌') + QString::number(i), QStringLiteral("/m/%1.mp3").arg(i));
    // Removing most entries frees most of the pool; the rest stay intact.
    for (int i = 2999; i >= 0; --i) {
        // Going from the end means a removal does not shift entries still to be visited. Numbers
        // 0, 3, 6 up to 2997 stay, which makes 1000 entries, with number 3 * i at index i.
        if (i % 3 != 0)
            entries.removeAt(i);
    }
    entries.replace(1, QStringLiteral("新名字"), QStringLiteral("http://x/new.mp3"));
    QCOMPARE(entries.size(), 1000);
    QCOMPARE(entries.name(0), QString(40, u'歌') + QStringLiteral("0"));
    QCOMPARE(entries.name(1), QStringLiteral("新名字"));
    QCOMPARE(entries.address(1), QStringLiteral("http://x/new.mp3"));
    QCOMPARE(entries.name(999), QString(40, u'歌') + QStringLiteral("2997"));
    QCOMPARE(entries.address(999), QStringLiteral("/m/2997.mp3"));

    // An edit that leaves a field's text as it reads keeps that field's
    // bytes, also bytes that are no valid text (a page cut inside a character).
    const QByteArray cutName = text::toGbk(u"忘情") + "\xCB";
    const QByteArray rawPath = "/m/\xB8\xE8\xC7\xFA.mp3";
    // Two equal entries: the first edit changes only the address of one, the second only the name
    // of the other, and each time the untouched field is compared byte for byte.
    entries.appendBytes(cutName, rawPath);
    entries.appendBytes(cutName, rawPath);
    entries.replace(1000, entries.name(1000), QStringLiteral("/m/new.mp3"));
    QCOMPARE(entries.nameBytes(1000).toByteArray(), cutName);
    QCOMPARE(entries.addressBytes(1000).toByteArray(), QByteArray("/m/new.mp3"));
    entries.replace(1001, QStringLiteral("新"), entries.address(1001));
    QCOMPARE(entries.addressBytes(1001).toByteArray(), rawPath);
    QCOMPARE(entries.name(1001), QStringLiteral("新"));
}

// In both rows the list needs more than the limit allows: 100 records are 35700 bytes against
// 3570, and 20 records are 7140 against 1000.
void TstListFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("limit");
    QTest::newRow("beyond the write buffer") << 100 << 10 * ListRecordSize;
    // Small enough to sit in a file buffer until the file is committed.
    QTest::newRow("within the write buffer") << 20 << 1000;
}

void TstListFile::failedWriteKeepsOldFile()
{
    QFETCH(int, entries);
    QFETCH(int, limit);
    const QString path = dir_.filePath(QStringLiteral("keep.lpl"));
    const QByteArray old = record(3, "old", 4, "/old");
    QVERIFY(testutil::writeFile(path, old));

    PlaylistEntries list;
    for (int i = 0; i < entries; ++i)
        list.append(QStringLiteral("new"), QStringLiteral("/new"));
    bool thrown = false;
    testutil::withFileSizeLimit(limit, [&] {
        try {
            writeListFile(path, list);
        } catch (const Error &e) {
            // Set before the message check, because a failing QVERIFY2 returns from the lambda
            // only and the test goes on to the check of this flag.
            thrown = true;
            QVERIFY2(e.message().startsWith(path), qPrintable(e.message()));
        }
    });
    QVERIFY(thrown);
    // The old record must be there whole, which rules out truncating or overwriting the file in
    // place.
    QCOMPARE(testutil::readFile(path), old);
}

// Missing folders are not created on the way; the write throws Error and leaves no file.
void TstListFile::uncreatableFileIsReported()
{
    const QString path = dir_.filePath(QStringLiteral("no/such/folder/x.lpl"));
    PlaylistEntries entries;
    entries.append(QStringLiteral("a"), QStringLiteral("b"));
    QVERIFY_THROWS_EXCEPTION(Error, writeListFile(path, entries));
    QVERIFY(!QFile::exists(path));
}

// A song extension, in upper or lower case, wins over list records inside the file, and an ID3 tag
// wins over the .lpl name. Where neither name nor opening bytes settle it, the records decide
// between a list and a doubtful one.
void TstListFile::fileKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<FileKind>("kind");
    const QByteArray liu = record(13, "\xC1\xF5\xB5\xC2\xBB\xAA-\xCD\xFC\xC7\xE9\xCB\xAE", 14, "/music/wqs.mp3");
    const QByteArray text = "Hello, this is a letter and no list at all. It goes on for a while.\n";
    QTest::newRow("list") << "my.lpl" << liu + liu << FileKind::ListFile;
    QTest::newRow("list of any name") << "songs.dat" << liu << FileKind::ListFile;
    // No bytes at all is a proper empty list, whereas a file with some bytes but no whole record,
    // like the short text below, is doubtful.
    QTest::newRow("empty list") << "empty.lpl" << QByteArray() << FileKind::ListFile;
    QTest::newRow("list with a cut last record") << "cut.lpl" << liu + liu.left(100) << FileKind::ListFile;
    QTest::newRow("mp3 by extension") << QStringLiteral("我的歌.MP3") << liu << FileKind::Audio;
    QTest::newRow("rm by extension") << "song.rm" << QByteArray() << FileKind::Audio;
    QTest::newRow("ID3 tag") << "song.lpl" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x21") + liu << FileKind::Audio;
    QTest::newRow("MPEG frame") << "song" << QByteArray("\xFF\xFB\x90\x64") + liu << FileKind::Audio;
    QTest::newRow("RIFF") << "song.bin" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ") << FileKind::Audio;
    QTest::newRow("Ogg") << "x" << QByteArray("OggS\x00\x02") << FileKind::Audio;
    QTest::newRow("FLAC") << "x" << QByteArray("fLaC\x00\x00\x00\x22") << FileKind::Audio;
    QTest::newRow("RealMedia") << "x" << QByteArray(".RMF\x00\x00\x00\x12") << FileKind::Audio;
    QTest::newRow("m3u by extension") << "list.m3u" << QByteArray("/music/a.mp3\n") << FileKind::PlaylistText;
    QTest::newRow("pls by extension") << "list.PLS" << QByteArray() << FileKind::PlaylistText;
    QTest::newRow("m3u by first line") << "list.txt" << QByteArray("#EXTM3U\n#EXTINF:1,a\n/a.mp3\n")
                                       << FileKind::PlaylistText;
    QTest::newRow("pls by first line") << "list" << QByteArray("[Playlist]\nFile1=/a.mp3\n") << FileKind::PlaylistText;
    // 68 bytes repeated 20 times are 1360, enough for three whole records, so having the size of a
    // list is not enough to be taken for one.
    QTest::newRow("text of many records") << "letter.lpl" << text.repeated(20) << FileKind::DoubtfulList;
    QTest::newRow("text shorter than a record") << "note.lpl" << text << FileKind::DoubtfulList;
    QTest::newRow("names with control characters")
        << "odd.lpl" << record(3, "\x01\x02\x03", 2, "/a") + record(3, "\x04\x05\x06", 2, "/b")
        << FileKind::DoubtfulList;
    // Neither 0x20 nor 0x7F can be the second byte of a GB18030 character, so both names fail to
    // decode.
    QTest::newRow("names that are no GB18030")
        << "odd.lpl" << record(2, "\x81\x20", 2, "/a") + record(2, "\xFE\x7F", 2, "/b") << FileKind::DoubtfulList;
    // One bad record among three is tolerated, while two among three, as in the last row, make the
    // list doubtful.
    QTest::newRow("one odd record of three")
        << "ok.lpl" << liu + record(3, "\x01\x02\x03", 2, "/a") + liu << FileKind::ListFile;
    // Zeros throughout read as records without name or address.
    const QByteArray blank(ListRecordSize, '\0');
    // 2097152 bytes are 5874 whole blank records and 134 bytes over. Zero lengths are valid in
    // themselves, so blank records have to be counted against the list.
    QTest::newRow("two megabytes of zeros")
        << "zeros.lpl" << QByteArray(2 * 1024 * 1024, '\0') << FileKind::DoubtfulList;
    QTest::newRow("one blank record") << "blank.lpl" << blank << FileKind::DoubtfulList;
    QTest::newRow("one blank record of three") << "ok.lpl" << liu + blank + liu << FileKind::ListFile;
    QTest::newRow("blank and odd records outnumber real ones")
        << "odd.lpl" << liu + blank + record(3, "\x01\x02\x03", 2, "/a") << FileKind::DoubtfulList;
}

void TstListFile::fileKinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(FileKind, kind);
    const QString path = dir_.filePath(name);
    QVERIFY(testutil::writeFile(path, content));
    QCOMPARE(fileKind(path), kind);
    // The folder outlives the row and names such as x and odd.lpl come up again, so each row
    // clears away its own file.
    QFile::remove(path);
}

// An empty path counts as missing, not as an error, and a missing file is reported as such even
// when its name ends in .lpl.
void TstListFile::fileKindsOfFoldersAndMissingFiles()
{
    QCOMPARE(fileKind(dir_.path()), FileKind::Folder);
    QCOMPARE(fileKind(dir_.filePath(QStringLiteral("new.lpl"))), FileKind::Missing);
    QCOMPARE(fileKind(QString()), FileKind::Missing);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstListFile)
#include "tst_listfile.moc"
