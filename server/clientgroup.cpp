#include "clientgroup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

QString clientGroup(const QString &address)
{
    in6_addr v6 {};
    if (inet_pton(AF_INET6, address.toLatin1().constData(), &v6) != 1)
        return address; // IPv4, or no address at all
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        return QString::fromLatin1(text);
    }
    std::memset(&v6.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return QString::fromLatin1(text) + QStringLiteral("/64");
}
