#include "core/Paths.h"

#include <QCoreApplication>

namespace lumora {

StartupContext StartupContext::fromApplication()
{
    StartupContext ctx;
    ctx.programFolder = QCoreApplication::applicationDirPath() + u'/';
    ctx.programPath = QCoreApplication::applicationFilePath();
    ctx.arguments = QCoreApplication::arguments().mid(1);
    return ctx;
}

QString fileNamePart(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    return path.mid(cut + 1);
}

QString listTitle(const QString &path)
{
    const QString name = fileNamePart(path);
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace lumora
