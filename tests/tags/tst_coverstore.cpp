// Songs' covers from real files: pictures embedded by mutagen in songs that
// ffmpeg made, images beside them, hostile pictures, and the cache files.
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "tags/CoverStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lumora;

namespace {

// Any two of these four differ by at least 170 in some channel, far more than near() lets pass, so
// the colour of a decoded pixel tells which picture it came from even after JPEG loss and scaling.
const QColor Front(200, 30, 30);
const QColor Other(30, 200, 30);
const QColor Beside(30, 30, 200);
const QColor Cached(220, 220, 30);

QByteArray encoded(const QColor &colour, const char *format, QSize size = {300, 200})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// Compares channel by channel, strictly under 40 apart. Front against (214, 41, 25) passes with
// 14, 11 and 5; Front against Cached fails on green alone, 30 to 220.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// The CRC-32 that PNG asks for, worked out bit by bit without a table: the register starts as all
// ones, takes each byte in low bit first and is inverted at the end. For the four bytes IEND it
// gives 0xAE426082, the value that closes PNG files.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // Plain char may be signed: without the cast a byte such as 0x89 would widen to 0xFFFFFF89
        // and disturb the upper 24 bits of the register.
        crc ^= static_cast<unsigned char>(c);
        // One round per bit. `0u - (crc & 1)` is all ones when the bit about to drop out is 1 and
        // zero otherwise, so the polynomial is mixed in just for the ones, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Lays out one chunk: length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, so an empty IEND still has a CRC and comes to 12 bytes.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    const quint32 n = quint32(data.size());
    chunk += char(n >> 24);
    chunk += char(n >> 16);
    chunk += char(n >> 8);
    chunk += char(n);
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    const quint32 crc = crc32(body);
    chunk += char(crc >> 24);
    chunk += char(crc >> 16);
    chunk += char(crc >> 8);
    chunk += char(crc);
    return chunk;
}

// A whole PNG, valid CRCs, whose header declares 60,000 × 60,000 pixels.
QByteArray hugePng()
{
    QByteArray ihdr;
    for (quint32 side : {60000u, 60000u}) {
        ihdr += char(side >> 24);
        ihdr += char(side >> 16);
        ihdr += char(side >> 8);
        ihdr += char(side);
    }
    // The length is given because the literal holds zero bytes: read as a C string it would end
    // after two, and the header would be three bytes short of its 13.
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    // A mere 14 bytes of picture data, where the declared size at three bytes a pixel comes to
    // 10.8 billion. The file stays tiny while its header asks for a huge buffer.
    const QByteArray idat = QByteArray::fromHex("789c63600000000200015e2f7d8d");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

// Embeds the picture files given into the song at `path` with mutagen, as
// `kind` says: an ID3v2 APIC (another picture first, then the front cover;
// or only another), FLAC picture blocks, Xiph METADATA_BLOCK_PICTURE in Ogg
// Vorbis or Opus, an MP4 covr atom, an APEv2 "Cover Art (Front)" item.
bool embed(const QString &path, const QString &kind, const QString &front, const QString &other = {})
{
    // The script unpacks exactly four arguments, so `other` is passed even when empty; an empty
    // one leaves `second` at None. An unknown kind ends with exit code 2 and a Python exception
    // with 1, both of which embed() reports as false. Picture type 3 is the front cover in ID3 and
    // FLAC alike, 0 is "other" and 4 the back. The mp4 and ape branches ignore the second picture.
    static const QString Script = QStringLiteral(R"py(
import base64, sys
kind, path, front, other = sys.argv[1:5]
data = open(front, "rb").read()
second = open(other, "rb").read() if other else None
mime = "image/png" if data.startswith(b"\x89PNG") else "image/jpeg"
def flac_picture(type_, bytes_):
    from mutagen.flac import Picture
    p = Picture(); p.type = type_; p.mime = mime; p.data = bytes_
    return p
if kind == "id3":
    from mutagen.id3 import ID3, APIC
    tag = ID3()
    if second is not None:
        tag.add(APIC(encoding=3, mime=mime, type=0, desc="other", data=second))
    tag.add(APIC(encoding=3, mime=mime, type=3, desc="front", data=data))
    tag.save(path)
elif kind == "id3other":
    from mutagen.id3 import ID3, APIC
    tag = ID3()
    tag.add(APIC(encoding=3, mime=mime, type=0, desc="a-first", data=data))
    if second is not None:
        tag.add(APIC(encoding=3, mime=mime, type=4, desc="b-back", data=second))
    tag.save(path)
elif kind == "flac":
    from mutagen.flac import FLAC
    f = FLAC(path)
    if second is not None:
        f.add_picture(flac_picture(0, second))
    f.add_picture(flac_picture(3, data))
    f.save()
elif kind in ("vorbis", "opus"):
    from mutagen.oggvorbis import OggVorbis
    from mutagen.oggopus import OggOpus
    f = (OggVorbis if kind == "vorbis" else OggOpus)(path)
    pictures = ([flac_picture(0, second)] if second is not None else []) + [flac_picture(3, data)]
    f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode("ascii") for p in pictures]
    f.save()
elif kind == "mp4":
    from mutagen.mp4 import MP4, MP4Cover
    f = MP4(path)
    fmt = MP4Cover.FORMAT_PNG if mime == "image/png" else MP4Cover.FORMAT_JPEG
    f["covr"] = [MP4Cover(data, imageformat=fmt)]
    f.save()
elif kind == "ape":
    from mutagen.apev2 import APEv2, APEValue, BINARY
    tag = APEv2()
    tag["Cover Art (Front)"] = APEValue(b"cover.jpg\0" + data, BINARY)
    tag.save(path)
else:
    sys.exit(2)
)py");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), Script, kind, path, front, other});
    // The wait comes first, since exit status and code mean something only once the process has
    // ended. It gives up after 60 seconds and also returns false when Python could not be started.
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace

// Qt Test runs initTestCase() first and calls a test once per row of the _data function of its
// name. The tests share the files made there, but a test that needs a store builds its own on a
// cache path of its own, so no cached cover passes from one test to another.
class TstCoverStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sources_data();
    void sources();
    void hostilePicturesAreRefused_data();
    void hostilePicturesAreRefused();
    void hostileCoversLeaveTheStoreBounded();
    void memoryCacheIsBounded();
    void cacheFilesAreReusedAndKeyed();
    void unwritableCacheFolderStillShowsTheCover();
    void cacheFolderKeepsTheNewestFiles();

private:
    // A copy of the plain song of `extension` in a folder of its own.
    QString songCopy(const QString &extension, const QString &folderName);
    // Asks `store` for `address` and waits for the answer.
    static bool found(CoverStore &store, const QString &address);

    QTemporaryDir dir_;
    QString frontJpeg_, otherJpeg_, smallOtherJpeg_, frontPng_, besideJpeg_;
    // Goes up with each songCopy() and ends up in the folder name, so a test that asks for the
    // same name in each of its rows still gets a fresh folder.
    int folders_ = 0;
};

void TstCoverStore::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString plain = dir_.filePath(QStringLiteral("plain"));
    QVERIFY(QDir().mkpath(plain));
    const struct
    {
        const char *codec, *format, *extension;
    } kinds[] = {{"libmp3lame", "mp3", "mp3"},
                 {"flac", "flac", "flac"},
                 {"libvorbis", "ogg", "ogg"},
                 {"libopus", "ogg", "opus"},
                 {"aac", "ipod", "m4a"}};
    for (const auto &kind : kinds)
        QVERIFY2(testutil::makeTone(plain + QStringLiteral("/song.") + QLatin1String(kind.extension), 1,
                                    QLatin1String(kind.codec), QLatin1String(kind.format)),
                 kind.extension);
    frontJpeg_ = dir_.filePath(QStringLiteral("front.jpg"));
    otherJpeg_ = dir_.filePath(QStringLiteral("other.jpg"));
    smallOtherJpeg_ = dir_.filePath(QStringLiteral("small-other.jpg"));
    frontPng_ = dir_.filePath(QStringLiteral("front.png"));
    besideJpeg_ = dir_.filePath(QStringLiteral("beside.jpg"));
    QVERIFY(testutil::writeFile(frontJpeg_, encoded(Front, "JPEG")));
    // mutagen writes smaller ID3 frames first: another picture smaller than
    // the front cover comes before it, a larger one after it.
    QVERIFY(testutil::writeFile(otherJpeg_, encoded(Other, "JPEG", {900, 600})));
    QVERIFY(testutil::writeFile(smallOtherJpeg_, encoded(Other, "JPEG", {60, 40})));
    QVERIFY(testutil::writeFile(frontPng_, encoded(Front, "PNG")));
    QVERIFY(testutil::writeFile(besideJpeg_, encoded(Beside, "JPEG")));
}

// Returns an empty string when the folder or the copy cannot be made. The folder is new each time
// because a picture beside a song counts as its cover: songs sharing a folder would see each
// other's cover.jpg.
QString TstCoverStore::songCopy(const QString &extension, const QString &folderName)
{
    const QString folder = dir_.filePath(QStringLiteral("%1-%2").arg(folderName).arg(++folders_));
    const QString song = folder + QStringLiteral("/song.") + extension;
    if (!QDir().mkpath(folder) || !QFile::copy(dir_.filePath(QStringLiteral("plain/song.")) + extension, song))
        return {};
    return song;
}

// Returns true also for a song without a cover: it says that the store has answered, not what it
// found, and callers look at image() for that. One request is out at a time, so the first signal
// caught must carry this address.
bool TstCoverStore::found(CoverStore &store, const QString &address)
{
    // The spy is connected before the request, so the answer cannot slip by. wait() counts signals
    // that arrive while it runs, so the store has to answer through the event loop and not inside
    // request().
    QSignalSpy spy(&store, &CoverStore::coverFound);
    store.request(address);
    return spy.wait(30000) && spy.constFirst().constFirst().toString() == address && store.isKnown(address);
}

void TstCoverStore::sources_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("embedded");   // mutagen's kind, or none
    QTest::addColumn<bool>("png");           // the embedded picture a PNG
    QTest::addColumn<QStringList>("beside"); // image files beside the song
    QTest::addColumn<QColor>("expected");    // invalid: no cover

    const QStringList none;
    // The small green picture of type 0 stands first in the tag, so a store that took the first
    // picture it met would show Other.
    QTest::newRow("id3 front cover before another") << "mp3"
                                                    << "id3" << false << none << Front;
    // Here the wanted picture is an APIC of type 0 and the second one a back cover, type 4. With
    // no front cover in the tag, the first frame is expected.
    QTest::newRow("id3 no front cover: the first") << "mp3"
                                                   << "id3other" << false << none << Front;
    QTest::newRow("id3 png") << "mp3"
                             << "id3" << true << none << Front;
    QTest::newRow("flac pictures") << "flac"
                                   << "flac" << false << none << Front;
    QTest::newRow("ogg vorbis picture") << "ogg"
                                        << "vorbis" << false << none << Front;
    QTest::newRow("opus picture") << "opus"
                                  << "opus" << false << none << Front;
    QTest::newRow("mp4 covr") << "m4a"
                              << "mp4" << true << none << Front;
    QTest::newRow("ape cover art (front)") << "mp3"
                                           << "ape" << false << none << Front;
    QTest::newRow("embedded before beside") << "mp3"
                                            << "id3" << false << QStringList{"cover.jpg"} << Front;
    QTest::newRow("beside cover.jpg") << "mp3"
                                      << "" << false << QStringList{"cover.jpg"} << Beside;
    QTest::newRow("beside Folder.JPG") << "flac"
                                       << "" << false << QStringList{"Folder.JPG"} << Beside;
    QTest::newRow("beside FRONT.jpeg") << "ogg"
                                       << "" << false << QStringList{"FRONT.jpeg"} << Beside;
    QTest::newRow("beside Album.Png") << "m4a"
                                      << "" << false << QStringList{"Album.Png"} << Beside;
    // folder.jpg is listed first and painted Other, Cover.png last and painted Beside. Expecting
    // Beside shows that rank decides, not the order in which the files were written.
    QTest::newRow("cover ranks before folder") << "mp3"
                                               << "" << false << QStringList{"folder.jpg", "Cover.png"} << Beside;
    // Both files hold readable JPEG data, cover.gif too, so it is their names that must keep them
    // out.
    QTest::newRow("other names are no cover") << "mp3"
                                              << "" << false << QStringList{"back.jpg", "cover.gif"} << QColor();
    QTest::newRow("none") << "opus"
                          << "" << false << none << QColor();
}

void TstCoverStore::sources()
{
    QFETCH(QString, extension);
    QFETCH(QString, embedded);
    QFETCH(bool, png);
    QFETCH(QStringList, beside);
    QFETCH(QColor, expected);

    const QString song = songCopy(extension, QStringLiteral("source"));
    QVERIFY(!song.isEmpty());
    // For id3other the second picture is the large one, so its frame comes after the wanted one.
    // Otherwise it is the small one, so that, where the kind writes it at all, a wrong picture
    // lies before the front cover.
    if (!embedded.isEmpty())
        QVERIFY2(embed(song, embedded, png ? frontPng_ : frontJpeg_,
                       embedded == QStringLiteral("id3other") ? otherJpeg_ : smallOtherJpeg_),
                 "mutagen");
    const QString folder = QFileInfo(song).path() + u'/';
    for (int i = 0; i < beside.size(); ++i) {
        // The lower-ranked name gets another colour: only the first rank may show.
        const QColor colour = i == beside.size() - 1 ? Beside : Other;
        const char *format = beside[i].endsWith(QStringLiteral("png"), Qt::CaseInsensitive) ? "PNG" : "JPEG";
        QVERIFY(testutil::writeFile(folder + beside[i], encoded(colour, format)));
    }

    QTemporaryDir cache;
    CoverStore store(cache.path() + u'/');
    store.setImageSide(100);
    QVERIFY(!store.isKnown(song));
    QVERIFY(found(store, song));
    const QImage image = store.image(song);
    // No cover is an answer too: the address is known, the image is null and there is no file. The
    // checks below need a picture, so the row ends here.
    if (!expected.isValid()) {
        QVERIFY(image.isNull());
        QVERIFY(store.file(song).isEmpty());
        return;
    }
    // 300 × 200 fitted into a side of 100: the width becomes 100 and the height 200 × 100 / 300 =
    // 66.7, for which 66 is expected.
    QVERIFY(!image.isNull());
    // Scaled at decode to the side asked for, its shape kept.
    QCOMPARE(image.size(), QSize(100, 66));
    const QColor centre = image.pixelColor(50, 33);
    QVERIFY2(near(centre, expected), qPrintable(centre.name()));
    // The same cover as a PNG in the cache folder.
    const QString file = store.file(song);
    QVERIFY2(file.startsWith(cache.path() + QStringLiteral("/covers/")) && file.endsWith(QStringLiteral(".png")),
             qPrintable(file));
    QImage saved(file);
    QCOMPARE(saved.size(), image.size());
    QVERIFY(near(saved.pixelColor(50, 33), expected));
}

void TstCoverStore::hostilePicturesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray jpeg = encoded(Front, "JPEG", {800, 600});
    QTest::newRow("png declaring 60000 x 60000") << hugePng();
    QTest::newRow("truncated jpeg") << jpeg.left(jpeg.size() / 2);
    QTest::newRow("truncated png") << encoded(Front, "PNG").chopped(40);
    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator(26).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QTest::newRow("random bytes") << random;
    // The JPEG start and end marks are in place with noise between them: a check of the first
    // bytes alone would let it pass.
    QTest::newRow("jpeg header over random bytes") << QByteArray("\xFF\xD8\xFF\xE0", 4) + random + "\xFF\xD9";
    QTest::newRow("gif") << encoded(Front, "GIF");
    // 9000 × 10 is 90,000 pixels, fewer than the 480,000 of the 800 × 600 picture that must be
    // taken. A bound on the pixel count would let it through, so the refusal has to come from the
    // length of a side.
    QTest::newRow("png 9000 pixels wide") << encoded(Front, "PNG", {9000, 10});
    QTest::newRow("jpeg 9000 pixels high") << encoded(Front, "JPEG", {10, 9000});
}

void TstCoverStore::hostilePicturesAreRefused()
{
    QFETCH(QByteArray, bytes);
    if (QTest::currentDataTag() == QByteArrayView("png declaring 60000 x 60000")) {
        // Whole as far as a reader can tell: only its dimensions refuse it.
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        QCOMPARE(reader.size(), QSize(60000, 60000));
    }
    QVERIFY(decodeCover(bytes, 256).isNull());
    // Whole pictures of the same kinds are taken.
    QVERIFY(!decodeCover(encoded(Front, "JPEG", {800, 600}), 256).isNull());
    QVERIFY(!decodeCover(encoded(Front, "PNG"), 256).isNull());
}

// Sends eight addresses without a usable cover through one store: three bad pictures, each
// embedded and beside, then a folder named like a cover and a web address. Each must be answered,
// with nothing kept on disk, and the store must still serve a good cover at the end.
void TstCoverStore::hostileCoversLeaveTheStoreBounded()
{
    // Each hostile picture where a song's cover would be: embedded, beside.
    const QString hugeFile = dir_.filePath(QStringLiteral("huge.png"));
    const QString bigFile = dir_.filePath(QStringLiteral("big.png"));
    const QString truncatedFile = dir_.filePath(QStringLiteral("truncated.jpg"));
    QVERIFY(testutil::writeFile(hugeFile, hugePng()));
    const QByteArray jpeg = encoded(Front, "JPEG", {800, 600});
    QVERIFY(testutil::writeFile(truncatedFile, jpeg.left(jpeg.size() / 2)));
    // A whole picture of 20 MiB (noise does not compress), small enough in
    // pixels to be decoded were it read.
    QImage noise(2700, 2700, QImage::Format_RGB888);
    // A row is 2700 × 3 = 8100 bytes, which divides by four, so there is no padding and
    // fillRange() covers it whole. Seeding with the row number makes the rows differ, or PNG would
    // shrink the repeats.
    for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator(y).fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.bytesPerLine() / 4);
    QVERIFY(noise.save(bigFile, "PNG", 0));
    // Checks the premises: more than 20,971,520 bytes, and readable by Qt, so that the refusal
    // below can be put down to the size in bytes.
    QVERIFY(QFileInfo(bigFile).size() > 20 * 1024 * 1024);
    QVERIFY(!QImage(bigFile).isNull());

    QStringList songs;
    for (const QString &picture : {hugeFile, truncatedFile, bigFile}) {
        const QString song = songCopy(QStringLiteral("mp3"), QStringLiteral("hostile"));
        QVERIFY(embed(song, QStringLiteral("id3"), picture));
        songs << song;
        const QString beside = songCopy(QStringLiteral("flac"), QStringLiteral("hostile-beside"));
        QVERIFY(
            QFile::copy(picture, QFileInfo(beside).path() + QStringLiteral("/cover.") + QFileInfo(picture).suffix()));
        songs << beside;
        // The huge and the truncated picture are small files and may be read before they are
        // refused; the big one must be turned away before its bytes are loaded.
        if (picture == bigFile) {
            // Not even read into memory.
            QVERIFY(findCoverBytes(QFile::encodeName(song)).isEmpty());
            QVERIFY(findCoverBytes(QFile::encodeName(beside)).isEmpty());
        }
    }
    // A song whose cover.jpg is a folder, and a web address.
    const QString folderCover = songCopy(QStringLiteral("mp3"), QStringLiteral("folder-cover"));
    QVERIFY(QDir().mkpath(QFileInfo(folderCover).path() + QStringLiteral("/cover.jpg")));
    songs << folderCover << QStringLiteral("http://127.0.0.1:9/song.mp3");

    QTemporaryDir cache;
    CoverStore store(cache.path() + u'/');
    store.setImageSide(256);
    for (const QString &song : songs) {
        QVERIFY2(found(store, song), qPrintable(song));
        QVERIFY2(store.image(song).isNull(), qPrintable(song));
        QVERIFY(store.file(song).isEmpty());
    }
    QVERIFY(store.cachedBytes() <= CoverStore::MaxImageBytes);
    QVERIFY(QDir(cache.path() + QStringLiteral("/covers")).entryList(QDir::Files).isEmpty());
    // Still answering: a good cover after them.
    const QString good = songCopy(QStringLiteral("mp3"), QStringLiteral("good"));
    QVERIFY(embed(good, QStringLiteral("id3"), frontJpeg_));
    QVERIFY(found(store, good));
    QVERIFY(!store.image(good).isNull());
}

void TstCoverStore::memoryCacheIsBounded()
{
    // Covers of 1000 × 1000 at four bytes a pixel: the byte bound holds
    // before the count bound does.
    const QString folder = dir_.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(testutil::writeFile(folder + QStringLiteral("/cover.png"), encoded(Beside, "PNG", {1000, 1000})));
    QTemporaryDir cache;
    CoverStore store(cache.path() + u'/');
    store.setImageSide(1000);
    const qint64 each = 1000LL * 1000 * 4;
    QStringList songs;
    for (int i = 0; i < 30; ++i) {
        const QString song = folder + QStringLiteral("/%1.mp3").arg(i);
        QVERIFY(QFile::copy(dir_.filePath(QStringLiteral("plain/song.mp3")), song));
        QVERIFY(found(store, song));
        QVERIFY(!store.image(song).isNull());
        QVERIFY(store.cachedBytes() <= CoverStore::MaxImageBytes);
        songs << song;
    }
    // As many whole covers as fit. With a bound of 67,108,864, for example, that is 16 covers or
    // 64,000,000 bytes.
    QCOMPARE(store.cachedBytes(), (CoverStore::MaxImageBytes / each) * each);
    // Oldest first out; one used again stays.
    QVERIFY(!store.isKnown(songs.first()));
    QVERIFY(store.isKnown(songs.last()));
    // The oldest song still held. If 16 fit, that is songs[14], the first of songs 14 to 29.
    const QString kept = songs[30 - int(CoverStore::MaxImageBytes / each)];
    QVERIFY(store.isKnown(kept));
    QVERIFY(found(store, kept)); // used again: now the newest
    const QString next = folder + QStringLiteral("/next.mp3");
    QVERIFY(QFile::copy(dir_.filePath(QStringLiteral("plain/song.mp3")), next));
    // One more song forces one out. Without the request for `kept` just before, it would have been
    // that one.
    QVERIFY(found(store, next));
    QVERIFY(store.isKnown(kept));

    // Small covers: the count bound holds.
    store.setImageSide(16);
    QCOMPARE(store.cachedCount(), 0);
    // At 16 × 16 an image takes 1024 bytes, so the count is what runs out. The first 30 addresses
    // are songs, the rest web addresses that need no file. Five more than fit are asked for, so
    // the first five have to go.
    for (int i = 0; i < CoverStore::MaxImages + 5; ++i)
        QVERIFY(found(store, i < 30 ? songs[i] : QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(i)));
    QCOMPARE(store.cachedCount(), CoverStore::MaxImages);
    QVERIFY(!store.isKnown(songs.first()));
}

// A cache file's name must change with the side and with the song's modification time, and stay
// the same otherwise. Repainting the file in Cached tells the two sources apart: yellow means the
// file was read, red means the song was.
void TstCoverStore::cacheFilesAreReusedAndKeyed()
{
    const QString song = songCopy(QStringLiteral("mp3"), QStringLiteral("cached"));
    QVERIFY(embed(song, QStringLiteral("id3"), frontJpeg_));
    QTemporaryDir cache;
    QString file;
    {
        CoverStore first(cache.path() + u'/');
        first.setImageSide(64);
        QVERIFY(found(first, song));
        file = first.file(song);
        QVERIFY(QFileInfo(file).isFile());
    }
    // The file, not the song, is what a second store reads: another colour
    // put there shows.
    QVERIFY(testutil::writeFile(file, encoded(Cached, "PNG", {64, 43})));
    {
        CoverStore second(cache.path() + u'/');
        second.setImageSide(64);
        QVERIFY(found(second, song));
        QCOMPARE(second.file(song), file);
        QVERIFY(near(second.image(song).pixelColor(32, 20), Cached));
        // Another side is another file.
        second.setImageSide(32);
        QVERIFY(found(second, song));
        QVERIFY(second.file(song) != file);
        QVERIFY(near(second.image(song).pixelColor(16, 10), Front));
    }
    // A song changed since (its modification time) is read again.
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(song).constData(), &st) == 0);
    // Access time as it was, modification time 10 seconds on. Size and content of the song stay
    // the same, so the time is all that can reveal the change.
    const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(song).constData(), times, 0) == 0);
    CoverStore third(cache.path() + u'/');
    third.setImageSide(64);
    QVERIFY(found(third, song));
    QVERIFY(third.file(song) != file);
    QVERIFY(near(third.image(song).pixelColor(32, 20), Front));
}

void TstCoverStore::unwritableCacheFolderStillShowsTheCover()
{
    const QString song = songCopy(QStringLiteral("mp3"), QStringLiteral("unwritable"));
    QVERIFY(embed(song, QStringLiteral("id3"), frontJpeg_));
    // A file stands where the cache folder should be: nothing can be made
    // below it, whoever runs the test.
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    QVERIFY(testutil::writeFile(blocker, "not a folder"));
    // With the slash added, the store's root is a path through a plain file, under which the
    // system can create nothing. No side is set, so the store's default applies.
    CoverStore store(blocker + u'/');
    QVERIFY(found(store, song));
    QVERIFY(!store.image(song).isNull());
    QVERIFY(store.file(song).isEmpty());
    QCOMPARE(testutil::readFile(blocker), QByteArray("not a folder"));
}

// Fills the folder to its limit with files of known age, then checks which one goes when one more
// is written. Reading a cached file has to renew its time, or the reused cover would be the first
// to go.
void TstCoverStore::cacheFolderKeepsTheNewestFiles()
{
    const QString reused = songCopy(QStringLiteral("mp3"), QStringLiteral("reused"));
    const QString fresh = songCopy(QStringLiteral("mp3"), QStringLiteral("fresh"));
    QVERIFY(embed(reused, QStringLiteral("id3"), frontJpeg_));
    QVERIFY(embed(fresh, QStringLiteral("id3"), frontPng_));
    QTemporaryDir cache;
    const QString folder = cache.path() + QStringLiteral("/covers/");
    QString reusedFile;
    {
        CoverStore store(cache.path() + u'/');
        QVERIFY(found(store, reused));
        reusedFile = store.file(reused);
        QVERIFY(!reusedFile.isEmpty());
    }
    // A full folder: covers of other songs, each older than the last, the
    // reused one older than all of them.
    const auto setAge = [](const QString &path, qint64 secondsAgo) {
        // Both times are set the same, so the result does not hang on whether access or
        // modification time is looked at.
        const struct timespec when = {time(nullptr) - secondsAgo, 0};
        const struct timespec times[2] = {when, when};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    // MaxFiles - 1 of these plus the reused file make the folder exactly full. old-0000 is 100,000
    // seconds old, old-0001 is 99,999 and so on, so the lowest number is the oldest.
    for (int i = 0; i < CoverStore::MaxFiles - 1; ++i) {
        const QString path = folder + QStringLiteral("old-%1.png").arg(i, 4, 10, QChar(u'0'));
        QVERIFY(testutil::writeFile(path, "x"));
        QVERIFY(setAge(path, 100000 - i));
    }
    QVERIFY(setAge(reusedFile, 200000));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), CoverStore::MaxFiles);

    CoverStore store(cache.path() + u'/');
    QVERIFY(found(store, reused)); // read from its file, which is now the newest
    QCOMPARE(store.file(reused), reusedFile);
    QVERIFY(found(store, fresh)); // one file more: the oldest goes
    const QStringList left = QDir(folder).entryList(QDir::Files);
    QCOMPARE(left.size(), CoverStore::MaxFiles);
    // old-0001 staying while old-0000 goes shows that the store removes no more than it must.
    QVERIFY(!left.contains(QStringLiteral("old-0000.png")));
    QVERIFY(left.contains(QStringLiteral("old-0001.png")));
    QVERIFY(left.contains(QFileInfo(reusedFile).fileName()));
    QVERIFY(left.contains(QFileInfo(store.file(fresh)).fileName()));
}

QTEST_GUILESS_MAIN(TstCoverStore)
#include "tst_coverstore.moc"
