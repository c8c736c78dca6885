#include "playlist/CommandLine.h"

#include "core/Paths.h"
#include "playlist/FileKind.h"
#include "text/ByteAddress.h"

#include <QUrl>

namespace lumora {

namespace {

// At most this many names are listed in a message about arguments.
constexpr qsizetype ListedArguments = 20;

} // namespace

SortedArguments sortArguments(const QStringList &arguments)
{
    SortedArguments sorted;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        QString arg = arguments.at(a);
        if (arg.isEmpty())
            continue;
        if (arg.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            const QUrl url(arg);
            if (url.isLocalFile())
                arg = url.toLocalFile();
        }
        // A web address is a song; any other address is nothing the program
        // opens (the engine's own prefixes such as fd:// among them).
        if (text::isWebAddress(arg)) {
            sorted.songs << arg.toUtf8();
            continue;
        }
        if (arg.contains(QLatin1String("://"))) {
            sorted.refused << arg;
            continue;
        }
        switch (fileKind(arg)) {
        case FileKind::Audio:
        case FileKind::Folder:
        case FileKind::PlaylistText:
            sorted.songs << fileSystemPath(arg);
            break;
        case FileKind::Missing:
            // Never a new list: a mistyped song name would replace the list.
            sorted.missing << arg;
            break;
        case FileKind::Special:
            sorted.refused << arg;
            break;
        case FileKind::ListFile:
        case FileKind::DoubtfulList:
            if (a == 0) // only the first argument names a list, as ever
                sorted.listFile = arg;
            break;
        }
    }
    return sorted;
}

QStringList argumentProblems(const SortedArguments &sorted)
{
    const auto listed = [](const QStringList &names) {
        QString text = names.mid(0, ListedArguments).join(u'\n');
        if (names.size() > ListedArguments)
            text += QStringLiteral("\n……（共 %1 个）").arg(names.size());
        return text;
    };
    QStringList parts;
    if (!sorted.missing.isEmpty())
        parts << QStringLiteral("找不到文件:\n") + listed(sorted.missing);
    if (!sorted.refused.isEmpty())
        parts << listed(sorted.refused) + QStringLiteral("\n不是文件、文件夹或网址，没有打开。");
    return parts;
}

} // namespace lumora
