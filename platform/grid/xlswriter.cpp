#include "xlswriter.h"

#include "compoundfile.h"
#include "gridexporttable.h"

#include <QHash>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int maxRecordData = 8224;
constexpr int maxSheetRows = 65536;
constexpr int maxSheetColumns = 256;
constexpr int maxCellChars = 32767;

// Indexes of the cell formats written below.
constexpr quint16 xfDefault = 15;
constexpr quint16 xfHeader = 16;
constexpr quint16 xfDate = 17;
constexpr quint16 xfDateTime = 18;
constexpr quint16 xfFirstNumber = 19;
constexpr quint16 firstCustomFormat = 164;

const QString dateFormat = QStringLiteral("dd/mm/yyyy");
const QString dateTimeFormat = QStringLiteral("dd/mm/yyyy hh:mm:ss");

class Bytes
{
public:
    QByteArray data;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    }
    void f64(double v)
    {
        char b[8];
        qToLittleEndian(v, b);
        data.append(b, 8);
    }
    // Characters as one byte each when all fit, otherwise UTF-16; returns the flag byte's value.
    static bool needsWide(const QString &s)
    {
        return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
    }
    void chars(const QString &s, bool wide, int from = 0, int count = -1)
    {
        if (count < 0)
            count = int(s.size()) - from;
        const QChar *p = s.constData() + from;
        if (wide) {
            for (int i = 0; i < count; ++i)
                u16(p[i].unicode());
        } else {
            for (int i = 0; i < count; ++i)
                u8(quint8(p[i].unicode()));
        }
    }
    // A string with a one-byte length (sheet and font names).
    void shortString(const QString &s)
    {
        const bool wide = needsWide(s);
        u8(quint8(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
    // A string with a two-byte length (number formats).
    void longString(const QString &s)
    {
        const bool wide = needsWide(s);
        u16(quint16(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
};

void record(QByteArray &out, quint16 id, const QByteArray &body)
{
    Bytes b;
    b.u16(id);
    b.u16(quint16(body.size()));
    out += b.data;
    out += body;
}

void record(QByteArray &out, quint16 id, std::initializer_list<quint16> words)
{
    Bytes b;
    for (quint16 w : words)
        b.u16(w);
    record(out, id, b.data);
}

QByteArray bof(quint16 type)
{
    Bytes b;
    b.u16(0x0600);
    b.u16(type);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(0x00000006);
    QByteArray out;
    record(out, 0x0809, b.data);
    return out;
}

QByteArray font(bool bold)
{
    Bytes b;
    b.u16(200); // 10 points
    b.u16(0);
    b.u16(0x7FFF);
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0);
    b.u8(2); // swiss
    b.u8(0);
    b.u8(0);
    b.shortString(QStringLiteral("Arial"));
    QByteArray out;
    record(out, 0x0031, b.data);
    return out;
}

QByteArray xf(quint16 fontIndex, quint16 format, bool style, quint8 usedAttributes)
{
    Bytes b;
    b.u16(fontIndex);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001); // locked; a style has no parent, a cell format the Normal style
    b.u8(0x20); // bottom aligned
    b.u8(0);
    b.u8(0);
    b.u8(usedAttributes);
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0); // automatic pattern colours
    QByteArray out;
    record(out, 0x00E0, b.data);
    return out;
}

// The day in the 1900 date system, the fraction being the time of day: 01/01/1900 is 1, and the
// count takes in a 29/02/1900 that never was, so from 01/03/1900 on each day counts one more.
double serial(const QDateTime &when, bool withTime)
{
    static const QDate dayZero(1899, 12, 31);
    static const QDate afterFalseLeapDay(1900, 3, 1);
    const QDate date = when.date();
    double days = double(dayZero.daysTo(date) + (date >= afterFalseLeapDay ? 1 : 0));
    if (withTime)
        days += when.time().msecsSinceStartOfDay() / 86400000.0;
    return days;
}

// The shared string table with its continuation records; a string's characters may run on
// into the next record, which then starts with the string's flag byte again.
QByteArray sharedStrings(const QStringList &strings, quint32 references)
{
    QByteArray out;
    Bytes cur;
    quint16 id = 0x00FC;
    auto flush = [&] {
        record(out, id, cur.data);
        cur.data.clear();
        id = 0x003C;
    };
    cur.u32(references);
    cur.u32(quint32(strings.size()));
    for (const QString &s : strings) {
        const bool wide = Bytes::needsWide(s);
        const int charBytes = wide ? 2 : 1;
        if (cur.data.size() + 3 + charBytes > maxRecordData)
            flush();
        cur.u16(quint16(s.size()));
        cur.u8(wide ? 1 : 0);
        int done = 0;
        while (done < s.size()) {
            const int room = int(maxRecordData - cur.data.size()) / charBytes;
            if (room == 0) {
                flush();
                cur.u8(wide ? 1 : 0);
                continue;
            }
            const int n = std::min(room, int(s.size()) - done);
            cur.chars(s, wide, done, n);
            done += n;
        }
    }
    flush();
    return out;
}

// The cells of the table, sheet by sheet, with the strings they share.
class SheetBuilder
{
public:
    explicit SheetBuilder(const GridExportTable &table)
        : m_table(table)
        , m_columnCount(std::min<int>(int(table.columns().size()), maxSheetColumns))
    {
        for (int c = 0; c < m_columnCount; ++c) {
            const QString f = table.columns().at(c).numberFormat;
            if (f.isEmpty()) {
                m_numberXf << xfDefault;
                continue;
            }
            int i = int(numberFormats.indexOf(f));
            if (i < 0) {
                i = int(numberFormats.size());
                numberFormats << f;
            }
            m_numberXf << quint16(xfFirstNumber + i);
        }
    }

    QStringList strings;
    quint32 references = 0;
    QStringList numberFormats;
    QList<QByteArray> sheets; // cell records of each sheet
    QList<int> sheetRows;

    void build()
    {
        const auto &rows = m_table.rows();
        const bool footer = !m_table.footer().isEmpty();
        const qsizetype total = qsizetype(rows.size()) + (footer ? 1 : 0);
        qsizetype next = 0;
        do {
            m_cells = {};
            headerRow();
            int r = 1;
            for (; r < maxSheetRows && next < total; ++r, ++next) {
                if (next < qsizetype(rows.size())) {
                    m_table.progress(next);
                    dataRow(r, rows[size_t(next)]);
                } else {
                    for (int c = 0; c < m_columnCount; ++c)
                        label(r, c, m_table.footer().at(c), xfDefault);
                }
            }
            sheets << m_cells.data;
            sheetRows << r;
        } while (next < total);
    }

    int columnCount() const { return m_columnCount; }

private:
    void headerRow()
    {
        for (int c = 0; c < m_columnCount; ++c)
            label(0, c, m_table.columns().at(c).caption, xfHeader);
    }

    void dataRow(int r, const GridExportTable::Row &row)
    {
        if (row.isHeading()) {
            label(r, 0, row.heading, xfDefault);
            return;
        }
        for (int c = 0; c < m_columnCount; ++c) {
            const GridExportTable::Cell cell = m_table.cell(row, c, false);
            switch (cell.type) {
            case GridExportTable::CellType::Empty:
                break;
            case GridExportTable::CellType::Text:
                label(r, c, cell.text, xfDefault);
                break;
            case GridExportTable::CellType::Number:
                number(r, c, cell.number, m_numberXf.at(c));
                break;
            case GridExportTable::CellType::Date:
                number(r, c, serial(cell.when, false), xfDate);
                break;
            case GridExportTable::CellType::DateTime:
                number(r, c, serial(cell.when, true), xfDateTime);
                break;
            }
        }
    }

    void label(int r, int c, const QString &text, quint16 format)
    {
        if (text.isEmpty() && format == xfDefault)
            return;
        const QString s = text.left(maxCellChars);
        auto it = m_index.constFind(s);
        if (it == m_index.constEnd()) {
            it = m_index.insert(s, quint32(strings.size()));
            strings << s;
        }
        ++references;
        m_cells.u16(0x00FD);
        m_cells.u16(10);
        m_cells.u16(quint16(r));
        m_cells.u16(quint16(c));
        m_cells.u16(format);
        m_cells.u32(*it);
    }

    void number(int r, int c, double value, quint16 format)
    {
        m_cells.u16(0x0203);
        m_cells.u16(14);
        m_cells.u16(quint16(r));
        m_cells.u16(quint16(c));
        m_cells.u16(format);
        m_cells.f64(value);
    }

    const GridExportTable &m_table;
    int m_columnCount;
    QList<quint16> m_numberXf;
    QHash<QString, quint32> m_index;
    Bytes m_cells;
};

QByteArray globals(const SheetBuilder &b, const QList<quint32> &sheetOffsets)
{
    QByteArray g = bof(0x0005);
    record(g, 0x00E1, { 0x04B0 }); // interface header
    record(g, 0x00C1, { 0 });
    record(g, 0x00E2, QByteArray());
    record(g, 0x0042, { 0x04B0 }); // code page: UTF-16
    record(g, 0x0161, { 0 });
    record(g, 0x0019, { 0 });
    record(g, 0x0012, { 0 });
    record(g, 0x0013, { 0 });
    record(g, 0x003D, { 0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258 }); // window
    record(g, 0x0040, { 0 });
    record(g, 0x008D, { 0 });
    record(g, 0x0022, { 0 }); // dates count from 1900
    record(g, 0x000E, { 1 });
    record(g, 0x00DA, { 0 });
    // Font 4 does not exist in this format: five records make fonts 0-3 and 5.
    g += font(false) + font(true) + font(false) + font(false) + font(false);

    auto format = [&g](quint16 id, const QString &text) {
        Bytes f;
        f.u16(id);
        f.longString(text);
        record(g, 0x041E, f.data);
    };
    format(firstCustomFormat, dateFormat);
    format(firstCustomFormat + 1, dateTimeFormat);
    for (int i = 0; i < b.numberFormats.size(); ++i)
        format(quint16(firstCustomFormat + 2 + i), b.numberFormats.at(i));

    g += xf(0, 0, true, 0);
    for (int i = 1; i < 15; ++i)
        g += xf(i <= 2 ? quint16(i) : 0, 0, true, 0xF4);
    g += xf(0, 0, false, 0);
    g += xf(1, 0, false, 0xF8); // headers: bold
    g += xf(0, firstCustomFormat, false, 0xF8);
    g += xf(0, firstCustomFormat + 1, false, 0xF8);
    for (int i = 0; i < b.numberFormats.size(); ++i)
        g += xf(0, quint16(firstCustomFormat + 2 + i), false, 0xF8);
    record(g, 0x0293, { 0x8000, 0xFF00 }); // the Normal style

    for (int s = 0; s < b.sheets.size(); ++s) {
        Bytes sheet;
        sheet.u32(sheetOffsets.value(s));
        sheet.u16(0);
        sheet.shortString(QStringLiteral("Plan%1").arg(s + 1));
        record(g, 0x0085, sheet.data);
    }
    g += sharedStrings(b.strings, b.references);
    record(g, 0x000A, QByteArray());
    return g;
}

QByteArray sheetHead(const GridExportTable &table, int columns, int rows)
{
    QByteArray h = bof(0x0010);
    record(h, 0x0055, { 8 });
    for (int c = 0; c < columns; ++c) {
        // Widths in 1/256 of a character, from the pixels shown.
        const int width = std::clamp(table.columns().at(c).width * 256 / 7, 256, 255 * 256);
        record(h, 0x007D, { quint16(c), quint16(c), quint16(width), xfDefault, 0, 0 });
    }
    Bytes d;
    d.u32(0);
    d.u32(quint32(rows));
    d.u16(0);
    d.u16(quint16(columns));
    d.u16(0);
    record(h, 0x0200, d.data);
    return h;
}

QByteArray sheetTail(bool first)
{
    QByteArray t;
    record(t, 0x023E, { quint16(first ? 0x06B6 : 0x00B6), 0, 0, 0x40, 0, 0, 0, 0, 0 });
    record(t, 0x000A, QByteArray());
    return t;
}

// The workbook stream around the built sheets, written into its compound document.
bool assemble(const SheetBuilder &builder, const GridExportTable &table, QIODevice &out)
{
    QList<QByteArray> heads;
    QList<QByteArray> tails;
    for (int s = 0; s < builder.sheets.size(); ++s) {
        heads << sheetHead(table, builder.columnCount(), builder.sheetRows.at(s));
        tails << sheetTail(s == 0);
    }
    // The sheet list records where each sheet starts, which depends on the globals' own size.
    QList<quint32> offsets(builder.sheets.size(), 0);
    QByteArray g = globals(builder, offsets);
    quint32 at = quint32(g.size());
    for (int s = 0; s < builder.sheets.size(); ++s) {
        offsets[s] = at;
        at += quint32(heads.at(s).size() + builder.sheets.at(s).size() + tails.at(s).size());
    }
    g = globals(builder, offsets);

    QByteArrayList parts { g };
    for (int s = 0; s < builder.sheets.size(); ++s)
        parts << heads.at(s) << builder.sheets.at(s) << tails.at(s);
    return CompoundFile::write(out, QStringLiteral("Workbook"), parts);
}

} // namespace

bool XlsWriter::write(const GridExportTable &table, QIODevice &out)
{
    SheetBuilder builder(table);
    builder.build();
    // Tens of megabytes for a long list: written off the user-interface thread.
    return table.finish([&] { return assemble(builder, table, out); });
}
