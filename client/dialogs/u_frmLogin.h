#pragma once

#include <QDialog>

class ClickableImage;
class QLabel;
class QLineEdit;
class QPushButton;

// The login: a user of the system's own table, at most four attempts per showing.
class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget *parent = nullptr);
    ~TfrmLogin() override;

    QLabel *Label1 = nullptr;
    ClickableImage *butSeting = nullptr;
    ClickableImage *butSair = nullptr;
    QLineEdit *edtUsuario = nullptr;
    QLineEdit *edtSenha = nullptr;
    QPushButton *butLogin = nullptr;

    int tentativas() const { return m_tentativas; }

    void butLoginClick();
    void butSetingClick();
    void butSairClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;
    void reject() override;

private:
    void FormShow();
    void edtSenhaExit();
    // FormClose: without a logged-in user the process ends here.
    void FormClose();

    int m_tentativas = 0;
    bool m_inAttempt = false;
};

extern TfrmLogin *frmLogin;
