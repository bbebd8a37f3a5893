#pragma once

#include <QDialog>

class ClickableImage;
class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class WindowDrag;

// The elements of the house dialog look: grey frame and title bar, white body, close picture
// and the light-blue button bar. Built by buildDialogLook() on any dialog, so the dialogs that
// do not descend from TfrmPadraoDialog share the same look.
struct DialogLook
{
    QFrame *Panel2 = nullptr; // the body inside the frame
    QFrame *panelBarra = nullptr; // title bar
    QLabel *Label1 = nullptr; // visible title
    ClickableImage *butSair = nullptr; // close picture
    QWidget *clientArea = nullptr; // between the title bar and the button bar
    QFrame *Panel1 = nullptr; // button bar, null when built without it
    QPushButton *btnAceitar = nullptr; // "OK"
    QPushButton *BitBtn1 = nullptr; // "Cancel"
    WindowDrag *drag = nullptr; // reports presses on the bar's own surface
};

// frameMargin: 5 for most dialogs, 3 for the confirmation and error windows.
DialogLook buildDialogLook(QDialog *dialog, int frameMargin = 5, bool withButtonBar = true);

// A left-button press on the title bar's own surface moves the dialog: for the dialogs of the
// look that have no press handler of their own.
void moveByTitleBar(const DialogLook &look);

// Centres a window on the screen it is (or will be) shown on.
void centerOnScreen(QWidget *window);

// Base of the borderless dialogs: title bar that drags the window, close picture, OK/Cancel
// bar. Descendants change captions, sizes, modal results and visibility, and may replace the
// handlers.
class TfrmPadraoDialog : public QDialog
{
    Q_OBJECT
public:
    // How a button ends the modal run; None leaves it to the button's own handler.
    enum class ModalResult { None, Ok, Cancel };

    explicit TfrmPadraoDialog(QWidget *parent = nullptr);

    void setModalResult(QAbstractButton *button, ModalResult result);
    ModalResult buttonModalResult(const QAbstractButton *button) const;
    // The result the last modal run ended with (Cancel for every close request).
    ModalResult modalResult() const;

    QFrame *Panel2 = nullptr;
    QFrame *panelBarra = nullptr;
    QLabel *Label1 = nullptr;
    ClickableImage *butSair = nullptr;
    QWidget *clientArea = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btnAceitar = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    // frameMargin as for buildDialogLook.
    TfrmPadraoDialog(QWidget *parent, int frameMargin);

    virtual void FormCreate();
    virtual void butSairClick();
    virtual void panelBarraMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    WindowDrag *m_drag = nullptr;

private:
    bool m_centered = false;
};
