#pragma once

#include "gridcolumn.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QPointer>

#include <optional>
#include <vector>

// What a grid view shows of a source model: its declared columns, the rows left by the
// filter, in the sort order, under group rows, with a detail row under each master row that
// has details. Keeps the footer summaries of the shown rows. The arrangement is rebuilt once
// per change; the footer once per change of the shown rows, when it is next read.
class GridModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum NodeKind { GroupNode, DataNode, DetailNode };
    enum Role {
        SourceRowRole = Qt::UserRole + 100, // int; the master's row for a detail row
        NodeKindRole,
        GroupLevelRole,
        GroupCountRole,
    };

    // A source model with this property set to true may be read from several threads at once
    // while the grid waits for them; the footer sums of long lists use it.
    static constexpr char ConcurrentReadsProperty[] = "concurrentReads";

    explicit GridModel(QObject *parent = nullptr);

    void setColumns(const QList<GridColumn *> &columns);
    const QList<GridColumn *> &columns() const { return m_columns; }
    GridColumn *column(int column) const { return m_columns.value(column); }
    int columnOf(const QString &fieldName) const;

    void setSourceModel(QAbstractItemModel *model);
    QAbstractItemModel *sourceModel() const { return m_source; }
    // Limits the model to these source rows (a nested detail table); nullopt shows all.
    void setRowSubset(std::optional<std::vector<int>> rows);
    // One flag per source row: the row has detail rows and gets an expandable detail row.
    void setDetailFlags(std::vector<char> flags);
    bool hasDetailLevel() const { return !m_detailFlags.empty(); }

    int sourceColumn(int column) const { return m_sourceColumns.value(column, -1); }
    int sourceColumnOf(const QString &fieldName) const;

    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Keeps rows whose display text of the column is one of values (an empty text stands for
    // blanks); an empty list removes the column's filter.
    void setFilter(int column, const QStringList &values);
    void clearFilters();
    const QMap<int, QStringList> &filters() const { return m_filters; }
    QStringList distinctValues(int column) const;

    void setGroupColumns(const QList<int> &columns);
    const QList<int> &groupColumns() const { return m_groupColumns; }

    NodeKind kind(const QModelIndex &index) const;
    int sourceRow(const QModelIndex &index) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    // The data rows that pass the filter, in the order shown.
    const std::vector<int> &shownRows() const { return m_shownRows; }
    // Where the source row is in shownRows(), or -1.
    int shownPosition(int sourceRow) const;
    int groupCount(const QModelIndex &index) const;
    int groupLevel(const QModelIndex &index) const;
    QString groupText(const QModelIndex &index) const;

    QVariant rawValue(int sourceRow, int sourceColumn) const;
    QVariant fieldValue(int sourceRow, const QString &fieldName) const;
    QString displayText(int sourceRow, int column) const;

    // Worked out when first asked for after a change of the shown rows or their values.
    QVariant footerValue(int column) const;
    QString footerText(int column) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void footerChanged();

private:
    // A group row. Its data rows are the contiguous run [first, first + count) of the shown
    // rows; only groups are nodes, so a plain list costs no per-row bookkeeping.
    struct Group
    {
        int sourceRow = -1; // the first row, whose value the group shows
        int parent = -1;
        int row = 0;
        int level = 0;
        int groupColumn = -1;
        int first = 0;
        int count = 0;
        bool leaf = true; // children are data rows, not groups
        std::vector<int> children;
    };
    // The count and sum of one summary column over a run of the shown rows.
    struct FooterRun
    {
        int column = -1;
        int sourceColumn = -1;
        bool rawValues = false;
        bool sum = false;
        int first = 0;
        int end = 0;
        double count = 0;
        double total = 0;
    };
    static constexpr int footerRunRows = 8192;
    // What an index stands for: a group (by id), or a data or detail row (by shown position).
    struct Item
    {
        NodeKind kind = GroupNode;
        int id = -1; // with GroupNode: -1 the root, -2 no such row
    };

    void mapColumns();
    void rebuild();
    void rearrange(bool rowsChanged);
    void build();
    void invalidateFooter();
    void computeFooter() const;
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    const std::vector<double> &keys(int column) const;
    Item item(const QModelIndex &index) const;
    QModelIndex indexOfPosition(int position, int column) const;
    QModelIndex indexOfGroup(int group, int column) const;
    bool hasDetail(int position) const;
    bool hasRawValues(int sourceColumn) const;

    QList<GridColumn *> m_columns;
    QList<int> m_sourceColumns;
    std::vector<char> m_rawColumns; // by source column: it answers the raw value role
    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    std::optional<std::vector<int>> m_subset;
    std::vector<char> m_detailFlags;

    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QMap<int, QStringList> m_filters;
    QList<int> m_groupColumns;

    std::vector<Group> m_groups;
    std::vector<int> m_rootGroups;
    std::vector<int> m_shownRows;
    std::vector<int> m_positionOfSourceRow;
    std::vector<int> m_groupOfPosition; // the leaf group of each shown row, when grouped
    int m_groupDepth = 0;
    mutable QHash<int, std::vector<double>> m_keyCache; // by source column
    mutable QHash<int, QVariant> m_footer;
    mutable bool m_footerValid = false;
};
