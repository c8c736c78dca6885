// Build step: the pinyin matcher's table (text/PinyinTable.h), generated from
// Unicode's Unihan files as Debian ships them (bzip2-compressed or plain).
//   lumora-mkpinyin <Unihan_Readings.txt[.bz2]> <Unihan_Variants.txt[.bz2]> <out.cpp>
//
// Readings: kMandarin, kTGHZ2013 and kXHC1983, the modern dictionaries, so a
// polyphone has each reading in use today (乐 le and yue) without the
// classical ones kHanyuPinyin adds. Tones are dropped; ü is written v, as
// pinyin input methods type it, and u as well.
// Folding: a Traditional character folds to its kSimplifiedVariant unless it
// is itself one of its own simplified forms (乾 stays, 華 becomes 华), and
// its readings go to the character it folds to.

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

// The whole file, decompressed when its name ends in .bz2. Unihan's files
// are a few megabytes; anything past 64 MiB is not one of them.
bool readAll(const QString &path, QByteArray &out)
{
    constexpr qsizetype kMax = 64 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray raw = file.read(kMax + 1);
    if (raw.size() > kMax) {
        std::fprintf(stderr, "%s: larger than expected\n", qPrintable(path));
        return false;
    }
    if (!path.endsWith(QLatin1String(".bz2"))) {
        out = raw;
        return true;
    }
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return false;
    stream.next_in = const_cast<char *>(raw.constData());
    stream.avail_in = static_cast<unsigned>(raw.size());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<unsigned>(chunk.size());
        rc = BZ2_bzDecompress(&stream);
        out.append(chunk.constData(), chunk.size() - stream.avail_out);
        if (out.size() > kMax)
            rc = BZ_MEM_ERROR;
    }
    BZ2_bzDecompressEnd(&stream);
    if (rc != BZ_STREAM_END) {
        std::fprintf(stderr, "%s: not a complete bzip2 file\n", qPrintable(path));
        return false;
    }
    return true;
}

char32_t codePoint(QByteArrayView field)
{
    if (!field.startsWith("U+"))
        return 0;
    bool ok = false;
    const uint cp = field.sliced(2).toByteArray().toUInt(&ok, 16);
    return ok && cp <= 0x10FFFF ? char32_t(cp) : 0;
}

// "zhòng" → "zhong", "lǜ" → "lv"; empty for anything that is not a syllable.
QByteArray toneless(const QByteArray &reading, bool umlautAsU)
{
    const QString decomposed = QString::fromUtf8(reading).normalized(QString::NormalizationForm_D);
    QByteArray out;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const char16_t c = decomposed.at(i).unicode();
        if (c >= u'a' && c <= u'z') {
            if (c == u'u' && i + 1 < decomposed.size() && decomposed.at(i + 1) == QChar(0x0308)) {
                out.append(umlautAsU ? 'u' : 'v');
                ++i;
            } else {
                out.append(char(c));
            }
        } else if (c >= 0x0300 && c <= 0x036F) {
            continue; // tone marks, and the circumflex of ê
        } else {
            return {};
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: lumora-mkpinyin <Unihan_Readings> <Unihan_Variants> <out.cpp>\n");
        return 2;
    }
    QByteArray readingsText, variantsText;
    if (!readAll(args[1], readingsText) || !readAll(args[2], variantsText))
        return 1;

    std::map<char32_t, std::set<QByteArray>> readings;
    for (const QByteArray &line : readingsText.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        const QByteArray &key = fields[1];
        if (key != "kMandarin" && key != "kTGHZ2013" && key != "kXHC1983")
            continue;
        const char32_t cp = codePoint(fields[0]);
        if (!cp)
            continue;
        for (const QByteArray &entry : fields[2].trimmed().split(' ')) {
            // "0683.040:lè" in the dictionaries, a bare "lè" in kMandarin.
            const QByteArray values = entry.mid(entry.lastIndexOf(':') + 1);
            for (const QByteArray &value : values.split(',')) {
                for (bool asU : {false, true}) {
                    const QByteArray syllable = toneless(value.trimmed(), asU);
                    if (!syllable.isEmpty())
                        readings[cp].insert(syllable);
                }
            }
        }
    }

    std::map<char32_t, char32_t> fold;
    for (const QByteArray &line : variantsText.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3 || fields[1] != "kSimplifiedVariant")
            continue;
        const char32_t from = codePoint(fields[0]);
        std::vector<char32_t> to;
        for (const QByteArray &v : fields[2].trimmed().split(' ')) {
            if (const char32_t cp = codePoint(v))
                to.push_back(cp);
        }
        if (from && !to.empty() && std::find(to.begin(), to.end(), from) == to.end())
            fold[from] = to.front();
    }
    // A simplified form that folds further is followed to its end.
    for (auto &[from, to] : fold) {
        for (int step = 0; step < 4; ++step) {
            const auto next = fold.find(to);
            if (next == fold.end() || next->second == from)
                break;
            to = next->second;
        }
    }
    // The matcher looks readings up after folding: a simplified character
    // carries the readings of the Traditional ones folded to it (於 → 于 keeps
    // wu), and the folded ones need no entry of their own.
    for (const auto &[from, to] : fold) {
        const auto traditional = readings.find(from);
        if (traditional == readings.end())
            continue;
        const std::set<QByteArray> moved = std::move(traditional->second);
        readings.erase(traditional);
        readings[to].insert(moved.begin(), moved.end());
    }

    std::set<QByteArray> syllableSet;
    for (const auto &[cp, set] : readings)
        syllableSet.insert(set.begin(), set.end());
    const std::vector<QByteArray> syllables(syllableSet.begin(), syllableSet.end());
    QHash<QByteArray, int> syllableId;
    for (int i = 0; i < int(syllables.size()); ++i)
        syllableId.insert(syllables[i], i + 1);

    // One 16-bit code per character: a syllable's number for a single
    // reading, or 0x8000 | the place of its list (count, then numbers).
    std::vector<quint16> lists;
    std::map<std::vector<quint16>, quint16> listAt;
    std::map<char32_t, quint16> codes;
    for (const auto &[cp, set] : readings) {
        std::vector<quint16> ids;
        for (const QByteArray &s : set)
            ids.push_back(quint16(syllableId.value(s)));
        if (ids.size() == 1) {
            codes[cp] = ids.front();
            continue;
        }
        auto found = listAt.find(ids);
        if (found == listAt.end()) {
            if (lists.size() + ids.size() + 1 >= 0x8000) {
                std::fprintf(stderr, "too many polyphones for the table's codes\n");
                return 1;
            }
            found = listAt.emplace(ids, quint16(lists.size())).first;
            lists.push_back(quint16(ids.size()));
            lists.insert(lists.end(), ids.begin(), ids.end());
        }
        codes[cp] = quint16(0x8000 | found->second);
    }

    // Runs of consecutive code points; a short gap is cheaper inside a run
    // than a run of its own.
    struct Run { char32_t first; quint32 count; quint32 offset; };
    std::vector<Run> runs;
    std::vector<quint16> runCodes;
    for (const auto &[cp, code] : codes) {
        if (!runs.empty() && cp - (runs.back().first + runs.back().count) <= 8) {
            while (runs.back().first + runs.back().count < cp) {
                runCodes.push_back(0);
                ++runs.back().count;
            }
        } else {
            runs.push_back({cp, 0, quint32(runCodes.size())});
        }
        runCodes.push_back(code);
        ++runs.back().count;
    }

    QByteArray out;
    out += "// Generated by lumora-mkpinyin from Unicode's Unihan files. Do not edit.\n"
           "#include \"text/PinyinTable.h\"\n\nnamespace lumora::text::pinyintable {\n\n";
    out += "const char kSyllableText[] =\n";
    QByteArray offsets = "const quint16 kSyllableStart[] = {0, 0";
    int textSize = 0;
    for (const QByteArray &s : syllables) {
        out += "    \"" + s + "\"\n";
        textSize += int(s.size());
        offsets += ", " + QByteArray::number(textSize);
    }
    out += "    ;\n" + offsets + "};\n";
    out += "const int kSyllableCount = " + QByteArray::number(int(syllables.size())) + ";\n\n";

    auto numbers = [&out](const std::vector<quint16> &values) {
        for (size_t i = 0; i < values.size(); ++i)
            out += QByteArray::number(values[i]) + (i % 16 == 15 ? ",\n" : ",");
    };
    out += "const quint16 kLists[] = {\n";
    numbers(lists);
    out += "0};\n\nconst quint16 kCodes[] = {\n";
    numbers(runCodes);
    out += "0};\n\nconst Run kRuns[] = {\n";
    for (const Run &r : runs)
        out += "{0x" + QByteArray::number(uint(r.first), 16) + "," + QByteArray::number(r.count) + ","
               + QByteArray::number(r.offset) + "},\n";
    out += "};\nconst int kRunCount = " + QByteArray::number(int(runs.size())) + ";\n\n";
    out += "const Fold kFolds[] = {\n";
    for (const auto &[from, to] : fold)
        out += "{0x" + QByteArray::number(uint(from), 16) + ",0x" + QByteArray::number(uint(to), 16) + "},\n";
    out += "};\nconst int kFoldCount = " + QByteArray::number(int(fold.size())) + ";\n\n}\n";

    QFile file(args[3]);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[3]), qPrintable(file.errorString()));
        return 1;
    }
    std::fprintf(stderr, "pinyin table: %d syllables, %zu characters in %zu runs, %zu folds\n",
                 int(syllables.size()), codes.size(), runs.size(), fold.size());
    return 0;
}
