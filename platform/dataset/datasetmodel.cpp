#include "datasetmodel.h"

#include "dataset.h"
#include "datasource.h"
#include "platform/rtl/exception.h"

#include <QThread>

DatasetModel::DatasetModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

DatasetModel::DatasetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent)
{
    setDataSource(source);
}

DatasetModel::~DatasetModel() = default;

Dataset *DatasetModel::dataset() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

Field *DatasetModel::fieldAt(int column) const
{
    Dataset *ds = dataset();
    if (!ds || column < 0 || column >= ds->FieldCount() || column >= m_columns)
        return nullptr;
    return &ds->Fields(column);
}

int DatasetModel::columnOf(const QString &fieldName) const
{
    Dataset *ds = dataset();
    if (!ds)
        return -1;
    Field *f = ds->FindField(fieldName);
    return f && f->Index() < m_columns ? f->Index() : -1;
}

int DatasetModel::currentRow() const
{
    Dataset *ds = dataset();
    return ds && ds->Active() ? ds->currentRow() : -1;
}

bool DatasetModel::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

void DatasetModel::setDataSource(DataSource *source)
{
    if (source == m_source)
        return;
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    connectSource();
    Dataset *ds = dataset();
    m_rows = ds && ds->Active() ? ds->RecordCount() : 0;
    m_columns = ds ? ds->FieldCount() : 0;
    endResetModel();
}

void DatasetModel::resync()
{
    m_resyncQueued = false;
    beginResetModel();
    Dataset *ds = dataset();
    m_rows = ds && ds->Active() ? ds->RecordCount() : 0;
    m_columns = ds ? ds->FieldCount() : 0;
    endResetModel();
    emit currentRowChanged(currentRow());
    emit stateChanged();
}

void DatasetModel::connectSource()
{
    if (!m_source)
        return;
    // Direct connections: the model follows the dataset step by step on its own thread; a
    // change made on another thread (a query opened by a pool task) is caught up with later.
    auto offThread = [this] {
        if (onOwnThread())
            return false;
        if (!m_resyncQueued) {
            m_resyncQueued = true;
            QMetaObject::invokeMethod(
                this, [this] { resync(); }, Qt::QueuedConnection);
        }
        return true;
    };
    auto *s = m_source.data();
    m_connections << connect(
        s, &DataSource::dataSetChanged, this,
        [this, offThread] {
            if (!offThread())
                resync();
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::aboutToReset, this,
        [this, offThread] {
            if (!offThread()) {
                beginResetModel();
                m_inReset = true;
            }
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::reset, this,
        [this, offThread] {
            if (offThread())
                return;
            if (!m_inReset)
                beginResetModel();
            Dataset *ds = dataset();
            m_rows = ds && ds->Active() ? ds->RecordCount() : 0;
            m_columns = ds ? ds->FieldCount() : 0;
            m_inReset = false;
            endResetModel();
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::aboutToInsertRow, this,
        [this, offThread](int row) {
            if (!offThread())
                beginInsertRows({}, row, row);
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::rowInserted, this,
        [this, offThread](int) {
            if (offThread())
                return;
            ++m_rows;
            endInsertRows();
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::aboutToRemoveRow, this,
        [this, offThread](int row) {
            if (!offThread())
                beginRemoveRows({}, row, row);
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::rowRemoved, this,
        [this, offThread](int) {
            if (offThread())
                return;
            --m_rows;
            endRemoveRows();
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::rowChanged, this,
        [this, offThread](int row) {
            if (offThread() || row < 0 || row >= m_rows || m_columns == 0)
                return;
            emit dataChanged(index(row, 0), index(row, m_columns - 1));
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::stateChanged, this,
        [this, offThread] {
            if (!offThread())
                emit stateChanged();
        },
        Qt::DirectConnection);
    m_connections << connect(
        s, &DataSource::scrolled, this,
        [this, offThread](int row) {
            if (!offThread())
                emit currentRowChanged(row);
        },
        Qt::DirectConnection);
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    Dataset *ds = dataset();
    if (!ds || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns || !ds->Active()
        || index.row() >= ds->RecordCount() || index.column() >= ds->FieldCount())
        return {};
    const Field &f = ds->Fields(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return f.displayTextOf(ds->valueAt(index.row(), index.column()));
    case Qt::EditRole: {
        const QVariant v = ds->valueAt(index.row(), index.column());
        return v.isNull() ? QVariant(QString()) : v;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(f.Alignment());
    case DatasetRoles::RawValueRole:
        return ds->valueAt(index.row(), index.column());
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_rows)
            return section + 1;
        return {};
    }
    const Field *f = fieldAt(section);
    if (!f)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case DatasetRoles::DisplayLabelRole:
        return f->DisplayLabel();
    case DatasetRoles::FieldNameRole:
        return f->FieldName();
    case DatasetRoles::DisplayFormatRole:
        return f->DisplayFormat();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(f->Alignment());
    default:
        return {};
    }
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (const Field *f = fieldAt(index.column());
        f && !f->Calculated() && !f->ReadOnly() && f->DataType() != FieldType::Blob)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Dataset *ds = dataset();
    if (!ds || role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    ds->setValueAt(index.row(), index.column(), value); // exceptions reach the caller
    return true;
}
