#pragma once

#include <QObject>

class Dataset;

// Links a dataset to its views: tells listeners about changed data, state changes and
// scrolling. Detach with setDataSet(nullptr) and attach again to have the views re-read.
// Signals are emitted on the thread that works on the dataset; receivers living on another
// thread get them queued.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(Dataset *dataset, QObject *parent = nullptr);
    ~DataSource() override;

    Dataset *DataSet() const { return m_dataset; }
    void setDataSet(Dataset *dataset);

signals:
    void dataSetChanged(); // now linked to another dataset, or to none
    void aboutToReset();
    void reset(); // the rows were replaced: open, close, refresh, filter
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void rowChanged(int row); // values of one row (or of its edit buffer) changed
    void stateChanged(); // browse, edit, insert, inactive
    void scrolled(int row); // the current row moved (-1: no row)

private:
    friend class Dataset;
    void datasetDestroyed();

    Dataset *m_dataset = nullptr;
};
