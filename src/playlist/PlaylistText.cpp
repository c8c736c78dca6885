#include "playlist/PlaylistText.h"

#include "playlist/EntryAddress.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QFile>
#include <QMap>
#include <QUrl>

namespace lumora {

namespace {

// Both capacities count encoded bytes, not characters: 100 bytes hold 50 characters of two bytes
// each.
constexpr qsizetype NameCapacity = 100;
constexpr qsizetype AddressCapacity = 255;

QByteArray cut(const QByteArray &bytes, qsizetype capacity)
{
    return bytes.first(text::wholeCharPrefix(bytes, capacity));
}

// A playlist line's address as a list record keeps it: web addresses as
// GB18030 text; paths resolved and as a file name's record bytes.
QByteArray recordAddress(const QString &item, const QByteArray &folder)
{
    if (text::isWebAddress(item))
        return text::toGbk(item);
    QByteArray path;
    if (item.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        path = QByteArray::fromPercentEncoding(QUrl(item).path(QUrl::FullyEncoded).toLatin1());
    else
        path = QFile::encodeName(QString(item).replace(u'\\', u'/'));
    if (!path.startsWith('/'))
        path = folder + path;
    return text::recordBytesForPath(path);
}

QString baseName(const QString &item)
{
    QString name = item.mid(item.lastIndexOf(u'/') + 1);
    name = name.mid(name.lastIndexOf(u'\\') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (!item.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return name;
    // A name is one line of plain text: a control character the address
    // spells ("%0A", "%09") is a blank in it.
    name = text::displayedFileName(QByteArray::fromPercentEncoding(name.toUtf8()));
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return name;
}

void add(PlaylistEntries &entries, const QString &name, const QString &item, const QByteArray &folder)
{
    // Cut to the field, then trimmed again: a blank the cut left at the end
    // would not survive the next reading of an exported list. Never a
    // nameless entry: the file name, else the whole line ("file:///m/\\").
    const auto field = [](const QString &text) {
        return text::fromGbk(cut(text::toGbk(text.trimmed()), NameCapacity)).trimmed();
    };
    QString kept = field(name);
    if (kept.isEmpty())
        kept = field(baseName(item));
    if (kept.isEmpty())
        kept = field(item);
    QByteArray address = cut(recordAddress(item, folder), AddressCapacity);
    if (address.contains('\0'))
        return; // no path or address holds a NUL (also as "%00"): a broken line, not a song
    if (const QString text = text::fromGbk(address); text::toGbk(text) == address)
        address = text::toGbk(text.trimmed()); // raw bytes go out as a file:// address, blanks and all
    entries.appendBytes(text::toGbk(kept), address);
}

} // namespace

QString decodePlaylistText(const QByteArray &bytes, bool utf8Only)
{
    if (!utf8Only)
        return text::decodeImportedText(bytes);
    // An .m3u8 is UTF-8 by its name: only a byte order mark overrules that.
    text::TextForm form = text::detectTextForm(bytes);
    if (form.bomLength == 0)
        form.encoding = text::TextEncoding::Utf8;
    return text::decodeTextBody(QByteArrayView(bytes).sliced(form.bomLength), form.encoding);
}

PlaylistEntries readPlaylistText(const QByteArray &bytes, const QByteArray &folder, bool utf8Only)
{
    // Lines end in CR LF, LF or a lone CR (old Mac players): a CR is never
    // part of an address, which the export could not write back either.
    QString text = decodePlaylistText(bytes, utf8Only);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(QChar(u'\n'));
    for (QString &line : lines)
        line = line.trimmed();
    PlaylistEntries entries;
    const bool pls = !lines.isEmpty() && lines.first().compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
    if (pls) {
        // FileN and TitleN, in the order of N.
        QMap<int, std::pair<QString, QString>> items;
        for (const QString &line : std::as_const(lines)) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed().toLower();
            const QString value = line.mid(eq + 1).trimmed();
            bool ok = false;
            if (key.startsWith(QLatin1String("file"))) {
                const int n = key.mid(4).toInt(&ok);
                if (ok)
                    items[n].second = value;
            } else if (key.startsWith(QLatin1String("title"))) {
                const int n = key.mid(5).toInt(&ok);
                if (ok)
                    items[n].first = value;
            }
        }
        for (const auto &[title, file] : std::as_const(items)) {
            if (!file.isEmpty())
                add(entries, title, file, folder);
        }
        return entries;
    }
    QString pendingName;
    for (const QString &line : std::as_const(lines)) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
                const qsizetype comma = line.indexOf(u',');
                pendingName = comma >= 0 ? line.mid(comma + 1) : QString();
            }
            continue;
        }
        add(entries, std::exchange(pendingName, QString()), line, folder);
    }
    return entries;
}

QByteArray writeM3u8(const PlaylistEntries &entries)
{
    QByteArray out = "#EXTM3U\n";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArrayView address = entries.addressBytes(i);
        // A file found only by the record's raw bytes (a name that is not
        // UTF-8) goes out as the file:// address that spells them, the only
        // form UTF-8 text can hold.
        QString item = text::isWebAddress(address) ? text::fromGbk(address) : playableAddress(address);
        // Raw bytes of a file that is not there (a list from another
        // machine) have no text that spells them, a "\\" in a path would
        // read back as a folder separator, and a line break in a file name
        // would end the line: the file:// address spells them all.
        if (!text::isWebAddress(address) && address.startsWith('/') &&
            !item.startsWith(QLatin1String("file://"), Qt::CaseInsensitive) &&
            (text::toGbk(item) != address || item.contains(u'\\') || item.contains(u'\n') ||
             item.contains(u'\r')))
            item = QStringLiteral("file://") + QString::fromLatin1(address.toByteArray().toPercentEncoding("/"));
        QString name = entries.name(i);
        name.replace(u'\n', u' ').replace(u'\r', u' ');
        item.replace(u'\n', u' ').replace(u'\r', u' ');
        out += "#EXTINF:-1," + name.toUtf8() + '\n' + item.toUtf8() + '\n';
    }
    return out;
}

} // namespace lumora
