#pragma once

#include <QString>

#include <exception>

namespace lumora {

// A failure that a command reports to the user and then abandons. Handlers
// catch it at their edge and show it in the error box; it never crosses Qt.
class Error : public std::exception
{
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace lumora
