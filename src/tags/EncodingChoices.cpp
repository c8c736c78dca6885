/*
 * Loads the chosen encodings from a text store, answers lookups from memory and writes the whole
 * store anew on each change. The constructor parses the lines into order_, oldest first, and
 * byPath_; both must hold the same paths, so every change touches the two together. Auto is never
 * kept: it is what a lookup yields for a path without an entry.
 */
#include "tags/EncodingChoices.h"

#include "core/FileWrite.h"
#include "core/Paths.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace lumora {

namespace {

// A path's bytes spelt without blanks or line breaks; '/' stays readable.
QByteArray escapePath(const QByteArray &fsPath)
{
    return fsPath.toPercentEncoding("/");
}

// An encoding left out here would still be written under its name by tagEncodingName, but its
// lines would be dropped on the next load.
constexpr TagEncoding Named[] = {TagEncoding::Auto, TagEncoding::Gbk, TagEncoding::Big5, TagEncoding::Latin1,
                                 TagEncoding::Utf8};

// A path longer than any file system takes, escaped three bytes a byte.
constexpr qsizetype MaxLineBytes = 3 * 4096 + 16;

} // namespace

QByteArray tagEncodingName(TagEncoding encoding)
{
    switch (encoding) {
    case TagEncoding::Gbk:
        return "gbk";
    case TagEncoding::Big5:
        return "big5";
    case TagEncoding::Latin1:
        return "latin1";
    case TagEncoding::Utf8:
        return "utf8";
    case TagEncoding::Auto:
        break;
    }
    return "auto";
}

TagEncoding tagEncodingFromName(QByteArrayView name, bool *ok)
{
    for (TagEncoding e : Named) {
        if (name == tagEncodingName(e)) {
            *ok = true;
            return e;
        }
    }
    *ok = false;
    return TagEncoding::Auto;
}

EncodingChoices::EncodingChoices(QString file) : file_(std::move(file))
{
    QFile in(file_);
    if (!in.open(QIODevice::ReadOnly)) {
        unreadable_ = in.exists(); // there, but not to be read now: never written over
        return;
    }
    QByteArray data;
    if (in.size() > MaxFileBytes) {
        // More than this store writes: its newest part, from a whole line.
        if (!in.seek(in.size() - MaxFileBytes))
            return;
        data = in.read(MaxFileBytes);
        // The cut may fall inside a line, so everything up to the first line break goes; a tail
        // without one yields nothing.
        const qsizetype lineEnd = data.indexOf('\n');
        data = lineEnd < 0 ? QByteArray() : data.sliced(lineEnd + 1);
    } else {
        data = in.read(MaxFileBytes);
    }
    for (const QByteArray &line : data.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // A blank at -1 or 0 means no separator or no name. The empty piece after the last line
        // break is dropped here too.
        if (line.size() > MaxLineBytes || blank <= 0 || blank + 1 == line.size())
            continue;
        bool ok = false;
        const TagEncoding encoding = tagEncodingFromName(QByteArrayView(line).first(blank), &ok);
        if (!ok || encoding == TagEncoding::Auto)
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line.sliced(blank + 1));
        if (!path.startsWith('/') || path.contains('\0'))
            continue;
        // The later line wins and moves to the newest end; asking the hash first spares a scan of
        // order_ for each new path.
        if (byPath_.contains(path))
            std::erase_if(order_, [&path](const auto &c) { return c.first == path; });
        byPath_.insert(path, encoding);
        order_.emplace_back(path, encoding);
    }
    while (qsizetype(order_.size()) > MaxChoices) {
        byPath_.remove(order_.front().first);
        order_.erase(order_.begin());
    }
}

TagEncoding EncodingChoices::choiceFor(const QByteArray &fsPath) const
{
    QMutexLocker lock(&mutex_);
    return byPath_.value(fsPath, TagEncoding::Auto);
}

QString EncodingChoices::setChoice(const QByteArray &fsPath, TagEncoding encoding)
{
    QByteArray data;
    QMutexLocker lock(&mutex_);
    {
        // Removed even when chosen again, so that the path re-enters as the newest; for Auto the
        // removal is all that happens.
        if (byPath_.remove(fsPath))
            std::erase_if(order_, [&fsPath](const auto &c) { return c.first == fsPath; });
        if (encoding != TagEncoding::Auto) {
            byPath_.insert(fsPath, encoding);
            order_.emplace_back(fsPath, encoding);
            if (qsizetype(order_.size()) > MaxChoices) {
                byPath_.remove(order_.front().first);
                order_.erase(order_.begin());
            }
        }
        // Never more than is read back: the oldest go first.
        std::vector<QByteArray> lines;
        qint64 bytes = 0;
        // Walks from the newest back and stops at the first line that would pass the bound. A
        // choice of gbk for "/a b" costs 11 bytes: "gbk ", "/a%20b" and the line break.
        auto kept = order_.end();
        while (kept != order_.begin()) {
            const auto &[path, chosen] = *std::prev(kept);
            QByteArray line = tagEncodingName(chosen) + ' ' + escapePath(path) + '\n';
            if (bytes + line.size() > MaxFileBytes)
                break;
            bytes += line.size();
            lines.push_back(std::move(line));
            --kept;
        }
        // Must come before the erase, which destroys the paths being looked up.
        for (auto it = order_.begin(); it != kept; ++it)
            byPath_.remove(it->first);
        order_.erase(order_.begin(), kept);
        data.reserve(bytes);
        // The lines were gathered newest first; turned round, the file is oldest first, as loading
        // expects when it keeps the tail.
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            data += *line;
    }
    if (unreadable_)
        return QStringLiteral("原有的记录无法读取，不能覆盖");
    QSaveFile out(file_);
    if (!openToReplace(out) || !writeFully(out, data) || !out.commit())
        return out.errorString();
    return QString();
}

} // namespace lumora
