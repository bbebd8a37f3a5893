#include "benchsupport.h"

#include "db/demo/demodb.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>

#include <firebird/Interface.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>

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
    if (!QFile::exists(path)) {
        std::printf("making the demo database %s with %d orders...\n", qPrintable(path), orders);
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        demo::Options options;
        options.orders = orders;
        demo::createDatabase(path, true, options).detach();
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

qint64 rawFetch(fb::Attachment &att, const QStringList &statements, qint64 &bytes)
{
    using namespace Firebird;
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    fb::TransactionOptions options;
    options.access = fb::Access::ReadOnly;
    options.isolation = fb::Isolation::Snapshot;
    fb::Transaction tr = att.begin(options);
    qint64 rows = 0;
    bytes = 0;
    std::vector<std::vector<unsigned char>> kept;
    for (const QString &sql : statements) {
        const QByteArray text = fb::parseNamedParameters(sql).sql.toUtf8();
        IStatement *st = att.handle()->prepare(&status, tr.handle(), 0, text.constData(), 3,
                                               IStatement::PREPARE_PREFETCH_METADATA);
        // Every parameter as VARCHAR(10) '%'.
        IMessageMetadata *declared = st->getInputMetadata(&status);
        IMetadataBuilder *builder = declared->getBuilder(&status);
        const unsigned count = declared->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            builder->setType(&status, i, SQL_VARYING + 1);
            builder->setLength(&status, i, 10);
            builder->setCharSet(&status, i, 4);
        }
        IMessageMetadata *in = builder->getMetadata(&status);
        std::vector<unsigned char> inBuf(in->getMessageLength(&status), 0);
        for (unsigned i = 0; i < count; ++i) {
            *reinterpret_cast<short *>(&inBuf[in->getNullOffset(&status, i)]) = 0;
            unsigned char *p = &inBuf[in->getOffset(&status, i)];
            *reinterpret_cast<unsigned short *>(p) = 1;
            p[2] = '%';
        }
        IMessageMetadata *out = st->getOutputMetadata(&status);
        const unsigned outLen = out->getMessageLength(&status);
        const unsigned columns = out->getCount(&status);
        std::vector<unsigned> blobAt, blobNull;
        for (unsigned c = 0; c < columns; ++c)
            if ((out->getType(&status, c) & ~1u) == SQL_BLOB) {
                blobAt.push_back(out->getOffset(&status, c));
                blobNull.push_back(out->getNullOffset(&status, c));
            }
        std::vector<unsigned char> block;
        block.reserve(1 << 22);
        std::vector<unsigned char> row(outLen);
        IResultSet *rs = st->openCursor(&status, tr.handle(), in, inBuf.data(), out, 0);
        char segment[16384];
        while (rs->fetchNext(&status, row.data()) == IStatus::RESULT_OK) {
            ++rows;
            block.insert(block.end(), row.begin(), row.end());
            for (size_t b = 0; b < blobAt.size(); ++b) {
                if (*reinterpret_cast<short *>(&row[blobNull[b]]))
                    continue;
                IBlob *blob = att.handle()->openBlob(
                    &status, tr.handle(), reinterpret_cast<ISC_QUAD *>(&row[blobAt[b]]), 0, nullptr);
                unsigned got = 0;
                for (int rc = blob->getSegment(&status, sizeof segment, segment, &got);
                     rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT;
                     rc = blob->getSegment(&status, sizeof segment, segment, &got))
                    block.insert(block.end(), segment, segment + got);
                blob->close(&status);
            }
            if (block.size() > (1u << 22) - outLen - 65536) {
                bytes += qint64(block.size());
                kept.push_back(std::move(block));
                block = {};
                block.reserve(1 << 22);
            }
        }
        bytes += qint64(block.size());
        kept.push_back(std::move(block));
        rs->close(&status);
        out->release();
        in->release();
        builder->release();
        declared->release();
        st->free(&status);
    }
    status.dispose();
    tr.commit();
    return rows;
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

void inTurn(int run, std::initializer_list<std::function<void()>> sides)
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
