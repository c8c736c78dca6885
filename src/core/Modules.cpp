#include "core/Modules.h"

#include "core/Error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <dlfcn.h>

namespace lumora {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QByteArray, const void *> entries;
};

// Built on first use: modules built into the executable register during
// static initialisation, in no fixed order with this file.
Registry &registry()
{
    static Registry r;
    return r;
}

QStringList moduleFolders()
{
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        folders << dir << dir + QStringLiteral("/../lib/lumora");
    }
    const QString extra = qEnvironmentVariable("LUMORA_MODULE_DIR");
    if (!extra.isEmpty())
        folders << extra;
    return folders;
}

} // namespace

void registerModule(const char *name, const void *entry)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.entries.contains(name))
        r.entries.insert(name, entry);
}

const void *moduleEntry(const char *name)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (const void *entry = r.entries.value(name))
            return entry;
    }
    const QString file = QStringLiteral("lumora-%1.so").arg(QLatin1String(name));
    QString reason = QStringLiteral("not found");
    for (const QString &folder : moduleFolders()) {
        const QString path = folder + u'/' + file;
        if (!QFileInfo::exists(path))
            continue;
        // The module's static registration runs inside dlopen() and takes the
        // registry's lock, so it is not held here. A module stays loaded for
        // the run: its classes' code may be on any stack.
        if (::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
            QMutexLocker lock(&r.mutex);
            if (const void *entry = r.entries.value(name))
                return entry;
            reason = path + QStringLiteral(" registers no module ") + QLatin1String(name);
        } else {
            reason = QString::fromLocal8Bit(::dlerror());
        }
        break;
    }
    throw Error(QStringLiteral("无法加载程序组件 lumora-%1 (%2)").arg(QLatin1String(name), reason));
}

} // namespace lumora
