/*
 * Turns a statement's positional QVariant values into a Firebird input message in three passes.
 * encodeInput picks a wire type for each value from the value itself, using the prepared parameter
 * only for NULLs and blob parameters, and writes blob contents through the attachment and
 * transaction. inputMetadata builds an IMessageMetadata for those types from the prepared one's
 * builder, keeps it in the statement's InputCache and rebuilds it only when the per-item key
 * changes. fillInput then places each value and its null indicator at the offsets that metadata
 * reports, and buildInput runs the three in that order after checking the value count.
 */
#include "db/fbclient/inputmessage_p.h"

#include "db/fbclient/status_p.h"
#include "db/fbclient/valuecodec_p.h"

#include <QDateTime>

#include <cstring>

using namespace Firebird;

namespace fb {

namespace {

// Char, SChar and UChar count as integers too, so a char variant is bound as a number rather than
// as text.
bool isIntegerType(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNullValue(const QVariant &v)
{
    // Both an invalid, default-constructed QVariant and one whose isNull() is true bind SQL NULL.
    return !v.isValid() || v.isNull();
}

// Rounds a text length up to a power of two starting at 8, capped at 32765, so texts of similar
// size get the same slot length and the cache key repeats across rows. Example: 0 bytes gives 8,
// 20 gives 32, and 20000 gives 32768, which the cap turns into 32765.
unsigned roundUpLength(qsizetype bytes)
{
    unsigned n = 8;
    while (n < unsigned(bytes))
        n *= 2;
    return std::min(n, 32765u);
}

// What one value becomes: its encoded bytes and its wire type.
struct InputItem
{
    // type, subType, charSet and length describe the item to the metadata builder and are packed
    // into the cache key; fillInput reads only the value field that matches type.
    unsigned type = SQL_NULL;
    int subType = 0;
    int charSet = 0;
    unsigned length = 0;
    bool null = false;
    QByteArray bytes; // text or blob content
    qint64 i64 = 0;
    double dbl = 0;
    // The blob id from writeBlob, copied into the message for SQL_BLOB items.
    ISC_QUAD blob;
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    bool boolean = false;
};

// Phase 1: each value encoded with the wire type it gets; blobs are written here.
QList<InputItem> encodeInput(const QList<Column> &declared, const QVariantList &params, IAttachment *att,
                             ITransaction *tra)
{
    // declared is indexed in step with params; buildInput has already checked that their sizes
    // match.
    QList<InputItem> items(params.size());

    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        const Column &c = declared[i];
        InputItem &it = items[i];
        // A NULL carries no value to take a type from, so it takes the prepared parameter's type,
        // sub-type, character set and length; fillInput writes only its null indicator.
        if (isNullValue(v)) {
            it.null = true;
            it.type = c.sqlType;
            it.subType = c.subType;
            it.charSet = c.charSet;
            it.length = unsigned(c.byteLength);
            if (it.type == SQL_NULL || it.length == 0) {
                // Nothing to describe the value with: a one-character string is as good as any.
                it.type = SQL_VARYING;
                it.charSet = kCharsetUtf8;
                it.length = 4;
                it.subType = 0;
            }
            continue;
        }
        // A blob parameter is written as a blob whatever the value's type: a QByteArray as its
        // bytes, anything else through toString as UTF-8. Only the blob id goes into the message.
        if (c.type == ColumnType::Blob) {
            QByteArray data
                = v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            it.type = SQL_BLOB;
            it.subType = c.subType;
            it.charSet = c.charSet;
            it.length = sizeof(ISC_QUAD);
            // The blob is created in phase 1, within tra, before any message format or buffer
            // exists.
            it.blob = writeBlob(att, tra, data);
            continue;
        }
        const int id = v.metaType().id();
        // From here on, a non-null value gets its type from its own QMetaType, not from the
        // prepared parameter; Firebird converts on execute. Float is widened to SQL_DOUBLE.
        if (isIntegerType(v)) {
            it.type = SQL_INT64;
            it.length = 8;
            it.i64 = v.toLongLong();
        } else if (id == QMetaType::Double || id == QMetaType::Float) {
            it.type = SQL_DOUBLE;
            it.length = 8;
            it.dbl = v.toDouble();
        } else if (id == QMetaType::Bool) {
            it.type = SQL_BOOLEAN;
            it.length = 1;
            it.boolean = v.toBool();
        } else if (id == QMetaType::QDate) {
            it.type = SQL_TYPE_DATE;
            it.length = sizeof(ISC_DATE);
            it.date = encodeDate(v.toDate());
        } else if (id == QMetaType::QTime) {
            it.type = SQL_TYPE_TIME;
            it.length = sizeof(ISC_TIME);
            it.time = encodeTime(v.toTime());
        } else if (id == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            it.type = SQL_TIMESTAMP;
            it.length = sizeof(ISC_TIMESTAMP);
            it.date = encodeDate(dt.date());
            it.time = encodeTime(dt.time());
        } else if (id == QMetaType::QByteArray) {
            it.type = SQL_VARYING;
            it.charSet = kCharsetOctets;
            it.bytes = v.toByteArray();
        } else {
            it.type = SQL_VARYING;
            it.charSet = kCharsetUtf8;
            it.bytes = v.toString().toUtf8();
        }
        if (it.type == SQL_VARYING) {
            // Checked before rounding; a longer text raises Error with the 1-based parameter
            // number and its byte size.
            if (it.bytes.size() > 32765)
                throw Error(
                    QStringLiteral("Parameter %1: a text of %2 bytes is too long for a non-blob parameter")
                        .arg(i + 1)
                        .arg(it.bytes.size()));
            // The slot is the larger of the prepared text length and the rounded size, so a short
            // value in a wide column keeps the column's length. Example: 20 bytes for a parameter
            // with byteLength 40 gives max(40, 32) = 40, and 50 bytes gives max(40, 64) = 64. A
            // non-text parameter contributes 0.
            const unsigned declaredText = c.isText() ? unsigned(c.byteLength) : 0u;
            it.length = std::max(declaredText, roundUpLength(it.bytes.size()));
        }
    }
    return items;
}

// Phase 2: the message format for those types, reused from the cache while the types repeat.
IMessageMetadata *inputMetadata(IMessageMetadata *prepared, const QList<InputItem> &items, InputCache &cache)
{
    Status st;
    QList<quint64> key;
    key.reserve(items.size());
    // One key word per item: the type in bits 0-15, the sub-type in 16-31, the low 8 bits of the
    // character set in 32-39 and the low 24 bits of the length from bit 40. Value lists with the
    // same types, character sets and rounded lengths give equal keys and reuse cache.meta.
    for (const InputItem &it : items)
        key.append(quint64(it.type) | (quint64(quint16(it.subType)) << 16)
                   | (quint64(it.charSet & 0xFF) << 32) | (quint64(it.length & 0xFFFFFF) << 40));

    if (!cache.meta || cache.key != key) {
        // Starts from the prepared input metadata so that the item count matches, then overwrites
        // every item's description; each builder call is followed by st.check, so the first
        // failure throws.
        Ref<IMetadataBuilder> builder(prepared->getBuilder(st()));
        st.check();
        for (int i = 0; i < items.size(); ++i) {
            const InputItem &it = items[i];
            const unsigned idx = unsigned(i);
            builder->setType(st(), idx, it.type);
            st.check();
            // Only blobs keep a sub-type. Every other item gets 0 here and scale 0 below, since
            // integers are sent as unscaled INT64.
            builder->setSubType(st(), idx, it.type == SQL_BLOB ? it.subType : 0);
            st.check();
            builder->setLength(st(), idx, it.length);
            st.check();
            // Only text and blob items get a character set; for the other types the builder's
            // value is left as it was.
            if (it.type == SQL_VARYING || it.type == SQL_TEXT || it.type == SQL_BLOB) {
                builder->setCharSet(st(), idx, unsigned(it.charSet));
                st.check();
            }
            builder->setScale(st(), idx, 0);
            st.check();
        }
        // The cache takes ownership of the new metadata and releases the old one; the returned
        // pointer stays valid until this cache is rebuilt.
        cache.meta.reset(builder->getMetadata(st()));
        st.check();
        cache.key = key;
    }
    return cache.meta.get();
}

// Phase 3: the message buffer with every value at its offset.
QByteArray fillInput(IMessageMetadata *meta, const QList<InputItem> &items)
{
    Status st;
    const unsigned size = meta->getMessageLength(st());
    st.check();
    // The buffer starts zero-filled, so NULL items and the unused tail of each VARYING slot stay
    // zero.
    QByteArray buffer(int(size), '\0');
    unsigned char *buf = reinterpret_cast<unsigned char *>(buffer.data());
    for (int i = 0; i < items.size(); ++i) {
        const InputItem &it = items[i];
        const unsigned off = meta->getOffset(st(), unsigned(i));
        const unsigned nullOff = meta->getNullOffset(st(), unsigned(i));
        st.check();
        *reinterpret_cast<short *>(buf + nullOff) = it.null ? -1 : 0;
        if (it.null)
            continue;
        unsigned char *p = buf + off;
        switch (it.type) {
        case SQL_VARYING:
            *reinterpret_cast<unsigned short *>(p) = static_cast<unsigned short>(it.bytes.size());
            std::memcpy(p + 2, it.bytes.constData(), size_t(it.bytes.size()));
            break;
        case SQL_INT64:
            *reinterpret_cast<qint64 *>(p) = it.i64;
            break;
        case SQL_DOUBLE:
            *reinterpret_cast<double *>(p) = it.dbl;
            break;
        case SQL_BOOLEAN:
            *p = it.boolean ? 1 : 0;
            break;
        case SQL_TYPE_DATE:
            *reinterpret_cast<ISC_DATE *>(p) = it.date;
            break;
        case SQL_TYPE_TIME:
            *reinterpret_cast<ISC_TIME *>(p) = it.time;
            break;
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            ts.timestamp_date = it.date;
            ts.timestamp_time = it.time;
            *reinterpret_cast<ISC_TIMESTAMP *>(p) = ts;
            break;
        }
        case SQL_BLOB:
            *reinterpret_cast<ISC_QUAD *>(p) = it.blob;
            break;
        default:
            break;
        }
    }
    return buffer;
}

} // namespace

InputMessage buildInput(IMessageMetadata *prepared, const QList<Column> &declared, const QVariantList &params,
                        IAttachment *att, ITransaction *tra, InputCache &cache)
{
    InputMessage msg;
    // Checked before encoding, so no blob is written when the count is wrong.
    if (params.size() != declared.size())
        throw Error(QStringLiteral("The statement has %1 parameter(s), %2 value(s) given")
                        .arg(declared.size())
                        .arg(params.size()));
    // With no parameters, meta stays null and buffer stays empty; execute and open then pass null
    // message pointers.
    if (declared.isEmpty())
        return msg;
    const QList<InputItem> items = encodeInput(declared, params, att, tra);
    // msg.meta points into cache and is not owned by the message.
    msg.meta = inputMetadata(prepared, items, cache);
    msg.buffer = fillInput(msg.meta, items);
    return msg;
}

} // namespace fb
