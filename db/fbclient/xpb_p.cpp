#include "db/fbclient/xpb_p.h"

#include "db/fbclient/status_p.h"

namespace fb {

Xpb::Xpb(unsigned kind)
{
    Status st;
    m_b = util()->getXpbBuilder(st(), kind, nullptr, 0);
    st.check();
}

Xpb::~Xpb()
{
    m_b->dispose();
}

void Xpb::tag(unsigned char t)
{
    Status st;
    m_b->insertTag(st(), t);
    st.check();
}

void Xpb::integer(unsigned char t, int v)
{
    Status st;
    m_b->insertInt(st(), t, v);
    st.check();
}

void Xpb::string(unsigned char t, const QString &v)
{
    Status st;
    m_b->insertString(st(), t, v.toUtf8().constData());
    st.check();
}

const unsigned char *Xpb::buffer()
{
    Status st;
    auto b = m_b->getBuffer(st());
    st.check();
    return b;
}

unsigned Xpb::length()
{
    Status st;
    auto l = m_b->getBufferLength(st());
    st.check();
    return l;
}

} // namespace fb
