/*
 * Checks the fixed-size binary format of the download list and how it is read, written and
 * replaced. A test starts in a new temporary folder made by init(), puts a list there either
 * through writeDownloadList or byte by byte with record(), then reads it back and compares raw
 * bytes or fields. Records built by hand keep the expected layout independent of the writer.
 * Writes that cannot succeed are covered too: they must throw and leave an earlier list untouched.
 */
#include "core/Error.h"
#include "download/DownloadList.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

// The length byte is passed apart from the text, so a test can state the expected count as a
// literal instead of deriving it from the text.
QByteArray field(int lengthByte, const QByteArray &text, int capacity, char fill = '\0')
{
    return testutil::recordField(lengthByte, text, capacity, fill);
}

// Takes raw bytes as they are stored and derives each length byte from their size, so the texts
// must fit their capacities. The fields add up to 101 + 256 + 256 = 613 bytes. A fill other than
// zero lets a test tell padding from content.
QByteArray record(const QByteArray &name, const QByteArray &path, const QByteArray &url, char fill = '\0')
{
    return field(int(name.size()), name, DownloadNameCapacity, fill) +
           field(int(path.size()), path, DownloadPathCapacity, fill) +
           field(int(url.size()), url, DownloadUrlCapacity, fill);
}

} // namespace

class TstDownloadList : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void roundTrip();
    void cuts_data();
    void cuts();
    void fileLengths_data();
    void fileLengths();
    void oversizedLengthBytes();
    void unknownBytesSurvive();
    void appendsToRowsThere();
    void emptyListDeletesFile();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void uncreatableFileIsReported();

private:
    QString file() const { return dir_->path() + QStringLiteral("/downfile/filelist"); }
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before every test function and again for each data row, so no row sees a file
// left by another. The downfile folder is made here because writeDownloadList throws when it is
// missing.
void TstDownloadList::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("downfile")));
    QCOMPARE(downloadListPath(dir_->path() + u'/'), file());
}

void TstDownloadList::roundTrip()
{
    // The last record has three empty texts; it must still take a full 613 bytes and come back as
    // a row of its own.
    const QList<DownloadRecord> rows{
        DownloadRecord::fromTexts(QStringLiteral("刘德华-忘情水"), QStringLiteral("/opt/lumora/downfile/wqs.mp3"),
                                  QStringLiteral("http://music.example/a/wqs.mp3")),
        DownloadRecord::fromTexts(QStringLiteral("王菲-红豆"), QStringLiteral("/opt/lumora/downfile/hd.rm"),
                                  QStringLiteral("http://music.example/hd.rm")),
        DownloadRecord::fromTexts(QString(), QString(), QString()),
    };
    writeDownloadList(file(), rows);
    const QByteArray bytes = testutil::readFile(file());
    QCOMPARE(bytes.size(), 3 * DownloadRecordSize);
    // The layout: name at 0, path at 101, address at 357, each behind its length byte.
    QCOMPARE(bytes.mid(DownloadRecordSize, 1 + DownloadNameCapacity),
             field(9, text::toGbk(QStringLiteral("王菲-红豆")), DownloadNameCapacity));
    // The address has 26 bytes, hence the length byte 0x1a and 27 bytes to compare.
    QCOMPARE(bytes.mid(DownloadRecordSize + 357, 27), QByteArray("\x1ahttp://music.example/hd.rm"));

    QList<DownloadRecord> back;
    readDownloadList(file(), back);
    QCOMPARE(back, rows);
    // Equal records alone would not reveal a wrong conversion in fromTexts, so the stored bytes
    // are also turned back into text.
    QCOMPARE(back[0].nameText(), QStringLiteral("刘德华-忘情水"));
    QCOMPARE(back[1].pathText(), QStringLiteral("/opt/lumora/downfile/hd.rm"));
    QCOMPARE(back[1].urlText(), QStringLiteral("http://music.example/hd.rm"));
}

void TstDownloadList::cuts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    // The expected sizes are GBK bytes, not characters; a Chinese character takes two.
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<int>("pathBytes");
    QTest::newRow("ascii") << QString(120, u'n') << QString(300, u'p') << 100 << 255;
    // 1 + 2×60 bytes: the character across byte 100 is left out whole.
    QTest::newRow("chinese across the cut") << u'a' + QString(60, u'歌') << u'/' + QString(150, u'路') << 99 << 255;
    // 50 × 2 = 100 bytes fill the name exactly and 127 × 2 = 254 stay one below the path's 255, so
    // nothing is cut.
    QTest::newRow("fits") << QString(50, u'歌') << QString(127, u'路') << 100 << 254;
}

void TstDownloadList::cuts()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(int, nameBytes);
    QFETCH(int, pathBytes);
    writeDownloadList(file(), {DownloadRecord::fromTexts(name, path, path)});
    QList<DownloadRecord> back;
    readDownloadList(file(), back);
    QCOMPARE(back.size(), 1);
    // In the row across the cut, 'a' and 49 characters make 99 bytes, and the next character would
    // need bytes 100 and 101. The path's 1 + 127 × 2 = 255 ends between two characters.
    QCOMPARE(back[0].name, text::toGbk(name).left(nameBytes));
    QCOMPARE(back[0].path, text::toGbk(path).left(pathBytes));
    QCOMPARE(back[0].url, text::toGbk(path).left(pathBytes));
    QVERIFY(!back[0].nameText().contains(QChar::ReplacementCharacter));
}

void TstDownloadList::fileLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("short of one record") << 612 << 0;
    QTest::newRow("one") << 613 << 1;
    // Two records take 1226 bytes; the 74 left over are no whole record and are dropped without an
    // error.
    QTest::newRow("1300 bytes") << 1300 << 2;
    QTest::newRow("three") << 3 * 613 << 3;
}

void TstDownloadList::fileLengths()
{
    QFETCH(int, length);
    QFETCH(int, rows);
    QByteArray bytes;
    // Adds whole records until there is enough to cut from: 1300 takes three, 1839 bytes, of which
    // the last is cut short. For length 0 the loop never runs and an empty file is written.
    for (int i = 0; bytes.size() < length; ++i)
        bytes +=
            record("song" + QByteArray::number(i), "/p/" + QByteArray::number(i), "http://h/" + QByteArray::number(i));
    QVERIFY(testutil::writeFile(file(), bytes.left(length)));
    QList<DownloadRecord> back;
    readDownloadList(file(), back);
    QCOMPARE(back.size(), rows);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(back[i].name, "song" + QByteArray::number(i));
}

void TstDownloadList::oversizedLengthBytes()
{
    // All lengths start at 0 and every free byte is 'x', so the length bytes set below alone
    // decide how many x come back.
    QByteArray rec = record("", "", "", 'x');
    rec[0] = char(200);   // name: 100 at most
    rec[101] = char(255); // path: exactly its capacity
    rec[357] = char(3);   // address: the bytes after it are ignored
    QVERIFY(testutil::writeFile(file(), rec));
    QList<DownloadRecord> back;
    readDownloadList(file(), back);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].name, QByteArray(100, 'x'));
    QCOMPARE(back[0].path, QByteArray(255, 'x'));
    QCOMPARE(back[0].url, QByteArray("xxx"));
}

void TstDownloadList::unknownBytesSurvive()
{
    // A lone lead byte and bytes no GBK text has: stored back as they were.
    const QByteArray odd("\x81\xff\x80 song \xfe");
    QVERIFY(testutil::writeFile(file(), record(odd, odd, odd)));
    QList<DownloadRecord> rows;
    readDownloadList(file(), rows);
    QCOMPARE(rows.value(0).name, odd);
    writeDownloadList(file(), rows);
    QCOMPARE(testutil::readFile(file()), record(odd, odd, odd));
}

void TstDownloadList::appendsToRowsThere()
{
    writeDownloadList(file(),
                      {DownloadRecord::fromTexts(QStringLiteral("b"), QStringLiteral("p"), QStringLiteral("u"))});
    QList<DownloadRecord> rows{DownloadRecord::fromTexts(QStringLiteral("a"), QString(), QString())};
    readDownloadList(file(), rows);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QByteArray("a"));
    QCOMPARE(rows[1].name, QByteArray("b"));

    QList<DownloadRecord> none;
    readDownloadList(file() + QStringLiteral(".missing"), none);
    QVERIFY(none.isEmpty());
}

void TstDownloadList::emptyListDeletesFile()
{
    writeDownloadList(file(), {DownloadRecord::fromTexts(QStringLiteral("a"), QString(), QString())});
    QVERIFY(QFile::exists(file()));
    writeDownloadList(file(), {});
    QVERIFY(!QFile::exists(file()));
    writeDownloadList(file(), {}); // nothing to delete is fine
}

void TstDownloadList::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    // 100 records need 61300 bytes against a limit of 6130.
    QTest::newRow("beyond the write buffer") << 100 << 10 * DownloadRecordSize;
    // Small enough to sit in a file buffer until the file is committed.
    QTest::newRow("within the write buffer") << 3 << 1000;
}

void TstDownloadList::failedWriteKeepsOldFile()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    const QList<DownloadRecord> old{
        DownloadRecord::fromTexts(QStringLiteral("old"), QStringLiteral("p"), QStringLiteral("u"))};
    writeDownloadList(file(), old);
    const QByteArray before = testutil::readFile(file());
    QList<DownloadRecord> many(
        rows, DownloadRecord::fromTexts(QStringLiteral("new"), QStringLiteral("p"), QStringLiteral("u")));
    bool thrown = false;
    testutil::withFileSizeLimit(limit, [&] {
        // Caught inside the lambda so that the exception does not pass through withFileSizeLimit,
        // and the checks run after that call has returned.
        try {
            writeDownloadList(file(), many);
        } catch (const Error &) {
            thrown = true;
        }
    });
    QVERIFY(thrown);
    QCOMPARE(testutil::readFile(file()), before);
}

void TstDownloadList::uncreatableFileIsReported()
{
    // The writer must not make the missing folder itself; the last check would find the file if it
    // did.
    QVERIFY(QDir(dir_->path() + QStringLiteral("/downfile")).removeRecursively());
    QVERIFY_THROWS_EXCEPTION(
        Error, writeDownloadList(file(), {DownloadRecord::fromTexts(QStringLiteral("a"), QString(), QString())}));
    QVERIFY(!QFile::exists(file()));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstDownloadList)
#include "tst_downloadlist.moc"
