#pragma once

// Internal to corv_fbclient.

#include <QString>

namespace Firebird {
class IXpbBuilder;
}

namespace fb {

// An XPB builder that is disposed of at the end of the scope.
class Xpb
{
public:
    explicit Xpb(unsigned kind);
    ~Xpb();
    Xpb(const Xpb &) = delete;
    Xpb &operator=(const Xpb &) = delete;

    void tag(unsigned char t);
    void integer(unsigned char t, int v);
    void string(unsigned char t, const QString &v);
    const unsigned char *buffer();
    unsigned length();

private:
    Firebird::IXpbBuilder *m_b = nullptr;
};

} // namespace fb
