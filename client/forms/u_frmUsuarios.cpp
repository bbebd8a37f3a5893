#include "u_frmUsuarios.h"

#include "client/data/u_DM.h"
#include "platform/dataset/dbcheckbox.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbtext.h"
#include "platform/grid/gridview.h"
#include "platform/rest/restquery.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>

QPointer<QWidget> frmUsuarios;

TfrmUsuarios::TfrmUsuarios(QWidget *owner)
    : TFrmPadrao(owner)
{
    setObjectName(QStringLiteral("frmUsuarios"));
    setWindowTitle(QStringLiteral("Cadastro de Usuarios"));

    RestQuery *q = qryConsulta();
    q->addField(QStringLiteral("IDUSUARIO"), FieldType::Integer).setRequired(true);
    q->addField(QStringLiteral("NOME"), FieldType::String, 20).setRequired(true);
    q->addField(QStringLiteral("SENHA"), FieldType::String, 12).setRequired(true);
    for (const char *flag : { "CRM", "PEDIDOS", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
                              "PED_EXPEDICAO", "PED_FINALIZAR", "INATIVO" })
        q->addField(QString::fromLatin1(flag), FieldType::String, 1);
    q->addField(QStringLiteral("ULTIMA_ATUALIZACAO"), FieldType::DateTime);

    cxGrid->addColumn(QStringLiteral("IDUSUARIO"), QStringLiteral("Id. usuario"), 80);
    cxGrid->addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 277);
    cxGrid->addColumn(QStringLiteral("ULTIMA_ATUALIZACAO"), QStringLiteral("última atualização"), 150);

    Label9->setText(QStringLiteral("User:"));
    DBText5->setDataSource(DM->dsUsuarios);
    DBText5->setDataField(QStringLiteral("IDUSUARIO"));
    DBText6->setDataSource(DM->dsUsuarios);
    DBText6->setDataField(QStringLiteral("NOME"));

    buildEditControls();
    FormCreate();
}

TfrmUsuarios::~TfrmUsuarios()
{
    if (frmUsuarios == this)
        frmUsuarios = nullptr;
}

void TfrmUsuarios::FormCreate()
{
    sqlPadrao = QStringLiteral("select * from qz_usuarios where idusuario = :idusuario\r\n");
    Tabela = QStringLiteral("QZ_USUARIOS");
    chave = QStringLiteral("IDUSUARIO");
    campoBusca = QStringLiteral("NOME");
    inativos = true;
    // Searching must not tell whose password holds the typed text.
    camposForaDaPesquisa = { QStringLiteral("QZ_USUARIOS.SENHA") };
    datasetCRUD = DM->qryUsuarios;
    datasourceCRUD = DM->dsUsuarios;
    TFrmPadrao::FormCreate();
}

void TfrmUsuarios::buildEditControls()
{
    pg02->setTabText(0, QStringLiteral("Dados Cadastrais"));
    DataSource *ds = DM->dsUsuarios;
    auto *grid = new QGridLayout(TabSheet3);
    grid->setContentsMargins(16, 14, 16, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    const auto label = [this](const QString &text) {
        auto *l = new QLabel(text, TabSheet3);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    const auto edit = [&](const char *name, const char *field, int width) {
        auto *e = new DBEdit(TabSheet3);
        e->setObjectName(QString::fromLatin1(name));
        e->setDataSource(ds);
        e->setDataField(QString::fromLatin1(field));
        e->setFixedWidth(width);
        return e;
    };
    const auto check = [&](const char *name, const QString &caption, const char *field) {
        auto *c = new DBCheckBox(TabSheet3);
        c->setObjectName(QString::fromLatin1(name));
        c->setText(caption);
        c->setDataSource(ds);
        c->setDataField(QString::fromLatin1(field));
        return c;
    };
    const QString grey = QStringLiteral("background-color: rgb(242,242,242);");

    // Created in tab order.
    DBEdit1 = edit("DBEdit1", "IDUSUARIO", 80);
    DBEdit1->setReadOnly(true);
    DBEdit1->setFocusPolicy(Qt::ClickFocus);
    cxDBCheckBox1 = check("cxDBCheckBox1", QStringLiteral("Inativo"), "INATIVO");
    DBEdit2 = edit("DBEdit2", "NOME", 260);
    DBEdit2->setProperty("Tag", 13);
    QFont bold = DBEdit2->font();
    bold.setBold(true);
    DBEdit2->setFont(bold);
    DBEdit2->setStyleSheet(grey);
    cxDBTextEdit24 = edit("cxDBTextEdit24", "SENHA", 160);
    cxDBTextEdit24->setEchoMode(QLineEdit::Password);
    cxDBTextEdit24->setStyleSheet(grey + QStringLiteral(" lineedit-password-character: 35;"));
    DBEdit3 = edit("DBEdit3", "CODVENDEDOR", 60);
    cxDBCheckBox2 = check("cxDBCheckBox2", QStringLiteral("Modulo CRM"), "CRM");
    DBEdit23 = edit("DBEdit23", "ULTIMA_ATUALIZACAO", 160);
    DBEdit23->setReadOnly(true);
    DBEdit23->setFrame(false);
    DBEdit23->setFocusPolicy(Qt::ClickFocus);
    cxDBCheckBox3 = check("cxDBCheckBox3", QStringLiteral("Modulo Pedidos"), "PEDIDOS");
    cxDBCheckBox4 = check("cxDBCheckBox4", QStringLiteral("Financeiro"), "PED_FINANCEIRO");
    cxDBCheckBox5 = check("cxDBCheckBox5", QStringLiteral("Separação"), "PED_SEPARACAO");
    cxDBCheckBox6 = check("cxDBCheckBox6", QStringLiteral("Faturamento"), "PED_FATURAMENTO");
    cxDBCheckBox7 = check("cxDBCheckBox7", QStringLiteral("Expedição"), "PED_EXPEDICAO");
    cxDBCheckBox8 = check("cxDBCheckBox8", QStringLiteral("Finalizar"), "PED_FINALIZAR");
    cxDBCheckBox9 = check("cxDBCheckBox9", QStringLiteral("Cadastro Usuarios"), "USUARIOS");

    grid->addWidget(label(QStringLiteral("Id :")), 0, 0);
    auto *idRow = new QHBoxLayout;
    idRow->addWidget(DBEdit1);
    idRow->addSpacing(12);
    idRow->addWidget(cxDBCheckBox1);
    idRow->addStretch();
    grid->addLayout(idRow, 0, 1);
    grid->addWidget(label(QStringLiteral("Nome :")), 1, 0);
    grid->addWidget(DBEdit2, 1, 1, Qt::AlignLeft);
    grid->addWidget(label(QStringLiteral("Senha :")), 2, 0);
    grid->addWidget(cxDBTextEdit24, 2, 1, Qt::AlignLeft);
    grid->addWidget(label(QStringLiteral("Cód. Vendedor :")), 3, 0);
    grid->addWidget(DBEdit3, 3, 1, Qt::AlignLeft);

    // Permissions: CRM and users on the left, the order pipeline in order on the right.
    auto *left = new QVBoxLayout;
    left->addWidget(cxDBCheckBox2);
    left->addWidget(cxDBCheckBox9);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(cxDBCheckBox3);
    for (DBCheckBox *c : { cxDBCheckBox4, cxDBCheckBox5, cxDBCheckBox6, cxDBCheckBox7, cxDBCheckBox8 }) {
        c->setContentsMargins(18, 0, 0, 0);
        right->addWidget(c);
    }
    right->addStretch();
    auto *permissions = new QHBoxLayout;
    permissions->addLayout(left);
    permissions->addSpacing(40);
    permissions->addLayout(right);
    permissions->addStretch();
    grid->addLayout(permissions, 4, 1);
    grid->setRowStretch(5, 1);
    grid->addWidget(label(QStringLiteral("Ultima Atualização :")), 6, 0);
    grid->addWidget(DBEdit23, 6, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->setColumnStretch(2, 1);

    QWidget *order[] = { DBEdit1,       cxDBCheckBox1, DBEdit2,       cxDBTextEdit24, DBEdit3,
                         cxDBCheckBox2, DBEdit23,      cxDBCheckBox3, cxDBCheckBox4,  cxDBCheckBox5,
                         cxDBCheckBox6, cxDBCheckBox7, cxDBCheckBox8, cxDBCheckBox9 };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmUsuarios::butPesquisaClick()
{
    Whereadicional.clear();
    TFrmPadrao::butPesquisaClick();
}

void TfrmUsuarios::CarregaCadastro()
{
    const int id = int(qryConsulta()->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger());
    DM->BuscaUsuario(id, false);
}

void TfrmUsuarios::closeEvent(QCloseEvent *event)
{
    TFrmPadrao::closeEvent(event);
    if (event->isAccepted())
        frmUsuarios = nullptr;
}
