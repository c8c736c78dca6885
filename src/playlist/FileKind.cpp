#include "playlist/FileKind.h"

#include "core/Paths.h"
#include "playlist/ListFile.h"
#include "text/Gbk.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// Enough records to judge a file by, read from its start.
constexpr qsizetype SampleRecords = 1024;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

bool hasAudioExtension(const QString &path)
{
    static const QLatin1StringView extensions[] = {
        QLatin1StringView(".mp3"), QLatin1StringView(".mp2"),  QLatin1StringView(".rm"),   QLatin1StringView(".rmvb"),
        QLatin1StringView(".ra"),  QLatin1StringView(".ram"),  QLatin1StringView(".wma"),  QLatin1StringView(".ogg"),
        QLatin1StringView(".oga"), QLatin1StringView(".opus"), QLatin1StringView(".flac"), QLatin1StringView(".m4a"),
        QLatin1StringView(".aac"), QLatin1StringView(".wav"),  QLatin1StringView(".ape"),  QLatin1StringView(".mpc"),
        QLatin1StringView(".wv"),  QLatin1StringView(".aif"),  QLatin1StringView(".aiff"), QLatin1StringView(".mid"),
        QLatin1StringView(".amr")};
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&path](QLatin1StringView ext) { return path.endsWith(ext, Qt::CaseInsensitive); });
}

bool startsLikeAudio(QByteArrayView head)
{
    for (const char *magic : {"ID3", "RIFF", "OggS", "fLaC", ".RMF", "MAC ", "FORM", "MThd", "#!AMR"}) {
        if (head.startsWith(QByteArrayView(magic)))
            return true;
    }
    // An MPEG audio frame: eleven set sync bits. As a list record this would
    // be a name length of 255, which no list file holds.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
           (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
}

bool startsLikePlaylistText(QByteArrayView head)
{
    // Clamping to the head's size allows for files shorter than 16 bytes, since first() requires a
    // length within the view; lower-casing makes #EXTM3U match as well.
    const QByteArray start = head.first(std::min<qsizetype>(head.size(), 16)).toByteArray().toLower();
    return start.startsWith("#extm3u") || start.startsWith("[playlist]");
}

bool recordsLookLikeList(QByteArrayView bytes)
{
    const qsizetype records = bytes.size() / ListRecordSize;
    if (records == 0)
        return bytes.isEmpty();
    // Records no list holds: lengths beyond the fields, names that are no
    // text, and records with neither name nor address (a file of zeros,
    // such as a sparse one, would read as that many empty entries). A few
    // among real ones are tolerated.
    qsizetype implausible = 0;
    for (qsizetype r = 0; r < records; ++r) {
        const char *record = bytes.data() + r * ListRecordSize;
        const int nameLength = static_cast<unsigned char>(record[0]);
        const int addressLength = static_cast<unsigned char>(record[1 + ListNameCapacity]);
        if (nameLength > ListNameCapacity || addressLength > ListAddressCapacity ||
            (nameLength == 0 && addressLength == 0)) {
            ++implausible;
            continue;
        }
        const QString name = text::fromGbk(QByteArrayView(record + 1, nameLength));
        if (name.contains(QChar::ReplacementCharacter) || std::any_of(name.begin(), name.end(), isControl))
            ++implausible;
    }
    return implausible * 2 <= records;
}

FileKind fileKind(const QString &path)
{
    // By the name's own bytes on disk, which need not be its UTF-8 text.
    const QByteArray fsPath = fileSystemPath(path);
    struct stat st;
    if (path.isEmpty() || ::stat(fsPath.constData(), &st) != 0)
        return FileKind::Missing;
    if (S_ISDIR(st.st_mode))
        return FileKind::Folder;
    if (!S_ISREG(st.st_mode))
        return FileKind::Special;
    if (hasAudioExtension(path))
        return FileKind::Audio;
    if (path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive))
        return FileKind::PlaylistText;
    QFile file;
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return FileKind::ListFile; // reading it reports why it cannot be read
    }
    const QByteArray sample = file.read(SampleRecords * ListRecordSize);
    if (startsLikeAudio(sample))
        return FileKind::Audio;
    if (startsLikePlaylistText(sample))
        return FileKind::PlaylistText;
    const qsizetype whole = sample.size() - sample.size() % ListRecordSize;
    // Some bytes but not one whole record: no list file this program wrote.
    if (!sample.isEmpty() && whole == 0)
        return FileKind::DoubtfulList;
    return recordsLookLikeList(QByteArrayView(sample).first(whole)) ? FileKind::ListFile : FileKind::DoubtfulList;
}

} // namespace lumora
