#pragma once

#include <QString>

// What the server's per-address limits count as one client, from the address text the HTTP layer
// gives: an IPv4 address on its own; an IPv6 address by its /64, since a single site or home line
// gets a whole /64 and may take any of its addresses; an IPv4 address mapped into IPv6
// (::ffff:a.b.c.d) as the IPv4 address it is. Text that is no address is kept as it is.
QString clientGroup(const QString &address);
