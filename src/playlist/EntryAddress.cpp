#include "playlist/EntryAddress.h"

#include "core/Paths.h"

#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QFile>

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
    if (decoded.contains(QLatin1String("://")) || recordAddress.contains('\0'))
        return decoded;
    if (existsAt(QFile::encodeName(decoded)))
        return decoded;
    QByteArray raw = recordAddress.toByteArray();
    if (!raw.startsWith('/'))
        raw = workingFolderBytes() + '/' + raw;
    if (!existsAt(raw))
        return decoded;
    return QStringLiteral("file://") + QString::fromLatin1(raw.toPercentEncoding("/"));
}

} // namespace lumora
