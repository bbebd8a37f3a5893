#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class GridModel;
class GridView;

// A grid view as its exports write it: the shown columns in their order, the rows in the order
// shown (group headings, the data rows of expanded groups), each cell's value and text, and the
// footer summaries when the grid shows them. Cells are read from the grid when asked for.
class GridExportTable
{
public:
    enum class CellType { Empty, Text, Number, Date, DateTime };
    struct Column
    {
        QString caption;
        int modelColumn = -1;
        int width = 0; // pixels, as shown
        bool rightAligned = false;
        QString numberFormat; // the grid's number pattern as a spreadsheet number format (text quoted)
    };
    struct Row
    {
        int sourceRow = -1; // -1: a group heading
        int level = 0;
        QString heading;
        bool isHeading() const { return sourceRow < 0; }
    };
    struct Cell
    {
        CellType type = CellType::Empty;
        QString text; // as the grid shows it
        double number = 0;
        QDateTime when; // Date and DateTime: a day from 01/01/1900 to 31/12/9999
    };

    explicit GridExportTable(const GridView &view);

    const QList<Column> &columns() const { return m_columns; }
    const std::vector<Row> &rows() const { return m_rows; }
    // textOfValues false: a Number, Date or DateTime cell comes without its text, for writers
    // that store the value itself.
    Cell cell(const Row &row, int column, bool textOfValues = true) const;
    // One text per column; empty when the grid shows no footer.
    const QStringList &footer() const { return m_footer; }

    // Writers report each row they reach; this is called with the count once progressIntervalMs
    // have passed since its last call returned. Rows differ a lot in cost, so a count of rows
    // would leave the windows waiting for long.
    std::function<void(qsizetype done)> onProgress;
    void progress(qsizetype done) const
    {
        if (onProgress && (!m_sinceProgress.isValid() || m_sinceProgress.hasExpired(progressIntervalMs))) {
            onProgress(done);
            m_sinceProgress.start();
        }
    }
    static constexpr qint64 progressIntervalMs = 20;

    // Called every so often while a writer's last step runs on a worker thread.
    std::function<void()> onWait;
    // Runs a writer's last step (assembling and writing the file, no reading of the grid): on a
    // worker thread while onWait keeps the caller's windows painting, or here without onWait.
    bool finish(const std::function<bool()> &work) const;

private:
    static void fillWhen(const QVariant &raw, Cell &out); // a date or date-time spreadsheets hold

    const GridModel *m_model = nullptr;
    QList<Column> m_columns;
    std::vector<Row> m_rows;
    QStringList m_footer;
    mutable QElapsedTimer m_sinceProgress;
};
