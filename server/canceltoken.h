#pragma once

#include <mutex>

namespace Firebird {
class IAttachment;
}

// Lets the HTTP side stop a request's database work from another thread: when the client goes
// away, its statement is cancelled instead of keeping a worker busy for nobody.
class CancelToken
{
public:
    // The worker names the attachment it is about to use; throws when already cancelled.
    void arm(Firebird::IAttachment *attachment);
    void disarm();
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_mutex;
    Firebird::IAttachment *m_attachment = nullptr;
    bool m_cancelled = false;
};

// Arms a token for the lifetime of a scope.
class ArmedToken
{
public:
    ArmedToken(CancelToken *token, Firebird::IAttachment *attachment)
        : m_token(token)
    {
        if (m_token)
            m_token->arm(attachment);
    }
    ~ArmedToken()
    {
        if (m_token)
            m_token->disarm();
    }
    ArmedToken(const ArmedToken &) = delete;
    ArmedToken &operator=(const ArmedToken &) = delete;

private:
    CancelToken *m_token = nullptr;
};
