#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lumora {

// What the engine is given for a playlist entry's address bytes. A web
// address goes with its bytes as they are (non-ASCII ones as %XX). A local
// path is the record's text when that file exists, as for every list the
// program writes; otherwise, when the record's raw bytes name an existing
// file (a name that is not UTF-8, kept as found on disk), a "file://" address
// that spells those bytes exactly. Anything else is the record's text, for
// the engine to accept or refuse.
QString playableAddress(QByteArrayView recordAddress);

// The bytes on disk of the local file an entry's address names (a path or
// a file:// address alike, as the engine would be given it), or empty for a
// web address.
QByteArray localSongFile(QByteArrayView recordAddress);

} // namespace lumora
