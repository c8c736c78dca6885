#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace lumora {

// An INI file read and written one key at a time, the way the classic
// profile functions do it: section and key names match without regard to
// case, a write replaces the first matching line in place (or adds the key at
// the end of its section, or the section at the end of the file), and every
// other line, comment and blank line stays byte for byte, a leading UTF-8
// byte order mark too. Values are GB18030.
class IniFile
{
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    const QString &fileName() const { return path_; }

    // The key's value with surrounding blanks (and one pair of matching
    // quotes) removed, or `defaultValue` when the file, section or key is
    // missing.
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;

    // Throws lumora::Error("Unable to write to <path>") when the file cannot
    // be replaced; the old file then stays whole.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // Several keys of one section, each as writeString() would write it, in
    // order, with one replacement of the file: a program killed meanwhile
    // leaves all of them old or all new.
    void writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values);

private:
    QString path_;
};

} // namespace lumora
