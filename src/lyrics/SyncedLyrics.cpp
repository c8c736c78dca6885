#include "lyrics/SyncedLyrics.h"

#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QVarLengthArray>
#include <QtNumeric>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumora::lyrics {

namespace {

using text::nextLineBreak;

// Lines this close are an original and its translation.
constexpr qint64 PairWindowMs = 50;
// Nine digits: more is no offset anyone sets, and it cannot overflow a position.
constexpr qint64 OffsetLimit = 999'999'999;

// Only ASCII blanks count inside tags, so that a tag reads the same whatever
// the encoding made of the bytes around it.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// All of `s` as 1 to `maxDigits` ASCII digits.
std::optional<qint64> readNumber(QStringView s, qsizetype maxDigits)
{
    if (s.isEmpty() || s.size() > maxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : s) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A fraction of a second scaled by its digit count: "5" 500 ms, "05" 50 ms.
std::optional<qint64> readFraction(QStringView s)
{
    const auto digits = readNumber(s, 3);
    if (!digits)
        return std::nullopt;
    static constexpr qint64 scale[] = {0, 100, 10, 1};
    return *digits * scale[s.size()];
}

// Stamps: m:ss, m:ss.f, m:ss:f (a colon before the fraction) and h:mm:ss.f,
// with 1 to 3 fraction digits. Seconds, and minutes under hours, stay below
// 60; a stamp out of range, or with more digits than these, is no stamp.
std::optional<qint64> readStamp(QStringView s)
{
    QVarLengthArray<QStringView, 3> fields;
    for (QStringView field : trimBlanks(s).tokenize(u':')) {
        if (fields.size() == 3)
            return std::nullopt;
        fields.append(field);
    }
    if (fields.size() < 2)
        return std::nullopt;
    // h:mm:ss.f has a point in its last field, m:ss:f none.
    const bool withHours = fields.size() == 3 && fields[2].contains(u'.');
    const std::optional<qint64> hours = withHours ? readNumber(fields[0], 3) : 0;
    const auto minutes = withHours ? readNumber(fields[1], 2) : readNumber(fields[0], 4);
    QStringView seconds = withHours ? fields[2] : fields[1];
    std::optional<qint64> fraction = 0;
    if (fields.size() == 3 && !withHours) {
        fraction = readFraction(fields[2]);
    } else if (const qsizetype point = seconds.indexOf(u'.'); point >= 0) {
        fraction = readFraction(seconds.sliced(point + 1));
        seconds = seconds.first(point);
    }
    const auto secs = readNumber(seconds, 2);
    if (!hours || !minutes || !secs || !fraction || *secs >= 60 || (withHours && *minutes >= 60))
        return std::nullopt;
    return ((*hours * 60 + *minutes) * 60 + *secs) * 1000 + *fraction;
}

// "-530", " +200ms", "-3000 ms".
std::optional<qint64> readOffset(QStringView s)
{
    s = trimBlanks(s);
    if (s.endsWith(u"ms", Qt::CaseInsensitive))
        s = trimBlanks(s.chopped(2));
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.sliced(1);
    }
    const auto value = readNumber(s, 9);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// A key begins with an ASCII letter and holds letters, digits and '_'.
bool isKey(QStringView s)
{
    if (s.isEmpty() || !isAsciiLetter(s.front()))
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return isAsciiLetter(c) || isDigit(c) || c == u'_'; });
}

struct Tag
{
    std::optional<qint64> stamp; // else a metadata tag
    QStringView key;
    qsizetype valueStart = 0, valueEnd = 0; // in the line
    qsizetype end = 0;                      // after the closing bracket
};

// The tag opening at line[at]: its closing bracket comes before any other
// opening one.
std::optional<Tag> readTag(QStringView line, qsizetype at)
{
    qsizetype close = at + 1;
    while (close < line.size() && line[close] != u']' && line[close] != u'[')
        ++close;
    if (close >= line.size() || line[close] != u']')
        return std::nullopt;
    const QStringView content = line.sliced(at + 1, close - at - 1);
    Tag tag;
    tag.end = close + 1;
    if ((tag.stamp = readStamp(content)))
        return tag;
    const qsizetype colon = content.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    tag.key = trimBlanks(content.first(colon));
    if (!isKey(tag.key))
        return std::nullopt;
    tag.valueStart = at + 1 + colon + 1;
    tag.valueEnd = close;
    return tag;
}

struct Entry
{
    LyricsLine line;
    qsizetype source; // the line in the file
};

class Reader
{
public:
    void read(QStringView text)
    {
        qsizetype at = text.startsWith(QChar(QChar::ByteOrderMark)) ? 1 : 0;
        qsizetype lineNumber = 0;
        while (at <= text.size()) {
            const auto [end, breakLength] = nextLineBreak(text, at);
            if (breakLength && lineEnd_.isEmpty())
                lineEnd_ = text.sliced(end, breakLength).toString();
            readLine(text.sliced(at, end - at), at, lineNumber++);
            if (!breakLength)
                break;
            at = end + breakLength;
        }
    }

    SyncedLyrics finish();

    // Where the value of the last [offset:] tag is, in the text; start -1 when none.
    qsizetype offsetStart = -1, offsetEnd = -1;
    const QString &lineEnd() const { return lineEnd_; }

private:
    void readLine(QStringView line, qsizetype lineStart, qsizetype lineNumber);
    void readMetadata(const Tag &tag, QStringView line, qsizetype lineStart);

    SyncedLyrics lyrics_;
    QList<Entry> entries_;
    QString lineEnd_;
};

void Reader::readMetadata(const Tag &tag, QStringView line, qsizetype lineStart)
{
    const QStringView value = line.sliced(tag.valueStart, tag.valueEnd - tag.valueStart);
    const auto is = [&tag](QLatin1StringView key) { return tag.key.compare(key, Qt::CaseInsensitive) == 0; };
    if (is("offset"_L1)) {
        offsetStart = lineStart + tag.valueStart;
        offsetEnd = lineStart + tag.valueEnd;
        if (const auto offset = readOffset(value)) {
            lyrics_.offsetMs = *offset;
            lyrics_.hasOffset = true;
        }
    } else if (is("ti"_L1)) {
        lyrics_.title = value.trimmed().toString();
    } else if (is("ar"_L1)) {
        lyrics_.artist = value.trimmed().toString();
    } else if (is("al"_L1)) {
        lyrics_.album = value.trimmed().toString();
    } else if (is("by"_L1)) {
        lyrics_.by = value.trimmed().toString();
    }
}

void Reader::readLine(QStringView line, qsizetype lineStart, qsizetype lineNumber)
{
    // Tags lead the line, blanks between them allowed; text follows.
    QVarLengthArray<qint64, 4> stamps;
    qsizetype at = 0;
    for (;;) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at >= line.size() || line[at] != u'[')
            break;
        const auto tag = readTag(line, at);
        if (!tag)
            break;
        if (tag->stamp)
            stamps.append(*tag->stamp);
        else
            readMetadata(*tag, line, lineStart);
        at = tag->end;
    }

    LyricsLine result{-1, {}, {}};
    const QStringView rest = line.sliced(at);
    qsizetype open = rest.indexOf(u'<');
    if (open < 0) {
        result.text = rest.trimmed().toString();
    } else {
        // Word stamps: each word runs to the next stamp.
        QString text;
        qsizetype from = 0;
        while (open >= 0) {
            // The stamp ends at the next '>' unless another '<' comes first;
            // the scan never goes back, so a line of '<' stays linear.
            qsizetype close = open + 1;
            while (close < rest.size() && rest[close] != u'>' && rest[close] != u'<')
                ++close;
            if (close >= rest.size())
                break;
            const auto stamp = rest[close] == u'>' ? readStamp(rest.sliced(open + 1, close - open - 1)) : std::nullopt;
            if (!stamp) {
                open = rest[close] == u'<' ? close : rest.indexOf(u'<', close + 1);
                continue;
            }
            const QStringView before = rest.sliced(from, open - from);
            text += before;
            if (!result.words.isEmpty())
                result.words.back().text = before.toString();
            result.words.append(LyricsWord{*stamp, {}});
            from = close + 1;
            open = rest.indexOf(u'<', from);
        }
        const QStringView tail = rest.sliced(from);
        text += tail;
        if (!result.words.isEmpty())
            result.words.back().text = tail.toString();
        result.text = QStringView(text).trimmed().toString();
    }

    if (stamps.isEmpty()) {
        if (!result.text.isEmpty())
            entries_.append({std::move(result), lineNumber});
        return;
    }
    for (qint64 stamp : stamps) {
        result.timeMs = stamp;
        entries_.append({result, lineNumber});
    }
}

SyncedLyrics Reader::finish()
{
    // Untimed lines (-1) stay first, in file order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return a.line.timeMs < b.line.timeMs; });
    // Neighbours in time from different lines pair up, the earlier in the
    // file being the original; a third line at the same time starts a new pair.
    lyrics_.lines.reserve(entries_.size());
    const auto pairs = [](const Entry &a, const Entry &b) {
        return a.line.timeMs >= 0 && a.source != b.source && !a.line.text.isEmpty() && !b.line.text.isEmpty() &&
               b.line.timeMs - a.line.timeMs <= PairWindowMs;
    };
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && pairs(entries_[i], entries_[i + 1])) {
            Entry *original = &entries_[i];
            Entry *translation = &entries_[i + 1];
            if (translation->source < original->source)
                std::swap(original, translation);
            translation->line.translation = true;
            lyrics_.lines.append(std::move(original->line));
            lyrics_.lines.append(std::move(translation->line));
            ++i;
        } else {
            lyrics_.lines.append(std::move(entries_[i].line));
        }
    }
    entries_.clear();
    return std::move(lyrics_);
}

QByteArray joined(std::initializer_list<QByteArrayView> parts)
{
    QByteArray bytes;
    bytes.reserve(std::accumulate(parts.begin(), parts.end(), qsizetype(0),
                                  [](qsizetype n, QByteArrayView part) { return n + part.size(); }));
    for (QByteArrayView part : parts)
        bytes.append(part);
    return bytes;
}

// The file's form as the imported-text rule reads it; an offset is written
// back in the same form.
using Encoding = text::TextEncoding;
using Form = text::TextForm;
using text::decodeTextBody;
using text::detectTextForm;

QByteArray encodePiece(QStringView text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Gb18030:
        return text::toGbk(text);
    case Encoding::Big5:
        return text::toBig5(text);
    case Encoding::Latin1:
        return text.toLatin1();
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        break;
    }
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes[2 * i] = encoding == Encoding::Utf16Be ? high : low;
        bytes[2 * i + 1] = encoding == Encoding::Utf16Be ? low : high;
    }
    return bytes;
}

// What setting an offset changes in a text: `replacement` takes the place of
// [start, end).
struct OffsetEdit
{
    qsizetype start, end;
    QString replacement;
    QString tag;     // a whole [offset:] tag with the value
    QString lineEnd; // the text's first line break, CR LF when it has none
};

std::optional<OffsetEdit> planOffsetEdit(QStringView text, qint64 offsetMs)
{
    const QString value = QString::number(std::clamp(offsetMs, -OffsetLimit, OffsetLimit));
    Reader reader;
    reader.read(text);
    OffsetEdit edit{0, 0, value, u"[offset:"_s + value + u']',
                    reader.lineEnd().isEmpty() ? u"\r\n"_s : reader.lineEnd()};
    if (reader.offsetStart >= 0) {
        edit.start = reader.offsetStart;
        edit.end = reader.offsetEnd;
        return edit;
    }
    if (offsetMs == 0)
        return std::nullopt;
    const qsizetype top = text.startsWith(QChar(QChar::ByteOrderMark)) ? 1 : 0;
    edit.start = edit.end = top;
    edit.replacement = text.size() > top ? edit.tag + edit.lineEnd : edit.tag;
    return edit;
}

} // namespace

bool SyncedLyrics::isSynced() const
{
    // Timed lines follow the untimed ones.
    return !lines.isEmpty() && lines.back().timeMs >= 0;
}

int SyncedLyrics::lineAt(qint64 positionMs) const
{
    qint64 stamp;
    if (qAddOverflow(positionMs, offsetMs, &stamp))
        stamp = offsetMs > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // A translation sorts with its original's stamp, which makes the order
    // of these keys ascending even where the translation's own stamp is not.
    const auto key = [this](qsizetype i) {
        return lines[i].translation && i > 0 ? lines[i - 1].timeMs : lines[i].timeMs;
    };
    qsizetype low = 0, high = lines.size(); // the first key past the stamp is in [low, high]
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (key(middle) <= stamp)
            low = middle + 1;
        else
            high = middle;
    }
    qsizetype i = low - 1;
    if (i >= 0 && lines[i].translation)
        --i;
    return i >= 0 && lines[i].timeMs >= 0 ? int(i) : -1;
}

QString SyncedLyrics::cleanText() const
{
    QStringList texts;
    for (const LyricsLine &line : lines) {
        if (line.translation || (line.text.isEmpty() && (texts.isEmpty() || texts.back().isEmpty())))
            continue;
        texts.append(line.text);
    }
    if (!texts.isEmpty() && texts.back().isEmpty())
        texts.removeLast();
    return texts.join(u"\r\n"_s);
}

QString decodeLyricsBytes(QByteArrayView bytes, text::TagEncoding forced)
{
    return text::decodeImportedText(bytes, forced);
}

SyncedLyrics parseLyrics(QStringView text)
{
    Reader reader;
    reader.read(text);
    return reader.finish();
}

QString withOffset(QStringView text, qint64 offsetMs)
{
    const auto edit = planOffsetEdit(text, offsetMs);
    if (!edit)
        return text.toString();
    QString result;
    result.reserve(text.size() + edit->replacement.size());
    result.append(text.first(edit->start)).append(edit->replacement).append(text.sliced(edit->end));
    return result;
}

QByteArray withOffset(QByteArrayView fileBytes, qint64 offsetMs, text::TagEncoding forced)
{
    const Form form = detectTextForm(fileBytes, forced);
    const QByteArrayView body = fileBytes.sliced(form.bomLength);
    const QString text = decodeTextBody(body, form.encoding);
    const auto edit = planOffsetEdit(text, offsetMs);
    if (!edit)
        return fileBytes.toByteArray();
    const QByteArray replacement = encodePiece(edit->replacement, form.encoding);
    const auto spliced = [&](qsizetype from, qsizetype to) {
        return joined({fileBytes.first(form.bomLength + from), replacement, fileBytes.sliced(form.bomLength + to)});
    };
    if (form.encoding == Encoding::Utf16Le || form.encoding == Encoding::Utf16Be)
        return spliced(2 * edit->start, 2 * edit->end);

    std::optional<QByteArray> written;
    if (edit->start == 0 && edit->end == 0) {
        written = spliced(0, 0);
    } else {
        // The edit is inside one line; the same line of the bytes holds it.
        // The characters before the value, encoded again, are normally the
        // line's own bytes, and so is the value: only the value's bytes are
        // replaced.
        qsizetype textLine = 0, byteLine = 0;
        for (;;) {
            const auto [textEnd, textBreak] = nextLineBreak(QStringView(text), textLine);
            const auto [byteEnd, byteBreak] = nextLineBreak(body, byteLine);
            if (edit->start <= textEnd) {
                const QStringView line = QStringView(text).sliced(textLine, textEnd - textLine);
                const QByteArrayView lineBytes = body.sliced(byteLine, byteEnd - byteLine);
                const QByteArray before = encodePiece(line.first(edit->start - textLine), form.encoding);
                const QByteArray value =
                    encodePiece(line.sliced(edit->start - textLine, edit->end - edit->start), form.encoding);
                if (lineBytes.startsWith(before) && lineBytes.sliced(before.size()).startsWith(value))
                    written = spliced(byteLine + before.size(), byteLine + before.size() + value.size());
                break;
            }
            textLine = textEnd + textBreak;
            byteLine = byteEnd + byteBreak;
        }
    }
    // Without a byte order mark the encoding is read from the bytes: a file
    // whose only bytes that are not UTF-8 were in the old value would be read
    // as UTF-8 afterwards, or one whose old value tipped GB18030 over Big5 as
    // the other.
    if (written && !(form.bomLength == 0 && detectTextForm(*written, forced).encoding != form.encoding))
        return *written;
    // The old tag stays as it is, and a new one on a line of its own ends the
    // file, where it wins.
    const QByteArray tag = encodePiece(edit->tag, form.encoding);
    const QByteArray lineEnd = encodePiece(edit->lineEnd, form.encoding);
    if (fileBytes.endsWith('\n') || fileBytes.endsWith('\r'))
        return joined({fileBytes, tag, lineEnd});
    return joined({fileBytes, lineEnd, tag});
}

} // namespace lumora::lyrics
