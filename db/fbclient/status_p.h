#pragma once

// Internal to corv_fbclient: the Firebird entry points and the status vector.

#include "db/fbclient/error.h"

#include <firebird/Interface.h>

namespace fb {

Firebird::IMaster *master();
Firebird::IUtil *util();
Error errorFrom(Firebird::IStatus *status);

// One status vector per call site; check() throws the Firebird error it holds.
class Status
{
public:
    Status()
        : m_raw(master()->getStatus())
        , m_wrapper(m_raw)
    { }
    ~Status() { m_raw->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::CheckStatusWrapper *operator()() { return &m_wrapper; }
    bool failed() const { return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    void check()
    {
        if (failed()) {
            Error e = errorFrom(&m_wrapper);
            m_wrapper.clearException();
            throw e;
        }
    }
    void clear() { m_wrapper.clearException(); }

private:
    Firebird::IStatus *m_raw;
    Firebird::CheckStatusWrapper m_wrapper;
};

} // namespace fb
