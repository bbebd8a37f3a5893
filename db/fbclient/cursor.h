#pragma once

#include "db/fbclient/column.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <memory>

namespace fb {

// The rows of an open SELECT, fetched one at a time.
class Cursor
{
public:
    Cursor();
    Cursor(Cursor &&other) noexcept;
    Cursor &operator=(Cursor &&other) noexcept;
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    ~Cursor();

    const QList<Column> &columns() const;
    // Fetches the next row; false at the end (the cursor then closes itself).
    bool next();
    // The current row (after next() returned true), one value per column.
    const QVariantList &row() const;
    QVariant value(int column) const;
    // Every remaining row.
    QList<QVariantList> fetchAll();

    // The current row without decoding, for writers that format values themselves: fetches
    // the next row into the message buffer (false at the end; the cursor then closes).
    bool fetchRaw();
    // Where column `i` lies in the buffer (looked up once per cursor), whether it is null, and
    // a blob's bytes.
    const unsigned char *buffer() const;
    unsigned offset(int column) const;
    bool isNull(int column) const;
    // The buffer's length and where a column's null flag (a short) lies in it: a copy of the
    // buffer can be read later, away from the cursor.
    qsizetype messageLength() const;
    unsigned nullOffset(int column) const;
    QByteArray blob(int column) const;
    bool isOpen() const;
    void close();

private:
    friend class Statement;
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace fb
