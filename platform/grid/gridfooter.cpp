#include "gridfooter.h"

#include "gridmodel.h"

#include <QHeaderView>
#include <QPainter>

GridFooter::GridFooter(GridModel *model, QHeaderView *header, const GridStyles *styles, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_header(header)
    , m_styles(styles)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto repaint = [this] {
        update();
    };
    connect(model, &GridModel::footerChanged, this, repaint);
    connect(header, &QHeaderView::sectionResized, this, repaint);
    connect(header, &QHeaderView::sectionMoved, this, repaint);
    connect(header, &QHeaderView::geometriesChanged, this, repaint);
}

void GridFooter::setLeftOffset(int offset)
{
    m_leftOffset = offset;
    update();
}

QSize GridFooter::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 10);
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 242, 245));
    p.setPen(QColor(205, 208, 214));
    p.drawLine(rect().topLeft(), rect().topRight());
    QFont f = font();
    f.setBold(m_styles->boldFooter);
    p.setFont(f);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_header->isSectionHidden(c))
            continue;
        const QString text = m_model->footerText(c);
        if (text.isEmpty())
            continue;
        const QRect cell(m_leftOffset + m_header->sectionViewportPosition(c), 2, m_header->sectionSize(c),
                         height() - 4);
        p.setPen(QColor(215, 218, 224));
        p.drawRect(cell.adjusted(1, 0, -2, -1));
        const GridColumn *column = m_model->column(c);
        Qt::Alignment align = Qt::AlignRight;
        if (column->alignment)
            align = *column->alignment & Qt::AlignHorizontal_Mask;
        else if (column->summary.kind == GridSummary::Count)
            align = Qt::AlignLeft;
        p.setPen(QColor(30, 30, 30));
        const QRect textRect = cell.adjusted(5, 0, -5, 0);
        p.drawText(textRect, int(align | Qt::AlignVCenter),
                   QFontMetrics(f).elidedText(text, Qt::ElideRight, textRect.width()));
    }
}
