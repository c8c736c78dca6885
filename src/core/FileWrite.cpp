/*
 * Writes whole files in two ways and puts errno values into words for the user. replaceFileBytes()
 * fills a temporary file and renames it over the target; rewriteFileInPlace() keeps the same file
 * and changes its bytes. Both return 0 or an errno value, which fileErrorReason() can translate.
 */
#include "core/FileWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

QString fileErrorReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("权限不足");
    case EROFS:
        return QStringLiteral("所在的文件系统是只读的");
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case EFBIG:
        return QStringLiteral("超出允许的文件大小");
    case ENOENT:
        return QStringLiteral("文件不存在");
    case ENOTDIR:
        return QStringLiteral("路径中的一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case ELOOP:
        return QStringLiteral("符号链接太多");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
    default:
        return QStringLiteral("文件操作失败（错误号 %1）").arg(error);
    }
}

bool modeForbidsWriting(const struct stat &st)
{
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) == 0;
    // For another user's file a write bit for anyone is enough: 0444 counts as forbidden, 0644
    // does not.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool writeAllAt(int fd, QByteArrayView data, off_t at)
{
    while (!data.isEmpty()) {
        const ssize_t written = ::pwrite(fd, data.data(), static_cast<size_t>(data.size()), at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of nothing sets no errno, and callers return errno as their result, where 0
            // would mean success.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data = data.sliced(written);
        at += written;
    }
    return true;
}

} // namespace

int replaceFileBytes(const QByteArray &fsPath, QByteArrayView data)
{
    QByteArray target = fsPath;
    char resolved[PATH_MAX];
    // Resolves links, so that the rename replaces the file a link points to and not the link.
    if (::realpath(fsPath.constData(), resolved))
        target = resolved;
    struct stat st;
    const bool existed = ::stat(target.constData(), &st) == 0;
    // Placed beside the target because rename works only within one file system.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    const auto fail = [&] {
        // Saved first, as close and unlink may change errno.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return error;
    };
    if (existed) {
        // Owner before mode: a change of owner can clear the set-user-ID and set-group-ID bits.
        if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            return fail();
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            return fail();
    } else {
        // The mask can only be read by setting it, so it is put back at once; 022 gives a new file
        // mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0)
            return fail();
    }
    // Synced before the rename, so the name does not pass to bytes still unwritten.
    if (!writeAllAt(fd, data, 0) || ::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return error;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return error;
    }
    return 0;
}

int rewriteFileInPlace(const QByteArray &fsPath, qint64 oldSize, QByteArrayView data)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check could not prevent.
    const int fd = ::open(fsPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const auto fail = [fd] {
        const int error = errno;
        ::close(fd);
        return error;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail();
    if (!S_ISREG(st.st_mode) || st.st_size != oldSize) {
        errno = EBUSY; // changed since it was read: another program's bytes are not overwritten
        return fail();
    }
    // Growth is written first: going from 100 to 150 bytes, bytes 100 to 149 are placed before any
    // old byte changes, so a full disk shows up while the old content is whole.
    if (data.size() > oldSize && !writeAllAt(fd, data.sliced(oldSize), static_cast<off_t>(oldSize))) {
        const int error = errno;
        // The old bytes are whole either way; at worst a tail stays.
        [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(oldSize));
        ::close(fd);
        return error;
    }
    // Shrinking from 100 to 80 bytes writes 80 here, and ftruncate drops the remaining 20.
    const QByteArrayView head = data.first(std::min<qsizetype>(data.size(), oldSize));
    if (!writeAllAt(fd, head, 0) || ::ftruncate(fd, static_cast<off_t>(data.size())) != 0 || ::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0)
        return errno;
    return 0;
}

} // namespace lumora
