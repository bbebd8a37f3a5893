#include "mailmessage.h"

#include "platform/rtl/exception.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

namespace {

constexpr qsizetype MaxLine = 76;

bool isPlainAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / MaxLine * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += MaxLine) {
        out += b64.mid(i, MaxLine);
        out += "\r\n";
    }
    return out;
}

QByteArray contentTypeFor(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"jpg" || suffix == u"jpeg")
        return "image/jpeg";
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"txt")
        return "text/plain";
    return "application/octet-stream";
}

// A file name parameter: quoted ASCII, or RFC 2231 for anything else.
QByteArray fileNameParam(const char *param, const QString &name)
{
    if (isPlainAscii(name) && !name.contains(u'"') && !name.contains(u'\\'))
        return QByteArray(param) + "=\"" + name.toLatin1() + '"';
    return QByteArray(param) + "*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

} // namespace

void MailMessage::clear()
{
    from = {};
    to.clear();
    subject.clear();
    body.clear();
    attachments.clear();
}

void MailMessage::attachFile(const QString &path, bool inlinePart)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Anexo não encontrado: %1 (%2)").arg(path, file.errorString()));
    Attachment a;
    a.fileName = QFileInfo(path).fileName();
    a.data = file.readAll();
    a.contentType = contentTypeFor(a.fileName);
    a.inlinePart = inlinePart;
    attachments.append(a);
}

QByteArray MailMessage::encodeHeaderText(const QString &text)
{
    if (isPlainAscii(text))
        return text.toLatin1();
    // Encoded words of at most 75 characters; a UTF-8 sequence is never split between two.
    // 39 bytes give 52 Base64 characters, 64 with the framing: room for "Subject: " on the line.
    constexpr qsizetype MaxPayload = 39;
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = qMin(start + MaxPayload, utf8.size());
        while (end < utf8.size() && end > start && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

QByteArray MailMessage::formatAddress(const MailAddress &address)
{
    const QByteArray addr = '<' + address.address.trimmed().toUtf8() + '>';
    if (address.name.isEmpty())
        return addr;
    if (isPlainAscii(address.name)) {
        QByteArray quoted = address.name.toLatin1();
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        return '"' + quoted + "\" " + addr;
    }
    return encodeHeaderText(address.name) + ' ' + addr;
}

QByteArray MailMessage::quotedPrintable(const QByteArray &utf8)
{
    // Line breaks of any kind become CRLF; other bytes follow RFC 2045 with soft breaks.
    QByteArray out;
    qsizetype lineLength = 0;
    auto put = [&](const QByteArray &piece) {
        if (lineLength + piece.size() > MaxLine - 1) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineLength = 0;
            continue;
        }
        const bool atLineEnd = i + 1 == utf8.size() || utf8[i + 1] == '\r' || utf8[i + 1] == '\n';
        const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        // A leading dot is encoded too, so no relay can mistake it for the end of the data.
        if (plain && !(c == '.' && lineLength == 0))
            put(QByteArray(1, char(c)));
        else
            put(QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
    }
    return out;
}

QByteArray MailMessage::toMime(const QDateTime &date) const
{
    const QByteArray boundary = "=_corv_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
        + '_' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    QByteArray m;
    m += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1();
    {
        const int offset = date.offsetFromUtc() / 60;
        m += offset < 0 ? '-' : '+';
        m += QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0')
            + QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0') + "\r\n";
    }
    m += "From: " + formatAddress(from) + "\r\n";
    QByteArray toLine;
    for (const MailAddress &a : to) {
        if (!toLine.isEmpty())
            toLine += ",\r\n ";
        toLine += formatAddress(a);
    }
    m += "To: " + toLine + "\r\n";
    m += "Subject: " + encodeHeaderText(subject) + "\r\n";
    const QByteArray domain
        = from.address.contains(u'@') ? from.address.section(u'@', -1).toUtf8() : "localhost";
    m += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";

    const QByteArray textPart = "Content-Type: text/plain; charset=UTF-8\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        + quotedPrintable(body.toUtf8()) + "\r\n";
    if (attachments.isEmpty()) {
        m += textPart;
        return m;
    }
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "This is a multi-part message in MIME format.\r\n";
    m += "--" + boundary + "\r\n" + textPart;
    for (const Attachment &a : attachments) {
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + a.contentType + "; " + fileNameParam("name", a.fileName) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += QByteArray("Content-Disposition: ") + (a.inlinePart ? "inline" : "attachment") + "; "
            + fileNameParam("filename", a.fileName) + "\r\n\r\n";
        m += base64Lines(a.data);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}
