#include "playlist/ListSession.h"

#include "core/Error.h"
#include "playlist/FileKind.h"
#include "playlist/PlaylistModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace lumora {

ListFileCheck checkListFile(const QString &path)
{
    QString what;
    switch (fileKind(path)) {
    case FileKind::Folder:
        what = QStringLiteral("是一个文件夹");
        break;
    case FileKind::Audio:
        what = QStringLiteral("是一个歌曲文件");
        break;
    case FileKind::PlaylistText:
        what = QStringLiteral("是一个 M3U/PLS 播放列表");
        break;
    case FileKind::Special:
        what = QStringLiteral("不是普通文件");
        break;
    case FileKind::DoubtfulList:
        return {true, true, {}};
    case FileKind::Missing:
    case FileKind::ListFile:
        return {};
    }
    return {false, false, path + u'\n' + what + QStringLiteral("，不是 Lumora 列表文件，没有打开。")};
}

ListSession::ListSession(PlaylistModel *list, QString dataFolder, QObject *parent)
    : QObject(parent), list_(list), dataFolder_(std::move(dataFolder))
{
    // Whether the list changed since it was read or saved: what the user
    // did to it, not which song is playing (a font change).
    const auto note = [this] { changed_ = true; };
    connect(list_, &QAbstractItemModel::rowsInserted, this, note);
    connect(list_, &QAbstractItemModel::rowsRemoved, this, note);
    connect(list_, &QAbstractItemModel::rowsMoved, this, note);
    connect(list_, &QAbstractItemModel::layoutChanged, this, note); // a new order
    connect(list_, &QAbstractItemModel::modelReset, this, note);
    connect(list_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    changed_ = true;
            });
}

void ListSession::setFile(const QString &path, bool readOnly)
{
    file_ = path;
    readOnly_ = readOnly;
}

bool ListSession::openAtStart(const QString &path, bool readOnly,
                              const std::function<void(const Error &)> &reportFailure)
{
    file_ = path;
    readOnly_ = true; // until the read is over (a termination may come while its failure is shown)
    PlaylistEntries entries;
    bool read = true;
    try {
        readListFile(path, entries);
        list_->append(std::move(entries));
    } catch (const Error &e) {
        list_->append(std::move(entries));
        read = false;
        reportFailure(e);
    }
    readOnly_ = readOnly || !read;
    noteOnDisk();
    return read;
}

ListSession::ReadList ListSession::read(const QString &path, bool readOnly)
{
    ReadList list{path, readOnly, {}, {}};
    readListFile(path, list.entries);
    list.stamp = fileStamp(path);
    return list;
}

void ListSession::switchTo(ReadList &&list)
{
    emit switching();
    list_->clear();
    list_->append(std::move(list.entries));
    file_ = list.path;
    readOnly_ = list.readOnly;
    changed_ = false;
    stamp_ = list.stamp; // as it was read
}

void ListSession::switchToNew(const QString &name)
{
    emit switching();
    list_->clear();
    adopt(newListPath(name), false);
}

QString ListSession::newListPath(const QString &name) const
{
    // A bare name lands in the working folder, as ever, unless that cannot
    // be written (an installed copy started from its menu entry runs in its
    // read-only program folder).
    const QString file = name + QStringLiteral(".lpl");
    if (file.contains(u'/') || ::access(QFile::encodeName(QDir::currentPath()).constData(), W_OK) == 0)
        return file;
    return dataFolder_ + file;
}

ListSession::SaveResult ListSession::save()
{
    saved_ = false;
    if (readOnly_) {
        if (changed_ && list_->count() > 0)
            return SaveResult::ReadOnlyChanged;
        saved_ = true;
        return SaveResult::Done;
    }
    if (const FileStamp now = fileStamp(file_); now.exists && now != stamp_) {
        // An empty list leaves that file alone; a full one never overwrites
        // it unasked. (A file that is gone is simply written again.)
        if (list_->count() > 0)
            return SaveResult::ChangedOnDisk;
        saved_ = true;
        return SaveResult::Done;
    }
    overwrite();
    return SaveResult::Done;
}

void ListSession::overwrite()
{
    write(file_);
    noteOnDisk();
    saved_ = true;
}

QString ListSession::saveBeside()
{
    // Beside the file, else in the data folder; a name nothing has yet.
    const QFileInfo info(file_);
    const QString base = info.completeBaseName().isEmpty() ? QStringLiteral("list") : info.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    std::optional<Error> failure;
    for (const QString &folder : {info.absolutePath() + u'/', dataFolder_}) {
        for (int n = 1; n < 100; ++n) {
            const QString candidate =
                folder + base + u'-' + stamp + (n > 1 ? u'-' + QString::number(n) : QString()) + QStringLiteral(".lpl");
            if (QFileInfo::exists(candidate))
                continue;
            try {
                write(candidate);
                adopt(candidate, false);
                saved_ = true;
                return candidate;
            } catch (const Error &e) {
                failure = e;
            }
            break;
        }
    }
    throw failure.value_or(Error(QStringLiteral("Cannot write ") + file_));
}

void ListSession::saveAs(const QString &path)
{
    write(path);
    adopt(path, false); // the user named the file: it is a list now
    saved_ = true;
}

QList<std::pair<QString, QString>> ListSession::settingsToKeep(std::optional<PlayedPlace> place) const
{
    if (!saved_ || readOnly_ || list_->count() == 0)
        return {};
    QList<std::pair<QString, QString>> settings{{QStringLiteral("lbfile"), file_}};
    if (place && place->entry >= 0) {
        // Its record's place: entries before it may have no record.
        settings.append(
            {QStringLiteral("lastindex"), QString::number(listRecordIndex(list_->entries(), place->entry))});
        settings.append({QStringLiteral("lastpos"), QString::number(place->ms)});
        settings.append({QStringLiteral("lastlist"), file_});
    }
    return settings;
}

void ListSession::write(const QString &path)
{
    writeListFile(path, list_->entries());
}

void ListSession::adopt(const QString &path, bool readOnly)
{
    file_ = path;
    readOnly_ = readOnly;
    noteOnDisk();
}

void ListSession::noteOnDisk()
{
    stamp_ = fileStamp(file_);
    changed_ = false;
}

} // namespace lumora
