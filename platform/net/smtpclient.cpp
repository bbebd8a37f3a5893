#include "smtpclient.h"

#include "curlsession.h"

#include "platform/rtl/exception.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace {

struct Upload
{
    const QByteArray *data = nullptr;
    qsizetype offset = 0;
};

size_t readChunk(char *buffer, size_t size, size_t count, void *userData)
{
    auto *upload = static_cast<Upload *>(userData);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = upload->data->size() - upload->offset;
    const qsizetype n = qMin(room, left);
    if (n > 0) {
        std::memcpy(buffer, upload->data->constData() + upload->offset, size_t(n));
        upload->offset += n;
    }
    return size_t(n);
}

struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

void SmtpClient::send(const MailMessage &message) const
{
    if (m_settings.host.trimmed().isEmpty())
        throw Exception(QStringLiteral("Servidor SMTP não configurado"));
    if (message.to.isEmpty())
        throw Exception(QStringLiteral("Nenhum destinatário informado"));

    const QByteArray mime = message.toMime();
    const QByteArray url
        = "smtp://" + m_settings.host.trimmed().toUtf8() + ':' + QByteArray::number(m_settings.port);
    const QByteArray mailFrom = '<' + message.from.address.trimmed().toUtf8() + '>';
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();

    std::unique_ptr<curl_slist, SlistDeleter> recipients;
    for (const MailAddress &a : message.to) {
        curl_slist *grown
            = curl_slist_append(recipients.get(), ('<' + a.address.trimmed().toUtf8() + '>').constData());
        if (!grown)
            throw Exception(QStringLiteral("Memória insuficiente"));
        (void)recipients.release();
        recipients.reset(grown);
    }

    CurlSession session;
    QString lastError;
    const int attempts = qMax(1, m_settings.attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        session.reset();
        session.setCaFile(m_settings.caFile);
        session.setConnectTimeout(m_settings.connectTimeout);
        CURL *h = session.handle();
        Upload upload { &mime, 0 };
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.constData());
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(mime.size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readChunk);
        curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        if (session.perform())
            return;
        lastError = session.errorText();
        if (const long code = session.responseCode(); code > 0)
            lastError += QStringLiteral(" (SMTP %1)").arg(code);
    }
    throw Exception(QStringLiteral("Erro ao enviar o e-mail para %1:%2 - %3")
                        .arg(m_settings.host)
                        .arg(m_settings.port)
                        .arg(lastError));
}
