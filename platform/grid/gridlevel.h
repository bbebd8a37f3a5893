#pragma once

#include "gridcelldraw.h"
#include "gridcolumn.h"
#include "gridstyles.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class DataSource;
class DatasetModel;
class QAbstractItemModel;

// A detail level under a grid's master view: its own columns over another data source, related
// to the master rows by key fields (master "LOJA;ID" to detail "LOJA;CODIGO_ORCAMENTO").
class GridLevel : public QObject
{
    Q_OBJECT
public:
    explicit GridLevel(QObject *parent = nullptr);
    ~GridLevel() override;

    GridColumn *addColumn(const QString &fieldName, const QString &caption = {}, int width = 0);
    GridColumn *columnByField(const QString &fieldName) const;
    QList<GridColumn *> columns() const;

    void setRelation(const QString &masterFields, const QString &detailFields);
    QStringList masterFields() const { return m_masterFields; }
    QStringList detailFields() const { return m_detailFields; }

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }

    // Detail rows of a master key (the master fields' values joined).
    std::vector<int> rowsOf(const QString &key) const;
    bool hasRows(const QString &key) const { return m_index.contains(key); }
    static QString keyOf(const QList<QVariant> &values);

    GridStyles styles;
    QString emptyText; // empty: the localized "no data" text
    QSize editFormSize = QSize(366, 168);
    std::function<void(GridCellDraw &)> onCustomDrawCell;

    // Confirms an edit-form change of one detail row: writes the value and posts the dataset.
    void post(int sourceRow, const QString &fieldName, const QVariant &value);

signals:
    void rowsChanged();

private:
    void rebuildIndex();

    std::vector<std::unique_ptr<GridColumn>> m_columns;
    QStringList m_masterFields;
    QStringList m_detailFields;
    QPointer<QAbstractItemModel> m_model;
    std::unique_ptr<DatasetModel> m_datasetModel;
    QList<QMetaObject::Connection> m_connections;
    QHash<QString, std::vector<int>> m_index;
};
