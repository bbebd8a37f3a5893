#pragma once

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace fb {

enum class Access { ReadWrite, ReadOnly };
enum class Isolation { ReadCommitted, Snapshot };

struct TransactionOptions
{
    Access access = Access::ReadWrite;
    Isolation isolation = Isolation::ReadCommitted; // read committed is record-version
    int lockTimeoutSeconds = 30; // 0: no wait; -1: wait for ever
};

class Attachment;

// A transaction of one attachment; rolled back unless committed.
class Transaction
{
public:
    Transaction() = default;
    Transaction(Transaction &&other) noexcept;
    Transaction &operator=(Transaction &&other) noexcept;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction(); // rolls back when still active (errors ignored)

    bool isActive() const { return m_tra != nullptr; }
    void commit();
    void rollback();
    void commitRetaining(); // commits and keeps the transaction open with a fresh context

    Firebird::ITransaction *handle() const { return m_tra; }
    Firebird::IAttachment *attachmentHandle() const { return m_att; }

private:
    friend class Attachment;
    Transaction(Firebird::IAttachment *att, Firebird::ITransaction *tra)
        : m_att(att)
        , m_tra(tra)
    { }
    void reset() noexcept;

    Firebird::IAttachment *m_att = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
};

} // namespace fb
