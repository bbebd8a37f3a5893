/*
 * Draws the grouped columns as a row of chips, or a hint while nothing is grouped, and turns mouse
 * and drag input into requests for the grid. chipRect is the single layout rule: painting, hit
 * testing, drag pixmaps and drop positions all go through it, so they stay in step with the
 * current captions. Right-click or double-click on a chip asks to ungroup it. Dragging a chip or
 * dropping a header uses the header's mime type with a "field, newline, origin" payload, and
 * reports the target position.
 */
#include "groupbybox.h"

#include "gridheader.h"
#include "gridtexts.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

GroupByBox::GroupByBox(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(238, 241, 245));
    setPalette(p);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GroupByBox::setGroups(const QStringList &fieldNames, const QStringList &captions)
{
    m_fields = fieldNames;
    m_captions = captions;
    update();
}

QSize GroupByBox::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 18);
}

// Chips run left to right from x 8, each as wide as its caption plus 20, with 12 between them. For
// caption widths 50 and 30, chip 0 spans x 8 to 77 and chip 1 spans x 90 to 139. An index outside
// the captions gives an empty rect.
QRect GroupByBox::chipRect(int index) const
{
    int x = 8;
    const int h = fontMetrics().height() + 8;
    for (int i = 0; i < m_captions.size(); ++i) {
        const int w = fontMetrics().horizontalAdvance(m_captions.at(i)) + 20;
        if (i == index)
            return QRect(x, (height() - h) / 2, w, h);
        x += w + 12;
    }
    return {};
}

int GroupByBox::chipAt(const QPoint &pos) const
{
    for (int i = 0; i < m_captions.size(); ++i) {
        if (chipRect(i).contains(pos))
            return i;
    }
    return -1;
}

void GroupByBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(210, 214, 220));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
    if (m_captions.isEmpty()) {
        p.setPen(QColor(120, 125, 132));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   GridTexts::groupByBoxHint());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_captions.size(); ++i) {
        const QRect r = chipRect(i);
        // The connector runs from the previous chip's right edge to this chip's left edge, at the
        // previous chip's vertical centre.
        if (i > 0) {
            const QRect prev = chipRect(i - 1);
            p.setPen(QColor(150, 150, 150));
            p.drawLine(prev.right() + 1, prev.center().y(), r.left() - 1, prev.center().y());
        }
        p.setPen(QColor(175, 182, 192));
        p.setBrush(QColor(250, 251, 252));
        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
        p.setPen(QColor(40, 40, 40));
        p.drawText(r, Qt::AlignCenter, m_captions.at(i));
    }
}

void GroupByBox::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a drag. A right press ungroups the chip under the cursor at once.
    m_pressed = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
    m_pressPos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        const int chip = chipAt(event->position().toPoint());
        if (chip >= 0)
            emit ungroupRequested(m_fields.at(chip));
    }
}

void GroupByBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed < 0 || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int chip = m_pressed;
    // Cleared before the drag starts, so one press starts at most one drag.
    m_pressed = -1;
    auto mime = new QMimeData;
    // Tagged with the origin "groupbox" so that a drop on the headers can tell a chip from a
    // header being moved.
    mime->setData(GridHeader::mimeType, (m_fields.at(chip) + u'\n' + QStringLiteral("groupbox")).toUtf8());
    auto drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab(chipRect(chip)));
    drag->exec(Qt::MoveAction);
}

void GroupByBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int chip = chipAt(event->position().toPoint());
    if (chip >= 0)
        emit ungroupRequested(m_fields.at(chip));
}

void GroupByBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(GridHeader::mimeType))
        event->acceptProposedAction();
}

void GroupByBox::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent *event)
{
    const QStringList parts = QString::fromUtf8(event->mimeData()->data(GridHeader::mimeType)).split(u'\n');
    // Any payload other than exactly field and origin is ignored and the drop is refused.
    if (parts.size() != 2)
        return;
    event->acceptProposedAction();
    // The position is the first chip whose centre lies right of the drop point, else the end. With
    // chip centres at 42 and 114, a drop at x 60 gives position 1.
    int position = int(m_captions.size());
    for (int i = 0; i < m_captions.size(); ++i) {
        if (event->position().toPoint().x() < chipRect(i).center().x()) {
            position = i;
            break;
        }
    }
    emit columnDropped(parts.at(0), parts.at(1), position);
}
