#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Edits the server address and the database selector kept in "Param.cfg".
class TfrmConfigConexao : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfigConexao(QWidget *parent = nullptr);

    // False: opened from the login, "OK" also applies the values to the running connection.
    // True: first start, "OK" only writes the file.
    bool flag = false;

    QLineEdit *edtWelcomeMessage = nullptr;
    QLineEdit *edtIP = nullptr;
    QLineEdit *edtUsuario = nullptr;
    QLineEdit *edtSenha = nullptr;
    QPushButton *btnAceitar = nullptr;
    QPushButton *BitBtn1 = nullptr;

    void btnAceitarClick();

private:
    void FormCreate();
};
