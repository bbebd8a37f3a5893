#include "gridmodel.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasetroles.h"
#include "platform/dataset/datasource.h"
#include "platform/rtl/formatting.h"

#include <QCollator>
#include <QDateTime>
#include <QFont>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

constexpr double nullKey = -std::numeric_limits<double>::infinity();

// Marks the internal id of a detail row; the rest of the id is its master's shown position.
constexpr quintptr detailTag = quintptr(1) << (sizeof(quintptr) * 8 - 1);

// The value as a number, reading the common types in place.
double numberOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return *static_cast<const double *>(v.constData());
    case QMetaType::Int:
        return *static_cast<const int *>(v.constData());
    case QMetaType::LongLong:
        return double(*static_cast<const qlonglong *>(v.constData()));
    default:
        return v.toDouble();
    }
}

} // namespace

GridModel::GridModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

void GridModel::setColumns(const QList<GridColumn *> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_sortColumn = -1;
    m_filters.clear();
    m_groupColumns.clear();
    mapColumns();
    build();
    endResetModel();
    invalidateFooter();
}

int GridModel::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i)->fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void GridModel::setSourceModel(QAbstractItemModel *model)
{
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_source = model;
    m_subset.reset();
    m_detailFlags.clear();
    if (model) {
        auto full = [this] {
            rebuild();
        };
        m_sourceConnections << connect(model, &QAbstractItemModel::modelReset, this, full)
                            << connect(model, &QAbstractItemModel::rowsInserted, this, full)
                            << connect(model, &QAbstractItemModel::rowsRemoved, this, full)
                            << connect(model, &QAbstractItemModel::rowsMoved, this, full)
                            << connect(model, &QAbstractItemModel::columnsInserted, this, full)
                            << connect(model, &QAbstractItemModel::columnsRemoved, this, full)
                            << connect(model, &QAbstractItemModel::layoutChanged, this, full)
                            << connect(model, &QAbstractItemModel::dataChanged, this,
                                       &GridModel::onSourceDataChanged);
    }
    rebuild();
}

void GridModel::setRowSubset(std::optional<std::vector<int>> rows)
{
    m_subset = std::move(rows);
    rebuild();
}

void GridModel::setDetailFlags(std::vector<char> flags)
{
    beginResetModel();
    m_detailFlags = std::move(flags);
    build();
    endResetModel();
}

int GridModel::sourceColumnOf(const QString &fieldName) const
{
    if (!m_source)
        return -1;
    const int n = m_source->columnCount();
    for (int c = 0; c < n; ++c) {
        QString name = m_source->headerData(c, Qt::Horizontal, DatasetRoles::FieldNameRole).toString();
        if (name.isEmpty())
            name = m_source->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void GridModel::mapColumns()
{
    // A dataset's model answers SQL null as an invalid variant: only models that do not know the
    // raw role (no field names in their header) fall back to their edit text.
    m_rawColumns.clear();
    const int n = m_source ? m_source->columnCount() : 0;
    for (int c = 0; c < n; ++c)
        m_rawColumns.push_back(
            m_source->headerData(c, Qt::Horizontal, DatasetRoles::FieldNameRole).isValid());
    m_sourceColumns.clear();
    for (const GridColumn *column : std::as_const(m_columns))
        m_sourceColumns << sourceColumnOf(column->fieldName);
}

void GridModel::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    rearrange(false);
}

void GridModel::setFilter(int column, const QStringList &values)
{
    if (values.isEmpty())
        m_filters.remove(column);
    else
        m_filters.insert(column, values);
    rearrange(true);
}

void GridModel::clearFilters()
{
    m_filters.clear();
    rearrange(true);
}

void GridModel::setGroupColumns(const QList<int> &columns)
{
    m_groupColumns = columns;
    rearrange(false);
}

QStringList GridModel::distinctValues(int column) const
{
    QStringList out;
    if (!m_source)
        return out;
    QSet<QString> seen;
    const int n = m_subset ? int(m_subset->size()) : m_source->rowCount();
    QList<QPair<int, QSet<QString>>> others;
    for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
        if (it.key() != column)
            others.append({ it.key(), QSet<QString>(it.value().begin(), it.value().end()) });
    }
    for (int i = 0; i < n; ++i) {
        const int row = m_subset ? (*m_subset)[i] : i;
        bool pass = true;
        for (const auto &f : std::as_const(others)) {
            if (!f.second.contains(displayText(row, f.first))) {
                pass = false;
                break;
            }
        }
        if (!pass)
            continue;
        const QString text = displayText(row, column);
        if (!seen.contains(text)) {
            seen.insert(text);
            out << text;
        }
    }
    // Sort by the column's own order so numbers and dates list naturally.
    const int sc = sourceColumn(column);
    if (sc >= 0) {
        QHash<QString, double> keyOf;
        const std::vector<double> &k = keys(sc);
        for (int i = 0; i < n; ++i) {
            const int row = m_subset ? (*m_subset)[i] : i;
            keyOf.insert(displayText(row, column), k[row]);
        }
        std::stable_sort(out.begin(), out.end(),
                         [&](const QString &a, const QString &b) { return keyOf.value(a) < keyOf.value(b); });
    }
    return out;
}

const std::vector<double> &GridModel::keys(int sourceColumn) const
{
    auto it = m_keyCache.find(sourceColumn);
    if (it != m_keyCache.end())
        return *it;
    std::vector<double> k;
    const int n = m_source ? m_source->rowCount() : 0;
    k.assign(n, nullKey);
    QVector<QVariant> values(n);
    const bool rawValues = hasRawValues(sourceColumn);
    bool numeric = true;
    bool anyValue = false;
    for (int r = 0; r < n; ++r) {
        values[r] = m_source->data(m_source->index(r, sourceColumn), DatasetRoles::RawValueRole);
        if (!values[r].isValid() && !rawValues)
            values[r] = m_source->data(m_source->index(r, sourceColumn), Qt::EditRole);
        const QVariant &v = values[r];
        if (v.isNull())
            continue;
        anyValue = true;
        const int t = v.typeId();
        if (!(isNumeric(v) || t == QMetaType::QDate || t == QMetaType::QDateTime || t == QMetaType::QTime))
            numeric = false;
    }
    if (anyValue && numeric) {
        for (int r = 0; r < n; ++r) {
            const QVariant &v = values[r];
            if (v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::QDate:
                k[r] = double(v.toDate().toJulianDay());
                break;
            case QMetaType::QDateTime:
                k[r] = double(v.toDateTime().toMSecsSinceEpoch());
                break;
            case QMetaType::QTime:
                k[r] = double(v.toTime().msecsSinceStartOfDay());
                break;
            default:
                k[r] = v.toDouble();
            }
        }
    } else if (anyValue) {
        // Rank the distinct texts once with the locale's collation; rows compare by rank.
        QHash<QString, int> distinct;
        QStringList texts;
        std::vector<int> textOf(n, -1);
        for (int r = 0; r < n; ++r) {
            if (values[r].isNull())
                continue;
            const QString s = values[r].toString();
            auto d = distinct.find(s);
            if (d == distinct.end()) {
                d = distinct.insert(s, texts.size());
                texts << s;
            }
            textOf[r] = *d;
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> sortKeys;
        sortKeys.reserve(texts.size());
        for (const QString &s : std::as_const(texts))
            sortKeys.push_back(collator.sortKey(s));
        std::vector<int> order(texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
        std::vector<int> rank(texts.size());
        for (int i = 0; i < int(order.size()); ++i)
            rank[order[i]] = i;
        for (int r = 0; r < n; ++r) {
            if (textOf[r] >= 0)
                k[r] = rank[textOf[r]];
        }
    }
    return *m_keyCache.insert(sourceColumn, std::move(k));
}

void GridModel::rebuild()
{
    beginResetModel();
    m_keyCache.clear();
    mapColumns();
    build();
    endResetModel();
    invalidateFooter();
}

void GridModel::rearrange(bool rowsChanged)
{
    // Same data, other order or filter: the sort keys still hold.
    beginResetModel();
    build();
    endResetModel();
    if (rowsChanged)
        invalidateFooter();
}

void GridModel::build()
{
    m_groups.clear();
    m_rootGroups.clear();
    m_shownRows.clear();
    m_positionOfSourceRow.clear();
    m_groupOfPosition.clear();
    m_groupDepth = 0;
    if (!m_source)
        return;
    const int sourceRows = m_source->rowCount();
    std::vector<int> rows;
    if (m_subset) {
        for (int r : *m_subset) {
            if (r >= 0 && r < sourceRows)
                rows.push_back(r);
        }
    } else {
        rows.resize(sourceRows);
        std::iota(rows.begin(), rows.end(), 0);
    }

    for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
        const QSet<QString> allowed(it.value().begin(), it.value().end());
        const int column = it.key();
        std::erase_if(rows, [&](int r) { return !allowed.contains(displayText(r, column)); });
    }

    const int sortSource = sourceColumn(m_sortColumn);
    if (sortSource >= 0) {
        const std::vector<double> &k = keys(sortSource);
        if (m_sortOrder == Qt::AscendingOrder)
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return k[a] < k[b]; });
        else
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return k[a] > k[b]; });
    }

    QList<int> groups;
    std::vector<const std::vector<double> *> groupKeys;
    for (int g : std::as_const(m_groupColumns)) {
        const int sc = sourceColumn(g);
        if (sc >= 0) {
            groups << g;
            groupKeys.push_back(&keys(sc));
        }
    }
    if (!groups.isEmpty()) {
        // Groups in ascending order of their values (descending when sorted so by that column);
        // the rows keep the sort order inside each group.
        std::vector<bool> descending;
        for (int g : std::as_const(groups))
            descending.push_back(g == m_sortColumn && m_sortOrder == Qt::DescendingOrder);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            for (size_t i = 0; i < groupKeys.size(); ++i) {
                const double ka = (*groupKeys[i])[a];
                const double kb = (*groupKeys[i])[b];
                if (ka != kb)
                    return descending[i] ? ka > kb : ka < kb;
            }
            return false;
        });
    }

    m_shownRows = std::move(rows);
    const int shown = int(m_shownRows.size());
    m_positionOfSourceRow.assign(sourceRows, -1);
    for (int p = 0; p < shown; ++p)
        m_positionOfSourceRow[m_shownRows[p]] = p;
    if (groups.isEmpty())
        return;

    m_groupDepth = int(groups.size());
    m_groupOfPosition.resize(shown);
    std::vector<int> openGroup(groups.size(), -1);
    for (int p = 0; p < shown; ++p) {
        const int r = m_shownRows[p];
        // The first group level whose value differs from the previous row starts new groups.
        size_t firstNew = size_t(groups.size());
        for (size_t g = 0; g < size_t(groups.size()); ++g) {
            if (p == 0 || (*groupKeys[g])[r] != (*groupKeys[g])[m_shownRows[p - 1]]) {
                firstNew = g;
                break;
            }
        }
        for (size_t g = firstNew; g < size_t(groups.size()); ++g) {
            Group group;
            group.sourceRow = r;
            group.level = int(g);
            group.groupColumn = groups.at(int(g));
            group.first = p;
            group.leaf = g + 1 == size_t(groups.size());
            group.parent = g == 0 ? -1 : openGroup[g - 1];
            const int id = int(m_groups.size());
            // Taken before m_groups grows: the reference may point into it.
            std::vector<int> &siblings = group.parent < 0 ? m_rootGroups : m_groups[group.parent].children;
            group.row = int(siblings.size());
            siblings.push_back(id);
            m_groups.push_back(std::move(group));
            openGroup[g] = id;
        }
        for (int g : openGroup)
            ++m_groups[g].count;
        m_groupOfPosition[p] = openGroup.back();
    }
}

void GridModel::invalidateFooter()
{
    m_footer.clear();
    m_footerValid = false;
    emit footerChanged();
}

QVariant GridModel::footerValue(int column) const
{
    if (!m_footerValid)
        computeFooter();
    return m_footer.value(column);
}

void GridModel::computeFooter() const
{
    m_footer.clear();
    m_footerValid = true;
    if (!m_source)
        return;
    // Summed in the data's own order and in fixed runs of rows, so that neither the sort nor
    // the number of threads moves the last digits.
    const bool all = !m_subset && m_shownRows.size() == size_t(m_source->rowCount());
    std::vector<int> ordered;
    if (!all) {
        ordered = m_shownRows;
        std::sort(ordered.begin(), ordered.end());
    }
    const int n = int(m_shownRows.size());
    std::vector<FooterRun> runs;
    for (int c = 0; c < m_columns.size(); ++c) {
        const GridSummary &summary = m_columns.at(c)->summary;
        const int sc = sourceColumn(c);
        if (summary.kind == GridSummary::None || sc < 0)
            continue;
        m_footer.insert(c, 0.0);
        for (int first = 0; first < n; first += footerRunRows)
            runs.push_back({ c, sc, hasRawValues(sc), summary.kind == GridSummary::Sum, first,
                             qMin(n, first + footerRunRows) });
    }
    const QAbstractItemModel *source = m_source.data();
    // Number columns of a dataset are summed from its stored rows, without a value per cell;
    // a row being edited still reads through the model.
    const auto *datasetModel = qobject_cast<const DatasetModel *>(source);
    const Dataset *ds = datasetModel ? datasetModel->dataset() : nullptr;
    const bool editing = ds && (ds->State() == DatasetState::Edit || ds->State() == DatasetState::Insert);
    auto storedColumn = [&](int sourceColumn) -> const RowStore::Column * {
        if (!ds || !ds->Active() || sourceColumn >= ds->FieldCount()
            || ds->RecordCount() != source->rowCount())
            return nullptr;
        const int slot = ds->fieldSlot(sourceColumn);
        if (slot >= ds->store().columnCount())
            return nullptr;
        const RowStore::Column &c = ds->store().column(slot);
        return c.kind() == RowStore::Kind::Integer || c.kind() == RowStore::Kind::Double ? &c : nullptr;
    };
    auto sumRun = [&](FooterRun &run) {
        // Local totals: runs side by side in memory are summed by different threads.
        double count = 0;
        double total = 0;
        if (const RowStore::Column *stored = storedColumn(run.sourceColumn)) {
            for (int i = run.first; i < run.end; ++i) {
                const int row = all ? i : ordered[i];
                if (editing && row == ds->currentRow()) {
                    const QVariant v
                        = source->data(source->index(row, run.sourceColumn), DatasetRoles::RawValueRole);
                    count += v.isNull() ? 0 : 1;
                    total += v.isNull() || !run.sum ? 0.0 : numberOf(v);
                    continue;
                }
                const int id = ds->storeRow(row);
                if (stored->isNull(id))
                    continue;
                ++count;
                if (run.sum)
                    total += stored->number(id);
            }
            run.count = count;
            run.total = total;
            return;
        }
        for (int i = run.first; i < run.end; ++i) {
            const QModelIndex index = source->index(all ? i : ordered[i], run.sourceColumn);
            QVariant v = source->data(index, DatasetRoles::RawValueRole);
            if (!v.isValid() && !run.rawValues)
                v = source->data(index, Qt::EditRole);
            if (v.isNull())
                continue;
            ++count;
            if (run.sum)
                total += numberOf(v);
        }
        run.count = count;
        run.total = total;
    };
    // Many values from a model whose reads may run side by side: use every core while we wait.
    if (runs.size() > 1 && source->property(ConcurrentReadsProperty).toBool())
        QtConcurrent::blockingMap(runs, sumRun);
    else
        std::for_each(runs.begin(), runs.end(), sumRun);
    for (auto it = m_footer.begin(); it != m_footer.end(); ++it) {
        const bool sum = m_columns.at(it.key())->summary.kind == GridSummary::Sum;
        double value = 0;
        for (const FooterRun &run : runs) {
            if (run.column == it.key())
                value += sum ? run.total : run.count;
        }
        it.value() = value;
    }
}

QString GridModel::footerText(int column) const
{
    const GridColumn *c = m_columns.value(column);
    if (!c || c->summary.kind == GridSummary::None)
        return {};
    const QVariant value = footerValue(column);
    const double v = value.isValid() ? value.toDouble() : 0.0;
    return c->summary.format.isEmpty() ? FloatToStr(v) : FormatFloat(c->summary.format, v);
}

void GridModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    bool structural = false;
    for (int sc = topLeft.column(); sc <= bottomRight.column(); ++sc) {
        m_keyCache.remove(sc);
        const int c = int(m_sourceColumns.indexOf(sc));
        if (c >= 0 && (c == m_sortColumn || m_filters.contains(c) || m_groupColumns.contains(c)))
            structural = true;
    }
    if (structural) {
        rebuild();
        return;
    }
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex first = indexOfSourceRow(r, 0);
        if (first.isValid())
            emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
    }
    invalidateFooter();
}

GridModel::Item GridModel::item(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const quintptr id = index.internalId();
    const int row = index.row();
    if (id & detailTag) {
        const int position = int(id & ~detailTag);
        return position < int(m_shownRows.size()) ? Item { DetailNode, position } : Item { GroupNode, -2 };
    }
    if (id == 0) {
        if (m_groups.empty())
            return row < int(m_shownRows.size()) ? Item { DataNode, row } : Item { GroupNode, -2 };
        return row < int(m_rootGroups.size()) ? Item { GroupNode, m_rootGroups[row] }
                                              : Item { GroupNode, -2 };
    }
    if (id - 1 >= m_groups.size())
        return { GroupNode, -2 };
    const Group &g = m_groups[id - 1];
    if (g.leaf)
        return row < g.count ? Item { DataNode, g.first + row } : Item { GroupNode, -2 };
    return row < int(g.children.size()) ? Item { GroupNode, g.children[row] } : Item { GroupNode, -2 };
}

QModelIndex GridModel::indexOfPosition(int position, int column) const
{
    if (m_groups.empty())
        return createIndex(position, column, quintptr(0));
    const int g = m_groupOfPosition[position];
    return createIndex(position - m_groups[g].first, column, quintptr(g + 1));
}

QModelIndex GridModel::indexOfGroup(int group, int column) const
{
    const Group &g = m_groups[group];
    return createIndex(g.row, column, quintptr(g.parent + 1));
}

bool GridModel::hasRawValues(int sourceColumn) const
{
    return sourceColumn >= 0 && sourceColumn < int(m_rawColumns.size()) && m_rawColumns[sourceColumn];
}

bool GridModel::hasDetail(int position) const
{
    const int r = m_shownRows[position];
    return r < int(m_detailFlags.size()) && m_detailFlags[r];
}

GridModel::NodeKind GridModel::kind(const QModelIndex &index) const
{
    return item(index).kind;
}

int GridModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    const Item it = item(index);
    return it.kind == GroupNode ? -1 : m_shownRows[it.id];
}

int GridModel::shownPosition(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= int(m_positionOfSourceRow.size()))
        return -1;
    return m_positionOfSourceRow[sourceRow];
}

QModelIndex GridModel::indexOfSourceRow(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= int(m_positionOfSourceRow.size()))
        return {};
    const int position = m_positionOfSourceRow[sourceRow];
    return position < 0 ? QModelIndex() : indexOfPosition(position, column);
}

int GridModel::groupCount(const QModelIndex &index) const
{
    const Item it = item(index);
    return it.kind == GroupNode && it.id >= 0 ? m_groups[it.id].count : 0;
}

int GridModel::groupLevel(const QModelIndex &index) const
{
    const Item it = item(index);
    if (it.kind == DataNode)
        return m_groupDepth;
    return it.kind == GroupNode && it.id >= 0 ? m_groups[it.id].level : 0;
}

QString GridModel::groupText(const QModelIndex &index) const
{
    const Item it = item(index);
    if (it.kind != GroupNode || it.id < 0)
        return {};
    const Group &g = m_groups[it.id];
    const GridColumn *c = m_columns.value(g.groupColumn);
    QString value = displayText(g.sourceRow, g.groupColumn);
    if (c && c->isImageColumn()) {
        if (const GridImageItem *image = c->imageItemFor(rawValue(g.sourceRow, sourceColumn(g.groupColumn))))
            value = image->text.isEmpty() ? image->value.toString() : image->text;
    }
    return QStringLiteral("%1 : %2 (%3)").arg(c ? c->caption : QString(), value).arg(g.count);
}

QVariant GridModel::rawValue(int sourceRow, int sourceColumn) const
{
    if (!m_source || sourceColumn < 0)
        return {};
    const QModelIndex i = m_source->index(sourceRow, sourceColumn);
    QVariant v = m_source->data(i, DatasetRoles::RawValueRole);
    if (!v.isValid() && !hasRawValues(sourceColumn))
        v = m_source->data(i, Qt::EditRole);
    return v;
}

QVariant GridModel::fieldValue(int sourceRow, const QString &fieldName) const
{
    const int c = columnOf(fieldName);
    const int sc = c >= 0 && sourceColumn(c) >= 0 ? sourceColumn(c) : sourceColumnOf(fieldName);
    return rawValue(sourceRow, sc);
}

QString GridModel::displayText(int sourceRow, int column) const
{
    const int sc = sourceColumn(column);
    if (!m_source || sc < 0)
        return {};
    const GridColumn *c = m_columns.at(column);
    if (!c->displayFormat.isEmpty()) {
        const QVariant v = rawValue(sourceRow, sc);
        if (isNumeric(v))
            return FormatFloat(c->displayFormat, v.toDouble());
    }
    return m_source->data(m_source->index(sourceRow, sc), Qt::DisplayRole).toString();
}

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= m_columns.size())
        return {};
    if (!parent.isValid()) {
        const size_t n = m_groups.empty() ? m_shownRows.size() : m_rootGroups.size();
        return size_t(row) < n ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    const Item p = item(parent);
    if (p.kind == DataNode)
        return row == 0 && hasDetail(p.id) ? createIndex(0, column, detailTag | quintptr(p.id))
                                           : QModelIndex();
    if (p.kind == DetailNode || p.id < 0)
        return {};
    const Group &g = m_groups[p.id];
    const int n = g.leaf ? g.count : int(g.children.size());
    return row < n ? createIndex(row, column, quintptr(p.id + 1)) : QModelIndex();
}

QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    if (id & detailTag) {
        const int position = int(id & ~detailTag);
        return position < int(m_shownRows.size()) ? indexOfPosition(position, 0) : QModelIndex();
    }
    if (id == 0 || id - 1 >= m_groups.size())
        return {};
    return indexOfGroup(int(id - 1), 0);
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_groups.empty() ? m_shownRows.size() : m_rootGroups.size());
    const Item p = item(parent);
    if (p.kind == DataNode)
        return hasDetail(p.id) ? 1 : 0;
    if (p.kind == DetailNode || p.id < 0)
        return 0;
    const Group &g = m_groups[p.id];
    return g.leaf ? g.count : int(g.children.size());
}

int GridModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool GridModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Item it = item(index);
    if (role == NodeKindRole)
        return int(it.kind);
    if (it.kind == DetailNode) {
        if (role == SourceRowRole)
            return m_shownRows[it.id];
        return {};
    }
    if (it.id < 0)
        return {};
    if (it.kind == GroupNode) {
        const Group &g = m_groups[it.id];
        switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? QVariant(groupText(index)) : QVariant();
        case GroupLevelRole:
            return g.level;
        case GroupCountRole:
            return g.count;
        default:
            return {};
        }
    }
    const int row = m_shownRows[it.id];
    const GridColumn *c = m_columns.at(index.column());
    const int sc = sourceColumn(index.column());
    switch (role) {
    case SourceRowRole:
        return row;
    case Qt::DisplayRole: {
        if (c->isImageColumn()) {
            const GridImageItem *image = c->imageItemFor(rawValue(row, sc));
            return image && c->showImageText ? image->text : QString();
        }
        return displayText(row, index.column());
    }
    case Qt::DecorationRole: {
        if (!c->isImageColumn())
            return {};
        const GridImageItem *image = c->imageItemFor(rawValue(row, sc));
        if (image && image->imageIndex >= 0 && image->imageIndex < c->imageList.size())
            return c->imageList.at(image->imageIndex);
        return {};
    }
    case Qt::TextAlignmentRole:
        if (c->alignment)
            return int(*c->alignment);
        if (m_source && sc >= 0) {
            const QVariant a = m_source->data(m_source->index(row, sc), Qt::TextAlignmentRole);
            if (a.isValid())
                return a;
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        if (c->bold) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::BackgroundRole:
        return c->background.isValid() ? QVariant(c->background) : QVariant();
    case Qt::EditRole:
    case DatasetRoles::RawValueRole:
        return rawValue(row, sc);
    default:
        return {};
    }
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = sourceRow(index);
    const int sc = sourceColumn(index.column());
    if (r < 0 || sc < 0 || !m_source || kind(index) != DataNode)
        return false;
    return m_source->setData(m_source->index(r, sc), value, role);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const GridColumn *c = m_columns.value(section);
    if (orientation != Qt::Horizontal || !c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return c->caption;
    case Qt::TextAlignmentRole:
        return int(c->headerAlignment);
    case DatasetRoles::FieldNameRole:
        return c->fieldName;
    case DatasetRoles::DisplayLabelRole:
        return c->caption;
    case DatasetRoles::DisplayFormatRole:
        if (!c->displayFormat.isEmpty())
            return c->displayFormat;
        if (m_source && sourceColumn(section) >= 0)
            return m_source->headerData(sourceColumn(section), Qt::Horizontal,
                                        DatasetRoles::DisplayFormatRole);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Item it = item(index);
    if ((it.kind == DataNode && !hasDetail(it.id)) || it.kind == DetailNode)
        f |= Qt::ItemNeverHasChildren;
    return f;
}
