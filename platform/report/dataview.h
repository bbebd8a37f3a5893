#pragma once

#include <QString>
#include <QVariant>

class Dataset;

// A report's reading of one dataset. During a run an open dataset is read from its first row
// with its views held still and its current row restored afterwards; a closed one is opened
// for the run and closed again.
class DataView
{
public:
    explicit DataView(Dataset *dataset, QString name = {});
    ~DataView();
    DataView(const DataView &) = delete;
    DataView &operator=(const DataView &) = delete;

    const QString &name() const { return m_name; }
    Dataset *dataset() const { return m_dataset; }

    // Run control (the report calls these).
    void begin();
    void end(); // safe to call when begin failed or was never called
    bool active() const { return m_begun; }

    // Row walking inside a run.
    void first();
    void next();
    bool eof() const;
    int row() const; // 0-based, -1 when empty
    int rowCount() const;

    // Values of the current row; `row` variants read any row without moving.
    QString text(const QString &field) const; // the field's display text
    QVariant value(const QString &field) const;
    double number(const QString &field) const; // null gives 0
    QVariant valueAt(int row, const QString &field) const;

private:
    Dataset *m_dataset = nullptr;
    QString m_name;
    bool m_begun = false;
    bool m_openedHere = false;
    int m_savedRow = -1;
};
