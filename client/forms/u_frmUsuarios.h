#pragma once

#include "client/base/Frm_Padrao.h"

class DBCheckBox;
class DBEdit;

// "Cadastro de Usuarios": the system's own users and their permissions. Users are never
// deleted, only made inactive; searches list active users only.
class TfrmUsuarios : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TfrmUsuarios(QWidget *owner = nullptr);
    ~TfrmUsuarios() override;

    void CarregaCadastro() override;
    void butPesquisaClick() override;

    DBEdit *DBEdit1 = nullptr; // IDUSUARIO
    DBCheckBox *cxDBCheckBox1 = nullptr; // INATIVO
    DBEdit *DBEdit2 = nullptr; // NOME
    DBEdit *cxDBTextEdit24 = nullptr; // SENHA
    DBEdit *DBEdit3 = nullptr; // CODVENDEDOR
    DBCheckBox *cxDBCheckBox2 = nullptr; // CRM
    DBEdit *DBEdit23 = nullptr; // ULTIMA_ATUALIZACAO
    DBCheckBox *cxDBCheckBox3 = nullptr; // PEDIDOS
    DBCheckBox *cxDBCheckBox4 = nullptr; // PED_FINANCEIRO
    DBCheckBox *cxDBCheckBox5 = nullptr; // PED_SEPARACAO
    DBCheckBox *cxDBCheckBox6 = nullptr; // PED_FATURAMENTO
    DBCheckBox *cxDBCheckBox7 = nullptr; // PED_EXPEDICAO
    DBCheckBox *cxDBCheckBox8 = nullptr; // PED_FINALIZAR
    DBCheckBox *cxDBCheckBox9 = nullptr; // USUARIOS

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void buildEditControls();
};

extern QPointer<QWidget> frmUsuarios;
