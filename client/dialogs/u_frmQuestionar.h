#pragma once

#include "client/base/u_frmPadraoDialog.h"

class QTextEdit;

// The confirmation dialog behind Pergunta: a question in a bold read-only box, "OK" and
// "Cancel"; only "OK" confirms. The house dialog look with the thin frame.
class TfrmQuestionar : public TfrmPadraoDialog
{
    Q_OBJECT
public:
    explicit TfrmQuestionar(QWidget *parent = nullptr);
    ~TfrmQuestionar() override;

    QTextEdit *MemoAviso = nullptr;

protected:
    void FormCreate() override;
    void FormShow();
    // Answers true when it took the key (Esc closes the dialog).
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void panelBarraMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void previewKeysOf(QWidget *widget);
};

// The dialog that the running Pergunta created; null while none is shown.
extern TfrmQuestionar *frmQuestionar;

// Asks the question in the confirmation dialog; true only for "OK".
bool Pergunta(const QString &Caption, const QString &Msg);
