#include "core/IniFile.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "text/Gbk.h"
#include "text/StrToInt.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <optional>

namespace lumora {

namespace {

struct Line
{
    QByteArray text; // without its line break
    QByteArray eol;  // "\n", "\r\n" or empty for a last line without one
};

// Joining text and eol of the lines gives the data back exactly: "a\r\nb" becomes "a" with "\r\n"
// and "b" with an empty break. writeStrings() depends on this.
QList<Line> splitLines(const QByteArray &data)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.append({data.mid(start), {}});
            break;
        }
        qsizetype end = nl;
        if (end > start && data[end - 1] == '\r')
            --end;
        lines.append({data.mid(start, end - start), data.mid(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

// Decoded before comparing, as the second byte of a GBK character can be an ASCII letter, which
// ignoring case byte by byte would confuse.
bool sameName(const QByteArray &raw, const QString &name)
{
    return text::fromGbk(raw.trimmed()).compare(name, Qt::CaseInsensitive) == 0;
}

// The name of a section header line, or nothing for other lines.
std::optional<QByteArray> sectionName(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    // Text after the bracket is ignored, and without a closing one the rest of the line counts:
    // "[Main] x" and "[Main" both give "Main".
    return t.mid(1, close < 0 ? -1 : close - 1);
}

bool isKeyLine(const QByteArray &line, const QString &key, QByteArray *value = nullptr)
{
    // The first equals sign divides, so "url=a=b" has the value "a=b". A line such as ";key=1"
    // does not match "key", as the semicolon is part of its name.
    const qsizetype eq = line.indexOf('=');
    if (eq < 0 || !sameName(line.left(eq), key))
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

struct Location
{
    qsizetype section = -1;    // index of the section header line
    qsizetype sectionEnd = -1; // index after the section's last line
    qsizetype key = -1;        // index of the first matching key line
};

// Only the first section of that name is searched, and the first matching key in it wins. Indexes
// stay -1 for what is missing, but once the section is found sectionEnd is set on both ways out.
Location locate(const QList<Line> &lines, const QString &section, const QString &key)
{
    Location loc;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (loc.section < 0) {
            if (name && sameName(*name, section))
                loc.section = i;
            continue;
        }
        if (name) {
            loc.sectionEnd = i;
            return loc;
        }
        if (loc.key < 0 && isKeyLine(lines[i].text, key))
            loc.key = i;
    }
    if (loc.section >= 0)
        loc.sectionEnd = lines.size();
    return loc;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A UTF-8 byte order mark some editors put first; it is not part of the first
// line, or a first "[Setup]" would not be seen.
const QByteArray Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Removes a leading byte order mark; true when there was one.
bool takeBom(QByteArray &data)
{
    if (!data.startsWith(Bom))
        return false;
    data.remove(0, Bom.size());
    return true;
}

} // namespace

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    QByteArray data = readAll(path_);
    takeBom(data);
    const QList<Line> lines = splitLines(data);
    const Location loc = locate(lines, section, key);
    QByteArray value;
    if (loc.key < 0 || !isKeyLine(lines[loc.key].text, key, &value))
        return defaultValue;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return text::fromGbk(value);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    // Text that strToInt() cannot read gives the default, just as a missing key should.
    return text::strToInt(readString(section, key, QString())).value_or(defaultValue);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values)
{
    QFile existing(path_);
    QByteArray data;
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Unable to write to %1").arg(path_));
        data = existing.readAll();
        existing.close();
    }
    const bool bom = takeBom(data);
    QList<Line> lines = splitLines(data);
    const QByteArray eol = data.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    for (const auto &[key, value] : values) {
        // A value is one line: a line break in it would start keys or
        // sections of its own.
        QString oneLine = value;
        oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
        const QByteArray entry = text::toGbk(key) + '=' + text::toGbk(oneLine);

        const Location loc = locate(lines, section, key);
        if (loc.key >= 0) {
            lines[loc.key].text = entry;
        } else {
            qsizetype at = lines.size();
            if (loc.section >= 0) {
                at = loc.sectionEnd;
                while (at > loc.section + 1 && lines[at - 1].text.trimmed().isEmpty())
                    --at;
            }
            // Only the file's last line can lack a break, and it needs one
            // only when something now follows it.
            if (at > 0 && lines[at - 1].eol.isEmpty())
                lines[at - 1].eol = eol;
            if (loc.section >= 0) {
                lines.insert(at, {entry, eol});
            } else {
                lines.append({'[' + text::toGbk(section) + ']', eol});
                lines.append({entry, eol});
            }
        }
    }

    QByteArray out;
    out.reserve(data.size() + 256);
    if (bom)
        out += Bom;
    for (const Line &l : lines)
        out += l.text + l.eol;

    QSaveFile file(path_);
    if (!openToReplace(file) || !writeFully(file, out) || !file.commit())
        throw Error(QStringLiteral("Unable to write to %1").arg(path_));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

} // namespace lumora
