/*
 * Paints a label's text twice, first in the shadow colour shifted by the depth, then in the
 * palette's text colour, in place of QLabel's own painting.
 */
#include "shadowlabel.h"

#include <QPainter>

ShadowLabel::ShadowLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ShadowLabel::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void ShadowLabel::setShadowDepth(int depth)
{
    m_shadowDepth = depth;
    update();
}

void ShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // The area gives up depth pixels at the right and bottom to keep the shadow inside. With depth
    // 2 and 100 x 20 contents, the text uses 98 x 18 and its shadow starts at (2, 2).
    const QRect area = contentsRect().adjusted(0, 0, -m_shadowDepth, -m_shadowDepth);
    if (m_shadowDepth > 0) {
        painter.setPen(m_shadowColor);
        painter.drawText(area.translated(m_shadowDepth, m_shadowDepth), flags, text());
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, flags, text());
}
