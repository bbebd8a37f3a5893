/*
 * Wraps Firebird's object-oriented client interface in Qt types: attaching to or creating a
 * database, starting transactions, preparing statements, and running them or opening cursors.
 * Parameters travel through three steps: each QVariant is encoded with a wire type taken from its
 * own value, an input message format is built for those types and cached per statement, and the
 * values are written into a zeroed buffer at the offsets that format gives. Result rows come back
 * in a raw message buffer. Each column is decoded from that buffer into a QVariant, or into a
 * typed null when its null flag is set. Every call takes a Status whose check() turns a failure
 * into an Error. A Ref owns one reference to an interface and releases it when dropped. The file
 * also rewrites named parameters to positional ones and splits scripts on a terminator that SET
 * TERM can change.
 */
#include "db/fbclient/fbclient.h"

#include "platform/rtl/sqltext.h"

#include <firebird/Interface.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Firebird;

namespace fb {

namespace {

IMaster *master()
{
    // The static local is set up on the first call and then reused.
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util()
{
    static IUtil *u = master()->getUtilInterface();
    return u;
}

Error errorFrom(IStatus *status)
{
    // formatStatus writes as much of the message as fits into this fixed buffer. The zero in the
    // first byte leaves an empty string if nothing is written.
    char buf[4096];
    buf[0] = 0;
    util()->formatStatus(buf, sizeof buf, status);
    QString text = QString::fromUtf8(buf).trimmed();
    const ISC_STATUS *v = status->getErrors();
    int sqlCode = 0;
    qint64 gds = 0;
    QString state;
    // The codes are read only when the vector starts with a status code. Otherwise sqlCode and gds
    // stay 0 and the SQLSTATE stays empty.
    if (v && v[0] == isc_arg_gds) {
        gds = v[1];
        sqlCode = int(isc_sqlcode(v));
        // fb_sqlstate writes five characters plus a terminator, so six zeroed bytes are enough.
        char s[6] = { 0 };
        fb_sqlstate(s, v);
        state = QString::fromLatin1(s);
    }
    // An empty formatted message falls back to the numeric status code, e.g. "Firebird error
    // 335544665".
    if (text.isEmpty())
        text = QStringLiteral("Firebird error %1").arg(gds);
    return Error(text, sqlCode, gds, state);
}

// One status vector per call site; check() throws the Firebird error it holds.
class Status
{
public:
    // m_raw is set up before m_wrapper because the members are declared in that order. The wrapper
    // reports through it and clears it.
    Status()
        : m_raw(master()->getStatus())
        , m_wrapper(m_raw)
    { }
    ~Status() { m_raw->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    // Each call returns the same wrapper, so earlier errors stay in it until check() or clear()
    // resets them.
    CheckStatusWrapper *operator()() { return &m_wrapper; }
    bool failed() const { return (m_wrapper.getState() & IStatus::STATE_ERRORS) != 0; }
    void check()
    {
        // The exception is cleared before throwing, so the same Status can be passed to later
        // calls.
        if (failed()) {
            Error e = errorFrom(&m_wrapper);
            m_wrapper.clearException();
            throw e;
        }
    }
    void clear() { m_wrapper.clearException(); }

private:
    IStatus *m_raw;
    CheckStatusWrapper m_wrapper;
};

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
    // Hands the pointer back without releasing it. It is used after a Firebird call such as close
    // or detach that has already released the interface itself.
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset(T *p = nullptr)
    {
        // Dropping the held interface returns this Ref's one reference.
        if (m_p)
            m_p->release();
        m_p = p;
    }

private:
    T *m_p = nullptr;
};

// An XPB builder that is disposed of at the end of the scope.
class Xpb
{
public:
    explicit Xpb(unsigned kind)
    {
        Status st;
        // Each builder call checks its own status, so a failing insert throws at that tag.
        m_b = util()->getXpbBuilder(st(), kind, nullptr, 0);
        st.check();
    }
    ~Xpb() { m_b->dispose(); }
    Xpb(const Xpb &) = delete;
    Xpb &operator=(const Xpb &) = delete;

    void tag(unsigned char t)
    {
        Status st;
        m_b->insertTag(st(), t);
        st.check();
    }
    void integer(unsigned char t, int v)
    {
        Status st;
        m_b->insertInt(st(), t, v);
        st.check();
    }
    void string(unsigned char t, const QString &v)
    {
        Status st;
        m_b->insertString(st(), t, v.toUtf8().constData());
        st.check();
    }
    // The buffer and length are read after every tag has been inserted, just before being handed
    // to attach, create or startTransaction.
    const unsigned char *buffer()
    {
        Status st;
        auto b = m_b->getBuffer(st());
        st.check();
        return b;
    }
    unsigned length()
    {
        Status st;
        auto l = m_b->getBufferLength(st());
        st.check();
        return l;
    }

private:
    IXpbBuilder *m_b = nullptr;
};

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetUtf8 = 4;
const QDate kEpoch(1858, 11, 17);

// Turns a column's byte length into characters for the charset ids the code knows. Any other
// charset counts one byte per character.
int bytesPerChar(int charSet)
{
    switch (charSet) {
    case kCharsetUtf8:
        return 4;
    case 3: // UNICODE_FSS
        return 3;
    default:
        return 1;
    }
}

// Maps Firebird SQL type codes with the nullable bit already cleared. SQL_DOUBLE and SQL_D_FLOAT
// both become Double, and an unlisted code becomes Other.
ColumnType columnTypeOf(unsigned t)
{
    switch (t) {
    case SQL_TEXT:
        return ColumnType::Char;
    case SQL_VARYING:
        return ColumnType::VarChar;
    case SQL_SHORT:
        return ColumnType::SmallInt;
    case SQL_LONG:
        return ColumnType::Integer;
    case SQL_INT64:
        return ColumnType::BigInt;
    case SQL_FLOAT:
        return ColumnType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return ColumnType::Double;
    case SQL_TYPE_DATE:
        return ColumnType::Date;
    case SQL_TYPE_TIME:
        return ColumnType::Time;
    case SQL_TIMESTAMP:
        return ColumnType::Timestamp;
    case SQL_BLOB:
        return ColumnType::Blob;
    case SQL_BOOLEAN:
        return ColumnType::Boolean;
    case SQL_NULL:
        return ColumnType::Null;
    default:
        return ColumnType::Other;
    }
}

QList<Column> describe(IMessageMetadata *meta)
{
    QList<Column> out;
    if (!meta)
        return out;
    Status st;
    unsigned n = meta->getCount(st());
    st.check();
    // One Status serves every getter in the loop. A single check after all of them throws if any
    // call failed.
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = QString::fromUtf8(meta->getAlias(st(), i));
        c.field = QString::fromUtf8(meta->getField(st(), i));
        c.relation = QString::fromUtf8(meta->getRelation(st(), i));
        // Firebird marks a nullable type by setting the low bit, so it is cleared here to leave
        // the plain type code used by the switches below.
        c.sqlType = meta->getType(st(), i) & ~1u;
        c.type = columnTypeOf(c.sqlType);
        c.byteLength = int(meta->getLength(st(), i));
        c.scale = meta->getScale(st(), i);
        c.subType = meta->getSubType(st(), i);
        // Only the low byte is kept. That is what the charset comparisons in this file test
        // against, such as kCharsetOctets.
        c.charSet = int(meta->getCharSet(st(), i)) & 0xFF;
        c.nullable = meta->isNullable(st(), i);
        st.check();
        // For text the byte length becomes a character count: a UTF8 column of 40 bytes gives 40 /
        // 4 = 10 characters. For other types both lengths are the same.
        c.length = c.isText() ? c.byteLength / bytesPerChar(c.charSet) : c.byteLength;
        out.append(c);
    }
    return out;
}

// Returns a null whose type matches the type decode() gives the same column when it is not null. A
// scaled integer gives a null double, an OCTETS string a null QByteArray, and a text blob (subtype
// 1) a null QString.
QVariant nullOf(const Column &c)
{
    switch (c.type) {
    case ColumnType::Char:
    case ColumnType::VarChar:
        return c.charSet == kCharsetOctets ? QVariant(QMetaType::fromType<QByteArray>())
                                           : QVariant(QMetaType::fromType<QString>());
    case ColumnType::SmallInt:
    case ColumnType::Integer:
        return c.scale < 0 ? QVariant(QMetaType::fromType<double>()) : QVariant(QMetaType::fromType<int>());
    case ColumnType::BigInt:
        return c.scale < 0 ? QVariant(QMetaType::fromType<double>())
                           : QVariant(QMetaType::fromType<qint64>());
    case ColumnType::Float:
        return QVariant(QMetaType::fromType<float>());
    case ColumnType::Double:
        return QVariant(QMetaType::fromType<double>());
    case ColumnType::Date:
        return QVariant(QMetaType::fromType<QDate>());
    case ColumnType::Time:
        return QVariant(QMetaType::fromType<QTime>());
    case ColumnType::Timestamp:
        return QVariant(QMetaType::fromType<QDateTime>());
    case ColumnType::Blob:
        return c.subType == 1 ? QVariant(QMetaType::fromType<QString>())
                              : QVariant(QMetaType::fromType<QByteArray>());
    case ColumnType::Boolean:
        return QVariant(QMetaType::fromType<bool>());
    default:
        return QVariant();
    }
}

QString textOf(const char *data, int len, bool trimRight)
{
    // CHAR values arrive padded with spaces to their full width, so the padding is cut off.
    // VARCHAR values are passed with trimRight false and keep their spaces.
    if (trimRight)
        while (len > 0 && data[len - 1] == ' ')
            --len;
    return QString::fromUtf8(data, len);
}

QDate dateOf(ISC_DATE d)
{
    // ISC_DATE counts days from kEpoch, so the value 1 is the day after kEpoch.
    return kEpoch.addDays(d);
}

QTime timeOf(ISC_TIME t)
{
    // ISC_TIME counts tenths of a millisecond. For example, 360000000 / 10 = 36000000 ms, which is
    // 10:00:00. The sub-millisecond digit is lost.
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

ISC_DATE encodeDate(const QDate &d)
{
    return ISC_DATE(kEpoch.daysTo(d));
}

ISC_TIME encodeTime(const QTime &t)
{
    // This is the inverse of timeOf: 10:00:00 is 36000000 ms, times 10 gives 360000000.
    return ISC_TIME(t.msecsSinceStartOfDay()) * 10;
}

QByteArray readBlob(IAttachment *att, ITransaction *tra, ISC_QUAD id)
{
    Status st;
    Ref<IBlob> blob(att->openBlob(st(), tra, &id, 0, nullptr));
    st.check();
    QByteArray out;
    char buf[32768];
    for (;;) {
        unsigned got = 0;
        // Segments are read in chunks of up to 32768 bytes until the blob reports RESULT_NO_DATA.
        // Each chunk is appended as it comes.
        int r = blob->getSegment(st(), sizeof buf, buf, &got);
        st.check();
        if (r == IStatus::RESULT_NO_DATA)
            break;
        out.append(buf, int(got));
    }
    blob->close(st());
    if (st.failed()) {
        // If close fails, this check throws and the Ref's destructor releases the blob instead.
        st.check();
    }
    blob.take(); // close released it
    return out;
}

ISC_QUAD writeBlob(IAttachment *att, ITransaction *tra, const QByteArray &data)
{
    Status st;
    ISC_QUAD id;
    std::memset(&id, 0, sizeof id);
    Ref<IBlob> blob(att->createBlob(st(), tra, &id, 0, nullptr));
    st.check();
    const int chunk = 32768;
    // The data is written in 32768-byte segments. For example, 70000 bytes go as 32768, 32768 and
    // 4464. Empty data writes no segment, which still yields a blob id.
    for (qsizetype pos = 0; pos < data.size(); pos += chunk) {
        const int n = int(std::min<qsizetype>(chunk, data.size() - pos));
        blob->putSegment(st(), unsigned(n), data.constData() + pos);
        st.check();
    }
    blob->close(st());
    st.check();
    blob.take();
    // The returned id is what the input message carries for a blob parameter. It is valid in the
    // transaction that created it.
    return id;
}

QVariant decode(const Column &c, const unsigned char *buf, unsigned offset, unsigned nullOffset,
                IAttachment *att, ITransaction *tra)
{
    // A nonzero short at the null offset marks the column as null. The value bytes are then not
    // read.
    if (*reinterpret_cast<const short *>(buf + nullOffset) != 0)
        return nullOf(c);
    const unsigned char *p = buf + offset;
    auto scaled = [&](double v) {
        // A negative scale divides by a power of ten. For example, a NUMERIC stored as 12345 with
        // scale -2 gives 12345 / 10^2 = 123.45. A scaled column always comes back as a double.
        return v / std::pow(10.0, -c.scale);
    };
    switch (c.sqlType) {
    case SQL_TEXT:
        // OCTETS columns are returned as raw bytes. Every other charset is read as UTF-8, which
        // matches the UTF8 connection charset that fillDpb requests.
        if (c.charSet == kCharsetOctets)
            return QByteArray(reinterpret_cast<const char *>(p), c.byteLength);
        return textOf(reinterpret_cast<const char *>(p), c.byteLength, true);
    case SQL_VARYING: {
        // A VARCHAR value starts with a two-byte length, followed by that many bytes of data.
        const unsigned short len = *reinterpret_cast<const unsigned short *>(p);
        const char *data = reinterpret_cast<const char *>(p + 2);
        if (c.charSet == kCharsetOctets)
            return QByteArray(data, len);
        return textOf(data, len, false);
    }
    case SQL_SHORT: {
        const qint16 v = *reinterpret_cast<const qint16 *>(p);
        return c.scale < 0 ? QVariant(scaled(v)) : QVariant(int(v));
    }
    case SQL_LONG: {
        const qint32 v = *reinterpret_cast<const qint32 *>(p);
        return c.scale < 0 ? QVariant(scaled(v)) : QVariant(int(v));
    }
    case SQL_INT64: {
        const qint64 v = *reinterpret_cast<const qint64 *>(p);
        // An unscaled BIGINT stays a qint64. A scaled one is converted to double first, so values
        // beyond 2^53 lose precision.
        return c.scale < 0 ? QVariant(scaled(double(v))) : QVariant(v);
    }
    case SQL_FLOAT:
        return QVariant(*reinterpret_cast<const float *>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QVariant(*reinterpret_cast<const double *>(p));
    case SQL_TYPE_DATE:
        return QVariant(dateOf(*reinterpret_cast<const ISC_DATE *>(p)));
    case SQL_TYPE_TIME:
        return QVariant(timeOf(*reinterpret_cast<const ISC_TIME *>(p)));
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = *reinterpret_cast<const ISC_TIMESTAMP *>(p);
        return QVariant(QDateTime(dateOf(ts.timestamp_date), timeOf(ts.timestamp_time)));
    }
    case SQL_BOOLEAN:
        return QVariant(*p != 0);
    case SQL_BLOB: {
        const ISC_QUAD id = *reinterpret_cast<const ISC_QUAD *>(p);
        QByteArray bytes = readBlob(att, tra, id);
        // Subtype 1 is a text blob, decoded as UTF-8. Every other blob is returned as bytes.
        // Either way the whole blob is read when the row is decoded.
        if (c.subType == 1)
            return QString::fromUtf8(bytes);
        return bytes;
    }
    case SQL_NULL:
        return QVariant();
    default:
        // A type code outside this switch makes the whole row fail to decode.
        throw Error(QStringLiteral("Unsupported column type %1 for column %2").arg(c.sqlType).arg(c.name));
    }
}

// The offsets are asked of the metadata for every column of every row. Cursor keeps its own
// precomputed offsets for the raw-buffer accessors.
QVariantList decodeRow(const QList<Column> &cols, IMessageMetadata *meta, const unsigned char *buf,
                       IAttachment *att, ITransaction *tra)
{
    QVariantList row;
    row.reserve(cols.size());
    Status st;
    for (int i = 0; i < cols.size(); ++i) {
        unsigned off = meta->getOffset(st(), unsigned(i));
        unsigned nullOff = meta->getNullOffset(st(), unsigned(i));
        st.check();
        row.append(decode(cols[i], buf, off, nullOff, att, tra));
    }
    return row;
}

// The char types are counted as integers too, so a char QVariant is sent as an INT64 number rather
// than as text.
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
    // Both an invalid QVariant and a typed null are treated as SQL NULL.
    return !v.isValid() || v.isNull();
}

// The input message for `params`, built from the prepared input metadata with each item's type
// set from its value.
struct InputMessage
{
    IMessageMetadata *meta = nullptr; // owned by the statement's InputCache
    QByteArray buffer;
};

// The input metadata last built for a statement, reused while the values keep their types (so
// the engine does not have to take a new message format for every row).
struct InputCache
{
    Ref<IMessageMetadata> meta;
    QList<quint64> key;
};

unsigned roundUpLength(qsizetype bytes)
{
    unsigned n = 8;
    // Doubles from 8 until the byte count fits, then caps the result at 32765. For example, 3
    // bytes give 8, 20 bytes give 32, 0 bytes give 8, and 20000 bytes give 32768, capped to 32765.
    while (n < unsigned(bytes))
        n *= 2;
    return std::min(n, 32765u);
}

// What one value becomes: its encoded bytes and its wire type.
struct InputItem
{
    // type, subType, charSet and length are what inputMetadata describes and packs into the cache
    // key. Only the field that matches type is written to the buffer.
    unsigned type = SQL_NULL;
    int subType = 0;
    int charSet = 0;
    unsigned length = 0;
    bool null = false;
    QByteArray bytes; // text or blob content
    qint64 i64 = 0;
    double dbl = 0;
    ISC_QUAD blob;
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    bool boolean = false;
};

// Phase 1: each value encoded with the wire type it gets; blobs are written here.
QList<InputItem> encodeInput(const QList<Column> &declared, const QVariantList &params, IAttachment *att,
                             ITransaction *tra)
{
    // items has one entry per value, and declared is indexed in step with it. buildInput has
    // already checked that the two lists have the same size.
    QList<InputItem> items(params.size());

    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        const Column &c = declared[i];
        InputItem &it = items[i];
        if (isNullValue(v)) {
            it.null = true;
            it.type = c.sqlType;
            it.subType = c.subType;
            it.charSet = c.charSet;
            it.length = unsigned(c.byteLength);
            // A null keeps the declared type so the message matches what was prepared. SQL_NULL or
            // a zero length leaves nothing to build a field from, which is the case the fallback
            // below handles.
            if (it.type == SQL_NULL || it.length == 0) {
                // Nothing to describe the value with: a one-character string is as good as any.
                it.type = SQL_VARYING;
                it.charSet = kCharsetUtf8;
                it.length = 4;
                it.subType = 0;
            }
            continue;
        }
        if (c.type == ColumnType::Blob) {
            // A QByteArray is stored as it is. Any other value is converted to a string and stored
            // as UTF-8.
            QByteArray data
                = v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            it.type = SQL_BLOB;
            it.subType = c.subType;
            it.charSet = c.charSet;
            it.length = sizeof(ISC_QUAD);
            // The blob is created in the transaction before the message exists. Only its id goes
            // into the buffer.
            it.blob = writeBlob(att, tra, data);
            continue;
        }
        const int id = v.metaType().id();
        // The wire type follows the value, not the declared column, so the engine converts it to
        // the parameter's type. For example, an int bound to a DATE parameter is sent as INT64.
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
            // 32765 is the largest length this code gives a VARCHAR. Anything longer has to be
            // declared as a blob parameter.
            if (it.bytes.size() > 32765)
                throw Error(
                    QStringLiteral("Parameter %1: a text of %2 bytes is too long for a non-blob parameter")
                        .arg(i + 1)
                        .arg(it.bytes.size()));
            const unsigned declaredText = c.isText() ? unsigned(c.byteLength) : 0u;
            // Using the declared width, or else a rounded-up size, keeps the length stable from
            // row to row so the cached format can be reused. For example, a 40-byte VARCHAR given
            // "abc" gets 40, and a non-text parameter given 100 bytes gets 128. The length is
            // never below the byte count, so fillInput's copy fits.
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
    // Each item packs into one 64-bit key: type in bits 0–15, subtype in bits 16–31, charset in
    // bits 32–39 and length in bits 40–63. Two rows with the same types, subtypes, charsets and
    // lengths produce equal keys.
    for (const InputItem &it : items)
        key.append(quint64(it.type) | (quint64(quint16(it.subType)) << 16)
                   | (quint64(it.charSet & 0xFF) << 32) | (quint64(it.length & 0xFFFFFF) << 40));

    // The format is rebuilt only the first time or when some item's packed description changes.
    // Otherwise the same metadata object is returned and the engine sees a repeated format.
    if (!cache.meta || cache.key != key) {
        // The builder starts from the prepared input metadata, so the field count matches. Each
        // field is then overwritten with the value's own type.
        Ref<IMetadataBuilder> builder(prepared->getBuilder(st()));
        st.check();
        for (int i = 0; i < items.size(); ++i) {
            const InputItem &it = items[i];
            const unsigned idx = unsigned(i);
            builder->setType(st(), idx, it.type);
            st.check();
            // A subtype is set only for blobs and a charset only for text and blobs. The scale is
            // always 0, because numbers are sent unscaled as INT64 or DOUBLE.
            builder->setSubType(st(), idx, it.type == SQL_BLOB ? it.subType : 0);
            st.check();
            builder->setLength(st(), idx, it.length);
            st.check();
            if (it.type == SQL_VARYING || it.type == SQL_TEXT || it.type == SQL_BLOB) {
                builder->setCharSet(st(), idx, unsigned(it.charSet));
                st.check();
            }
            builder->setScale(st(), idx, 0);
            st.check();
        }
        // Replacing the cached metadata releases the previous format. InputMessage::meta points
        // into this cache and is not owned by it.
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
    // The buffer starts zeroed, so the bytes of null fields and any padding stay zero.
    QByteArray buffer(int(size), '\0');
    unsigned char *buf = reinterpret_cast<unsigned char *>(buffer.data());
    for (int i = 0; i < items.size(); ++i) {
        const InputItem &it = items[i];
        const unsigned off = meta->getOffset(st(), unsigned(i));
        const unsigned nullOff = meta->getNullOffset(st(), unsigned(i));
        st.check();
        *reinterpret_cast<short *>(buf + nullOff) = it.null ? -1 : 0;
        // Null fields get the flag -1 and no value bytes. Every other field gets 0 and then its
        // value.
        if (it.null)
            continue;
        unsigned char *p = buf + off;
        switch (it.type) {
        // The two-byte length comes first, then the data. Its size is at most 32765 and at most
        // the field length set by encodeInput, so it fits.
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
        // Only the types that encodeInput produces are written. Any other type leaves its bytes
        // zero.
        default:
            break;
        }
    }
    return buffer;
}

InputMessage buildInput(IMessageMetadata *prepared, const QList<Column> &declared, const QVariantList &params,
                        IAttachment *att, ITransaction *tra, InputCache &cache)
{
    InputMessage msg;
    // The number of values must match the number of ? markers exactly, or nothing is encoded or
    // written.
    if (params.size() != declared.size())
        throw Error(QStringLiteral("The statement has %1 parameter(s), %2 value(s) given")
                        .arg(declared.size())
                        .arg(params.size()));
    // Without parameters, meta stays null and the buffer empty. The callers then pass a null
    // buffer pointer to the engine.
    if (declared.isEmpty())
        return msg;
    const QList<InputItem> items = encodeInput(declared, params, att, tra);
    msg.meta = inputMetadata(prepared, items, cache);
    msg.buffer = fillInput(msg.meta, items);
    return msg;
}

// Maps the statement-type info code from the engine. Unlisted kinds become Other, and isSelect()
// treats them as not selects.
StatementType statementTypeOf(unsigned t)
{
    switch (t) {
    case isc_info_sql_stmt_select:
        return StatementType::Select;
    case isc_info_sql_stmt_select_for_upd:
        return StatementType::SelectForUpdate;
    case isc_info_sql_stmt_insert:
        return StatementType::Insert;
    case isc_info_sql_stmt_update:
        return StatementType::Update;
    case isc_info_sql_stmt_delete:
        return StatementType::Delete;
    case isc_info_sql_stmt_ddl:
        return StatementType::Ddl;
    case isc_info_sql_stmt_exec_procedure:
        return StatementType::ExecProcedure;
    case isc_info_sql_stmt_set_generator:
        return StatementType::SetGenerator;
    default:
        return StatementType::Other;
    }
}

} // namespace

// ---- Error -----------------------------------------------------------------------------

Error::Error(const QString &message, int sqlCode, qint64 gdsCode, const QString &sqlState)
    : Exception(message)
    , m_sqlCode(sqlCode)
    , m_gdsCode(gdsCode)
    , m_sqlState(sqlState)
{ }

// Builds one name per column that no earlier name repeats, ignoring case. A repeat gets the first
// free numeric suffix. For example, the columns A, a, A give "A", "a_1" and "A_2", because "A_1"
// is already taken in the third case.
QStringList uniqueFieldNames(const QList<Column> &columns)
{
    QStringList out;
    QSet<QString> used;
    for (const Column &c : columns) {
        QString name = c.name;
        // The set holds upper-cased names, so "Id" and "ID" collide. The suffix is added to the
        // name as it was spelled.
        if (used.contains(name.toUpper())) {
            for (int k = 1;; ++k) {
                const QString candidate = c.name + QLatin1Char('_') + QString::number(k);
                if (!used.contains(candidate.toUpper())) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(name.toUpper());
        out.append(name);
    }
    return out;
}

// ---- named parameters ------------------------------------------------------------------

NamedSql parseNamedParameters(const QString &sql)
{
    NamedSql out;
    out.sql.reserve(sql.size());
    qsizetype from = 0;
    for (const SqlText::ParameterRef &ref : SqlText::parameters(sql)) {
        // The text between references is copied unchanged, and each reference found by
        // SqlText::parameters is replaced by one ?. A name used twice is recorded twice, so bind()
        // returns one value for each marker.
        out.sql += QStringView(sql).mid(from, ref.start - from);
        out.sql += QLatin1Char('?');
        out.names.append(ref.name);
        from = ref.start + ref.length;
    }
    out.sql += QStringView(sql).mid(from);
    return out;
}

// Lists each name once, matched without regard to case, in the spelling and order of its first
// use.
QStringList NamedSql::distinctNames() const
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString key = name.toUpper();
        if (!seen.contains(key)) {
            seen.insert(key);
            out.append(name);
        }
    }
    return out;
}

QVariantList NamedSql::bind(const QVariantHash &values) const
{
    // The values are re-keyed in upper case so a lookup matches a name regardless of its case.
    QHash<QString, QVariant> upper;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        upper.insert(it.key().toUpper(), it.value());
    QVariantList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        // A name that has no value throws instead of binding NULL.
        auto it = upper.constFind(name.toUpper());
        if (it == upper.constEnd())
            throw Exception(QStringLiteral("Parameter '%1' has no value").arg(name));
        out.append(it.value());
    }
    return out;
}

// ---- scripts ---------------------------------------------------------------------------

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    // The terminator starts as ";" and only a SET TERM command changes it.
    QString term = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        // Skip blanks and comments between statements.
        if (script[i].isSpace()) {
            ++i;
            continue;
        }
        if (script[i] == QLatin1Char('-') || script[i] == QLatin1Char('/')) {
            // A nonzero result from skipQuotedOrComment is taken as the length of a comment to
            // step over. A lone - or / that starts nothing is read as part of the next statement.
            if (const qsizetype skip = SqlText::skipQuotedOrComment(script, i)) {
                i += skip;
                continue;
            }
        }
        // SET TERM <new> <current>
        const QRegularExpression setTerm(QStringLiteral("SET\\s+TERM\\s+(\\S+?)\\s*")
                                             + QRegularExpression::escape(term),
                                         QRegularExpression::CaseInsensitiveOption);
        // The pattern is rebuilt on each pass because it ends with the current terminator. For
        // example, with ";" in effect, "SET TERM ^ ;" switches the terminator to "^". A later "SET
        // TERM ; ^" switches it back.
        const auto m = setTerm.match(script, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            i = m.capturedEnd(0);
            term = m.captured(1);
            continue;
        }
        // A plain statement up to the terminator.
        qsizetype j = i;
        // The statement runs from i up to the first terminator that is not inside quotes or a
        // comment, so a ";" inside a string or a comment does not end it.
        QString stmt;
        bool ended = false;
        while (j < n) {
            if (const qsizetype skip = SqlText::skipQuotedOrComment(script, j)) {
                j += skip;
                continue;
            }
            if (QStringView(script).mid(j).startsWith(term)) {
                stmt = script.mid(i, j - i).trimmed();
                j += term.size();
                ended = true;
                break;
            }
            ++j;
        }
        // Text after the last terminator still counts as a final statement. Statements that are
        // empty once trimmed are dropped.
        if (!ended)
            stmt = script.mid(i).trimmed();
        if (!stmt.isEmpty())
            out.append(stmt);
        i = j;
    }
    return out;
}

// ---- Transaction -----------------------------------------------------------------------

Transaction::Transaction(Transaction &&other) noexcept
    : m_att(other.m_att)
    , m_tra(other.m_tra)
{
    // The moved-from Transaction holds no handle, so its destructor does nothing.
    other.m_att = nullptr;
    other.m_tra = nullptr;
}

Transaction &Transaction::operator=(Transaction &&other) noexcept
{
    if (this != &other) {
        reset();
        m_att = other.m_att;
        m_tra = other.m_tra;
        other.m_att = nullptr;
        other.m_tra = nullptr;
    }
    return *this;
}

Transaction::~Transaction()
{
    reset();
}

void Transaction::reset() noexcept
{
    // Dropping an active transaction rolls it back. A successful rollback releases the interface.
    // If the rollback fails, the reference is released directly so it is not kept.
    if (m_tra) {
        Status st;
        m_tra->rollback(st());
        if (st.failed())
            m_tra->release();
        m_tra = nullptr;
    }
    m_att = nullptr;
}

void Transaction::commit()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    // A successful commit releases the interface, so the handle is cleared. If the commit fails,
    // check throws first and the transaction stays active, so it can still be rolled back.
    m_tra->commit(st());
    st.check();
    m_tra = nullptr;
}

void Transaction::rollback()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    m_tra->rollback(st());
    st.check();
    m_tra = nullptr;
}

// Unlike commit, this keeps the same transaction handle active after the work is committed.
void Transaction::commitRetaining()
{
    if (!m_tra)
        throw Error(QStringLiteral("The transaction is not active"));
    Status st;
    m_tra->commitRetaining(st());
    st.check();
}

// ---- Cursor ----------------------------------------------------------------------------

struct Cursor::Data
{
    Ref<IResultSet> rs;
    Ref<IMessageMetadata> meta;
    QByteArray buffer;
    QList<Column> columns;
    QVariantList row;
    IAttachment *att = nullptr;
    ITransaction *tra = nullptr;
    std::vector<unsigned> offsets, nullOffsets;
};

Cursor::Cursor()
    : d(std::make_unique<Data>())
{ }
Cursor::Cursor(Cursor &&other) noexcept = default;
Cursor &Cursor::operator=(Cursor &&other) noexcept = default;

Cursor::~Cursor()
{
    // A cursor still open when destroyed is closed. If close succeeds, the interface is already
    // released and is only taken. If it fails, the Ref releases it.
    if (d && d->rs) {
        Status st;
        d->rs->close(st());
        if (!st.failed())
            d->rs.take();
    }
}

const QList<Column> &Cursor::columns() const
{
    return d->columns;
}

bool Cursor::isOpen() const
{
    // d is null in a moved-from cursor, which then reports itself closed.
    return d && d->rs;
}

void Cursor::close()
{
    if (!d || !d->rs)
        return;
    Status st;
    d->rs->close(st());
    // When close fails, the result set is released, so the cursor reports closed even though the
    // error is thrown.
    if (st.failed()) {
        d->rs.reset();
        st.check();
    }
    d->rs.take();
}

bool Cursor::next()
{
    // At the end the row is emptied, so row() and value() then return an empty list and invalid
    // values.
    if (!fetchRaw()) {
        d->row.clear();
        return false;
    }
    // The whole row is decoded at once, including reading every blob column's content in the
    // cursor's transaction.
    d->row = decodeRow(d->columns, d->meta.get(),
                       reinterpret_cast<const unsigned char *>(d->buffer.constData()), d->att, d->tra);
    return true;
}

bool Cursor::fetchRaw()
{
    // A closed or moved-from cursor returns false straight away without calling the engine.
    if (!isOpen())
        return false;
    Status st;
    const int r = d->rs->fetchNext(st(), d->buffer.data());
    st.check();
    // Any result other than RESULT_OK, such as RESULT_NO_DATA after the last row, closes the
    // cursor. Later calls then return false.
    if (r != IStatus::RESULT_OK) {
        close();
        return false;
    }
    return true;
}

const unsigned char *Cursor::buffer() const
{
    return reinterpret_cast<const unsigned char *>(d->buffer.constData());
}

unsigned Cursor::offset(int column) const
{
    return d->offsets[size_t(column)];
}

bool Cursor::isNull(int column) const
{
    // Uses the null offset looked up in open(). A nonzero short means the column is null in the
    // row fetchRaw last loaded.
    return *reinterpret_cast<const short *>(buffer() + d->nullOffsets[size_t(column)]) != 0;
}

QByteArray Cursor::blob(int column) const
{
    // The blob id is read from the column's offset in the current buffer and opened in the
    // cursor's transaction, so that transaction must still be active.
    return readBlob(d->att, d->tra, *reinterpret_cast<const ISC_QUAD *>(buffer() + offset(column)));
}

const QVariantList &Cursor::row() const
{
    return d->row;
}

QVariant Cursor::value(int column) const
{
    // QList::value returns an invalid QVariant for an index out of range or after the last row,
    // rather than failing.
    return d->row.value(column);
}

QList<QVariantList> Cursor::fetchAll()
{
    QList<QVariantList> rows;
    // Reads until next() returns false, which leaves the cursor closed.
    while (next())
        rows.append(d->row);
    return rows;
}

// ---- Statement -------------------------------------------------------------------------

struct Statement::Data
{
    Ref<IStatement> stmt;
    Ref<IMessageMetadata> inMeta;
    Ref<IMessageMetadata> outMeta;
    QList<Column> columns;
    QList<Column> params;
    QString sql;
    StatementType type = StatementType::Other;
    IAttachment *att = nullptr;
    QVariantList returned;
    // This holds the input format last built for this statement, so running the same statement
    // again with values of the same shape builds no new format.
    InputCache inputCache;
};

Statement::Statement()
    : d(std::make_unique<Data>())
{ }
Statement::Statement(Statement &&other) noexcept = default;
Statement &Statement::operator=(Statement &&other) noexcept = default;
Statement::~Statement() = default;

bool Statement::isValid() const
{
    // d is null in a moved-from statement, and stmt is null until prepare fills it.
    return d && d->stmt;
}

QString Statement::sql() const
{
    return d->sql;
}

StatementType Statement::type() const
{
    return d->type;
}

bool Statement::isSelect() const
{
    return d->type == StatementType::Select || d->type == StatementType::SelectForUpdate;
}

const QList<Column> &Statement::columns() const
{
    return d->columns;
}

const QList<Column> &Statement::parameters() const
{
    return d->params;
}

int Statement::parameterCount() const
{
    return int(d->params.size());
}

const QVariantList &Statement::returnedRow() const
{
    return d->returned;
}

IStatement *Statement::handle() const
{
    return d->stmt.get();
}

qint64 Statement::execute(Transaction &tr, const QVariantList &params)
{
    if (!isValid())
        throw Error(QStringLiteral("The statement is not prepared"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    // Encoding writes any blob parameters in tr before the statement runs.
    InputMessage in = buildInput(d->inMeta.get(), d->params, params, d->att, tr.handle(), d->inputCache);
    d->returned.clear();
    QByteArray outBuf;
    IMessageMetadata *outMeta = nullptr;
    Status st;
    // An output buffer is passed only when the statement describes output columns. That single row
    // is decoded into returnedRow(), which is empty otherwise.
    if (!d->columns.isEmpty()) {
        outMeta = d->outMeta.get();
        outBuf = QByteArray(int(outMeta->getMessageLength(st())), '\0');
        st.check();
    }
    // in.meta is null and the buffer pointer is null when the statement takes no parameters.
    d->stmt->execute(st(), tr.handle(), in.meta, in.buffer.isEmpty() ? nullptr : in.buffer.data(), outMeta,
                     outMeta ? outBuf.data() : nullptr);
    st.check();
    // Blob columns in the returned row are read in the same transaction.
    if (outMeta)
        d->returned
            = decodeRow(d->columns, outMeta, reinterpret_cast<const unsigned char *>(outBuf.constData()),
                        d->att, tr.handle());
    // Returns the engine's count of records the statement affected.
    const ISC_UINT64 n = d->stmt->getAffectedRecords(st());
    st.check();
    return qint64(n);
}

Cursor Statement::open(Transaction &tr, const QVariantList &params)
{
    if (!isValid())
        throw Error(QStringLiteral("The statement is not prepared"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    InputMessage in = buildInput(d->inMeta.get(), d->params, params, d->att, tr.handle(), d->inputCache);
    Cursor cur;
    Status st;
    cur.d->columns = d->columns;
    // The cursor's Ref releases one reference when it is dropped, so one is added here. The
    // statement keeps its own reference.
    d->outMeta->addRef();
    cur.d->meta.reset(d->outMeta.get());
    // The cursor gets its own buffer of the message length. Each fetch overwrites it with the next
    // row.
    cur.d->buffer = QByteArray(int(d->outMeta->getMessageLength(st())), '\0');
    st.check();
    cur.d->att = d->att;
    cur.d->tra = tr.handle();
    // Offsets are looked up once per cursor for the raw accessors. next() still asks the metadata
    // again through decodeRow.
    for (unsigned i = 0; i < unsigned(d->columns.size()); ++i) {
        cur.d->offsets.push_back(d->outMeta->getOffset(st(), i));
        cur.d->nullOffsets.push_back(d->outMeta->getNullOffset(st(), i));
    }
    st.check();
    // The cursor is opened with the statement's output metadata as its format, which is the layout
    // the offsets above describe.
    cur.d->rs.reset(d->stmt->openCursor(
        st(), tr.handle(), in.meta, in.buffer.isEmpty() ? nullptr : in.buffer.data(), d->outMeta.get(), 0));
    st.check();
    return cur;
}

// ---- Attachment ------------------------------------------------------------------------

Attachment::Attachment(Attachment &&other) noexcept
    : m_att(other.m_att)
    , m_database(std::move(other.m_database))
{
    other.m_att = nullptr;
}

Attachment &Attachment::operator=(Attachment &&other) noexcept
{
    if (this != &other) {
        // The current connection is detached before the other one is taken over. If the detach
        // fails, the reference is only released.
        if (m_att) {
            Status st;
            m_att->detach(st());
            if (st.failed())
                m_att->release();
        }
        m_att = other.m_att;
        m_database = std::move(other.m_database);
        other.m_att = nullptr;
    }
    return *this;
}

Attachment::~Attachment()
{
    if (m_att) {
        Status st;
        m_att->detach(st());
        if (st.failed())
            m_att->release();
        m_att = nullptr;
    }
}

namespace {

void fillDpb(Xpb &dpb, const QString &user, const QString &password)
{
    // The user name and password go in only when given. Otherwise the parameter block has no user
    // or password entry.
    if (!user.isEmpty())
        dpb.string(isc_dpb_user_name, user);
    if (!password.isEmpty())
        dpb.string(isc_dpb_password, password);
    // Every connection uses the UTF8 charset and SQL dialect 3. decode() and encodeInput() both
    // depend on text being UTF-8.
    dpb.string(isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    dpb.integer(isc_dpb_sql_dialect, 3);
}

} // namespace

Attachment Attachment::attach(const QString &database, const QString &user, const QString &password)
{
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, user, password);
    Status st;
    Ref<IProvider> prov(master()->getDispatcher());
    // The file name is passed in the local 8-bit file-name encoding. The dispatcher Ref releases
    // the provider when this function returns.
    IAttachment *att
        = prov->attachDatabase(st(), QFile::encodeName(database).constData(), dpb.length(), dpb.buffer());
    st.check();
    return Attachment(att, database);
}

Attachment Attachment::create(const QString &database, const QString &user, const QString &password,
                              int pageSize)
{
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, user, password);
    // Besides the connection settings, the new database gets UTF8 as its default charset, the
    // given page size, and forced writes turned off.
    dpb.string(isc_dpb_set_db_charset, QStringLiteral("UTF8"));
    dpb.integer(isc_dpb_page_size, pageSize);
    dpb.integer(isc_dpb_force_write, 0);
    Status st;
    Ref<IProvider> prov(master()->getDispatcher());
    IAttachment *att
        = prov->createDatabase(st(), QFile::encodeName(database).constData(), dpb.length(), dpb.buffer());
    st.check();
    return Attachment(att, database);
}

void Attachment::detach()
{
    if (!m_att)
        return;
    Status st;
    m_att->detach(st());
    // When detach fails, the reference is released and the handle cleared before throwing, so the
    // attachment is left closed either way.
    if (st.failed()) {
        m_att->release();
        m_att = nullptr;
        st.check();
    }
    m_att = nullptr;
}

void Attachment::dropDatabase()
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    Status st;
    // A successful drop ends the attachment, so the handle is cleared. A failed drop throws and
    // keeps it.
    m_att->dropDatabase(st());
    st.check();
    m_att = nullptr;
}

Transaction Attachment::begin(const TransactionOptions &options)
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    Xpb tpb(IXpbBuilder::TPB);
    // Read-only or read-write access comes first. Snapshot uses concurrency, and any other
    // isolation uses read committed with record versions.
    tpb.tag(options.access == Access::ReadOnly ? isc_tpb_read : isc_tpb_write);
    if (options.isolation == Isolation::Snapshot) {
        tpb.tag(isc_tpb_concurrency);
    } else {
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(isc_tpb_rec_version);
    }
    // A timeout of 0 means no waiting for locks. A positive value waits up to that many seconds,
    // and a negative one waits without a limit.
    if (options.lockTimeoutSeconds == 0) {
        tpb.tag(isc_tpb_nowait);
    } else {
        tpb.tag(isc_tpb_wait);
        if (options.lockTimeoutSeconds > 0)
            tpb.integer(isc_tpb_lock_timeout, options.lockTimeoutSeconds);
    }
    Status st;
    ITransaction *tra = m_att->startTransaction(st(), tpb.length(), tpb.buffer());
    st.check();
    return Transaction(m_att, tra);
}

Statement Attachment::prepare(Transaction &tr, const QString &sql)
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    const QByteArray text = sql.toUtf8();
    Statement s;
    Status st;
    // The statement is prepared in dialect 3, with its metadata fetched during the same call.
    s.d->stmt.reset(m_att->prepare(st(), tr.handle(), unsigned(text.size()), text.constData(), 3,
                                   IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    s.d->sql = sql;
    s.d->att = m_att;
    s.d->type = statementTypeOf(s.d->stmt->getType(st()));
    st.check();
    s.d->inMeta.reset(s.d->stmt->getInputMetadata(st()));
    st.check();
    s.d->outMeta.reset(s.d->stmt->getOutputMetadata(st()));
    st.check();
    // Both the parameters and the columns are described once here, and every execute() or open()
    // checks against them.
    s.d->params = describe(s.d->inMeta.get());
    s.d->columns = describe(s.d->outMeta.get());
    return s;
}

// Prepares the SQL on every call. The statement is freed when the function returns, so its input
// cache does not carry over to the next call.
qint64 Attachment::execute(Transaction &tr, const QString &sql, const QVariantList &params)
{
    Statement s = prepare(tr, sql);
    return s.execute(tr, params);
}

QList<QVariantList> Attachment::query(Transaction &tr, const QString &sql, const QVariantList &params)
{
    // Every row is read, and each blob's content is loaded, before the statement goes out of
    // scope.
    Statement s = prepare(tr, sql);
    Cursor c = s.open(tr, params);
    return c.fetchAll();
}

QVariant Attachment::scalar(Transaction &tr, const QString &sql, const QVariantList &params)
{
    Statement s = prepare(tr, sql);
    Cursor c = s.open(tr, params);
    // With no rows, this returns an invalid QVariant. Otherwise it returns the first column of the
    // first row and closes the cursor without reading further rows.
    if (!c.next())
        return QVariant();
    QVariant v = c.value(0);
    c.close();
    return v;
}

void Attachment::executeScript(const QString &script)
{
    // COMMIT and ROLLBACK are skipped because each statement already runs in its own committed
    // transaction. SET SQL DIALECT, SET NAMES and SET AUTODDL are skipped because fillDpb already
    // sets the dialect and charset.
    static const QRegularExpression skipped(
        QStringLiteral("^(COMMIT|ROLLBACK)(\\s+WORK)?$|^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &stmt : splitSqlScript(script)) {
        if (skipped.match(stmt).hasMatch())
            continue;
        try {
            // The transaction is rolled back when tr is destroyed if execute throws. Statements
            // that already ran stay committed.
            Transaction tr = begin();
            execute(tr, stmt);
            tr.commit();
        } catch (const Error &e) {
            // The failing statement's text is added to the message, and the original codes are
            // kept so callers can still check them.
            throw Error(e.message() + QStringLiteral("\nStatement: ") + stmt, e.sqlCode(), e.gdsCode(),
                        e.sqlState());
        }
    }
}

} // namespace fb
