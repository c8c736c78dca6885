#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>

namespace lumora {

// The search keyword as it goes into the address: the search box's text as
// GB18030 bytes without the bytes of value 32 or less at either end, blanks
// as "+", and every other byte but ASCII letters, digits and "-._~"
// percent-encoded, so that "&", "#", "%" and "+" in a keyword stay part of it.
QByteArray searchKeyword(QStringView text);

// The address of results page `page` for the keyword `text` on the search
// service at `site` (scheme, host and port if needed, no "/" at its end).
QByteArray searchAddress(QStringView site, QStringView text, quint16 page);

// One HTTP/1.0 GET of a results page at a time, on a worker thread, so the
// window stays responsive. On the wire go exactly the request line, Accept,
// User-Agent and Host, each connection new, no proxy. Redirections are
// followed; only the last answer's body counts, read until the server closes
// the connection (an early close is no failure). The outcome arrives as one
// queued finished() or failed() on the object's thread. Failure texts:
//  - "can't resolve hostname to IP address";
//  - a socket error's description and " (Error #n)", with "can't connect: "
//    in front when no socket could be opened; giving up after `idleLimit`
//    without any data reads "Connection timed out (Error #110)" on Linux;
//  - for a status of 400 or more, the status line from its 14th character
//    on (the reason phrase);
//  - anything else curl reports: its description and " (Error #code)".
class SearchRequest : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultIdleLimit{30000};

    explicit SearchRequest(std::chrono::milliseconds idleLimit = DefaultIdleLimit, QObject *parent = nullptr);
    // Abandons a running fetch without reporting it.
    ~SearchRequest() override;

    bool isRunning() const { return transfer_ != nullptr; }

    // Starts fetching `address`. While a fetch runs, throws
    // Error("HTTP component is busy") at once and leaves that fetch alone.
    void get(const QByteArray &address);

signals:
    void finished(const QByteArray &body);
    void failed(const QString &message);

private:
    class Transfer;
    void deliver();

    std::chrono::milliseconds idleLimit_;
    std::unique_ptr<Transfer> transfer_;
};

} // namespace lumora
