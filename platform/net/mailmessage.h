#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct MailAddress
{
    QString address;
    QString name;
};

// A plain-text UTF-8 mail with file attachments, written out as an RFC 5322 / MIME message.
class MailMessage
{
public:
    struct Attachment
    {
        QString fileName;
        QByteArray data;
        QByteArray contentType;
        bool inlinePart = false;
    };

    MailAddress from;
    QList<MailAddress> to;
    QString subject;
    QString body;
    QList<Attachment> attachments;

    void clear();
    // Reads the file now; raises Exception when it cannot be read.
    void attachFile(const QString &path, bool inlinePart = false);

    QByteArray toMime(const QDateTime &date = QDateTime::currentDateTime()) const;

    // Header helpers, public for the tests of the encodings.
    static QByteArray encodeHeaderText(const QString &text);
    static QByteArray formatAddress(const MailAddress &address);
    static QByteArray quotedPrintable(const QByteArray &utf8);
};
