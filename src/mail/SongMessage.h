#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::mail {

// What the e-mail dialog's boxes and settings put into a song message.
struct SongCard
{
    QString senderNickname;
    QString recipientNickname;
    QString songName;
    QString songAddress;
    QStringList greetingLines; // as the greeting box displays them, wrapped lines apart
    QStringList lyricsLines;   // as the lyrics box displays them
    QString downloadLink;      // ProductDownloadLink
    QString siteLink;          // ProductSiteLink
    QString siteCaption;       // ProductSiteCaption
};

// The HTML greeting card, one entry per line, nothing escaped.
QStringList composeBody(const SongCard &card);

// The lines as they go out: GB18030 bytes, each line followed by CR LF.
QByteArray bodyBytes(const QStringList &lines);

struct Recipient
{
    QString name; // empty when the entry has none
    QString address;
    bool operator==(const Recipient &) const = default;
};

// Reads a recipient box: comma-separated entries (a comma inside a
// double-quoted name does not separate), "Name <addr>", "addr (Name)" or a
// bare address; quotes around names are dropped, empty entries skipped.
QList<Recipient> parseRecipients(const QString &text);

// A header text as it goes on the wire: printable ASCII as it is, anything
// else as one RFC 2047 encoded word labelled GB2312 (the bytes are GB18030,
// which is GB2312 on every GB2312 character).
QByteArray encodeHeaderText(const QString &text);
// A display name: ASCII in double quotes with \ and " escaped, otherwise an
// encoded word.
QByteArray encodeDisplayName(const QString &name);

// "Tue, 5 Mar 2024 09:07:03 +0800", in English whatever the locale.
QByteArray rfc822Date(const QDateTime &when);

struct MessageHeader
{
    QString from;    // bare address
    QString subject; // as typed
    QList<Recipient> to;
    QDateTime date;
};

// The header lines, each ending in CR LF, without the empty line after them.
QByteArray headerBytes(const MessageHeader &header);

} // namespace lumora::mail
