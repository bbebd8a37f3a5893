#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A panel floating in a window of its own over a screen: it draws its own caption with a close
// button and is moved by that caption, so it looks and closes the same with or without a window
// manager; Esc closes it too. It opens over the screen it belongs to, never at the desktop's
// corner.
class FloatingPanel : public QWidget
{
    Q_OBJECT
public:
    FloatingPanel(const QString &caption, QWidget *parent);

    QLabel *captionLabel() const { return m_caption; }
    QToolButton *closeButton() const { return m_close; }
    // The panel's content goes here.
    QVBoxLayout *body() const { return m_body; }

    // Shows the panel with its top left at `offset` inside `over`, moved as needed to lie whole
    // on the screen, and gives it the focus. A panel already shown stays where it is.
    void popupOver(QWidget *over, const QPoint &offset);

    // Asked before the user's close (Esc, the close button, the window manager's close); false
    // keeps the panel open.
    std::function<bool()> canClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_caption = nullptr;
    QToolButton *m_close = nullptr;
    QVBoxLayout *m_body = nullptr;
};
