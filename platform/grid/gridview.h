#pragma once

#include "gridcelldraw.h"
#include "gridcolumn.h"
#include "grideditform.h"
#include "gridmodel.h"
#include "gridstyles.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class DataSource;
class DatasetModel;
class GridFooter;
class GridHeader;
class GridIndicator;
class GridLevel;
class GridNavigator;
class GridTreeView;
class GroupByBox;
class QAbstractItemModel;
class QTreeView;

// A grid's table view: the columns a screen declares over a data source, with sorting,
// filtering, grouping, footer summaries, the record navigator and an optional detail level.
// Detaching from the data source keeps the columns and the user's layout.
class GridView : public QWidget
{
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    // Columns, in their first order; the user may move, hide, sort, filter and group them.
    GridColumn *addColumn(const QString &fieldName, const QString &caption = {}, int width = 0);
    GridColumn *columnByField(const QString &fieldName) const;
    QList<GridColumn *> columns() const;
    void setColumnVisible(const QString &fieldName, bool visible);
    bool isColumnShown(const QString &fieldName) const;
    // Applies changes made to declared columns after they were added.
    void columnsChanged();

    void setGroupByBoxVisible(bool visible);
    void setNavigatorVisible(bool visible);
    void setFooterVisible(bool visible);
    void setIndicatorVisible(bool visible);
    void setEmptyText(const QString &text); // empty: the localized "no data" text
    QString emptyText() const;
    GridStyles &styles() { return m_styles; }
    void setStyles(const GridStyles &styles);

    // Cell drawing hook, double-click handler (may be cleared and given back).
    std::function<void(GridCellDraw &)> onCustomDrawCell;
    std::function<void(int sourceRow, const GridColumn *column)> onCellDblClick;

    // The data: a dataset through its data source, or any item model with the dataset roles.
    // nullptr detaches.
    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const;

    GridLevel *addDetailLevel();
    GridLevel *detailLevel() const { return m_level; }
    // The nested table under an expanded master row, or nullptr.
    GridView *detailView(int masterSourceRow) const;
    void setDetailExpanded(int masterSourceRow, bool expanded);
    bool hasDetailButton(int masterSourceRow) const;

    void sortBy(const QString &fieldName, Qt::SortOrder order = Qt::AscendingOrder);
    void clearSort();
    QString sortField() const;
    Qt::SortOrder sortOrder() const;
    void setFilter(const QString &fieldName, const QStringList &values);
    void clearFilters();
    QMap<QString, QStringList> filterValues() const;
    void groupBy(const QString &fieldName, int position = -1);
    void ungroup(const QString &fieldName);
    QStringList groupedFields() const;
    void moveColumn(const QString &fieldName, int visualIndex);
    void setColumnWidth(const QString &fieldName, int width);
    int columnWidth(const QString &fieldName) const;
    // Visible columns in the order shown (grouped columns are left out).
    QStringList visibleFields() const;
    void expandAll();
    void collapseAll();

    QString footerText(const QString &fieldName) const;
    QString navigatorText() const;

    // The fields that tell one record from another: when the data are read again, the record
    // that had the focus keeps it while it is still shown; otherwise the first row shown gets it.
    void setKeyFieldNames(const QStringList &fieldNames) { m_keyFields = fieldNames; }
    QStringList keyFieldNames() const { return m_keyFields; }

    int focusedSourceRow() const { return m_focusedRow; }
    void setFocusedSourceRow(int sourceRow);
    void first();
    void prior();
    void next();
    void last();
    int rowCount() const; // data rows shown (filter applied)

    // The in-place edit form of a detail row (a nested view of a level): opened, not waited for.
    GridEditForm *openEditForm(int sourceRow, const QString &fieldName = {});

    GridModel *gridModel() const { return m_model; }
    QTreeView *treeView() const;
    GridHeader *header() const { return m_header; }
    GroupByBox *groupByBox() const { return m_groupBox; }
    GridNavigator *navigator() const { return m_navigator; }
    GridFooter *footer() const { return m_footer; }
    GridEditForm *editForm() const { return m_editForm; }

signals:
    void focusedRowChanged(int sourceRow);
    void cellDoubleClicked(int sourceRow, const QString &fieldName);

private:
    struct HeaderState
    {
        QList<int> visualOrder; // logical index at each visual position
        QList<int> sizes;
    };

    void setupModelColumns();
    void applyColumnSection(int logical);
    void captureState();
    void restoreState();
    void onCurrentChanged(const QModelIndex &current);
    void followCursor(int row);
    void updateNavigator();
    void updateGroupBox();
    void updateDetailFlags();
    void updateTreeDecoration();
    void showFilterMenu(int logical, const QPoint &globalPos);
    void showHeaderMenu(int logical, const QPoint &globalPos);
    void onColumnDropped(const QString &fieldName, const QString &origin, int visualIndex);
    void onDoubleClicked(const QModelIndex &index);
    void createDetailView(const QModelIndex &masterIndex);
    void removeDetailView(const QModelIndex &masterIndex);
    int detailHeight(const QModelIndex &detailIndex) const;
    int preferredHeight() const;
    QString masterKey(int sourceRow) const;
    QString groupPath(const QModelIndex &index) const;
    void fitFirstColumnToGroups();
    QVariantList keyOf(int sourceRow) const;
    int shownRowOfKey(const QVariantList &key) const;

    std::vector<std::unique_ptr<GridColumn>> m_columns;
    GridModel *m_model = nullptr;
    GridTreeView *m_tree = nullptr;
    GridHeader *m_header = nullptr;
    GroupByBox *m_groupBox = nullptr;
    GridIndicator *m_indicator = nullptr;
    GridFooter *m_footer = nullptr;
    GridNavigator *m_navigator = nullptr;
    GridStyles m_styles;
    QString m_emptyText;
    std::unique_ptr<DatasetModel> m_datasetModel;
    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    GridLevel *m_level = nullptr;
    GridLevel *m_ownerLevel = nullptr; // set on a nested detail view
    QPointer<GridEditForm> m_editForm;

    HeaderState m_headerState;
    QSet<int> m_expandedDetails;
    QSet<QString> m_expandedGroups;
    bool m_freshData = false;
    bool m_following = false;
    int m_focusedRow = -1;
    int m_savedFocus = -1;
    QStringList m_keyFields;
    QVariantList m_focusedKey; // kept while the data are closed, for when they come back
    int m_indentedSection = -1; // the first column shown, widened for the group levels
    int m_indentExtra = 0;
};
