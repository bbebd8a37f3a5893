#pragma once

#include "datasetroles.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <atomic>

class DataSource;
class Dataset;
class Field;

// A table model over the dataset behind a data source: one row per record that passes the
// filter, one column per field. Display text uses the field's display format; edits go through
// the dataset (the row becomes current, goes into edit and takes the value). Views move the
// current record by calling Dataset::setCurrentRow.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(QObject *parent = nullptr);
    explicit DatasetModel(DataSource *source, QObject *parent = nullptr);
    ~DatasetModel() override;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    Dataset *dataset() const;
    Field *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const; // -1 when there is no such field
    int currentRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void currentRowChanged(int row);
    void stateChanged();

private:
    void connectSource();
    void resync();
    bool onOwnThread() const;

    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_rows = 0;
    int m_columns = 0;
    std::atomic<bool> m_resyncQueued = false;
    bool m_inReset = false;
};
