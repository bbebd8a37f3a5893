#pragma once

#include "platform/rtl/exception.h"

#include <QString>

namespace fb {

// A failure reported by Firebird (or by the wrapper around a Firebird call).
class Error : public Exception
{
public:
    explicit Error(const QString &message, int sqlCode = 0, qint64 gdsCode = 0, const QString &sqlState = {});

    int sqlCode() const noexcept { return m_sqlCode; } // e.g. -803 for a duplicate key
    qint64 gdsCode() const noexcept { return m_gdsCode; } // the first isc_ code, e.g. 335544665
    QString sqlState() const { return m_sqlState; } // five characters, e.g. "23000"

private:
    int m_sqlCode;
    qint64 m_gdsCode;
    QString m_sqlState;
};

} // namespace fb
