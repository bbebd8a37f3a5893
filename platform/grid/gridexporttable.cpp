#include "gridexporttable.h"

#include "gridcolumn.h"
#include "gridfooter.h"
#include "gridmodel.h"
#include "gridview.h"
#include "platform/dataset/datasetroles.h"

#include <QSet>
#include <QThreadPool>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>

namespace {

Qt::Alignment alignmentOf(const QVariant &v)
{
    if (v.canConvert<Qt::Alignment>())
        return v.value<Qt::Alignment>();
    return Qt::Alignment(v.toInt());
}

// The grid's number pattern as a spreadsheet's number format that shows the same: digits,
// separators, sections and exponents as they are, and all other characters ("R$ ", " un")
// quoted as text, since unquoted letters and signs mean something else there (a "%" scales,
// an "s" shows seconds). A pattern without digits is no number pattern and is left out.
QString spreadsheetFormat(const QString &pattern)
{
    if (!pattern.contains(u'#') && !pattern.contains(u'0'))
        return {};
    QString out;
    QString text;
    auto putText = [&] {
        if (text.isEmpty())
            return;
        // A double quote cannot stand inside a quoted text: it goes escaped between two.
        const QStringList parts = text.split(u'"');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += QLatin1String("\\\"");
            if (!parts.at(i).isEmpty())
                out += u'"' + parts.at(i) + u'"';
        }
        text.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'' || c == u'"') {
            // Quoted text of the pattern itself.
            qsizetype end = pattern.indexOf(c, i + 1);
            if (end < 0)
                end = pattern.size();
            text += pattern.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'#' || c == u'0' || c == u',' || c == u'.' || c == u';') {
            putText();
            out += c;
        } else if ((c == u'E' || c == u'e') && i + 1 < pattern.size()
                   && (pattern.at(i + 1) == u'+' || pattern.at(i + 1) == u'-')) {
            putText();
            out += c;
            out += pattern.at(++i);
        } else {
            text += c;
        }
    }
    putText();
    return out;
}

} // namespace

GridExportTable::GridExportTable(const GridView &view)
    : m_model(view.gridModel())
{
    const GridModel *model = m_model;
    for (const QString &field : view.visibleFields()) {
        const int mc = model->columnOf(field);
        const GridColumn *c = model->column(mc);
        Column column;
        column.caption = c->caption.isEmpty() ? c->fieldName : c->caption;
        column.modelColumn = mc;
        column.width = view.columnWidth(field);
        Qt::Alignment align = Qt::AlignLeft;
        if (c->alignment)
            align = *c->alignment;
        else if (model->sourceModel() && model->sourceColumn(mc) >= 0)
            align = alignmentOf(model->sourceModel()->headerData(model->sourceColumn(mc), Qt::Horizontal,
                                                                 Qt::TextAlignmentRole));
        column.rightAligned = align.testFlag(Qt::AlignRight);
        column.numberFormat = spreadsheetFormat(
            model->headerData(mc, Qt::Horizontal, DatasetRoles::DisplayFormatRole).toString());
        m_columns << column;
    }

    if (model->groupColumns().isEmpty()) {
        m_rows.reserve(model->shownRows().size());
        for (int r : model->shownRows())
            m_rows.push_back({ r, 0, {} });
    } else {
        // Group headings always; their rows only under the groups open on screen.
        const QTreeView *tree = view.treeView();
        std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int level) {
            const int n = model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                if (model->kind(i) == GridModel::GroupNode) {
                    m_rows.push_back({ -1, level, model->groupText(i) });
                    if (tree->isExpanded(i))
                        walk(i, level + 1);
                } else if (model->kind(i) == GridModel::DataNode) {
                    m_rows.push_back({ model->sourceRow(i), level, {} });
                }
            }
        };
        walk({}, 0);
    }

    bool summaries = false;
    for (const Column &c : std::as_const(m_columns))
        summaries = summaries || model->column(c.modelColumn)->summary.kind != GridSummary::None;
    if (summaries && !view.footer()->isHidden()) {
        for (const Column &c : std::as_const(m_columns))
            m_footer << model->footerText(c.modelColumn);
    }
}

GridExportTable::Cell GridExportTable::cell(const Row &row, int column, bool textOfValues) const
{
    Cell out;
    if (row.isHeading())
        return out;
    const int mc = m_columns.at(column).modelColumn;
    const GridColumn *c = m_model->column(mc);
    const QVariant raw = m_model->rawValue(row.sourceRow, m_model->sourceColumn(mc));
    if (c->isImageColumn()) {
        // An image column shows a picture; its export carries the item's description.
        if (const GridImageItem *item = c->imageItemFor(raw))
            out.text = item->text.isEmpty() ? item->value.toString() : item->text;
        out.type = out.text.isEmpty() ? CellType::Empty : CellType::Text;
        return out;
    }
    static const QSet<int> numbers { QMetaType::Int,       QMetaType::UInt,   QMetaType::LongLong,
                                     QMetaType::ULongLong, QMetaType::Double, QMetaType::Float,
                                     QMetaType::Short,     QMetaType::UShort, QMetaType::Long,
                                     QMetaType::ULong };
    if (numbers.contains(raw.typeId())) {
        out.number = raw.toDouble();
        out.type = std::isfinite(out.number) ? CellType::Number : CellType::Text;
    } else {
        fillWhen(raw, out);
    }
    // Formatting is most of an export's time: a number or date written as a value needs no text.
    if (textOfValues || out.type == CellType::Empty || out.type == CellType::Text)
        out.text = m_model->displayText(row.sourceRow, mc);
    if (out.type == CellType::Empty && !out.text.isEmpty())
        out.type = CellType::Text;
    return out;
}

void GridExportTable::fillWhen(const QVariant &raw, Cell &out)
{
    // Spreadsheets count days from 01/01/1900 to the end of 9999 and hold no other date: one
    // outside goes as the text shown, not as a wrong date.
    auto held = [](QDate d) {
        return d >= QDate(1900, 1, 1) && d <= QDate(9999, 12, 31);
    };
    switch (raw.typeId()) {
    case QMetaType::QDate:
        if (held(raw.toDate())) {
            out.when = raw.toDate().startOfDay(Qt::UTC); // writers take its date only: no zone
            out.type = CellType::Date;
        }
        break;
    case QMetaType::QDateTime:
        if (raw.toDateTime().isValid() && held(raw.toDateTime().date())) {
            out.when = raw.toDateTime();
            out.type = CellType::DateTime;
        }
        break;
    default:
        break;
    }
}

bool GridExportTable::finish(const std::function<bool()> &work) const
{
    if (!onWait)
        return work();
    std::promise<bool> promise;
    std::future<bool> done = promise.get_future();
    QThreadPool::globalInstance()->start([&promise, &work] {
        try {
            promise.set_value(work());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    try {
        while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
            onWait();
    } catch (...) {
        // The worker uses the caller's data: it must end before that goes away.
        done.wait();
        throw;
    }
    return done.get();
}
