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
//    without any data, or after `totalLimit` for the whole fetch (a server
//    that trickles a byte now and then), reads "Connection timed out
//    (Error #110)" on Linux;
//  - for a status of 400 or more, the status line from its 14th character
//    on (the reason phrase), or the status code when that is empty;
//  - anything else curl reports: its description and " (Error #code)".
//  - "无法加载网络组件 libcurl" when libcurl cannot be loaded; nothing is sent.
class SearchRequest : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultIdleLimit{30000};
    static constexpr std::chrono::milliseconds DefaultTotalLimit{60000};

    explicit SearchRequest(std::chrono::milliseconds idleLimit = DefaultIdleLimit,
                           std::chrono::milliseconds totalLimit = DefaultTotalLimit, QObject *parent = nullptr);
    // Abandons a running fetch without reporting it.
    ~SearchRequest() override;

    bool isRunning() const { return transfer_ != nullptr; }
    // Abandons a running fetch without reporting it; the next get() may start.
    void cancel();

    // Starts fetching `address`. While a fetch runs, throws
    // Error("HTTP component is busy") at once and leaves that fetch alone.
    void get(const QByteArray &address);

signals:
    void finished(const QByteArray &body);
    void failed(const QString &message);

private:
    class Transfer;
    void deliver(quint64 fetch);

    std::chrono::milliseconds idleLimit_;
    std::chrono::milliseconds totalLimit_;
    std::unique_ptr<Transfer> transfer_;
    quint64 fetches_ = 0; // numbers each fetch, so a cancelled one's late report is known
};

} // namespace lumora
