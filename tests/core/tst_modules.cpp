// The program's modules as the program opens them: this test links all of
// lumora_program and exports it, but none of the modules' code.
#include "core/Error.h"
#include "core/Modules.h"
#include "lyrics/LyricsPrint.h"
#include "playlist/SongImport.h"
#include "ui/SongMail.h"

#include "support/Fixtures.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace lumora;

namespace {

// The kernel lists each file mapped into this process in maps, so a library pulled in by a module
// shows up there. The name is matched as a substring, so "libtag.so" also finds a file with a
// version suffix. If maps cannot be opened the answer is false.
bool isLoaded(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// ID3v2 sizes hold 7 bits in each of four bytes, with the high bit clear. For 300, which is 2 *
// 128 + 44, the bytes are 0, 0, 2 and 44. Sizes must stay below 2^28.
QByteArray syncsafe(qsizetype size)
{
    const char bytes[] = {char(size >> 21 & 0x7F), char(size >> 14 & 0x7F), char(size >> 7 & 0x7F), char(size & 0x7F)};
    return QByteArray(bytes, sizeof bytes);
}

// `mp3` with its ID3v2 tag replaced by one holding a USLT frame of `lyrics`,
// written byte by byte: ffmpeg writes lyrics as a TXXX frame, and this test
// links no TagLib.
QByteArray withUnsyncedLyrics(const QByteArray &mp3, const QString &lyrics)
{
    // Stays 0 when there is no tag, so the whole input is kept as audio.
    qsizetype audio = 0;
    // The stored size leaves out the 10-byte header, hence the addition. Size bytes 0, 0, 2, 1
    // mean 257, so the audio starts at 267.
    if (mp3.startsWith("ID3") && mp3.size() >= 10)
        audio = 10 + (qsizetype(mp3[6]) << 21 | qsizetype(mp3[7]) << 14 | qsizetype(mp3[8]) << 7 | qsizetype(mp3[9]));
    const QByteArray body = QByteArray(1, '\x03') + "chi" + '\0' + lyrics.toUtf8(); // UTF-8, no description
    // The two zero bytes are the frame's flags. The frame size counts only the body, while the tag
    // size below counts the frame with its 10-byte header.
    const QByteArray frame = "USLT" + syncsafe(body.size()) + QByteArray(2, '\0') + body;
    // The length 6 is given because the literal contains zero bytes, at which a plain conversion
    // would stop.
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(frame.size()) + frame + mp3.mid(audio);
}

} // namespace

class TstModules : public QObject
{
    Q_OBJECT

private slots:
    // The order of these slots is the order in which they run. The library check must come before
    // any module is opened, and the tag test before the mail test, because it expects the network
    // library to be absent still.
    void initTestCase();
    void startsWithoutTheirLibraries_data();
    void startsWithoutTheirLibraries();
    void tagsReadThroughTheModule();
    void mailDialogFromTheModule();
    void printingFromTheModule();
    void missingOrBrokenModule_data();
    void missingOrBrokenModule();

private:
    // Shared by all the tests and kept until the object is destroyed, so file names used in it
    // must not clash.
    QTemporaryDir dir_;
};

void TstModules::initTestCase()
{
    QVERIFY(dir_.isValid());
    qputenv("LUMORA_MODULE_DIR", LUMORA_MODULE_DIR);
}

void TstModules::startsWithoutTheirLibraries_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("network") << QByteArray("libQt6Network");
    QTest::newRow("keyring") << QByteArray("libqt6keychain");
    QTest::newRow("print system") << QByteArray("libQt6PrintSupport");
    QTest::newRow("TagLib") << QByteArray("libtag.so");
}

// Runs before any module is opened (test functions run in order).
void TstModules::startsWithoutTheirLibraries()
{
    QFETCH(QByteArray, library);
    QVERIFY2(!isLoaded(library.constData()), library.constData());
}

void TstModules::tagsReadThroughTheModule()
{
    const QString song = dir_.filePath(QStringLiteral("song.mp3"));
    QVERIFY2(testutil::makeTone(song, 0.3, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
    const QString tagged = dir_.filePath(QStringLiteral("后来.mp3"));
    QProcess ffmpeg;
    // Copies the audio without encoding it again and adds only the title and artist. The Chinese
    // file name also puts the path through encodeName() on its way to the module.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-i"), song, QStringLiteral("-c"), QStringLiteral("copy"),
                                            QStringLiteral("-metadata"), QStringLiteral("title=后来"),
                                            QStringLiteral("-metadata"), QStringLiteral("artist=刘若英"), tagged});
    // waitForFinished() is false when ffmpeg did not start or ran over 60 seconds; only after that
    // does the exit code mean anything.
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    const SongTags tags = readSongTags(QFile::encodeName(tagged));
    QCOMPARE(tags.title, QStringLiteral("后来"));
    QCOMPARE(tags.artist, QStringLiteral("刘若英"));
    QVERIFY(isLoaded("libtag.so"));
    QVERIFY(!isLoaded("libQt6Network")); // one module does not open the others' libraries

    const QString withLyrics = dir_.filePath(QStringLiteral("歌词.mp3"));
    const QString lyrics = QStringLiteral("[00:01.00]后来\r\n[00:02.50]我总算学会了");
    // Built from the untagged song. The lyrics contain a CRLF, so the comparison also shows that
    // line breaks come through unchanged.
    QVERIFY(testutil::writeFile(withLyrics, withUnsyncedLyrics(testutil::readFile(song), lyrics)));
    QCOMPARE(readEmbeddedLyrics(QFile::encodeName(withLyrics)), lyrics);
}

void TstModules::mailDialogFromTheModule()
{
    const auto &mail = module<SongMailModule>();
    const QString settings = dir_.filePath(QStringLiteral("lumora.ini"));
    QVERIFY(testutil::writeFile(settings, "[Email]\nfrom=a@b.cn\n"));
    // The test owns the dialog, which is deleted when the function ends.
    std::unique_ptr<QWidget> dialog(mail.create(settings));
    // The class is checked by its meta-object name because the test does not link the dialog's
    // code and cannot name the type.
    QCOMPARE(dialog->metaObject()->className(), "lumora::SongMailDialog");
    mail.open(dialog.get(), QStringLiteral("后来"), QStringLiteral("/music/后来.mp3"), QStringLiteral("歌词"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Email送歌"));
    QVERIFY(isLoaded("libQt6Network"));
    // The same entry for the run: the module is opened once.
    QCOMPARE(&module<SongMailModule>(), &mail);
}

void TstModules::printingFromTheModule()
{
    const auto &print = module<LyricsPrintModule>();
    // Only checks that the entry is filled in. It is not called, so nothing is printed.
    QVERIFY(print.printOnDefaultPrinter);
    QVERIFY(isLoaded("libQt6PrintSupport"));
}

void TstModules::missingOrBrokenModule_data()
{
    QTest::addColumn<QByteArray>("fileBytes"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("not found");
    // Padded to 256 bytes so that the loader has a full header to reject; a very short file would
    // be refused for its length, with another reason.
    QTest::newRow("not a library") << QByteArray("MZ not an ELF file").leftJustified(256, 'x') << QStringLiteral("invalid ELF header");
}

void TstModules::missingOrBrokenModule()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, reason);
    // "missing" starts with "m" and gives broken1, the other row gives broken2, so neither row can
    // be answered by what was kept for the other.
    const QString name = QStringLiteral("broken%1").arg(QTest::currentDataTag()[0] == 'm' ? 1 : 2);
    QTemporaryDir folder;
    // The name must follow the lumora-<name>.so pattern, or the second row would also end in "not
    // found".
    if (!fileBytes.isEmpty())
        QVERIFY(testutil::writeFile(folder.filePath(QStringLiteral("lumora-%1.so").arg(name)), fileBytes));
    qputenv("LUMORA_MODULE_DIR", QFile::encodeName(folder.path()));
    try {
        moduleEntry(name.toLatin1().constData());
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("无法加载程序组件 lumora-") + name), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    qputenv("LUMORA_MODULE_DIR", LUMORA_MODULE_DIR);
}

// Creates a full application object, which the mail dialog needs because it is a widget.
QTEST_MAIN(TstModules)
#include "tst_modules.moc"
