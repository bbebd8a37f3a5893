#pragma once

// Internal to corv_fbclient: what an open cursor holds.

#include "db/fbclient/cursor.h"
#include "db/fbclient/ref_p.h"
#include "db/fbclient/status_p.h"

#include <firebird/Interface.h>

#include <vector>

namespace fb {

struct Cursor::Data
{
    Ref<Firebird::IResultSet> rs;
    Ref<Firebird::IMessageMetadata> meta;
    QByteArray buffer;
    QList<Column> columns;
    QVariantList row;
    Firebird::IAttachment *att = nullptr;
    Firebird::ITransaction *tra = nullptr;
    std::vector<unsigned> offsets, nullOffsets;
    Status fetchStatus; // one for every row's fetch: a status vector is an allocation
};

} // namespace fb
