/*
 * Reads a result set into a raw message buffer. next() decodes each fetched message into d->row
 * for row() and value(), while the raw accessors read the current message undecoded. The cursor
 * closes itself when the data runs out, on close() and on destruction.
 */
#include "db/fbclient/cursor.h"

#include "db/fbclient/cursor_p.h"
#include "db/fbclient/status_p.h"
#include "db/fbclient/valuecodec_p.h"

using namespace Firebird;

namespace fb {

Cursor::Cursor()
    : d(std::make_unique<Data>())
{ }
Cursor::Cursor(Cursor &&other) noexcept = default;
Cursor &Cursor::operator=(Cursor &&other) noexcept = default;

Cursor::~Cursor()
{
    if (d && d->rs) {
        Status st;
        d->rs->close(st());
        // On success, close has already freed the result set, so the pointer is taken out of the
        // Ref instead of being released a second time. On failure the Ref keeps it.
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
    return d && d->rs;
}

void Cursor::close()
{
    if (!d || !d->rs)
        return;
    Status st;
    d->rs->close(st());
    if (st.failed()) {
        d->rs.reset();
        st.check();
    }
    d->rs.take();
}

bool Cursor::next()
{
    if (!fetchRaw()) {
        d->row.clear();
        return false;
    }
    d->row = decodeRow(d->columns, d->meta.get(),
                       reinterpret_cast<const unsigned char *>(d->buffer.constData()), d->att, d->tra);
    return true;
}

bool Cursor::fetchRaw()
{
    if (!isOpen())
        return false;
    // One status object is reused for every fetch and cleared first. An error throws through
    // check(), and any result other than OK (end of data) closes the cursor.
    Status &st = d->fetchStatus;
    st.clear();
    const int r = d->rs->fetchNext(st(), d->buffer.data());
    st.check();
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

qsizetype Cursor::messageLength() const
{
    return d->buffer.size();
}

unsigned Cursor::nullOffset(int column) const
{
    return d->nullOffsets[size_t(column)];
}

bool Cursor::isNull(int column) const
{
    // The null indicator is a short in the message, and any nonzero value means null. This and the
    // other raw reads are meaningful only after fetchRaw or next has returned true.
    return *reinterpret_cast<const short *>(buffer() + d->nullOffsets[size_t(column)]) != 0;
}

QByteArray Cursor::blob(int column) const
{
    return readBlob(d->att, d->tra, *reinterpret_cast<const ISC_QUAD *>(buffer() + offset(column)));
}

const QVariantList &Cursor::row() const
{
    return d->row;
}

QVariant Cursor::value(int column) const
{
    // QList::value returns an invalid QVariant for a column index out of range, or when no row is
    // current.
    return d->row.value(column);
}

QList<QVariantList> Cursor::fetchAll()
{
    QList<QVariantList> rows;
    while (next())
        rows.append(d->row);
    return rows;
}

} // namespace fb
