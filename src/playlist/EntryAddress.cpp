/*
 * Turns a list record's address bytes into what is played, and that back into a file's bytes on
 * disk. playableAddress() tries web address, decoded text and raw bytes in that order, asking the
 * disk about the last two. localSongFile() starts from its answer, so both settle on the same
 * reading.
 */
#include "playlist/EntryAddress.h"

#include "core/Paths.h"

#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace lumora {

namespace {

bool existsAt(const QByteArray &fsPath)
{
    struct stat st;
    return !fsPath.isEmpty() && ::stat(fsPath.constData(), &st) == 0;
}

} // namespace

QString playableAddress(QByteArrayView recordAddress)
{
    if (text::isWebAddress(recordAddress))
        return QString::fromLatin1(text::wireAddress(recordAddress));
    const QString decoded = text::fromGbk(recordAddress);
    // A NUL would end the path early in stat(), which could then match a shorter name.
    if (decoded.contains(QLatin1String("://")) || recordAddress.contains('\0'))
        return decoded;
    if (existsAt(QFile::encodeName(decoded)))
        return decoded;
    QByteArray raw = recordAddress.toByteArray();
    if (!raw.startsWith('/'))
        raw = workingFolderBytes() + '/' + raw;
    if (!existsAt(raw))
        return decoded;
    // The slash stays unescaped to keep folders apart, while a byte such as 0xE9 becomes %E9.
    return QStringLiteral("file://") + QString::fromLatin1(raw.toPercentEncoding("/"));
}

QByteArray localSongFile(QByteArrayView recordAddress)
{
    const QString playable = playableAddress(recordAddress);
    if (playable.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(playable);
        if (!url.isLocalFile())
            return {};
        // Percent-encoded bytes, which need not be UTF-8, stay those bytes.
        const QByteArray fsPath = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        struct stat st;
        return ::stat(fsPath.constData(), &st) == 0 ? fsPath : fileSystemPath(text::fileNameText(fsPath));
    }
    if (playable.contains(QStringLiteral("://")))
        return {};
    return fileSystemPath(playable);
}

} // namespace lumora
