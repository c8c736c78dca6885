#include "lyrics/LyricsFiles.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/Paths.h"
#include "lyrics/SyncedLyrics.h"
#include "text/ByteAddress.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::lyrics {

namespace {

// A folder holding more names than this is not listed to the end.
constexpr int MaxListedNames = 200000;

Error fileError(const QByteArray &fsPath, const QString &reason)
{
    return Error(text::fileNameText(fsPath) + QStringLiteral(": ") + reason);
}

// The file's bytes, at most MaxLyricsFileBytes + 1 of them, and its state;
// nullopt and why when it cannot be read. Never blocks on a FIFO.
std::optional<QByteArray> readBounded(const QByteArray &fsPath, struct stat &st, QString &failure)
{
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = fileErrorReason(errno);
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = S_ISDIR(st.st_mode) ? fileErrorReason(EISDIR) : QStringLiteral("不是普通文件");
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failure = fileErrorReason(EIO);
        return std::nullopt;
    }
    QByteArray bytes = file.read(MaxLyricsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        failure = fileErrorReason(EIO);
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> findLyricsFile(const QByteArray &songFsPath)
{
    const qsizetype slash = songFsPath.lastIndexOf('/');
    const QByteArray folderPrefix = songFsPath.first(slash + 1); // "" or ending in "/"
    const QByteArray songName = songFsPath.mid(slash + 1);
    const qsizetype dot = songName.lastIndexOf('.');
    const QByteArray base = dot < 0 ? songName : songName.first(dot);
    const QByteArray wanted = base + ".lrc";

    // The usual case without listing a folder that may hold thousands of songs.
    if (isRegularFile((folderPrefix + wanted).constData()))
        return folderPrefix + wanted;

    const QString wantedText = text::displayedFileName(wanted);
    const QString baseText = text::displayedFileName(base);
    DIR *dir = ::opendir(folderPrefix.isEmpty() ? "." : folderPrefix.constData());
    if (!dir)
        return std::nullopt;
    std::optional<QByteArray> best;
    QString bestText;
    bool bestKeepsBase = false;
    int listed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (++listed > MaxListedNames)
            break;
        const QByteArray name(entry->d_name);
        // ".lrc" is ASCII in every encoding the names come in (no GBK byte
        // pair ends in "."), so other names are out before any decoding.
        if (name.size() < 4 || name.right(4).compare(".lrc", Qt::CaseInsensitive) != 0)
            continue;
        const QString nameText = text::displayedFileName(name);
        if (nameText.size() != wantedText.size() || nameText.compare(wantedText, Qt::CaseInsensitive) != 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Folder order is the file system's: ties go to the smaller name, so
        // the same file is found every time.
        const bool keepsBase = QStringView(nameText).left(baseText.size()) == baseText;
        if (!best || (keepsBase && !bestKeepsBase) || (keepsBase == bestKeepsBase && nameText < bestText)) {
            best = folderPrefix + name;
            bestText = nameText;
            bestKeepsBase = keepsBase;
        }
    }
    ::closedir(dir);
    return best;
}

std::optional<LyricsFile> readLyricsFile(const QByteArray &fsPath, LyricsFileFault *fault, text::TagEncoding forced)
{
    LyricsFileFault ignored;
    LyricsFileFault &outcome = fault ? *fault : ignored;
    outcome = LyricsFileFault::Unreadable;
    struct stat st = {};
    QString failure;
    std::optional<QByteArray> bytes = readBounded(fsPath, st, failure);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > MaxLyricsFileBytes) {
        outcome = LyricsFileFault::TooLarge;
        return std::nullopt;
    }
    outcome = LyricsFileFault::None;
    QString text = decodeLyricsBytes(*bytes, forced);
    return LyricsFile{fsPath, std::move(*bytes), std::move(text)};
}

QString tooLargeMessage(const QByteArray &fsPath)
{
    return QStringLiteral("歌词文件太大（超过 1 MB），没有读取:\n%1").arg(text::fileNameText(fsPath));
}

QByteArray rewriteLyricsFile(const QByteArray &fsPath, const std::function<QByteArray(const QByteArray &)> &change)
{
    struct stat st = {};
    QString failure;
    const std::optional<QByteArray> bytes = readBounded(fsPath, st, failure);
    if (!bytes)
        throw fileError(fsPath, failure);
    if (bytes->size() > MaxLyricsFileBytes)
        throw fileError(fsPath, QStringLiteral("文件太大（超过 1 MB）"));
    // A file the user made read-only stays as it is, though its folder would
    // let it be replaced, and though root could write it.
    if (modeForbidsWriting(st))
        throw fileError(fsPath, QStringLiteral("文件是只读的"));
    if (::faccessat(AT_FDCWD, fsPath.constData(), W_OK, AT_EACCESS) != 0)
        throw fileError(fsPath, fileErrorReason(errno));
    QByteArray changed = change(*bytes);
    // Replacing the file would leave its other names with the old text.
    const int error =
        st.st_nlink > 1 ? rewriteFileInPlace(fsPath, bytes->size(), changed) : replaceFileBytes(fsPath, changed);
    if (error != 0)
        throw fileError(fsPath, fileErrorReason(error));
    return changed;
}

} // namespace lumora::lyrics
