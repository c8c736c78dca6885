#pragma once

#include "text/TagEncoding.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <vector>

namespace lumora {

using text::TagEncoding;

// The encodings the user chose for files whose texts were guessed wrong (a
// song's Latin-1 tags, a lyrics file), by file-system path, kept in a file of
// their own: one line per file, the encoding's name, a blank and the path's
// bytes percent-encoded. The newest MaxChoices are kept, in at most
// MaxFileBytes; a damaged line is passed over, of a larger file its newest
// part is read, and a store that is there but cannot be read is never
// written over. Safe to share between threads (an import reads it while the
// window writes).
class EncodingChoices
{
public:
    static constexpr qsizetype MaxChoices = 10000;
    static constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;

    // Reads `file` (the store's own path as text) if it exists.
    explicit EncodingChoices(QString file);

    // The encoding chosen for `fsPath`; Auto when none was.
    TagEncoding choiceFor(const QByteArray &fsPath) const;
    // Remembers `encoding` for `fsPath` (Auto forgets it) and writes the
    // store; on failure the remembered choice still holds for this run and
    // the reason is returned. Called from one thread (the window's).
    QString setChoice(const QByteArray &fsPath, TagEncoding encoding);

private:
    QString file_;
    mutable QMutex mutex_;
    // Oldest first; `byPath_` holds the same choices for looking up.
    std::vector<std::pair<QByteArray, TagEncoding>> order_;
    QHash<QByteArray, TagEncoding> byPath_;
    bool unreadable_ = false;
};

// An encoding's name as the store writes it ("gbk", "big5", "latin1",
// "utf8", "auto"), and back: `ok` tells an unknown name from "auto".
QByteArray tagEncodingName(TagEncoding encoding);
TagEncoding tagEncodingFromName(QByteArrayView name, bool *ok);

} // namespace lumora
