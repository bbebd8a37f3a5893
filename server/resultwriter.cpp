#include "resultwriter.h"

#include "canceltoken.h"
#include "jsonwriter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <cmath>
#include <cstring>

namespace {

enum class Wire { String, Integer, Double, Float, Date, Time, Timestamp, Memo, Blob, Boolean };

Wire wireOf(const fb::Column &c)
{
    using T = fb::ColumnType;
    switch (c.type) {
    case T::Char:
    case T::VarChar:
        return c.charSet == 1 ? Wire::Blob : Wire::String; // OCTETS: raw bytes
    case T::SmallInt:
    case T::Integer:
    case T::BigInt:
        return c.scale < 0 ? Wire::Double : Wire::Integer;
    case T::Float:
        return Wire::Float;
    case T::Double:
        return Wire::Double;
    case T::Date:
        return Wire::Date;
    case T::Time:
        return Wire::Time;
    case T::Timestamp:
        return Wire::Timestamp;
    case T::Blob:
        return c.subType == 1 ? Wire::Memo : Wire::Blob;
    case T::Boolean:
        return Wire::Boolean;
    case T::Null:
    case T::Other:
        break;
    }
    return Wire::String;
}

const char *wireName(Wire w)
{
    switch (w) {
    case Wire::String:
        return "string";
    case Wire::Integer:
        return "integer";
    case Wire::Double:
        return "double";
    case Wire::Float:
        return "float";
    case Wire::Date:
        return "date";
    case Wire::Time:
        return "time";
    case Wire::Timestamp:
        return "timestamp";
    case Wire::Memo:
        return "memo";
    case Wire::Blob:
        return "blob";
    case Wire::Boolean:
        return "integer";
    }
    return "string";
}

// Dates and times by arithmetic from Firebird's own counts: no calendar objects, no time zone.
void appendDate(JsonWriter &out, int firebirdDays)
{
    // Days since 1858-11-17 to a civil date (the proleptic Gregorian calendar).
    const qint64 z = qint64(firebirdDays) - 40587 + 719468; // days since 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = qint64(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    out.digits(unsigned(std::clamp<qint64>(year, 0, 9999)), 4);
    out.raw('-');
    out.digits(month, 2);
    out.raw('-');
    out.digits(day, 2);
}

void appendTime(JsonWriter &out, unsigned firebirdTime)
{
    const unsigned ms = firebirdTime / 10; // Firebird counts tenths of a millisecond
    out.digits(ms / 3600000, 2);
    out.raw(':');
    out.digits(ms / 60000 % 60, 2);
    out.raw(':');
    out.digits(ms / 1000 % 60, 2);
    out.raw('.');
    out.digits(ms % 1000, 3);
}

template<typename T> T at(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One row's message: the cursor's own buffer, or a copy of it with the blobs read beside it.
struct RowView
{
    const unsigned char *message = nullptr;
    bool copy = false; // a copy: its blobs were read beside it, the cursor has moved on
    const QByteArray *blobs = nullptr; // a copy's blob values, in column order
};

void writeCell(JsonWriter &json, const fb::Cursor &cursor, RowView &row, int i, const fb::Column &c,
               Wire wire)
{
    if (c.type == fb::ColumnType::Null
        || *reinterpret_cast<const short *>(row.message + cursor.nullOffset(i)) != 0)
        return json.null();
    const unsigned char *p = row.message + cursor.offset(i);
    const double scale = c.scale < 0 ? std::pow(10.0, -c.scale) : 1.0;
    switch (c.type) {
    case fb::ColumnType::Char: {
        // CHAR comes padded with blanks to its full byte length; the blanks are not data.
        qsizetype n = c.byteLength;
        while (n > 0 && p[n - 1] == ' ')
            --n;
        if (wire == Wire::Blob)
            return json.base64(QByteArray(reinterpret_cast<const char *>(p), c.byteLength));
        return json.utf8(reinterpret_cast<const char *>(p), n);
    }
    case fb::ColumnType::VarChar: {
        const auto n = at<quint16>(p);
        if (wire == Wire::Blob)
            return json.base64(QByteArray(reinterpret_cast<const char *>(p + 2), n));
        return json.utf8(reinterpret_cast<const char *>(p + 2), n);
    }
    case fb::ColumnType::SmallInt:
        return c.scale < 0 ? json.number(at<qint16>(p) / scale) : json.integer(at<qint16>(p));
    case fb::ColumnType::Integer:
        return c.scale < 0 ? json.number(at<qint32>(p) / scale) : json.integer(at<qint32>(p));
    case fb::ColumnType::BigInt:
        return c.scale < 0 ? json.number(double(at<qint64>(p)) / scale) : json.integer(at<qint64>(p));
    case fb::ColumnType::Float:
        return json.number(at<float>(p));
    case fb::ColumnType::Double:
        return json.number(at<double>(p));
    case fb::ColumnType::Date:
        json.raw('"');
        appendDate(json, at<qint32>(p));
        json.raw('"');
        return;
    case fb::ColumnType::Time:
        json.raw('"');
        appendTime(json, at<quint32>(p));
        json.raw('"');
        return;
    case fb::ColumnType::Timestamp:
        json.raw('"');
        appendDate(json, at<qint32>(p));
        json.raw('T');
        appendTime(json, at<quint32>(p + 4));
        json.raw('"');
        return;
    case fb::ColumnType::Blob: {
        const QByteArray bytes = row.copy ? *row.blobs++ : cursor.blob(i);
        if (wire == Wire::Memo)
            return json.utf8(bytes.constData(), bytes.size());
        return json.base64(bytes);
    }
    case fb::ColumnType::Boolean:
        return json.integer(*p ? 1 : 0);
    case fb::ColumnType::Null:
    case fb::ColumnType::Other:
        break;
    }
    json.null();
}

// Rows copied from the cursor on the fetching thread, for the thread that writes them as JSON.
struct Batch
{
    QByteArray messages; // the rows' buffers, one after the other
    QList<QByteArray> blobs; // every non-null blob value, row by row, in column order
    int rows = 0;
};

// A large result set is fetched on one thread and written as JSON on another, so that the
// fetch runs at the database's own pace. A few batches in between bound the memory.
class RowPipeline
{
public:
    // False once the writer failed: the fetch stops there.
    bool push(Batch batch)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_batches.size() < maxBatches || m_failed; });
        if (m_failed)
            return false;
        m_batches.push_back(std::move(batch));
        m_ready.notify_one();
        return true;
    }
    void finish()
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_ready.notify_one();
    }
    // The next batch; nothing once finish() was called and every batch taken, or at once when
    // either side failed.
    std::optional<Batch> take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_batches.empty() || m_done || m_failed; });
        if (m_batches.empty() || m_failed)
            return std::nullopt;
        Batch b = std::move(m_batches.front());
        m_batches.pop_front();
        m_space.notify_one();
        return b;
    }
    // One side failed: the fetch stops at its next batch, the writer before it. The writer's
    // error is kept for the fetching thread to throw.
    void fail(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
        if (error)
            m_error = std::move(error);
        m_space.notify_all();
        m_ready.notify_all();
    }
    std::exception_ptr error()
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    static constexpr size_t maxBatches = 4;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<Batch> m_batches;
    bool m_done = false;
    bool m_failed = false;
    std::exception_ptr m_error;
};

} // namespace

qint64 ResultWriter::write(fb::Cursor &cursor, QByteArray &out,
                           const std::function<void(QByteArray &)> &spill, const CancelToken *cancel)
{
    JsonWriter json(out);
    const QList<fb::Column> &columns = cursor.columns();
    QList<Wire> wires;
    json.raw("{\"columns\":[");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const fb::Column &c = columns[i];
        const Wire w = wireOf(c);
        wires.append(w);
        if (i)
            json.raw(',');
        json.raw("{\"name\":");
        json.string(c.name);
        json.raw(",\"type\":\"");
        json.raw(wireName(w));
        json.raw("\",\"size\":");
        json.integer(w == Wire::String ? c.length : 0);
        json.raw('}');
    }
    json.raw("],\"rows\":[");
    qint64 rows = 0;
    const int count = int(columns.size());
    const auto writeRow = [&](RowView &row) {
        json.raw(rows ? ",[" : "[");
        for (int i = 0; i < count; ++i) {
            if (i)
                json.raw(',');
            writeCell(json, cursor, row, i, columns[i], wires[i]);
        }
        json.raw(']');
        ++rows;
        if (spill)
            spill(out);
    };
    // A reply that grows past this while it streams is fetched and written on two threads.
    constexpr qsizetype pipelineFrom = 128 * 1024;
    bool more = true;
    while ((more = cursor.fetchRaw())) {
        // Between rows no database call runs that the token could interrupt.
        if (cancel && cancel->isCancelled())
            cancel->throwIfCancelled();
        RowView row { cursor.buffer(), false, nullptr };
        writeRow(row);
        if (spill && out.size() >= pipelineFrom)
            break;
    }
    if (more) {
        RowPipeline pipeline;
        std::thread writer([&] {
            try {
                while (std::optional<Batch> batch = pipeline.take()) {
                    const qsizetype length = cursor.messageLength();
                    const QByteArray *blobs = batch->blobs.constData();
                    for (int r = 0; r < batch->rows; ++r) {
                        RowView row { reinterpret_cast<const unsigned char *>(batch->messages.constData())
                                          + r * length,
                                      true, blobs };
                        writeRow(row);
                        blobs = row.blobs;
                    }
                }
            } catch (...) {
                pipeline.fail(std::current_exception());
            }
        });
        try {
            const qsizetype length = cursor.messageLength();
            constexpr qsizetype batchBytes = 256 * 1024;
            QList<int> blobColumns;
            for (int i = 0; i < count; ++i) {
                if (columns[i].type == fb::ColumnType::Blob)
                    blobColumns.append(i);
            }
            Batch batch;
            batch.messages.reserve(batchBytes + length);
            bool writing = true;
            while (writing && cursor.fetchRaw()) {
                if (cancel && cancel->isCancelled())
                    cancel->throwIfCancelled();
                batch.messages.append(reinterpret_cast<const char *>(cursor.buffer()), length);
                for (int i : blobColumns) {
                    if (!cursor.isNull(i))
                        batch.blobs.append(cursor.blob(i));
                }
                if (++batch.rows, batch.messages.size() >= batchBytes) {
                    writing = pipeline.push(std::move(batch));
                    batch = Batch();
                    batch.messages.reserve(batchBytes + length);
                }
            }
            if (batch.rows)
                pipeline.push(std::move(batch));
        } catch (...) {
            pipeline.fail(nullptr);
            writer.join();
            throw;
        }
        pipeline.finish();
        writer.join();
        if (std::exception_ptr error = pipeline.error())
            std::rethrow_exception(error);
    }
    json.raw("]}");
    return rows;
}
