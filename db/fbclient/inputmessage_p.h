#pragma once

// Internal to corv_fbclient: the input message of a statement.

#include "db/fbclient/column.h"
#include "db/fbclient/ref_p.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace fb {

// The input message for `params`, built from the prepared input metadata with each item's type
// set from its value.
struct InputMessage
{
    Firebird::IMessageMetadata *meta = nullptr; // owned by the statement's InputCache
    QByteArray buffer;
};

// The input metadata last built for a statement, reused while the values keep their types (so
// the engine does not have to take a new message format for every row).
struct InputCache
{
    Ref<Firebird::IMessageMetadata> meta;
    QList<quint64> key;
};

// Encodes `params` (phase 1), picks the message format for their types (phase 2) and fills the
// message buffer (phase 3). Throws Error when the number of values is not the statement's.
InputMessage buildInput(Firebird::IMessageMetadata *prepared, const QList<Column> &declared,
                        const QVariantList &params, Firebird::IAttachment *att, Firebird::ITransaction *tra,
                        InputCache &cache);

} // namespace fb
