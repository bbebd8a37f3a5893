/*
 * Turns a label into a click target: a left press arms it and a left release inside its rectangle
 * emits clicked(), and both events are accepted so they stop here.
 */
#include "clickableimage.h"

#include <QIcon>
#include <QMouseEvent>

ClickableImage::ClickableImage(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void ClickableImage::setIcon(const QIcon &icon, const QSize &size)
{
    setPixmap(icon.pixmap(size, devicePixelRatioF()));
}

void ClickableImage::mousePressEvent(QMouseEvent *event)
{
    // Taken here so that the press never reaches a bar underneath.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    // A release outside the picture cancels the click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
