#include "benchsupport.h"

#include "db/demo/demodb.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>

#include <firebird/Interface.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace bench {

QString demoDatabase(int orders)
{
    // Named after the scripts too, so that a schema change (an index) makes a new one.
    const QByteArray scripts = (demo::hostTablesScript() + demo::schemaScript()).toUtf8();
    const QString path
        = QStringLiteral("/tmp/corvastela-bench-%1-%2.fdb")
              .arg(orders)
              .arg(QString::fromLatin1(
                  QCryptographicHash::hash(scripts, QCryptographicHash::Sha1).toHex().left(8)));
    // Benchmarks started together make it once: the first takes the lock and the others wait
    // for it (until the end of this function); the file is made under another name and appears
    // only when whole.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    lock.lock();
    if (!QFile::exists(path)) {
        std::printf("making the demo database %s with %d orders...\n", qPrintable(path), orders);
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        demo::Options options;
        options.orders = orders;
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part); // left by a run that was stopped while making it
        demo::createDatabase(part, true, options).detach();
        if (!QFile::rename(part, path))
            throw std::runtime_error("cannot rename " + part.toStdString());
        std::printf("  made in %.1f s\n", t.elapsed() / 1000.0);
    }
    // A database made before the server had its own user, or before the demo took its indexes'
    // statistics.
    fb::Attachment att = fb::Attachment::attach(path);
    att.executeScript(demo::serverUserScript());
    demo::refreshIndexStatistics(att);
    att.detach();
    return path;
}

namespace {

using namespace Firebird;

// The bytes added as 8-byte words, the last few one by one: every byte read, cheaply.
quint64 fold(const unsigned char *p, unsigned n)
{
    quint64 sum = 0;
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        sum += word;
    }
    for (; n > 0; --n)
        sum += *p++;
    return sum;
}

template<typename T> T load(const unsigned char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace

struct RawReader::Data
{
    enum class Kind { Fixed, Varying, Blob };
    struct Column
    {
        Kind kind = Kind::Fixed;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned length = 0;
    };
    struct Prepared
    {
        IStatement *statement = nullptr;
        IMessageMetadata *in = nullptr;
        IMessageMetadata *out = nullptr;
        std::vector<unsigned char> input;
        std::vector<unsigned char> message;
        std::vector<Column> columns;
    };

    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper status { master->getStatus() };
    IAttachment *att = nullptr;
    std::vector<unsigned char> tpb;
    std::vector<Prepared> statements;
    std::vector<char> segment = std::vector<char>(32768);

    // Firebird's own text of the failure.
    [[noreturn]] void fail(const FbException &e)
    {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        throw fb::Error(QString::fromUtf8(text));
    }

    ITransaction *begin() { return att->startTransaction(&status, unsigned(tpb.size()), tpb.data()); }

    // A blob's contents through the one segment buffer; returns their length.
    qint64 readBlob(ITransaction *tra, const unsigned char *id)
    {
        ISC_QUAD quad = load<ISC_QUAD>(id);
        IBlob *blob = att->openBlob(&status, tra, &quad, 0, nullptr);
        qint64 bytes = 0;
        for (;;) {
            unsigned got = 0;
            if (blob->getSegment(&status, unsigned(segment.size()), segment.data(), &got) == IStatus::RESULT_NO_DATA)
                break;
            bytes += got;
        }
        blob->close(&status);
        return bytes;
    }
};

RawReader::RawReader(fb::Attachment &att, const QStringList &statements, const QVariantHash &parameters)
    : d(std::make_unique<Data>())
{
    d->att = att.handle();
    d->tpb = { isc_tpb_version3, isc_tpb_read };
    if (statements.size() > 1) {
        d->tpb.push_back(isc_tpb_concurrency);
    } else {
        d->tpb.push_back(isc_tpb_read_committed);
        d->tpb.push_back(isc_tpb_rec_version);
    }
    d->tpb.push_back(isc_tpb_wait);
    try {
        ITransaction *tra = d->begin();
        for (const QString &sql : statements) {
            const fb::NamedSql named = fb::parseNamedParameters(sql);
            const QByteArray text = named.sql.toUtf8();
            Data::Prepared p;
            p.statement = d->att->prepare(&d->status, tra, 0, text.constData(), 3,
                                          IStatement::PREPARE_PREFETCH_METADATA);
            // A whole number as a BIGINT, anything else as a VARCHAR of its text.
            IMessageMetadata *declared = p.statement->getInputMetadata(&d->status);
            IMetadataBuilder *builder = declared->getBuilder(&d->status);
            const unsigned count = declared->getCount(&d->status);
            std::vector<QVariant> values;
            for (unsigned i = 0; i < count; ++i) {
                const QString name = i < unsigned(named.names.size()) ? named.names[qsizetype(i)].toLower() : QString();
                const QVariant value = parameters.value(name, QStringLiteral("%"));
                const bool number = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
                values.push_back(number ? value : QVariant(value.toString().toUtf8()));
                if (number) {
                    builder->setType(&d->status, i, SQL_INT64 + 1);
                    builder->setLength(&d->status, i, sizeof(qint64));
                    builder->setScale(&d->status, i, 0);
                } else {
                    builder->setType(&d->status, i, SQL_VARYING + 1);
                    builder->setLength(&d->status, i, unsigned(std::max<qsizetype>(1, values.back().toByteArray().size())));
                    builder->setCharSet(&d->status, i, 4); // UTF8
                }
            }
            p.in = builder->getMetadata(&d->status);
            builder->release();
            declared->release();
            p.input.assign(p.in->getMessageLength(&d->status), 0);
            for (unsigned i = 0; i < count; ++i) {
                unsigned char *at = &p.input[p.in->getOffset(&d->status, i)];
                if (values[i].typeId() == QMetaType::QByteArray) {
                    const QByteArray text = values[i].toByteArray();
                    const auto length = quint16(text.size());
                    std::memcpy(at, &length, sizeof length);
                    std::memcpy(at + 2, text.constData(), length);
                } else {
                    const qint64 number = values[i].toLongLong();
                    std::memcpy(at, &number, sizeof number);
                }
                const short notNull = 0;
                std::memcpy(&p.input[p.in->getNullOffset(&d->status, i)], &notNull, sizeof notNull);
            }
            p.out = p.statement->getOutputMetadata(&d->status);
            p.message.assign(p.out->getMessageLength(&d->status), 0);
            for (unsigned c = 0, n = p.out->getCount(&d->status); c < n; ++c) {
                const unsigned type = p.out->getType(&d->status, c) & ~1u;
                Data::Column column;
                column.kind = type == SQL_VARYING ? Data::Kind::Varying
                    : type == SQL_BLOB            ? Data::Kind::Blob
                                                  : Data::Kind::Fixed;
                column.offset = p.out->getOffset(&d->status, c);
                column.nullOffset = p.out->getNullOffset(&d->status, c);
                column.length = p.out->getLength(&d->status, c);
                p.columns.push_back(column);
            }
            d->statements.push_back(std::move(p));
        }
        tra->commit(&d->status);
    } catch (const FbException &e) {
        d->fail(e);
    }
}

RawReader::~RawReader()
{
    CheckStatusWrapper status(d->master->getStatus());
    for (Data::Prepared &p : d->statements) {
        p.out->release();
        p.in->release();
        p.statement->free(&status);
    }
    status.dispose();
    d->status.dispose();
}

RawReader::Result RawReader::run()
{
    Result r;
    try {
        ITransaction *tra = d->begin();
        for (Data::Prepared &p : d->statements) {
            IResultSet *rs = p.statement->openCursor(&d->status, tra, p.in, p.input.data(), p.out, 0);
            unsigned char *row = p.message.data();
            while (rs->fetchNext(&d->status, row) == IStatus::RESULT_OK) {
                ++r.rows;
                for (const Data::Column &c : p.columns) {
                    const auto null = load<short>(row + c.nullOffset);
                    r.checksum += quint64(null);
                    if (null)
                        continue;
                    const unsigned char *value = row + c.offset;
                    switch (c.kind) {
                    case Data::Kind::Fixed:
                        r.checksum += fold(value, c.length);
                        r.bytes += c.length;
                        break;
                    case Data::Kind::Varying: {
                        const auto length = load<quint16>(value);
                        r.checksum += length + fold(value + 2, length);
                        r.bytes += length;
                        break;
                    }
                    case Data::Kind::Blob: {
                        const qint64 length = d->readBlob(tra, value);
                        r.checksum += fold(value, sizeof(ISC_QUAD)) + quint64(length);
                        r.bytes += length;
                        break;
                    }
                    }
                }
            }
            rs->close(&d->status);
        }
        tra->commit(&d->status);
    } catch (const FbException &e) {
        d->fail(e);
    }
    return r;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TZ"));
    // /proc keeps the block the kernel was given at exec, whatever setenv() did since.
    QFile f(QStringLiteral("/proc/self/environ"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &entry : f.readAll().split('\0')) {
            if (entry.startsWith("TZ="))
                env.insert(QStringLiteral("TZ"), QString::fromLocal8Bit(entry.mid(3)));
        }
    }
    return env;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double pairedRatio(const std::vector<double> &numerator, const std::vector<double> &denominator)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(numerator.size(), denominator.size()); ++i)
        ratios.push_back(denominator[i] > 0 ? numerator[i] / denominator[i] : 0);
    return median(std::move(ratios));
}

void inTurn(int run, const std::vector<std::function<void()>> &sides)
{
    if (run % 2 == 0) {
        for (const auto &side : sides)
            side();
    } else {
        for (auto it = std::rbegin(sides); it != std::rend(sides); ++it)
            (*it)();
    }
}

double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> parts = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime, fields 14 and 15 of the line (12 and 13 after the name), in clock ticks.
    return (parts.value(11).toDouble() + parts.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace bench
