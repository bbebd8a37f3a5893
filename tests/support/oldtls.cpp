#include "oldtls.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <memory>

namespace {

size_t append(char *data, size_t size, size_t count, void *body)
{
    static_cast<QByteArray *>(body)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

void OldTls::allow()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>();
    const QString path = QDir(dir->path()).filePath(QStringLiteral("openssl.cnf"));
    QFile f(path);
    if (!dir->isValid() || !f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("cannot write ") + path);
    f.write("openssl_conf = openssl_init\n"
            "[openssl_init]\n"
            "ssl_conf = ssl_sect\n"
            "[ssl_sect]\n"
            "system_default = system_default_sect\n"
            "[system_default_sect]\n"
            "MinProtocol = TLSv1\n"
            "CipherString = DEFAULT@SECLEVEL=0\n");
    f.close();
    qputenv("OPENSSL_CONF", QFile::encodeName(path));
}

QString OldTls::tls10Get(const QString &url, const QString &caFile)
{
    std::unique_ptr<CURL, void (*)(CURL *)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h)
        return QStringLiteral("erro: curl_easy_init");
    QByteArray body;
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray u = url.toUtf8();
    const QByteArray ca = QFile::encodeName(caFile);
    curl_easy_setopt(h.get(), CURLOPT_URL, u.constData());
    curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(h.get(), CURLOPT_SSLVERSION,
                     long(CURL_SSLVERSION_TLSv1_0) | long(CURL_SSLVERSION_MAX_TLSv1_0));
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK)
        return QStringLiteral("erro: %1 %2")
            .arg(QString::fromLatin1(curl_easy_strerror(rc)), QString::fromLocal8Bit(error));
    return QString::fromUtf8(body);
}
