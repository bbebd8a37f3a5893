#pragma once

#include "field.h"

#include <QVariant>

#include <string_view>
#include <vector>

// Column-wise storage of a dataset's rows: each column keeps its cells in its own type (numbers,
// dates and times as 8-byte words, text as UTF-8 in one block per column), so that a row of a
// long list costs a few bytes a column instead of a QVariant and a heap string per cell.
// Rows are never moved: a dataset keeps their order in a list of row numbers.
class RowStore
{
public:
    enum class Kind : quint8 { Integer, Double, Date, Time, DateTime, Text, Variant };

    // One column: the cells of every row, a null mark per cell.
    class Column
    {
    public:
        explicit Column(FieldType type = FieldType::String);

        FieldType type() const { return m_type; }
        Kind kind() const { return m_kind; }
        int size() const { return int(m_null.size()); }
        void reserve(int rows);

        bool isNull(int row) const { return m_null[size_t(row)]; }
        // The cell as the type's own variant type; null QVariant for null.
        QVariant value(int row) const;
        // Integer, Double and the date kinds: the cell as a number (0 for null).
        double number(int row) const;

        // Sets a cell; the value is converted to the column's type (may throw Exception).
        void set(int row, const QVariant &value);
        void append(const QVariant &value);

        // Appending without QVariant, as a reader fills a column.
        void appendNull();
        void appendInteger(qint64 v) { appendWord(v); }
        void appendDouble(double v);
        void appendDate(qint64 julianDay) { appendWord(julianDay); }
        void appendTime(int msecsOfDay) { appendWord(msecsOfDay); }
        void appendDateTime(qint64 julianDay, int msecsOfDay)
        {
            appendWord(dateTimeWord(julianDay, msecsOfDay));
        }
        void appendText(std::string_view utf8);
        void appendVariant(const QVariant &v);

        // Bytes held by this column's cells, reserved room included (for the benchmarks).
        qint64 bytes() const;
        // Bytes the cells take, reserved room left out; in constant time, so that a reader can
        // hold a reply to a memory bound as its rows come.
        qint64 usedBytes() const;

    private:
        static qint64 dateTimeWord(qint64 julianDay, int msecsOfDay)
        {
            return julianDay * 86400000 + msecsOfDay;
        }
        void appendWord(qint64 v);
        void store(size_t row, const QVariant &converted);

        struct TextRef
        {
            quint32 offset = 0;
            quint32 length = 0;
        };

        FieldType m_type = FieldType::String;
        Kind m_kind = Kind::Text;
        std::vector<bool> m_null;
        std::vector<qint64> m_words; // Integer, Double (bits), Date, Time, DateTime
        std::vector<TextRef> m_text;
        std::vector<char> m_chars; // the text of every cell, one after another
        std::vector<QVariant> m_variants; // blobs, booleans
        qint64 m_variantHeap = 0; // what the blobs in m_variants hold outside them
    };

    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_columns.empty() ? m_rows : m_columns.front().size(); }
    Column &column(int c) { return m_columns[size_t(c)]; }
    const Column &column(int c) const { return m_columns[size_t(c)]; }
    void addColumn(Column column) { m_columns.push_back(std::move(column)); }
    Column takeColumn(int c) { return std::move(m_columns[size_t(c)]); }
    void clear()
    {
        m_columns.clear();
        m_rows = 0;
    }

    QVariant value(int row, int c) const { return m_columns[size_t(c)].value(row); }
    QVector<QVariant> row(int row) const;
    void setRow(int row, const QVector<QVariant> &values);
    int appendRow(); // a row of nulls; its number
    qint64 bytes() const;
    qint64 usedBytes() const;

private:
    std::vector<Column> m_columns;
    int m_rows = 0; // rows of a store without columns
};
