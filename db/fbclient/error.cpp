/*
 * Builds an Error that carries the message plus Firebird's SQL code, first status code and
 * SQLSTATE.
 */
#include "db/fbclient/error.h"

namespace fb {

Error::Error(const QString &message, int sqlCode, qint64 gdsCode, const QString &sqlState)
    : Exception(message)
    , m_sqlCode(sqlCode)
    , m_gdsCode(gdsCode)
    , m_sqlState(sqlState)
{ }

} // namespace fb
