#include "transferfailure.h"

#include <curl/curl.h>

QString TransferFailure::reason(int code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar: o servidor está parado ou o endereço está errado");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("o nome do servidor não foi encontrado: confira o endereço e a rede");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("o nome do proxy não foi encontrado: confira o endereço e a rede");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("o servidor não respondeu a tempo");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("o servidor fechou a conexão sem responder");
    case CURLE_SEND_ERROR:
        return QStringLiteral("a conexão caiu durante o envio");
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("a conexão caiu antes do fim da resposta");
    case CURLE_BAD_CONTENT_ENCODING:
        // The body came, but does not inflate: the sender's compression, not the network.
        return QStringLiteral("a resposta comprimida do servidor está danificada");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("a resposta do servidor não foi entendida");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("o certificado do servidor não é confiável ou é de outro endereço");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("a conexão segura (TLS) com o servidor falhou");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("o arquivo da autoridade certificadora não pôde ser lido");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("o servidor não oferece conexão segura");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("o servidor recusou o usuário ou a senha");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("endereço inválido");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("o servidor redirecionou vezes demais");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("transferência interrompida");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("os dados recebidos não puderam ser gravados");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("memória insuficiente");
    default:
        return QStringLiteral("falha de comunicação com o servidor");
    }
}

QString TransferFailure::describe(int code, const QString &detail)
{
    const QString why = reason(code);
    return detail.isEmpty() ? why : why + QStringLiteral(" (") + detail + QLatin1Char(')');
}
