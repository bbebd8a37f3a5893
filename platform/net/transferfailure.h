#pragma once

#include <QString>

// Why a network transfer failed, in Portuguese words a clerk can act on ("o servidor está parado
// ou o endereço está errado"), ahead of libcurl's own English text, which support still reads.
class TransferFailure
{
public:
    // code: the CURLcode of the failed transfer; detail: libcurl's text for it (may be empty).
    static QString describe(int code, const QString &detail);
    // The Portuguese words alone.
    static QString reason(int code);
};
