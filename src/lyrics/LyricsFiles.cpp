#include "lyrics/LyricsFiles.h"

#include "lyrics/SyncedLyrics.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace lumora::lyrics {

std::optional<QString> findLyricsFile(const QString &songPath)
{
    const QFileInfo song(songPath);
    const QString songName = song.fileName();
    const qsizetype dot = songName.lastIndexOf(u'.');
    const QString base = dot < 0 ? songName : songName.left(dot);
    const QString wanted = base + QStringLiteral(".lrc");
    const QDir folder = song.dir();

    // The usual case without listing a folder that may hold thousands of songs.
    const QString exact = folder.filePath(wanted);
    if (QFileInfo(exact).isFile())
        return exact;

    std::optional<QString> best;
    bool bestKeepsBase = false;
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo candidate = it.nextFileInfo();
        const QString name = candidate.fileName();
        if (name.size() != wanted.size() || name.compare(wanted, Qt::CaseInsensitive) != 0 || !candidate.isFile())
            continue;
        // Folder order is the file system's: ties go to the smaller name, so
        // the same file is found every time.
        const bool keepsBase = QStringView(name).left(base.size()) == base;
        if (!best || (keepsBase && !bestKeepsBase) ||
            (keepsBase == bestKeepsBase && name < QFileInfo(*best).fileName())) {
            best = candidate.filePath();
            bestKeepsBase = keepsBase;
        }
    }
    return best;
}

std::optional<LyricsFile> readLyricsFile(const QString &path)
{
    // A FIFO would block the open.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(MaxLyricsFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxLyricsFileBytes)
        return std::nullopt;
    QString text = decodeLyricsBytes(bytes);
    return LyricsFile{path, std::move(bytes), std::move(text)};
}

} // namespace lumora::lyrics
