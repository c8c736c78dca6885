// The "tags" module: TagLib, opened with the first song whose tags are read.
#include "core/Modules.h"
#include "playlist/SongImport.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace lumora {

namespace {

QString fromTagLib(const TagLib::String &s)
{
    return QString::fromStdWString(s.toWString()).trimmed();
}

SongTags readTags(const QByteArray &fsPath)
{
    // TagLib takes the path's own bytes, so names that are not UTF-8 open too.
    TagLib::FileRef file(fsPath.constData(), false);
    if (file.isNull() || !file.tag())
        return {};
    const TagLib::Tag *tag = file.tag();
    return {fromTagLib(tag->title()), fromTagLib(tag->artist()), fromTagLib(tag->album())};
}

const SongTagsModule tagsModule{&readTags};
const ModuleRegistration registration("tags", &tagsModule);

} // namespace

} // namespace lumora
