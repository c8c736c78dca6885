#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSslSocket;
class QTimer;

namespace lumora::mail {

// One message to hand over: the envelope and the bytes of the header and the
// body lines (without line ends; they are added, and dot-stuffed, on the wire).
struct SmtpDelivery
{
    QString host;
    quint16 port = 25;
    QString user;
    QString password;
    QString from;
    QStringList recipients;
    QByteArray header; // header lines, each ending in CR LF
    QList<QByteArray> bodyLines;
    // TLS from the first byte (the submission port 465) instead of STARTTLS.
    bool implicitTls = false;
    // The user has agreed to send the password to this host unencrypted.
    bool plainLoginAllowed = false;
};

// Whether a host given as "host[:port]" is spoken to over TLS from the start.
inline bool usesImplicitTls(quint16 port)
{
    return port == 465;
}

// Splits "host" or "host:port" (port 25 when none, or when it is not a port).
void splitHostPort(const QString &setting, QString &host, quint16 &port);

// An SMTP client driven by the event loop, so the window never blocks:
// greeting, EHLO (HELO when refused), STARTTLS when offered, RSET, AUTH LOGIN
// when offered, MAIL FROM, RCPT TO, DATA, the message and QUIT. The password
// goes out unencrypted only to a server on the loopback address or with the
// user's consent: without it the client asks with plainLoginQuestion() and
// waits for answerPlainLogin(). Every
// connection serves one delivery. Once the server has taken the message it
// holds the connection until quit(), so the caller can keep it open for as
// long as its success box is up.
class SmtpClient : public QObject
{
    Q_OBJECT

public:
    enum class Stage
    {
        Connecting, // connection, greeting, EHLO/HELO, STARTTLS
        Delivering, // everything after the handshake
    };
    Q_ENUM(Stage)

    explicit SmtpClient(QObject *parent = nullptr);
    ~SmtpClient() override;

    // A server that stays silent this long is treated as a lost connection.
    void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
    int replyTimeout() const { return replyTimeoutMs_; }

    bool isBusy() const { return state_ != State::Idle; }

    // The failure text when the server closes the connection, the network
    // drops it, or the server stays silent for the reply timeout.
    static QString connectionLostText();

    // Starts a delivery; ignored while one runs.
    void send(const SmtpDelivery &delivery);
    // Sends QUIT and closes after delivered(); ignored at any other time.
    void quit();
    // Goes on with the login after plainLoginQuestion(), or ends the delivery
    // with plainLoginRefusedText(); ignored at any other time.
    void answerPlainLogin(bool allow);
    static QString plainLoginRefusedText();
    // Tests speak to 127.0.0.1 and turn the loopback exemption off.
    void setLoopbackTrusted(bool trusted) { loopbackTrusted_ = trusted; }

signals:
    void connected();          // the TCP connection stands
    void handshakeDone();      // the server accepted the greeting handshake
    void workBegan();          // the body starts
    void worked(qint64 count); // bytes of the body written so far, extra dots included
    void workEnded();          // the whole body has been written
    // The server took the message; the connection waits for quit(). A
    // receiver that holds it with a modal box connects queued, so the box
    // does not run inside the socket's signal.
    void delivered();
    void loginRefused();       // the server refused the user name or password
    void plainLoginQuestion(); // the login would go out unencrypted: may it?
    void failed(lumora::mail::SmtpClient::Stage stage, const QString &text);
    void finished(bool ok); // the connection is closed

private:
    enum class State
    {
        Idle,
        Connecting,
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        TlsHandshake,
        EhloAfterTls,
        Rset,
        PlainLoginQuestion,
        AuthLogin,
        AuthUser,
        AuthPassword,
        MailFrom,
        RcptTo,
        Data,
        Body,
        EndOfData,
        Delivered,
    };

    void onConnected();
    void onEncrypted();
    void onReadyRead();
    bool awaitsReply() const;
    void readReplies();
    void onBytesWritten(qint64 bytes);
    void onSocketError();
    void onTimeout();
    void handleReply(int code, const QString &lastLine, const QStringList &lines);
    void command(const QByteArray &line, State next);
    void afterHandshake();
    void sendMailFrom();
    void envelopeCommand(const char *prefix, const QString &address, State next);
    void writeBody();
    void fail(const QString &text, bool refused = false);
    void close(bool ok);

    QSslSocket *socket_;
    QTimer *timer_;
    int replyTimeoutMs_ = 60000;
    bool loopbackTrusted_ = true;
    State state_ = State::Idle;
    SmtpDelivery delivery_;
    QByteArray partLine_;     // a reply line still without its end
    QList<QByteArray> lines_; // whole lines not yet taken as a reply
    qsizetype linesBytes_ = 0;
    QStringList mechanisms_;
    bool startTlsOffered_ = false;
    bool authenticated_ = false;
    qsizetype nextRecipient_ = 0;
    qint64 written_ = 0;   // bytes the socket has written in this connection
    qint64 queued_ = 0;    // bytes handed to the socket in this connection
    qint64 bodyStart_ = 0; // queued_ when the body began
    qint64 bodyEnd_ = 0;
};

} // namespace lumora::mail
