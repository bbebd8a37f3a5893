/*
 * Builds a frameless tool window with a styled caption bar (label and close button) above a body
 * layout for the caller's content. A WindowDrag on the bar moves the panel. The close button and
 * the Esc shortcut both go through close(), so closeEvent() consults canClose. popupOver() places
 * a hidden panel at a point inside another widget, kept within the screen's available area.
 */
#include "floatingpanel.h"

#include "windowdrag.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

FloatingPanel::FloatingPanel(const QString &caption, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setWindowTitle(caption);
    // Without this attribute a plain QWidget subclass does not paint the style sheet's background
    // and border.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("FloatingPanel { background: white; border: 1px solid rgb(131, 131, 131); }"
                                 "#floatingPanelCaption { background: rgb(131, 131, 131); }"
                                 "#floatingPanelCaption QLabel { color: white; font-weight: bold; }"
                                 "#floatingPanelCaption QToolButton { border: none; color: white; "
                                 "font-size: 14px; padding: 0px 4px; }"
                                 "#floatingPanelCaption QToolButton:hover { background: rgb(196, 43, 28); }"));

    auto *outer = new QVBoxLayout(this);
    // The one-pixel margin leaves the style sheet's border visible around the caption and body.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("floatingPanelCaption"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setCursor(Qt::SizeAllCursor);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 3, 3, 3);
    m_caption = new QLabel(caption, bar);
    // Presses on the caption's text move the panel as the bar does.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    barLayout->addWidget(m_caption, 1);
    m_close = new QToolButton(bar);
    m_close->setObjectName(QStringLiteral("butFecharPainel"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setToolTip(QStringLiteral("Fechar [Esc]"));
    m_close->setCursor(Qt::PointingHandCursor);
    // NoFocus keeps a click on the button from taking the focus away from the panel's content.
    m_close->setFocusPolicy(Qt::NoFocus);
    barLayout->addWidget(m_close);
    outer->addWidget(bar);
    // The WindowDrag is parented to the bar, so it is freed with it.
    new WindowDrag(bar);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(6, 4, 6, 6);
    outer->addLayout(m_body, 1);

    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut limits Esc to when this panel's window is active.
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void FloatingPanel::popupOver(QWidget *over, const QPoint &offset)
{
    if (!isVisible()) {
        QRect place(over->mapToGlobal(offset), size());
        const QScreen *screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Right and bottom are pulled in first, then left and top pushed out, so a panel
            // larger than the area keeps its top left on screen. In an area 0..1919 wide, a
            // 300-pixel panel asked at x 1800 moves to x 1620.
            place.moveRight(qMin(place.right(), area.right()));
            place.moveBottom(qMin(place.bottom(), area.bottom()));
            place.moveLeft(qMax(place.left(), area.left()));
            place.moveTop(qMax(place.top(), area.top()));
        }
        move(place.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void FloatingPanel::closeEvent(QCloseEvent *event)
{
    // An empty canClose lets every close through.
    if (canClose && !canClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
