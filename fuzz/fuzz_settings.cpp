// The settings file: any bytes read key by key, and a key written into them.
#include "FuzzFile.h"

#include "core/Error.h"
#include "core/IniFile.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzing::scratchFile("lumora.ini", data, size);
    IniFile ini(path);
    const QString keys[][2] = {{QStringLiteral("Setup"), QStringLiteral("install")},
                               {QStringLiteral("Settings"), QStringLiteral("SearchServiceSite")},
                               {QStringLiteral("skin"), QStringLiteral("skinfile")},
                               {QStringLiteral("list"), QStringLiteral("lbfile")}};
    // The results are discarded because the input may hold anything under these keys; this only
    // exercises lookup and number parsing.
    for (const auto &k : keys) {
        (void)ini.readString(k[0], k[1], QStringLiteral("default"));
        (void)ini.readInteger(k[0], k[1], 7);
    }

    // A write is read back as written.
    try {
        // The value mixes Chinese characters with ASCII, so reading it back also tests that its
        // encoding survives beside arbitrary bytes.
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("SmtpHost"), QStringLiteral("mail.例子.cn:25"));
        ini.writeStrings(QStringLiteral("form"), {{QStringLiteral("left"), QStringLiteral("10")},
                                                  {QStringLiteral("top"), QStringLiteral("20")}});
    } catch (const Error &) {
        // The checks below hold only after both writes have gone through, so a refused write ends
        // the run here.
        return 0;
    }
    // The defaults, an empty string here and 0 below, differ from the written values, so a missing
    // key cannot pass as a match.
    fuzzing::require(ini.readString(QStringLiteral("Settings"), QStringLiteral("SmtpHost"), QString()) ==
                     QStringLiteral("mail.例子.cn:25"));
    fuzzing::require(ini.readInteger(QStringLiteral("form"), QStringLiteral("top"), 0) == 20);
    return 0;
}
