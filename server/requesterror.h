#pragma once

#include "platform/rtl/exception.h"

// A request the server answers with an error status of its own (400, 403, 404, 409, ...).
class RequestError : public Exception
{
public:
    RequestError(int status, const QString &message)
        : Exception(message)
        , m_status(status)
    { }

    int status() const noexcept { return m_status; }

    static QString refusal(const QString &why) { return QStringLiteral("[PERMISSÃO NEGADA] ") + why; }

private:
    int m_status = 400;
};
