#include "db/fbclient/transaction.h"

#include "db/fbclient/status_p.h"

namespace fb {

Transaction::Transaction(Transaction &&other) noexcept
    : m_att(other.m_att)
    , m_tra(other.m_tra)
{
    other.m_att = nullptr;
    other.m_tra = nullptr;
}

Transaction &Transaction::operator=(Transaction &&other) noexcept
{
    if (this != &other) {
        reset();
        m_att = other.m_att;
        m_tra = other.m_tra;
        other.m_att = nullptr;
        other.m_tra = nullptr;
    }
    return *this;
}

Transaction::~Transaction()
{
    reset();
}

void Transaction::reset() noexcept
{
    if (m_tra) {
        Status st;
        m_tra->rollback(st());
        if (st.failed())
            m_tra->release();
        m_tra = nullptr;
    }
    m_att = nullptr;
}

void Transaction::commit()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    m_tra->commit(st());
    st.check();
    m_tra = nullptr;
}

void Transaction::rollback()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    m_tra->rollback(st());
    st.check();
    m_tra = nullptr;
}

void Transaction::commitRetaining()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    m_tra->commitRetaining(st());
    st.check();
}

} // namespace fb
