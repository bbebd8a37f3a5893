/*
 * Builds a grid widget from a group-by box, a row indicator, a tree view over a GridModel proxy, a
 * footer and a navigator, and keeps them in step. Columns are owned in m_columns and pushed to the
 * model and header. Source data comes from any item model, or from a DataSource wrapped in a
 * DatasetModel whose cursor and the grid focus follow each other. Each model reset is bracketed by
 * captureState and restoreState, which keep the header layout, open groups, open detail rows and
 * the focused record. An optional detail level places nested GridViews under expanded master rows,
 * created on expand and removed on collapse.
 */
#include "gridview.h"

#include "grideditform.h"
#include "gridfooter.h"
#include "gridheader.h"
#include "gridindicator.h"
#include "gridlevel.h"
#include "gridnavigator.h"
#include "gridtexts.h"
#include "gridtreeview.h"
#include "groupbybox.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasource.h"
#include "platform/ui/errorbox.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Used whenever a column's own width is zero or negative.
constexpr int defaultColumnWidth = 100;
// The filter menu lists at most this many distinct values; any further ones are left out.
constexpr int maxFilterValues = 1000;
} // namespace

GridView::GridView(QWidget *parent)
    : QWidget(parent)
    , m_model(new GridModel(this))
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_groupBox = new GroupByBox(this);
    layout->addWidget(m_groupBox);

    auto body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_tree = new GridTreeView(this);
    // The header is installed on the tree before either gets the model, so both work on the same
    // GridModel from the start.
    m_header = new GridHeader(m_tree);
    m_tree->setHeader(m_header);
    m_header->setGridModel(m_model);
    m_tree->setGridModel(m_model);
    // The delegate gets the address of m_styles, which setStyles overwrites in place, rather than
    // a copy.
    m_tree->gridDelegate()->setStyles(&m_styles);
    // Passed by address, so the hook is read from the member rather than captured with its value
    // at construction.
    m_tree->gridDelegate()->setCustomDraw(&onCustomDrawCell);
    // A detail row's height is the nested grid's preferred height, worked out in detailHeight.
    m_tree->gridDelegate()->setDetailHeight([this](const QModelIndex &i) { return detailHeight(i); });
    m_tree->setEmptyText(GridTexts::noData());
    m_indicator = new GridIndicator(m_tree, this);
    body->addWidget(m_indicator);
    body->addWidget(m_tree);
    layout->addLayout(body, 1);

    m_footer = new GridFooter(m_model, m_header, &m_styles, this);
    // The footer starts after the indicator so that its totals line up under the columns.
    m_footer->setLeftOffset(m_indicator->width());
    m_footer->hide();
    layout->addWidget(m_footer);
    m_navigator = new GridNavigator(this);
    m_navigator->hide();
    layout->addWidget(m_navigator);

    // Pushes the default selection colours into the tree's palette.
    setStyles(m_styles);
    setFocusProxy(m_tree);

    // Header layout and focus are saved before each model reset and put back after it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &GridView::captureState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &GridView::restoreState);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });
    connect(m_tree, &QTreeView::doubleClicked, this, &GridView::onDoubleClicked);
    // An expanded data row is a master row, whose nested grid is built now; an expanded group is
    // remembered by its path so that it can be reopened after a reset.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_model->kind(index) == GridModel::DataNode)
            createDetailView(index);
        else
            m_expandedGroups.insert(groupPath(index));
        m_indicator->update();
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_model->kind(index) == GridModel::DataNode)
            removeDetailView(index);
        else
            m_expandedGroups.remove(groupPath(index));
        m_indicator->update();
    });
    connect(m_tree, &GridTreeView::rowsLaidOut, m_indicator, qOverload<>(&QWidget::update));
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));
    // A click on the column already sorted ascending sorts it descending; any other click sorts
    // ascending. Clicking column A three times gives ascending, descending, ascending.
    connect(m_header, &GridHeader::sortRequested, this, [this](int logical) {
        const GridColumn *c = m_model->column(logical);
        if (!c || !c->sortable)
            return;
        const bool same = m_model->sortColumn() == logical;
        sortBy(c->fieldName,
               same && m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    connect(m_header, &GridHeader::filterRequested, this, &GridView::showFilterMenu);
    connect(m_header, &GridHeader::menuRequested, this, &GridView::showHeaderMenu);
    connect(m_header, &GridHeader::columnDropped, this, &GridView::onColumnDropped);
    connect(m_groupBox, &GroupByBox::columnDropped, this,
            [this](const QString &field, const QString &, int position) { groupBy(field, position); });
    connect(m_groupBox, &GroupByBox::ungroupRequested, this, &GridView::ungroup);
    connect(m_navigator, &GridNavigator::firstClicked, this, showingErrors([this] { first(); }));
    connect(m_navigator, &GridNavigator::priorClicked, this, showingErrors([this] { prior(); }));
    connect(m_navigator, &GridNavigator::nextClicked, this, showingErrors([this] { next(); }));
    connect(m_navigator, &GridNavigator::lastClicked, this, showingErrors([this] { last(); }));
}

GridView::~GridView()
{
    // The tree and its delegate read the columns and hooks while they go; drop them first.
    delete m_tree;
    m_tree = nullptr;
}

// The column is heap-owned by m_columns, so the returned pointer stays valid while the view lives
// even as more columns are added. Every call rebuilds the model's columns.
GridColumn *GridView::addColumn(const QString &fieldName, const QString &caption, int width)
{
    auto column = std::make_unique<GridColumn>();
    column->fieldName = fieldName;
    column->caption = caption;
    column->width = width;
    m_columns.push_back(std::move(column));
    setupModelColumns();
    return m_columns.back().get();
}

GridColumn *GridView::columnByField(const QString &fieldName) const
{
    for (const auto &c : m_columns) {
        // Field names match case-insensitively, and the first match wins.
        if (c->fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    }
    return nullptr;
}

QList<GridColumn *> GridView::columns() const
{
    QList<GridColumn *> out;
    for (const auto &c : m_columns)
        out << c.get();
    return out;
}

void GridView::setupModelColumns()
{
    // Adding a column keeps the sort, filters and groups of the columns already there.
    const QString sort = sortField();
    const Qt::SortOrder order = sortOrder();
    const QMap<QString, QStringList> filters = filterValues();
    const QStringList groups = groupedFields();
    // Saved by logical index: new columns are appended, so the indices of existing columns still
    // match after setColumns.
    HeaderState saved;
    for (int v = 0; v < m_header->count(); ++v)
        saved.visualOrder << m_header->logicalIndex(v);
    for (int l = 0; l < m_header->count(); ++l)
        saved.sizes << m_header->sectionSize(l);

    m_model->setColumns(columns());
    for (int l = 0; l < m_model->columnCount(); ++l) {
        // Existing columns keep their current width; only the new ones take their configured
        // width.
        if (l < saved.sizes.size())
            m_header->resizeSection(l, saved.sizes.at(l));
        else
            applyColumnSection(l);
    }
    // Moves each saved logical section back to its visual slot in turn, so new columns stay at the
    // end. With a saved order [2, 0, 1], section 2 goes to slot 0, then 0 to slot 1.
    for (int v = 0; v < saved.visualOrder.size(); ++v)
        m_header->moveSection(m_header->visualIndex(saved.visualOrder.at(v)), v);
    // Filters, groups and sort were saved by field name and are mapped back to logical indices
    // here.
    for (auto it = filters.begin(); it != filters.end(); ++it)
        m_model->setFilter(m_model->columnOf(it.key()), it.value());
    QList<int> groupColumns;
    for (const QString &g : groups)
        groupColumns << m_model->columnOf(g);
    if (!groupColumns.isEmpty())
        m_model->setGroupColumns(groupColumns);
    if (!sort.isEmpty())
        m_model->setSort(m_model->columnOf(sort), order);
    for (int l = 0; l < m_model->columnCount(); ++l)
        m_header->setSectionHidden(l, !m_model->column(l)->visible || m_model->groupColumns().contains(l));
}

void GridView::applyColumnSection(int logical)
{
    const GridColumn *c = m_model->column(logical);
    m_header->resizeSection(logical, c->width > 0 ? c->width : defaultColumnWidth);
    m_header->setSectionHidden(logical, !c->visible || m_model->groupColumns().contains(logical));
}

// Call after changing GridColumn fields directly: widths and visibility are applied again, the
// source is set again so that the model rebuilds, and the detail flags are recomputed.
void GridView::columnsChanged()
{
    for (int l = 0; l < m_model->columnCount(); ++l)
        applyColumnSection(l);
    m_model->setSourceModel(m_source);
    updateDetailFlags();
}

void GridView::setColumnVisible(const QString &fieldName, bool visible)
{
    GridColumn *c = columnByField(fieldName);
    if (!c)
        return;
    c->visible = visible;
    const int logical = m_model->columnOf(fieldName);
    // Making a grouped column visible still leaves its section hidden until it is ungrouped.
    m_header->setSectionHidden(logical, !visible || m_model->groupColumns().contains(logical));
    m_footer->update();
}

bool GridView::isColumnShown(const QString &fieldName) const
{
    const int logical = m_model->columnOf(fieldName);
    // An unknown field gives -1 and so reports not shown.
    return logical >= 0 && !m_header->isSectionHidden(logical);
}

void GridView::setGroupByBoxVisible(bool visible)
{
    m_groupBox->setVisible(visible);
}

void GridView::setNavigatorVisible(bool visible)
{
    m_navigator->setVisible(visible);
}

void GridView::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

void GridView::setIndicatorVisible(bool visible)
{
    m_indicator->setVisible(visible);
    m_footer->setLeftOffset(visible ? m_indicator->width() : 0);
}

void GridView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    m_tree->setEmptyText(text.isEmpty() ? GridTexts::noData() : text);
}

QString GridView::emptyText() const
{
    return m_tree->emptyText();
}

void GridView::setStyles(const GridStyles &styles)
{
    m_styles = styles;
    QPalette p = m_tree->palette();
    // Both the active and inactive groups get the selection colours, so a selected row looks the
    // same when the grid loses focus.
    for (auto group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Highlight, m_styles.selectionBackground);
        p.setColor(group, QPalette::HighlightedText, m_styles.selectionText);
        if (m_styles.oddRowBackground.isValid())
            p.setColor(group, QPalette::AlternateBase, m_styles.oddRowBackground);
    }
    m_tree->setPalette(p);
    // Alternating rows are on only while an odd-row colour is set; an invalid colour keeps the
    // plain background.
    m_tree->setAlternatingRowColors(m_styles.oddRowBackground.isValid());
    m_tree->viewport()->update();
    m_footer->update();
}

void GridView::setDataSource(DataSource *source)
{
    // A null source detaches the grid and drops the dataset model with it.
    if (!source) {
        setModel(nullptr);
        m_datasetModel.reset();
        return;
    }
    // Created once and reused for every later data source.
    if (!m_datasetModel) {
        m_datasetModel = std::make_unique<DatasetModel>();
        // Its reads are lookups into the dataset's rows; the footer may sum them side by side.
        m_datasetModel->setProperty(GridModel::ConcurrentReadsProperty, true);
    }
    m_datasetModel->setDataSource(source);
    setModel(m_datasetModel.get());
}

DataSource *GridView::dataSource() const
{
    // Returns null when the grid currently shows some other model, even if a dataset model still
    // exists.
    return m_datasetModel && m_source == m_datasetModel.get() ? m_datasetModel->dataSource() : nullptr;
}

void GridView::setModel(QAbstractItemModel *model)
{
    // Connections to the previous source are dropped so that its signals no longer reach this
    // view.
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_source = model;
    // New data: the next restoreState forgets the open groups and detail rows instead of reopening
    // them.
    m_freshData = true;
    m_model->setSourceModel(model);
    if (model) {
        auto fresh = [this] {
            m_freshData = true;
        };
        m_sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, fresh);
        // These connections exist only once a level is added, which is why addDetailLevel calls
        // setModel again.
        if (m_level) {
            auto flags = [this] {
                updateDetailFlags();
            };
            m_sourceConnections << connect(model, &QAbstractItemModel::modelReset, this, flags)
                                << connect(model, &QAbstractItemModel::rowsInserted, this, flags)
                                << connect(model, &QAbstractItemModel::rowsRemoved, this, flags);
        }
        if (m_datasetModel && model == m_datasetModel.get())
            m_sourceConnections << connect(m_datasetModel.get(), &DatasetModel::currentRowChanged, this,
                                           &GridView::followCursor);
    }
    updateDetailFlags();
    if (m_datasetModel && model == m_datasetModel.get())
        followCursor(m_datasetModel->currentRow());
}

QAbstractItemModel *GridView::model() const
{
    return m_source;
}

QTreeView *GridView::treeView() const
{
    return m_tree;
}

GridLevel *GridView::addDetailLevel()
{
    // The level is created on the first call; later calls return the same one.
    if (!m_level) {
        m_level = new GridLevel(this);
        connect(m_level, &GridLevel::rowsChanged, this, &GridView::updateDetailFlags);
        // Reconnects the source so that resets and row changes refresh the detail flags.
        setModel(m_source);
    }
    return m_level;
}

// Master rows with equal values in the master fields share one key and so the same detail rows.
QString GridView::masterKey(int sourceRow) const
{
    QList<QVariant> values;
    for (const QString &f : m_level->masterFields())
        values << m_model->fieldValue(sourceRow, f);
    return GridLevel::keyOf(values);
}

void GridView::updateDetailFlags()
{
    if (!m_level)
        return;
    // One flag per source row, 1 when the level holds rows for that row's key; with no source the
    // list is empty. Each call does one key lookup per source row.
    std::vector<char> flags;
    if (m_source) {
        const int n = m_source->rowCount();
        flags.assign(n, 0);
        for (int r = 0; r < n; ++r)
            flags[r] = m_level->hasRows(masterKey(r)) ? 1 : 0;
    }
    m_model->setDetailFlags(std::move(flags));
    updateTreeDecoration();
}

void GridView::updateTreeDecoration()
{
    // Branch buttons are needed whenever any row can expand: a detail level or at least one group
    // column.
    m_tree->setRootIsDecorated(m_level || !m_model->groupColumns().isEmpty());
}

bool GridView::hasDetailButton(int masterSourceRow) const
{
    // The model gives a master row a child only when its flag says it has detail rows.
    const QModelIndex i = m_model->indexOfSourceRow(masterSourceRow);
    return i.isValid() && m_model->hasChildren(i);
}

GridView *GridView::detailView(int masterSourceRow) const
{
    const QModelIndex master = m_model->indexOfSourceRow(masterSourceRow);
    if (!master.isValid() || !m_model->hasChildren(master))
        return nullptr;
    // The nested grid is the index widget of the master's single child row, column 0.
    return qobject_cast<GridView *>(m_tree->indexWidget(m_model->index(0, 0, master)));
}

void GridView::setDetailExpanded(int masterSourceRow, bool expanded)
{
    const QModelIndex master = m_model->indexOfSourceRow(masterSourceRow);
    if (!master.isValid() || !m_model->hasChildren(master))
        return;
    // Ancestor groups are opened first so that the master row is laid out in the tree.
    for (QModelIndex p = master.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setExpanded(master, expanded);
}

void GridView::createDetailView(const QModelIndex &masterIndex)
{
    if (!m_level)
        return;
    const int row = m_model->sourceRow(masterIndex);
    const QModelIndex detail = m_model->index(0, 0, masterIndex);
    // Returns early when the master has no detail row or its nested grid already exists.
    if (!detail.isValid() || m_tree->indexWidget(detail))
        return;
    auto nested = new GridView;
    nested->m_ownerLevel = m_level;
    for (const GridColumn *c : m_level->columns()) {
        // addColumn makes the column, then the assignment copies every field of the level's column
        // into it.
        GridColumn *copy = nested->addColumn(c->fieldName, c->caption, c->width);
        *copy = *c;
    }
    // Applies the copied widths and visibility to the nested header.
    nested->columnsChanged();
    nested->setGroupByBoxVisible(false);
    nested->setIndicatorVisible(true);
    nested->setStyles(m_level->styles);
    nested->setEmptyText(m_level->emptyText);
    nested->onCustomDrawCell = m_level->onCustomDrawCell;
    nested->setModel(m_level->model());
    // The nested grid shares the level's model but shows only the rows under this master's key.
    nested->m_model->setRowSubset(m_level->rowsOf(masterKey(row)));
    // The minimum height makes the tree reserve room for the nested grid in the detail row.
    nested->setMinimumHeight(nested->preferredHeight());
    m_expandedDetails.insert(row);
    // Detail rows are taller than data rows, and the detail row (row 0 under the master) spans all
    // columns so that the nested grid gets the full width.
    m_tree->setUniformRowHeights(false);
    m_tree->setFirstColumnSpanned(0, masterIndex, true);
    m_tree->setIndexWidget(detail, nested);
    // Lays the items out again so that the new row height is used at once.
    m_tree->doItemsLayout();
}

void GridView::removeDetailView(const QModelIndex &masterIndex)
{
    const int row = m_model->sourceRow(masterIndex);
    m_expandedDetails.remove(row);
    const QModelIndex detail = m_model->index(0, 0, masterIndex);
    if (detail.isValid()) {
        QWidget *w = m_tree->indexWidget(detail);
        m_tree->setIndexWidget(detail, nullptr);
        // Deleted through deleteLater, once control is back in the event loop, not inside the
        // collapse signal.
        if (w)
            w->deleteLater();
        m_tree->setFirstColumnSpanned(0, masterIndex, false);
    }
    // Uniform heights come back only when no nested grid is left open.
    if (m_expandedDetails.isEmpty())
        m_tree->setUniformRowHeights(true);
}

int GridView::preferredHeight() const
{
    const int rowH = m_tree->gridDelegate()->rowHeight();
    // Shows between 2 and 8 rows: header 24, row 20 and 5 model rows give 24 + 5 * 20 + 4 = 128
    // pixels; 0 rows still reserve 2, and 20 rows reserve 8.
    const int rows = qBound(2, m_model->rowCount(), 8);
    return m_header->sizeHint().height() + rows * rowH + 4;
}

int GridView::detailHeight(const QModelIndex &detailIndex) const
{
    if (auto w = qobject_cast<GridView *>(m_tree->indexWidget(detailIndex)))
        return w->preferredHeight() + 6;
    return m_tree->gridDelegate()->rowHeight();
}

QString GridView::groupPath(const QModelIndex &index) const
{
    QStringList parts;
    for (QModelIndex i = index; i.isValid(); i = i.parent()) {
        QString text = m_model->groupText(i);
        // A text "Spain (12)" becomes "Spain ", so the path stays the same when filtering changes
        // the count.
        text.truncate(text.lastIndexOf(u'(')); // the count changes with the filter
        parts.prepend(text);
    }
    // The path runs from the top group down, joined with a separator character.
    return parts.join(QChar(0x1f));
}

void GridView::captureState()
{
    m_headerState = {};
    for (int v = 0; v < m_header->count(); ++v)
        m_headerState.visualOrder << m_header->logicalIndex(v);
    // A hidden section reports no width; keep the column's own so that it comes back as wide.
    for (int l = 0; l < m_header->count(); ++l) {
        int size = m_header->isSectionHidden(l) ? m_header->sectionSizeHint(l) : m_header->sectionSize(l);
        if (m_header->isSectionHidden(l) && l < m_model->columnCount() && m_model->column(l)->width > 0)
            size = m_model->column(l)->width;
        m_headerState.sizes << size;
    }
    // Kept so that restoreState can tell whether the focus really moved.
    m_savedFocus = m_focusedRow;
}

void GridView::restoreState()
{
    // Sizes and order are put back only when the section count is unchanged.
    if (m_headerState.sizes.size() == m_header->count()) {
        for (int l = 0; l < m_header->count(); ++l)
            m_header->resizeSection(l, m_headerState.sizes.at(l));
        for (int v = 0; v < m_headerState.visualOrder.size(); ++v)
            m_header->moveSection(m_header->visualIndex(m_headerState.visualOrder.at(v)), v);
    }
    for (int l = 0; l < m_model->columnCount(); ++l)
        m_header->setSectionHidden(l, !m_model->column(l)->visible || m_model->groupColumns().contains(l));
    m_header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    fitFirstColumnToGroups();
    updateTreeDecoration();
    updateGroupBox();

    const bool fresh = m_freshData;
    // The fresh mark is consumed by this one reset.
    m_freshData = false;
    if (fresh) {
        m_expandedDetails.clear();
        m_expandedGroups.clear();
        m_tree->setUniformRowHeights(true);
    } else {
        // Same data in another arrangement: open again what was open.
        if (!m_expandedGroups.isEmpty()) {
            const QSet<QString> groups = m_expandedGroups;
            // Only groups whose path was open are expanded and searched further; a level is left
            // at its first non-group row.
            std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < m_model->rowCount(parent); ++r) {
                    const QModelIndex i = m_model->index(r, 0, parent);
                    if (m_model->kind(i) != GridModel::GroupNode)
                        return;
                    if (groups.contains(groupPath(i))) {
                        m_tree->expand(i);
                        walk(i);
                    }
                }
            };
            walk({});
        }
        // Copied and cleared first, because reopening each row goes through the expanded signal
        // and createDetailView, which add it to the set again.
        const QSet<int> details = m_expandedDetails;
        m_expandedDetails.clear();
        m_tree->setUniformRowHeights(true);
        for (int row : details)
            setDetailExpanded(row, true);
    }

    const bool fromDataset = m_datasetModel && m_source == m_datasetModel.get();
    // With a dataset, its cursor decides the focus; otherwise the focused row from before the
    // reset.
    int focus = m_savedFocus;
    if (fromDataset)
        focus = m_datasetModel->currentRow();
    if (fresh && fromDataset) {
        // Rows read again: the dataset's cursor sits on its first row, which a sort may show
        // anywhere; the focus stays on the same record, or else goes to the top of the list.
        focus = shownRowOfKey(m_focusedKey);
        if (focus < 0 && !m_model->shownRows().empty())
            focus = m_model->shownRows().front();
        Dataset *dataset = m_datasetModel->dataset();
        if (focus >= 0 && dataset && dataset->currentRow() != focus) {
            // Set so that the dataset's cursor signal, handled by followCursor, does not move the
            // focus back.
            m_following = true;
            dataset->setCurrentRow(focus);
        }
    }
    // Cleared so that onCurrentChanged treats the target as a new row even when its number did not
    // change.
    m_focusedRow = -1;
    m_following = true;
    const QModelIndex target = m_model->indexOfSourceRow(focus);
    // After a rearrangement the old row is refocused; after new data only when it comes from a
    // dataset; otherwise the first shown row, unless grouping puts group rows at the top.
    if (target.isValid() && !fresh) {
        setFocusedSourceRow(focus);
    } else if (target.isValid() && m_datasetModel && m_source == m_datasetModel.get()) {
        setFocusedSourceRow(focus);
    } else if (!m_model->shownRows().empty() && m_model->groupColumns().isEmpty()) {
        setFocusedSourceRow(m_model->shownRows().front());
    }
    m_following = false;
    // Signalled only when the focused row changed or the data is new.
    if (m_focusedRow != m_savedFocus || fresh)
        emit focusedRowChanged(m_focusedRow);
    updateNavigator();
}

void GridView::onCurrentChanged(const QModelIndex &current)
{
    const int row = m_model->sourceRow(current);
    // Group and detail rows, and the row already focused, only repaint the indicator.
    if (m_model->kind(current) != GridModel::DataNode || row == m_focusedRow) {
        m_indicator->update();
        return;
    }
    m_focusedRow = row;
    m_focusedKey = keyOf(row);
    // A focus change made by the user moves the dataset cursor; one made by the grid itself does
    // not.
    if (!m_following) {
        Dataset *dataset
            = m_datasetModel && m_source == m_datasetModel.get() ? m_datasetModel->dataset() : nullptr;
        if (dataset && dataset->currentRow() != row) {
            m_following = true;
            try {
                dataset->setCurrentRow(row);
            } catch (...) {
                // Leaving the row failed (its pending edit could not be saved): the dataset stays
                // where it was, and so must the focus, or later commands would act on another row.
                m_focusedRow = dataset->currentRow();
                m_focusedKey = keyOf(m_focusedRow);
                if (m_focusedRow >= 0)
                    setFocusedSourceRow(m_focusedRow);
                m_following = false;
                updateNavigator();
                m_indicator->update();
                // The caller still gets the failure after the focus has been put back.
                throw;
            }
            m_following = false;
        }
        emit focusedRowChanged(row);
    }
    updateNavigator();
    m_indicator->update();
}

void GridView::fitFirstColumnToGroups()
{
    // Each group level indents the rows: the first column shown grows by as much, so that its
    // texts still fit, and gives it back when the grouping goes.
    const int extra = m_tree->indentation() * int(m_model->groupColumns().size());
    int first = -1;
    for (int v = 0; v < m_header->count() && first < 0; ++v)
        if (!m_header->isSectionHidden(m_header->logicalIndex(v)))
            first = m_header->logicalIndex(v);
    // Nothing to do when the same section already carries the same extra width, so repeated calls
    // never add it twice.
    if (first == m_indentedSection && extra == m_indentExtra)
        return;
    // The previous extra is taken back first, never below the minimum section size. With
    // indentation 18, two group levels add 36 pixels, and removing the grouping takes those 36
    // back.
    if (m_indentedSection >= 0 && m_indentedSection < m_header->count()
        && !m_header->isSectionHidden(m_indentedSection))
        m_header->resizeSection(
            m_indentedSection,
            qMax(m_header->minimumSectionSize(), m_header->sectionSize(m_indentedSection) - m_indentExtra));
    if (first >= 0)
        m_header->resizeSection(first, m_header->sectionSize(first) + extra);
    m_indentedSection = first;
    m_indentExtra = first >= 0 ? extra : 0;
}

// Values of the key fields for one source row; empty when no key fields are set.
QVariantList GridView::keyOf(int sourceRow) const
{
    QVariantList key;
    for (const QString &field : m_keyFields)
        key << m_model->fieldValue(sourceRow, field);
    return key;
}

int GridView::shownRowOfKey(const QVariantList &key) const
{
    // Without key fields no record can be matched, so the caller falls back to another row.
    if (m_keyFields.isEmpty() || key.size() != m_keyFields.size())
        return -1;
    for (int row : m_model->shownRows())
        if (keyOf(row) == key)
            return row;
    return -1;
}

void GridView::followCursor(int row)
{
    // Ignored while the grid itself is moving the cursor, and when the row is already focused.
    if (m_following || row == m_focusedRow)
        return;
    m_following = true;
    setFocusedSourceRow(row);
    m_following = false;
    emit focusedRowChanged(m_focusedRow);
}

// Unknown or filtered-out rows are ignored. Closed groups above the row are opened, and setting
// the current index runs onCurrentChanged.
void GridView::setFocusedSourceRow(int sourceRow)
{
    const QModelIndex index = m_model->indexOfSourceRow(sourceRow);
    if (!index.isValid())
        return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
}

int GridView::rowCount() const
{
    // Counts the source rows the grid shows after filtering; group rows are not counted.
    return int(m_model->shownRows().size());
}

void GridView::first()
{
    if (!m_model->shownRows().empty())
        setFocusedSourceRow(m_model->shownRows().front());
}

void GridView::last()
{
    if (!m_model->shownRows().empty())
        setFocusedSourceRow(m_model->shownRows().back());
}

void GridView::prior()
{
    // shownPosition is -1 when the focused row is not shown, so prior then does nothing.
    const int position = m_model->shownPosition(m_focusedRow);
    if (position > 0)
        setFocusedSourceRow(m_model->shownRows()[position - 1]);
}

void GridView::next()
{
    const auto &rows = m_model->shownRows();
    const int position = m_model->shownPosition(m_focusedRow);
    // With no shown focus, next starts at the first shown row.
    if (position < 0)
        first();
    else if (position + 1 < int(rows.size()))
        setFocusedSourceRow(rows[position + 1]);
}

void GridView::updateNavigator()
{
    // The navigator gets -1 when the focused row is not among the shown rows.
    m_navigator->setPosition(m_model->shownPosition(m_focusedRow), int(m_model->shownRows().size()));
}

QString GridView::navigatorText() const
{
    return m_navigator->positionText();
}

void GridView::updateGroupBox()
{
    QStringList fields;
    QStringList captions;
    for (int g : m_model->groupColumns()) {
        fields << m_model->column(g)->fieldName;
        captions << m_model->column(g)->caption;
    }
    m_groupBox->setGroups(fields, captions);
}

void GridView::sortBy(const QString &fieldName, Qt::SortOrder order)
{
    const int c = m_model->columnOf(fieldName);
    if (c >= 0) {
        m_model->setSort(c, order);
        m_header->setSortIndicator(c, order);
        m_header->viewport()->update();
    }
}

void GridView::clearSort()
{
    // A column of -1 removes the sort and the indicator.
    m_model->setSort(-1, Qt::AscendingOrder);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_header->viewport()->update();
}

QString GridView::sortField() const
{
    // Gives an empty name when no column is sorted.
    const GridColumn *c = m_model->column(m_model->sortColumn());
    return c ? c->fieldName : QString();
}

Qt::SortOrder GridView::sortOrder() const
{
    return m_model->sortOrder();
}

// An empty list is what the menus pass to clear a column's filter; an unknown field changes
// nothing but still repaints the header.
void GridView::setFilter(const QString &fieldName, const QStringList &values)
{
    const int c = m_model->columnOf(fieldName);
    if (c >= 0)
        m_model->setFilter(c, values);
    m_header->viewport()->update();
}

void GridView::clearFilters()
{
    m_model->clearFilters();
    m_header->viewport()->update();
}

QMap<QString, QStringList> GridView::filterValues() const
{
    QMap<QString, QStringList> out;
    const auto &filters = m_model->filters();
    for (auto it = filters.begin(); it != filters.end(); ++it)
        out.insert(m_model->column(it.key())->fieldName, it.value());
    return out;
}

void GridView::groupBy(const QString &fieldName, int position)
{
    const int c = m_model->columnOf(fieldName);
    const GridColumn *column = m_model->column(c);
    if (!column || !column->groupable)
        return;
    QList<int> groups = m_model->groupColumns();
    const int old = int(groups.indexOf(c));
    // A column already grouped is moved: with groups [A, B, C], moving A to position 3 removes it,
    // adjusts the position to 2, and gives [B, C, A].
    if (old >= 0) {
        groups.removeAt(old);
        if (position > old)
            --position;
    }
    // A negative or too large position appends the column as the last group.
    if (position < 0 || position > groups.size())
        position = int(groups.size());
    groups.insert(position, c);
    m_model->setGroupColumns(groups);
}

void GridView::ungroup(const QString &fieldName)
{
    QList<int> groups = m_model->groupColumns();
    // The model is regrouped only when the column was actually grouped.
    if (groups.removeAll(m_model->columnOf(fieldName)) > 0)
        m_model->setGroupColumns(groups);
}

QStringList GridView::groupedFields() const
{
    QStringList out;
    for (int g : m_model->groupColumns())
        out << m_model->column(g)->fieldName;
    return out;
}

void GridView::moveColumn(const QString &fieldName, int visualIndex)
{
    const int logical = m_model->columnOf(fieldName);
    if (logical < 0)
        return;
    // The target slot is clamped to the existing sections.
    m_header->moveSection(m_header->visualIndex(logical), qBound(0, visualIndex, m_header->count() - 1));
}

void GridView::setColumnWidth(const QString &fieldName, int width)
{
    const int logical = m_model->columnOf(fieldName);
    if (logical >= 0)
        m_header->resizeSection(logical, width);
}

int GridView::columnWidth(const QString &fieldName) const
{
    const int logical = m_model->columnOf(fieldName);
    return logical >= 0 ? m_header->sectionSize(logical) : 0;
}

QStringList GridView::visibleFields() const
{
    QStringList out;
    // Fields follow the visual order, and hidden sections are skipped.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            out << m_model->column(logical)->fieldName;
    }
    return out;
}

void GridView::expandAll()
{
    // Opens every group at every depth and stops each level at its first data row; each expansion
    // also records the group's path through the expanded signal.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            if (m_model->kind(i) != GridModel::GroupNode)
                return;
            m_tree->expand(i);
            walk(i);
        }
    };
    walk({});
}

void GridView::collapseAll()
{
    m_tree->collapseAll();
    // Forgets what was open, so a later reset reopens nothing.
    m_expandedGroups.clear();
    m_expandedDetails.clear();
    m_tree->setUniformRowHeights(true);
}

QString GridView::footerText(const QString &fieldName) const
{
    return m_model->footerText(m_model->columnOf(fieldName));
}

void GridView::showFilterMenu(int logical, const QPoint &globalPos)
{
    const GridColumn *column = m_model->column(logical);
    if (!column)
        return;
    QMenu menu(this);
    // The current filter values set the check marks.
    const QStringList current = m_model->filters().value(logical);
    QAction *all = menu.addAction(GridTexts::filterAll());
    QStringList values = m_model->distinctValues(logical);
    QAction *blanks = nullptr;
    // Empty values leave the list and are offered once as a blanks entry, and only when there are
    // any.
    if (values.removeAll(QString()) > 0) {
        blanks = menu.addAction(GridTexts::filterBlanks());
        blanks->setCheckable(true);
        blanks->setChecked(current.contains(QString()));
    }
    menu.addSeparator();
    if (values.size() > maxFilterValues)
        values = values.mid(0, maxFilterValues);
    for (const QString &v : std::as_const(values)) {
        QAction *a = menu.addAction(v);
        a->setCheckable(true);
        a->setChecked(current.contains(v));
        a->setData(v);
    }
    // Returns null when the menu is dismissed, which leaves the filter as it was.
    QAction *chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    // (All) clears the filter; any other entry replaces it with that one value.
    if (chosen == all)
        setFilter(column->fieldName, {});
    else if (chosen == blanks)
        setFilter(column->fieldName, { QString() });
    else
        setFilter(column->fieldName, { chosen->data().toString() });
}

void GridView::showHeaderMenu(int logical, const QPoint &globalPos)
{
    QMenu menu(this);
    const GridColumn *column = m_model->column(logical);
    if (column) {
        if (column->sortable) {
            menu.addAction(GridTexts::sortAscending(), this,
                           [this, f = column->fieldName] { sortBy(f, Qt::AscendingOrder); });
            menu.addAction(GridTexts::sortDescending(), this,
                           [this, f = column->fieldName] { sortBy(f, Qt::DescendingOrder); });
            menu.addAction(GridTexts::sortClear(), this, [this] { clearSort(); });
            menu.addSeparator();
        }
        // Grouping is offered only while the group-by box is visible.
        if (column->groupable && m_groupBox->isVisible())
            menu.addAction(GridTexts::groupByColumn(), this, [this, f = column->fieldName] { groupBy(f); });
        if (column->filterable && m_model->filters().contains(logical))
            menu.addAction(GridTexts::filterClear(), this,
                           [this, f = column->fieldName] { setFilter(f, {}); });
        menu.addAction(GridTexts::hideColumn(), this,
                       [this, f = column->fieldName] { setColumnVisible(f, false); });
        menu.addSeparator();
    }
    QMenu *list = menu.addMenu(GridTexts::columns());
    // Lists columns in visual order; a column without a caption is not listed and so cannot be
    // toggled from here.
    for (int v = 0; v < m_header->count(); ++v) {
        const GridColumn *c = m_model->column(m_header->logicalIndex(v));
        if (c->caption.isEmpty())
            continue;
        QAction *a = list->addAction(c->caption);
        a->setCheckable(true);
        a->setChecked(c->visible);
        connect(a, &QAction::toggled, this, [this, f = c->fieldName](bool on) { setColumnVisible(f, on); });
    }
    if (!m_model->groupColumns().isEmpty()) {
        menu.addSeparator();
        menu.addAction(GridTexts::fullExpand(), this, &GridView::expandAll);
        menu.addAction(GridTexts::fullCollapse(), this, &GridView::collapseAll);
    }
    menu.exec(globalPos);
}

void GridView::onColumnDropped(const QString &fieldName, const QString &origin, int visualIndex)
{
    const int logical = m_model->columnOf(fieldName);
    if (logical < 0)
        return;
    // A column dragged out of the group-by box is ungrouped before it is placed.
    if (origin == u"groupbox")
        ungroup(fieldName);
    int from = m_header->visualIndex(logical);
    int to = visualIndex;
    // Moving to the right, the drop slot still counts the section itself: from slot 1 dropped at
    // slot 4, it lands in slot 3.
    if (to > from)
        --to;
    m_header->moveSection(from, qBound(0, to, m_header->count() - 1));
}

void GridView::onDoubleClicked(const QModelIndex &index)
{
    // Group and detail rows are ignored.
    if (m_model->kind(index) != GridModel::DataNode)
        return;
    const int row = m_model->sourceRow(index);
    const GridColumn *column = m_model->column(index.column());
    // In a nested detail grid a double click edits the row, using the clicked column when it is
    // editable.
    if (m_ownerLevel) {
        openEditForm(row, column && column->editable ? column->fieldName : QString());
        return;
    }
    // The signal is emitted first and the callback run after it.
    emit cellDoubleClicked(row, column ? column->fieldName : QString());
    if (onCellDblClick)
        onCellDblClick(row, column);
}

GridEditForm *GridView::openEditForm(int sourceRow, const QString &fieldName)
{
    const GridColumn *column = fieldName.isEmpty() ? nullptr : columnByField(fieldName);
    // Falls back to the first editable column.
    if (!column) {
        for (const auto &c : m_columns) {
            if (c->editable) {
                column = c.get();
                break;
            }
        }
    }
    // Edit forms open only in nested grids, which have an owner level.
    if (!column || !column->editable || !m_ownerLevel)
        return nullptr;
    setFocusedSourceRow(sourceRow);
    const QString text = m_model->fieldValue(sourceRow, column->fieldName).toString();
    auto form = new GridEditForm(column->caption, text, m_ownerLevel->editFormSize, this);
    // The form deletes itself when closed.
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Guards the deferred post against the level being destroyed in the meantime.
    QPointer<GridLevel> level = m_ownerLevel;
    // The post may show windows and process events (the save's status window), which would run
    // the form's own deferred delete while the dialog is still finishing: post afterwards.
    connect(form, &QDialog::accepted, this, [this, level, form, sourceRow, field = column->fieldName] {
        // Read now while the form is alive; the queued call keeps its own copy.
        const QString value = form->text();
        QMetaObject::invokeMethod(
            this,
            [level, sourceRow, field, value] {
                if (level)
                    level->post(sourceRow, field, value);
            },
            Qt::QueuedConnection);
    });
    m_editForm = form;
    // open() shows the dialog window-modal and returns at once, so the form is returned while it
    // is still showing.
    form->open();
    return form;
}
