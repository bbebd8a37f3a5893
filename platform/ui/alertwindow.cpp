/*
 * Builds one notice as a frameless, top-most tool window that never takes focus, moved by one
 * position animation at a time. popup() slides it in and starts the stay timer once it arrives;
 * the timer or the close button calls dismiss(), which slides it off the right edge and closes it.
 * closeEvent reports closed once so the manager can restack, and moveTo() gives it a new place
 * while the stack shifts.
 */
#include "alertwindow.h"

#include "localizer.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>

AlertWindow::AlertWindow(const QString &caption, const QString &text, const QIcon &image, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Closing deletes the window, which is why those holding it keep a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("alertWindow"));
    // Flat: white face, thin grey edge, a blue accent on the left.
    setStyleSheet(
        QStringLiteral("QWidget#alertWindow { background: #ffffff; border: 1px solid #b9b9b9; border-left: "
                       "3px solid #2b579a; }"
                       "QLabel { color: palette(window-text); background: transparent; }"
                       "QToolButton { border: none; color: #7a7a7a; font-size: 14px; padding: 0px; }"
                       "QToolButton:hover { color: #c42b1c; }"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 9, 6, 11);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    // The window's size follows the layout's size hint.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    m_image = new QLabel(this);
    m_image->setFixedSize(24, 24);
    m_image->setAlignment(Qt::AlignCenter);
    if (!image.isNull())
        m_image->setPixmap(image.pixmap(QSize(24, 24), devicePixelRatioF()));
    else
        m_image->hide();
    grid->addWidget(m_image, 0, 0, 2, 1, Qt::AlignTop);

    m_captionText = caption;
    // A 16-pixel rendering kept only for showsImage, so two icons count as the same when they draw
    // the same pixels.
    m_imageDrawn = image.isNull() ? QImage() : image.pixmap(QSize(16, 16)).toImage();
    m_caption = new QLabel(caption, this);
    QFont captionFont(QStringLiteral("Tahoma"));
    captionFont.setPixelSize(13);
    captionFont.setBold(true);
    m_caption->setFont(captionFont);
    grid->addWidget(m_caption, 0, 1);

    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setToolTip(
        Localizer::instance().translate(QStringLiteral("AlertWindow.Close"), QStringLiteral("Close")));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setFixedSize(18, 18);
    grid->addWidget(m_close, 0, 2, Qt::AlignTop | Qt::AlignRight);

    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QFont textFont(QStringLiteral("Tahoma"));
    textFont.setPixelSize(12);
    m_text->setFont(textFont);
    // The window grows with its text, within a sensible width.
    const int natural = QFontMetrics(textFont).horizontalAdvance(text.section(u'\n', 0, 0));
    m_text->setMinimumWidth(qBound(160, natural, 320));
    m_text->setMaximumWidth(320);
    grid->addWidget(m_text, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    m_stay.setSingleShot(true);
    connect(&m_stay, &QTimer::timeout, this, &AlertWindow::dismiss);
    connect(m_close, &QToolButton::clicked, this, &AlertWindow::dismiss);
    adjustSize();
}

bool AlertWindow::showsImage(const QIcon &image) const
{
    return (image.isNull() ? QImage() : image.pixmap(QSize(16, 16)).toImage()) == m_imageDrawn;
}

void AlertWindow::repeat()
{
    ++m_count;
    m_caption->setText(QStringLiteral("%1 (%2 vezes)").arg(m_captionText).arg(m_count));
    // While the notice is still sliding in the timer is not running yet; it starts with the full
    // time when the slide ends.
    if (m_stay.isActive())
        m_stay.start(m_displayTime);
}

QString AlertWindow::text() const
{
    return m_text->text();
}

int AlertWindow::offscreenX() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // One pixel past the screen's right edge, so the whole window is outside.
    return s ? s->geometry().right() + 1 : m_target.x() + width();
}

void AlertWindow::slideTo(const QPoint &to, std::function<void()> done)
{
    // A stopped animation never emits finished, so its done callback is dropped, and
    // DeleteWhenStopped deletes it.
    if (m_slide)
        m_slide->stop();
    auto *anim = new QPropertyAnimation(this, "pos", this);
    anim->setDuration(qMax(0, m_animationTime));
    anim->setStartValue(pos());
    anim->setEndValue(to);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QPropertyAnimation::finished, this, [done = std::move(done)] {
        if (done)
            done();
    });
    // Guarded pointer: it turns null once the animation deletes itself.
    m_slide = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void AlertWindow::popup(const QPoint &target)
{
    m_target = target;
    // Starts just off screen at the target's height, so only x changes during the slide.
    move(offscreenX(), target.y());
    show();
    slideTo(target, [this] {
        // The stay counts whether or not the pointer rests on the notice: a pointer left still
        // where a notice slides in would otherwise keep it for as long as nobody moves it.
        if (!m_dismissing)
            m_stay.start(m_displayTime);
    });
}

void AlertWindow::moveTo(const QPoint &target)
{
    m_target = target;
    // The target is still recorded so that the manager stacks new notices above the one leaving.
    if (m_dismissing)
        return;
    if (m_slide && m_slide->state() == QAbstractAnimation::Running
        && m_slide->endValue().toPoint() != target) {
        // Still sliding in: aim at the new place instead.
        slideTo(target, [this] {
            if (!m_dismissing)
                m_stay.start(m_displayTime);
        });
        return;
    }
    slideTo(target, {});
}

void AlertWindow::dismiss()
{
    if (m_dismissing)
        return;
    // Set first so that moveTo and restack leave the slide-out alone and a second click or timeout
    // is ignored.
    m_dismissing = true;
    m_stay.stop();
    slideTo(QPoint(offscreenX(), pos().y()), [this] { close(); });
}

void AlertWindow::closeEvent(QCloseEvent *event)
{
    m_stay.stop();
    // close() can arrive more than once; the manager hears closed only the first time.
    if (!m_closedSent) {
        m_closedSent = true;
        emit closed(this);
    }
    QWidget::closeEvent(event);
}
