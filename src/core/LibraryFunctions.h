#pragma once

#include <QLatin1String>
#include <QLibrary>
#include <QString>

namespace lumora {

// Resolves the functions of a library opened on first use, one call each,
// and names the first one missing: QLibrary::resolve() leaves no reason of
// its own, and "Unknown error" does not say which build of the library is
// wrong.
class LibraryFunctions
{
public:
    explicit LibraryFunctions(QLibrary &library) : library_(library) {}

    template <typename F> void resolve(F &function, const char *name)
    {
        function = reinterpret_cast<F>(library_.resolve(name));
        if (!function && !missing_)
            missing_ = name;
    }

    bool complete() const { return missing_ == nullptr; }
    QString missingText() const
    {
        return library_.fileName() + QStringLiteral(" has no function ") + QLatin1String(missing_);
    }

private:
    QLibrary &library_;
    const char *missing_ = nullptr;
};

} // namespace lumora
