#pragma once

#include <QDialog>

class ClickableImage;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class WindowDrag;

// The confirmation dialog behind Pergunta: a question in a bold read-only box, "OK" and
// "Cancel"; only "OK" confirms.
class TfrmQuestionar : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmQuestionar(QWidget *parent = nullptr);
    ~TfrmQuestionar() override;

    QFrame *Panel2 = nullptr;
    QFrame *panelBarra = nullptr;
    QLabel *Label1 = nullptr;
    ClickableImage *butSair = nullptr;
    QTextEdit *MemoAviso = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btnAceitar = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void FormCreate();
    void FormShow();
    // Answers true when it took the key (Esc closes the dialog).
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void butSairClick();
    void panelBarraMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void previewKeysOf(QWidget *widget);

    WindowDrag *m_drag = nullptr;
    bool m_centered = false;
};

// The dialog that the running Pergunta created; null while none is shown.
extern TfrmQuestionar *frmQuestionar;

// Asks the question in the confirmation dialog; true only for "OK".
bool Pergunta(const QString &Caption, const QString &Msg);
