// Skins: any bytes as a skin.ini beside a picture of the input's own bytes.
// A skin that loads yields its name, style sheet and palette, and its
// pictures decode (or fail) as the style engine would read them.
#include "FuzzFile.h"

#include "core/Error.h"
#include "skin/SkinData.h"

#include <QImage>

using namespace lumora;

namespace {

// What follows this line in an input is the picture's bytes.
constexpr QByteArrayView PictureMark("\n;picture\n");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype mark = input.indexOf(PictureMark);
    const QByteArrayView ini = mark < 0 ? input : input.first(mark);
    const QByteArrayView picture = mark < 0 ? QByteArrayView() : input.sliced(mark + PictureMark.size());

    const QString folder = fuzzing::scratchFolder() + QStringLiteral("/Skin");
    static const bool made = QDir().mkpath(folder);
    fuzzing::require(made);
    fuzzing::scratchFile("Skin/picture.png", reinterpret_cast<const uint8_t *>(picture.data()), size_t(picture.size()));
    fuzzing::scratchFile("Skin/skin.ini", reinterpret_cast<const uint8_t *>(ini.data()), size_t(ini.size()));

    Skin skin;
    try {
        // In another letter case, as skin paths are written on Windows.
        skin = loadSkinFile(folder.toLower() + QStringLiteral("/SKIN.INI"));
    } catch (const Error &) {
        return 0;
    }
    fuzzing::require(skin.folder == folder + u'/');
    (void)skin.name();
    (void)skin.styleSheet();
    (void)skin.palette();
    for (const QString &path : std::as_const(skin.pictures))
        (void)QImage(path);
    return 0;
}
