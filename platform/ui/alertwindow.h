#pragma once

#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QToolButton;

// One sliding notice: slides in from the right edge of the screen, stays a while and slides
// out to the right, then closes and deletes itself.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    AlertWindow(const QString &caption, const QString &text, const QIcon &image, QWidget *parent = nullptr);

    QString caption() const { return m_captionText; }
    QString text() const;
    // How many times this same notice was asked for while it was shown.
    int count() const { return m_count; }
    // Whether the notice shows this picture (compared by what it draws).
    bool showsImage(const QIcon &image) const;
    // The same notice again: counted in the caption, and its time starts over.
    void repeat();
    QLabel *captionLabel() const { return m_caption; }
    QLabel *textLabel() const { return m_text; }
    QLabel *imageLabel() const { return m_image; }
    QToolButton *closeButton() const { return m_close; }

    void setDisplayTime(int ms) { m_displayTime = ms; }
    int displayTime() const { return m_displayTime; }
    void setAnimationTime(int ms) { m_animationTime = ms; }
    int animationTime() const { return m_animationTime; }

    // Shows the window sliding in towards its place; the stay begins once it is there.
    void popup(const QPoint &target);
    // A new place while shown (another notice left the stack).
    void moveTo(const QPoint &target);
    QPoint target() const { return m_target; }
    // Slides out to the right and closes.
    void dismiss();
    bool isDismissing() const { return m_dismissing; }

signals:
    void closed(AlertWindow *alert);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void slideTo(const QPoint &to, std::function<void()> done);
    int offscreenX() const;

    QLabel *m_image = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_text = nullptr;
    QToolButton *m_close = nullptr;
    QTimer m_stay;
    QString m_captionText;
    int m_count = 1;
    QImage m_imageDrawn;
    QPointer<QPropertyAnimation> m_slide;
    QPoint m_target;
    int m_displayTime = 10000;
    int m_animationTime = 100;
    bool m_dismissing = false;
    bool m_closedSent = false;
};
