#include "db/fbclient/valuecodec_p.h"

#include "db/fbclient/ref_p.h"
#include "db/fbclient/status_p.h"

#include <cmath>
#include <cstring>

using namespace Firebird;

namespace fb {

namespace {

const QDate kEpoch(1858, 11, 17);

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
    if (trimRight)
        while (len > 0 && data[len - 1] == ' ')
            --len;
    return QString::fromUtf8(data, len);
}

QDate dateOf(ISC_DATE d)
{
    return kEpoch.addDays(d);
}

QTime timeOf(ISC_TIME t)
{
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

} // namespace

QList<Column> describe(IMessageMetadata *meta)
{
    QList<Column> out;
    if (!meta)
        return out;
    Status st;
    unsigned n = meta->getCount(st());
    st.check();
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = QString::fromUtf8(meta->getAlias(st(), i));
        c.field = QString::fromUtf8(meta->getField(st(), i));
        c.relation = QString::fromUtf8(meta->getRelation(st(), i));
        c.sqlType = meta->getType(st(), i) & ~1u;
        c.type = columnTypeOf(c.sqlType);
        c.byteLength = int(meta->getLength(st(), i));
        c.scale = meta->getScale(st(), i);
        c.subType = meta->getSubType(st(), i);
        c.charSet = int(meta->getCharSet(st(), i)) & 0xFF;
        c.nullable = meta->isNullable(st(), i);
        st.check();
        c.length = c.isText() ? c.byteLength / bytesPerChar(c.charSet) : c.byteLength;
        out.append(c);
    }
    return out;
}

ISC_DATE encodeDate(const QDate &d)
{
    return ISC_DATE(kEpoch.daysTo(d));
}

ISC_TIME encodeTime(const QTime &t)
{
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
        int r = blob->getSegment(st(), sizeof buf, buf, &got);
        st.check();
        if (r == IStatus::RESULT_NO_DATA)
            break;
        out.append(buf, int(got));
    }
    blob->close(st());
    if (st.failed()) {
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
    for (qsizetype pos = 0; pos < data.size(); pos += chunk) {
        const int n = int(std::min<qsizetype>(chunk, data.size() - pos));
        blob->putSegment(st(), unsigned(n), data.constData() + pos);
        st.check();
    }
    blob->close(st());
    st.check();
    blob.take();
    return id;
}

namespace {

QVariant decode(const Column &c, const unsigned char *buf, unsigned offset, unsigned nullOffset,
                IAttachment *att, ITransaction *tra)
{
    if (*reinterpret_cast<const short *>(buf + nullOffset) != 0)
        return nullOf(c);
    const unsigned char *p = buf + offset;
    auto scaled = [&](double v) {
        return v / std::pow(10.0, -c.scale);
    };
    switch (c.sqlType) {
    case SQL_TEXT:
        if (c.charSet == kCharsetOctets)
            return QByteArray(reinterpret_cast<const char *>(p), c.byteLength);
        return textOf(reinterpret_cast<const char *>(p), c.byteLength, true);
    case SQL_VARYING: {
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
        if (c.subType == 1)
            return QString::fromUtf8(bytes);
        return bytes;
    }
    case SQL_NULL:
        return QVariant();
    default:
        throw Error(QStringLiteral("Unsupported column type %1 for column %2").arg(c.sqlType).arg(c.name));
    }
}

} // namespace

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

} // namespace fb
