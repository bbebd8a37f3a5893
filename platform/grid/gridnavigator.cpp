/*
 * A record navigator bar with first, prior, next and last buttons around a label showing the
 * current record and the count. The buttons only re-emit their clicks as the navigator's own
 * signals. The owner moves the current record and calls setPosition back, which updates the label
 * and enables each button by whether a record lies before or after.
 */
#include "gridnavigator.h"

#include "gridtexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// Arrow glyphs drawn here so that they look alike on every platform.
QIcon arrowIcon(bool left, bool bar)
{
    // Draws a 16 by 16 transparent pixmap with a triangle pointing left or right; bar adds a
    // 2-pixel stripe against the triangle's tip to mark first and last.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c(70, 80, 95);
    QPainterPath tri;
    if (left) {
        tri.moveTo(11, 3);
        tri.lineTo(5, 8);
        tri.lineTo(11, 13);
    } else {
        tri.moveTo(5, 3);
        tri.lineTo(11, 8);
        tri.lineTo(5, 13);
    }
    tri.closeSubpath();
    p.fillPath(tri, c);
    if (bar)
        p.fillRect(left ? QRectF(3, 3, 2, 10) : QRectF(11, 3, 2, 10), c);
    return QIcon(pm);
}

} // namespace

GridNavigator::GridNavigator(QWidget *parent)
    : QWidget(parent)
{
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    auto make = [&](bool left, bool bar, const QString &tip) {
        auto b = new QToolButton(this);
        b->setIcon(arrowIcon(left, bar));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        layout->addWidget(b);
        return b;
    };
    m_first = make(true, true, GridTexts::navFirst());
    m_prior = make(true, false, GridTexts::navPrior());
    m_position = new QLabel(this);
    m_position->setMinimumWidth(120);
    m_position->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_position);
    m_next = make(false, false, GridTexts::navNext());
    m_last = make(false, true, GridTexts::navLast());
    layout->addStretch();
    connect(m_first, &QToolButton::clicked, this, &GridNavigator::firstClicked);
    connect(m_prior, &QToolButton::clicked, this, &GridNavigator::priorClicked);
    connect(m_next, &QToolButton::clicked, this, &GridNavigator::nextClicked);
    connect(m_last, &QToolButton::clicked, this, &GridNavigator::lastClicked);
    // Starts with no current record: the label shows 0 and 0 and every button is disabled.
    setPosition(-1, 0);
}

void GridNavigator::setPosition(int index, int count)
{
    // index is zero-based, with -1 for none, and is shown one-based. For index 9 of 10 the label
    // shows 10 and 10, and next and last are disabled because 10 < 10 fails.
    m_position->setText(GridTexts::navRecord().arg(index < 0 ? 0 : index + 1).arg(count));
    m_first->setEnabled(index > 0);
    m_prior->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < count);
    m_last->setEnabled(index + 1 < count);
}

QString GridNavigator::positionText() const
{
    return m_position->text();
}
