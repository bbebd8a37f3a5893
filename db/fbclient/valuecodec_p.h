#pragma once

// Internal to corv_fbclient: column descriptions and values between Firebird's message buffers
// and QVariants.

#include "db/fbclient/column.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <QVariant>

namespace fb {

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetUtf8 = 4;

QList<Column> describe(Firebird::IMessageMetadata *meta);

ISC_DATE encodeDate(const QDate &d);
ISC_TIME encodeTime(const QTime &t);

QByteArray readBlob(Firebird::IAttachment *att, Firebird::ITransaction *tra, ISC_QUAD id);
ISC_QUAD writeBlob(Firebird::IAttachment *att, Firebird::ITransaction *tra, const QByteArray &data);

QVariantList decodeRow(const QList<Column> &cols, Firebird::IMessageMetadata *meta, const unsigned char *buf,
                       Firebird::IAttachment *att, Firebird::ITransaction *tra);

} // namespace fb
