/*
 * Turns a song card and its envelope data into the text and bytes of an HTML e-mail. The card's
 * fields are escaped, set into fixed markup as a list of lines, and encoded by a separate step
 * that ends each line in CR LF. What was typed as recipients is cut into name and address pairs,
 * which the header step then encodes one by one, as plain ASCII or as encoded words. No state is
 * kept between calls, so the parts can be used in any order.
 */
#include "mail/SongMessage.h"

#include "text/Gbk.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace lumora::mail {

namespace {

QString escaped(const QString &text)
{
    // Single quotes pass through unchanged, so an escaped value may stand in an attribute only
    // between double quotes.
    return text.toHtmlEscaped();
}

QStringList escaped(const QStringList &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines)
        out << line.toHtmlEscaped();
    return out;
}

// An attribute value without quotes, as the card has always written it,
// unless it holds a character that would end it there.
QString attributeValue(const QString &value)
{
    static const QRegularExpression ends(QStringLiteral("[\\s\"'`=<>]"));
    // Escaping happens here, so the caller passes the raw value. An empty value needs the quotes
    // too, or the next word in the tag would be read as the value.
    const QString text = value.toHtmlEscaped();
    return value.contains(ends) || value.isEmpty() ? u'"' + text + u'"' : text;
}

} // namespace

QStringList composeBody(const SongCard &card)
{
    // Every field is text, whatever it holds: a name or address from a
    // results page must not add its own markup to the card.
    SongCard c;
    // A field added to SongCard must be copied here as well; otherwise it stays empty in c and is
    // missing from the card.
    c.senderNickname = escaped(card.senderNickname);
    c.recipientNickname = escaped(card.recipientNickname);
    c.songName = escaped(card.songName);
    c.songAddress = escaped(card.songAddress);
    c.greetingLines = escaped(card.greetingLines);
    c.lyricsLines = escaped(card.lyricsLines);
    c.downloadLink = escaped(card.downloadLink);
    c.siteLink = escaped(card.siteLink);
    c.siteCaption = escaped(card.siteCaption);
    QStringList b;
    b << QStringLiteral("<html><head>")
      << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">")
      << QStringLiteral("<STYLE type=text/css>")
      << QStringLiteral("body {  font-family: \"宋体\"; font-size: 10.5pt; line-height: 16pt;background-color:#FFFFE7}")
      << QStringLiteral("table {  font-family: \"宋体\"; font-size: 9pt; line-height: 13pt}")
      << QStringLiteral("</STYLE>") //
      << QStringLiteral("<title>LumoraEMAIL送歌</title></head>")
      << QStringLiteral("<body><div align=\"center\"><center>")
      << QStringLiteral("<TABLE bgColor=#CCCCFF border=1 borderColorDark=#FFFFFF borderColorLight=#000000")
      << QStringLiteral("cellPadding=0 cellSpacing=1 height=250 width=304>")
      << QStringLiteral("<TR><TD align=left width=\"296\">")
      << QStringLiteral("<TABLE cellPadding=0 cellSpacing=0 width=\"100%\" height=\"49\">")
      << QStringLiteral("<TBODY><TR><TD align=\"left\" height=\"35\" valign=\"middle\">")
      << QStringLiteral("<font size=\"2\">你的朋友 <b><font color=\"#800080\">") //
      << c.senderNickname                                                        //
      << QStringLiteral("</font></b>")
      << QStringLiteral("通过 <a href=\"") + c.downloadLink +
             QStringLiteral("\">Lumora</a> 给您送了首</font></TD></TR>")
      << QStringLiteral("<TR><TD align=center height=\"35\" valign=\"middle\">")
      << QStringLiteral("<a href=\"") + c.songAddress + QStringLiteral("\"><font color=\"#FF0000\" size=\"2\"><center>")
      << c.songName //
      << QStringLiteral("</center></font></a></TD></TR></TBODY></TABLE>")
      << QStringLiteral("<TABLE border=1 borderColorDark=white borderColorLight=black cellPadding=0")
      << QStringLiteral("cellSpacing=1 width=\"100%\" height=\"52\"><TBODY><TR><TD height=\"20\"><font size=\"2\">")
      << c.recipientNickname + QStringLiteral("：<BR><BR>");
    for (const QString &line : c.greetingLines)
        b << line + QStringLiteral("<BR>");
    // The player's address comes from card, not c, because attributeValue() escapes it itself;
    // from c, an "&" would end up as "&amp;amp;".
    b << QStringLiteral("</font></TD></TR></TBODY></TABLE>")
      << QStringLiteral("<DIV id=utt><EMBED height=60 id=lshdic src=") + attributeValue(card.songAddress) +
             QStringLiteral(" type=audio/x-pn-realaudio-plugin width=\"100%\" autostart=\"true\" "
                            "controls=\"ControlPanel,StatusBar\"")
      << QStringLiteral("  console=\"Clip1\"></DIV></TD></TR><TR>")
      << QStringLiteral("<TD bgColor=#FFEDFF height=100 valign=\"top\" align=\"left\" width=\"296\"><font size=\"2\">");
    for (const QString &line : c.lyricsLines)
        b << line + QStringLiteral("<BR>");
    b << QStringLiteral("</font></TD></TR>")
      << QStringLiteral("<TR><TD align=left width=\"296\"><font size=\"2\">Lumora(露摩拉) 网站:<a href=\"") +
             c.siteLink + QStringLiteral("\">") + c.siteCaption + QStringLiteral("</a></font></TD></TR>")
      << QStringLiteral("</TD></TR></TABLE></center></div></body></html>");
    return b;
}

QByteArray bodyBytes(const QStringList &lines)
{
    // The last line gets its CR LF too, and an empty list gives no bytes. Leading dots are left as
    // they are: dot-stuffing belongs to SmtpClient::writeBody().
    QByteArray out;
    for (const QString &line : lines)
        out += text::toGbk(line) + "\r\n";
    return out;
}

namespace {

QString unquote(QString name)
{
    name = name.trimmed();
    // The size check keeps front() and back() off an empty string and leaves a lone quote
    // character alone. Just one matching pair goes; the inner text is trimmed again.
    if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
        name = name.mid(1, name.size() - 2).trimmed();
    return name;
}

} // namespace

QList<Recipient> parseRecipients(const QString &text)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    for (QChar ch : text.trimmed()) {
        // The quote mark itself stays in the entry, for unquote() to remove later. Only double
        // quotes shield a comma; after an unclosed one, the rest of the text is one entry.
        if (ch == u'"')
            quoted = !quoted;
        if (ch == u',' && !quoted) {
            entries << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    // No comma follows the last entry, so it is added here. For empty text this is one empty
    // entry, which the loop below skips.
    entries << current;

    QList<Recipient> result;
    for (QString entry : entries) {
        entry = entry.trimmed();
        if (entry.isEmpty())
            continue;
        Recipient r;
        // The last "<" opens the address, so a name may hold one itself. In "Li <a@b>" (8
        // characters, open = 3) the address is the 8 - 3 - 2 = 3 characters from index 4.
        const qsizetype open = entry.endsWith(u'>') ? entry.lastIndexOf(u'<') : -1;
        // Here the first "(" counts, so "a@b (Li (home))" gives the name "Li (home)". An entry
        // ends in either ">" or ")", so at most one of the two positions is found.
        const qsizetype paren = entry.endsWith(u')') ? entry.indexOf(u'(') : -1;
        if (open >= 0) {
            r.name = unquote(entry.left(open));
            r.address = entry.mid(open + 1, entry.size() - open - 2).trimmed();
        } else if (paren >= 0) {
            r.address = entry.left(paren).trimmed();
            r.name = unquote(entry.mid(paren + 1, entry.size() - paren - 2));
        } else {
            r.address = entry;
        }
        result << r;
    }
    return result;
}

namespace {

bool isPrintableAscii(const QString &text)
{
    // Line breaks, tabs and DEL fail the test as well. Such text therefore goes out as base64 and
    // cannot begin a header line of its own.
    for (QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return false;
    return true;
}

// Encoded words may not exceed 75 characters: longer texts become several,
// cut between characters and folded onto continuation lines.
QByteArray encodedWord(const QString &text)
{
    // The frame "=?GB2312?B?" and "?=" adds 13 characters, making 73. The next full base64 step,
    // 48 bytes, would give 64 + 13 = 77 and break the limit.
    constexpr qsizetype MaxBytes = 45; // 60 base64 characters
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is converted as one character; its halves have no encoding of their
        // own.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text::toGbk(QStringView(text).mid(i, n));
        // The word is closed before the character that would overflow it, so each word decodes by
        // itself. With two-byte characters, 22 fill 44 bytes and the 23rd starts a new word.
        if (chunk.size() + bytes.size() > MaxBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        // Decoders drop the white space between neighbouring encoded words, so the fold adds no
        // blank to the text.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?GB2312?B?" + w.toBase64() + "?=";
    }
    return out;
}

} // namespace

QByteArray encodeHeaderText(const QString &text)
{
    return isPrintableAscii(text) ? text.toLatin1() : encodedWord(text);
}

QByteArray encodeDisplayName(const QString &name)
{
    // An encoded word must stand outside quotes, since readers do not decode it inside a quoted
    // string.
    if (!isPrintableAscii(name))
        return encodedWord(name);
    QByteArray out = "\"";
    for (QChar ch : name) {
        if (ch == u'\\' || ch == u'"')
            out += '\\';
        out += static_cast<char>(ch.unicode());
    }
    return out + '"';
}

QByteArray rfc822Date(const QDateTime &when)
{
    // Qt counts days and months from 1 (Monday, January), hence the - 1 below. The date must be
    // valid: an invalid one has day 0 and would index before the array. headerBytes() checks this
    // first.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = when.offsetFromUtc() / 60;
    // The sign is written separately, so hours and minutes are taken from the absolute value: -210
    // minutes become 3 and 30, written "-0330".
    const int absOffset = offset < 0 ? -offset : offset;
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' + months[d.month() - 1] +
           ' ' + QByteArray::number(d.year()).rightJustified(4, '0') + ' ' +
           QByteArray::number(t.hour()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.second()).rightJustified(2, '0') + ' ' + (offset < 0 ? '-' : '+') +
           QByteArray::number(absOffset / 60).rightJustified(2, '0') +
           QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QByteArray headerBytes(const MessageHeader &h)
{
    QByteArray out;
    // Empty fields leave out their whole line instead of sending a header without a value.
    if (!h.from.isEmpty())
        out += "From: " + encodeHeaderText(h.from) + "\r\n";
    if (!h.subject.isEmpty())
        out += "Subject: " + encodeHeaderText(h.subject) + "\r\n";
    if (!h.to.isEmpty()) {
        QByteArrayList parts;
        // Name and address are encoded separately, so the angle brackets and the commas between
        // entries stay plain ASCII that a mail reader can parse.
        for (const Recipient &r : h.to)
            parts << (r.name.isEmpty() ? encodeHeaderText(r.address)
                                       : encodeDisplayName(r.name) + " <" + encodeHeaderText(r.address) + '>');
        out += "To: " + parts.join(", ") + "\r\n";
    }
    // The character set is not named here but in the card's own meta tag, which composeBody()
    // writes.
    out += "Content-Type: text/html\r\n";
    if (h.date.isValid())
        out += "Date: " + rfc822Date(h.date) + "\r\n";
    return out;
}

} // namespace lumora::mail
