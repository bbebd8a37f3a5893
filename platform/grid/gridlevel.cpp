#include "gridlevel.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasetroles.h"
#include "platform/dataset/datasource.h"

GridLevel::GridLevel(QObject *parent)
    : QObject(parent)
{ }

GridLevel::~GridLevel() = default;

GridColumn *GridLevel::addColumn(const QString &fieldName, const QString &caption, int width)
{
    auto column = std::make_unique<GridColumn>();
    column->fieldName = fieldName;
    column->caption = caption;
    column->width = width;
    m_columns.push_back(std::move(column));
    return m_columns.back().get();
}

GridColumn *GridLevel::columnByField(const QString &fieldName) const
{
    for (const auto &c : m_columns) {
        if (c->fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    }
    return nullptr;
}

QList<GridColumn *> GridLevel::columns() const
{
    QList<GridColumn *> out;
    for (const auto &c : m_columns)
        out << c.get();
    return out;
}

void GridLevel::setRelation(const QString &masterFields, const QString &detailFields)
{
    m_masterFields = masterFields.split(u';', Qt::SkipEmptyParts);
    m_detailFields = detailFields.split(u';', Qt::SkipEmptyParts);
    rebuildIndex();
}

void GridLevel::setDataSource(DataSource *source)
{
    if (!source) {
        m_datasetModel.reset();
        setModel(nullptr);
        return;
    }
    if (!m_datasetModel)
        m_datasetModel = std::make_unique<DatasetModel>();
    m_datasetModel->setDataSource(source);
    setModel(m_datasetModel.get());
}

DataSource *GridLevel::dataSource() const
{
    return m_datasetModel ? m_datasetModel->dataSource() : nullptr;
}

void GridLevel::setModel(QAbstractItemModel *model)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_model = model;
    if (model) {
        auto changed = [this] {
            rebuildIndex();
        };
        m_connections << connect(model, &QAbstractItemModel::modelReset, this, changed)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, changed)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                      << connect(model, &QAbstractItemModel::dataChanged, this, changed);
    }
    rebuildIndex();
}

QString GridLevel::keyOf(const QList<QVariant> &values)
{
    QStringList parts;
    for (const QVariant &v : values)
        parts << v.toString().trimmed();
    return parts.join(QChar(0x1f));
}

std::vector<int> GridLevel::rowsOf(const QString &key) const
{
    return m_index.value(key);
}

void GridLevel::rebuildIndex()
{
    m_index.clear();
    if (m_model && !m_detailFields.isEmpty()) {
        QList<int> columns;
        for (const QString &field : std::as_const(m_detailFields)) {
            int found = -1;
            for (int c = 0; c < m_model->columnCount(); ++c) {
                QString name = m_model->headerData(c, Qt::Horizontal, DatasetRoles::FieldNameRole).toString();
                if (name.isEmpty())
                    name = m_model->headerData(c, Qt::Horizontal).toString();
                if (name.compare(field, Qt::CaseInsensitive) == 0) {
                    found = c;
                    break;
                }
            }
            columns << found;
        }
        const int rows = m_model->rowCount();
        for (int r = 0; r < rows; ++r) {
            QList<QVariant> values;
            for (int c : std::as_const(columns)) {
                const QModelIndex i = m_model->index(r, c);
                QVariant v = m_model->data(i, DatasetRoles::RawValueRole);
                values << (v.isValid() ? v : m_model->data(i, Qt::EditRole));
            }
            m_index[keyOf(values)].push_back(r);
        }
    }
    emit rowsChanged();
}

void GridLevel::post(int sourceRow, const QString &fieldName, const QVariant &value)
{
    if (!m_model)
        return;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        QString name = m_model->headerData(c, Qt::Horizontal, DatasetRoles::FieldNameRole).toString();
        if (name.isEmpty())
            name = m_model->headerData(c, Qt::Horizontal).toString();
        if (name.compare(fieldName, Qt::CaseInsensitive) != 0)
            continue;
        if (m_datasetModel && m_model == m_datasetModel.get()) {
            // Through the dataset: the row becomes current, goes into edit, takes the value and
            // is posted, so the dataset's after-post handler saves it.
            Dataset *dataset = m_datasetModel->dataset();
            dataset->setCurrentRow(sourceRow);
            dataset->Edit();
            dataset->FieldByName(fieldName).setValue(value);
            dataset->Post();
        } else {
            m_model->setData(m_model->index(sourceRow, c), value, Qt::EditRole);
        }
        return;
    }
}
