/*
 * Tests the file that remembers which encoding was chosen for a song's tags, first by itself and
 * then through renaming and importing real MP3 files. A restart is played by opening a second
 * EncodingChoices on the same path, so that its answers come from the disk. The store starts out
 * absent in each test, while the tone that tagged songs are copied from is encoded once for the
 * whole run. In the rename tests the choice goes from SongRenamer into the store, and SongImporter
 * later reads it from there.
 */
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "support/Fixtures.h"
#include "tags/EncodingChoices.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

Q_DECLARE_METATYPE(lumora::TagEncoding)

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstEncodingChoices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void survivesARestart_data();
    void survivesARestart();
    void damagedStore_data();
    void damagedStore();
    void keepsTheNewest();
    void neverWritesMoreThanItReads();
    void unwritableStore();
    void renameFromTags_data();
    void renameFromTags();
    void backToTheGuess();

private:
    QString store() const { return dir_->filePath(QStringLiteral("encodings")); }
    // A copy of the tone tagged by the id3v2 tool with `arguments`.
    QString taggedSong(const QString &name, const QList<QByteArray> &arguments);
    // Renames rows `rows` of `list` in `encoding` and waits for it.
    bool rename(PlaylistModel &list, const std::shared_ptr<EncodingChoices> &choices, const QList<int> &rows,
                TagEncoding encoding, int expectedFiles);

    QTemporaryDir toneDir_;
    QString tone_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TstEncodingChoices::initTestCase()
{
    QVERIFY(toneDir_.isValid());
    tone_ = toneDir_.filePath(QStringLiteral("tone.mp3"));
    QVERIFY2(testutil::makeTone(tone_, 0.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
}

void TstEncodingChoices::init()
{
    // Runs before each test function and each data row. Assigning the new folder deletes the one
    // before it with its store, so no choice is carried from row to row.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TstEncodingChoices::survivesARestart_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::newRow("plain") << QByteArray("/music/a.mp3") << TagEncoding::Big5;
    QTest::newRow("blank and line break") << QByteArray("/music/a b\nc.mp3") << TagEncoding::Latin1;
    QTest::newRow("GBK bytes in the name") << QByteArray("/music/") + text::toGbk(u"后来") + ".mp3" << TagEncoding::Gbk;
    // The name really holds the characters %25. A store that escaped bytes with percent signs but
    // left the percent sign itself alone would read it back as 100%.mp3.
    QTest::newRow("percent sign") << QByteArray("/music/100%25.mp3") << TagEncoding::Utf8;
}

void TstEncodingChoices::survivesARestart()
{
    QFETCH(QByteArray, path);
    QFETCH(TagEncoding, encoding);
    {
        // The inner scope ends the first object before the file is read back. setChoice() returns
        // its error as text, so an empty string means the choice was written.
        EncodingChoices choices(store());
        QCOMPARE(choices.setChoice("/music/other.mp3", TagEncoding::Gbk), QString());
        QCOMPARE(choices.setChoice(path, encoding), QString());
    }
    const EncodingChoices again(store());
    QCOMPARE(again.choiceFor(path), encoding);
    QCOMPARE(again.choiceFor("/music/other.mp3"), TagEncoding::Gbk);
    QCOMPARE(again.choiceFor(path + 'x'), TagEncoding::Auto);
    QCOMPARE(readFile(store()).count('\n'), 2); // one line a file, whatever its name holds
}

void TstEncodingChoices::damagedStore_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TagEncoding>("forGood"); // what /good.mp3 reads as
    const QByteArray good = "big5 /good.mp3\n";
    // The length 11 is given because the text starts with a NUL, which would otherwise end it at
    // once. Around the good line stand one with no path, one that starts with a blank, one with an
    // unknown encoding and one whose path is empty.
    QTest::newRow("good line among garbage")
        << QByteArray("\x00\xff garbage\n", 11) + "big5\n gbk /x.mp3\nklingon /y.mp3\n" + good + "utf8 \n"
        << TagEncoding::Big5;
    QTest::newRow("relative path ignored") << QByteArray("gbk good.mp3\n") << TagEncoding::Auto;
    QTest::newRow("auto is no choice") << QByteArray("auto /good.mp3\n") << TagEncoding::Auto;
    QTest::newRow("later line wins") << good + "latin1 /good.mp3\n" << TagEncoding::Latin1;
    QTest::newRow("no final line break") << QByteArray("gbk /good.mp3") << TagEncoding::Gbk;
    QTest::newRow("overlong line passed over")
        << QByteArray("gbk /") + QByteArray(20000, 'a') + "\n" + good << TagEncoding::Big5;
    // The file is 15 bytes over the limit, the length of the good line. Only the last MaxFileBytes
    // are read, so the good line falls out here at the start and counts in the next row, where it
    // stands at the end.
    QTest::newRow("oversized file: its oldest part passed over")
        << good + QByteArray(EncodingChoices::MaxFileBytes, '\n') << TagEncoding::Auto;
    QTest::newRow("oversized file: its newest part read")
        << QByteArray(EncodingChoices::MaxFileBytes, '\n') + good << TagEncoding::Big5;
}

void TstEncodingChoices::damagedStore()
{
    QFETCH(QByteArray, content);
    QFETCH(TagEncoding, forGood);
    QVERIFY(writeFile(store(), content));
    EncodingChoices choices(store());
    QCOMPARE(choices.choiceFor("/good.mp3"), forGood);
    // Writing again keeps only what was read.
    QCOMPARE(choices.setChoice("/new.mp3", TagEncoding::Utf8), QString());
    const EncodingChoices again(store());
    QCOMPARE(again.choiceFor("/good.mp3"), forGood);
    QCOMPARE(again.choiceFor("/new.mp3"), TagEncoding::Utf8);
}

void TstEncodingChoices::keepsTheNewest()
{
    // Five lines too many: song0 to song4 are dropped on reading, which makes song5 the oldest
    // kept.
    const qsizetype lines = EncodingChoices::MaxChoices + 5;
    QByteArray content;
    for (qsizetype i = 0; i < lines; ++i)
        content += "gbk /song" + QByteArray::number(i) + ".mp3\n";
    QVERIFY(writeFile(store(), content));
    EncodingChoices choices(store());
    QCOMPARE(choices.choiceFor("/song4.mp3"), TagEncoding::Auto);
    QCOMPARE(choices.choiceFor("/song5.mp3"), TagEncoding::Gbk);
    QCOMPARE(choices.choiceFor("/song" + QByteArray::number(lines - 1) + ".mp3"), TagEncoding::Gbk);
    // Choosing again makes a file the newest; a new one pushes the oldest out.
    QCOMPARE(choices.setChoice("/song5.mp3", TagEncoding::Big5), QString());
    // song5 has just become the newest, so the oldest is now song6. The store was full, and this
    // new path pushes song6 out and leaves song7.
    QCOMPARE(choices.setChoice("/new.mp3", TagEncoding::Utf8), QString());
    const EncodingChoices again(store());
    QCOMPARE(again.choiceFor("/song5.mp3"), TagEncoding::Big5);
    QCOMPARE(again.choiceFor("/song6.mp3"), TagEncoding::Auto);
    QCOMPARE(again.choiceFor("/song7.mp3"), TagEncoding::Gbk);
    QCOMPARE(again.choiceFor("/new.mp3"), TagEncoding::Utf8);
    QCOMPARE(readFile(store()).count('\n'), EncodingChoices::MaxChoices);
}

void TstEncodingChoices::neverWritesMoreThanItReads()
{
    // Long paths fill the file before the count of choices does: what is
    // written must still read back, the oldest given up first.
    const QByteArray longName(1000, 'a');
    const auto song = [&longName](int i) { return "/" + longName + QByteArray::number(i) + ".mp3"; };
    QByteArray content;
    int lines = 0;
    // A line is 1010 bytes plus the digits of its number. Adding one only while more than 1100
    // bytes are free keeps the file under the limit, and at the end at most 1100 are left: fewer
    // than the five new paths need together.
    while (content.size() + 1100 < EncodingChoices::MaxFileBytes)
        content += "gbk " + song(lines++) + '\n';
    QVERIFY(writeFile(store(), content));
    EncodingChoices choices(store());
    QCOMPARE(choices.choiceFor(song(0)), TagEncoding::Gbk);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(choices.setChoice("/new" + longName + QByteArray::number(i) + ".mp3", TagEncoding::Big5), QString());
    QVERIFY(QFileInfo(store()).size() <= EncodingChoices::MaxFileBytes);
    const EncodingChoices again(store());
    QCOMPARE(again.choiceFor("/new" + longName + "4.mp3"), TagEncoding::Big5);
    QCOMPARE(again.choiceFor(song(lines - 1)), TagEncoding::Gbk);
    QCOMPARE(again.choiceFor(song(0)), TagEncoding::Auto);
    // The object that did the writing has let go of the oldest as well, so its answers agree with
    // the file.
    QCOMPARE(choices.choiceFor(song(0)), TagEncoding::Auto);
}

void TstEncodingChoices::unwritableStore()
{
    // The folder does not exist, so writing fails and setChoice() returns a message, yet the
    // choice still holds in the object's memory.
    EncodingChoices choices(dir_->filePath(QStringLiteral("missing/encodings")));
    QVERIFY(!choices.setChoice("/a.mp3", TagEncoding::Big5).isEmpty());
    QCOMPARE(choices.choiceFor("/a.mp3"), TagEncoding::Big5);
}

QString TstEncodingChoices::taggedSong(const QString &name, const QList<QByteArray> &arguments)
{
    const QString path = dir_->filePath(name);
    // QFile::copy() refuses to overwrite, so a name can be used once per test. Either step failing
    // gives an empty path, which callers check.
    if (!QFile::copy(tone_, path) || !testutil::tagWithId3v2Tool(path, arguments))
        return QString();
    return path;
}

bool TstEncodingChoices::rename(PlaylistModel &list, const std::shared_ptr<EncodingChoices> &choices,
                                const QList<int> &rows, TagEncoding encoding, int expectedFiles)
{
    SongRenamer renamer(&list, choices);
    // The spy is in place before start(), so an early end is still recorded. start() returns a
    // count of files, which must be the expected one; when that is 0 the call ends without
    // waiting.
    QSignalSpy finished(&renamer, &SongRenamer::finished);
    QString error;
    if (renamer.start(rows, encoding, &error) != expectedFiles || !error.isEmpty())
        return false;
    return expectedFiles == 0 || finished.wait(60000);
}

void TstEncodingChoices::renameFromTags_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments"); // the id3v2 tool's
    QTest::addColumn<QString>("guessed");
    QTest::addColumn<TagEncoding>("chosen");
    QTest::addColumn<QString>("renamed");
    const QByteArray hwaKin = text::toBig5(u"華健");
    // Only a title is set, so no artist and dash come before it. The same four bytes spell 華健 in
    // Big5 and 地胺 in GBK, and the guess takes GBK.
    QTest::newRow("Big5 read as GBK") << QList<QByteArray>{"-2", "-t", hwaKin} << QStringLiteral("地胺")
                                      << TagEncoding::Big5 << QStringLiteral("華健");
    // Latin-1 makes each byte one character: the GBK bytes BA F3 C0 B4 of 后来 show as ºóÀ´.
    QTest::newRow("GBK wanted as Latin-1")
        << QList<QByteArray>{"-2", "-t", text::toGbk(u"后来"), "-a", text::toGbk(u"刘若英")}
        << QStringLiteral("刘若英-后来") << TagEncoding::Latin1 << QStringLiteral("ÁõÈôÓ¢-ºóÀ´");
    // In GBK a high byte takes the next one with it: the ö and r of Björk, F6 72, join into 鰎, so
    // five letters become four.
    QTest::newRow("Western wanted as GBK")
        << QList<QByteArray>{"-1", "-t", QStringLiteral("Jóga").toLatin1(), "-a", QStringLiteral("Björk").toLatin1()}
        << QStringLiteral("Björk-Jóga") << TagEncoding::Gbk << QStringLiteral("Bj鰎k-J骻a");
}

void TstEncodingChoices::renameFromTags()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, guessed);
    QFETCH(TagEncoding, chosen);
    QFETCH(QString, renamed);
    const QString song = taggedSong(QStringLiteral("歌.mp3"), arguments);
    QVERIFY(!song.isEmpty());
    const QByteArray fsSong = QFile::encodeName(song);
    QCOMPARE(songName(readSongTags(fsSong), fsSong), guessed);

    PlaylistModel list;
    list.append(QStringLiteral("web"), QStringLiteral("http://127.0.0.1:9/a.mp3"));
    list.append(QStringLiteral("song"), song);
    list.append(QStringLiteral("gone"), dir_->filePath(QStringLiteral("gone.mp3")));
    list.append(QStringLiteral("again"), song);
    auto choices = std::make_shared<EncodingChoices>(store());
    {
        SongRenamer renamer(&list, choices);
        QCOMPARE(renamer.canRename(0), false);
        QCOMPARE(renamer.canRename(1), true);
        QCOMPARE(renamer.canRename(2), false);
    }
    // Three rows are asked for but one file is expected: the web address and the missing file are
    // left out, in line with what canRename() said.
    QVERIFY(rename(list, choices, {0, 1, 2}, chosen, 1));
    // Only the entry asked for is renamed, another of the same file is not.
    QCOMPARE(list.names(),
             (QStringList{QStringLiteral("web"), renamed, QStringLiteral("gone"), QStringLiteral("again")}));
    QCOMPARE(list.address(1), song);

    // After a restart, importing the file again names it the same way.
    auto restarted = std::make_shared<const EncodingChoices>(store());
    QCOMPARE(restarted->choiceFor(fsSong), chosen);
    SongImporter importer;
    importer.setEncodingChoices(restarted);
    QStringList names;
    connect(&importer, &SongImporter::songsRead, this,
            [&names](const PlaylistEntries &batch, int, int) { names += batch.names(); });
    QSignalSpy finished(&importer, &SongImporter::finished);
    QVERIFY(importer.start({fsSong}));
    QVERIFY(finished.wait(60000));
    QCOMPARE(names, QStringList{renamed});
}

void TstEncodingChoices::backToTheGuess()
{
    const QString song = taggedSong(QStringLiteral("a.mp3"), {"-2", "-t", text::toGbk(u"后来")});
    QVERIFY(!song.isEmpty());
    PlaylistModel list;
    list.append(QStringLiteral("song"), song);
    auto choices = std::make_shared<EncodingChoices>(store());
    QVERIFY(rename(list, choices, {0}, TagEncoding::Latin1, 1));
    QCOMPARE(list.name(0), QStringLiteral("ºóÀ´"));
    QVERIFY(rename(list, choices, {0}, TagEncoding::Auto, 1));
    QCOMPARE(list.name(0), QStringLiteral("后来"));
    // A fresh object reads the file, so this shows that the choice is gone from the disk too, not
    // only from memory.
    QCOMPARE(EncodingChoices(store()).choiceFor(QFile::encodeName(song)), TagEncoding::Auto);
}

QTEST_GUILESS_MAIN(TstEncodingChoices)
#include "tst_encodingchoices.moc"
