/*
 * Holds one reference to a Firebird interface and calls release() on it when it is reset, replaced
 * by a move or destroyed. The constructor and reset adopt a pointer without adding a reference, so
 * a shared interface needs addRef first; take() hands the reference back without releasing it.
 */
#pragma once

// Internal to corv_fbclient.

namespace fb {

// Owns one reference of a reference-counted interface.
template<class T> class Ref
{
public:
    Ref() = default;
    explicit Ref(T *p)
        : m_p(p)
    { }
    Ref(Ref &&o) noexcept
        : m_p(o.m_p)
    {
        o.m_p = nullptr;
    }
    Ref &operator=(Ref &&o) noexcept
    {
        // Guards self-move, which would otherwise release the interface and then keep its pointer.
        if (this != &o) {
            reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { reset(); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset(T *p = nullptr)
    {
        if (m_p)
            m_p->release();
        m_p = p;
    }

private:
    T *m_p = nullptr;
};

} // namespace fb
