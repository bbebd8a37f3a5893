#include "u_frmConfigConexao.h"

#include "client/data/u_DM.h"
#include "client/base/u_frmPadraoDialog.h"
#include "client/resources/imagelists.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/errorbox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConfigConexao::TfrmConfigConexao(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConfigConexao"));
    setWindowTitle(QStringLiteral("Conexão"));
    const DialogLook look = buildDialogLook(this, 5, true);
    look.Label1->setText(QStringLiteral("Conexão"));
    moveByTitleBar(look);
    connect(look.butSair, &ClickableImage::clicked, this, [this] { reject(); });
    btnAceitar = look.btnAceitar;
    BitBtn1 = look.BitBtn1;
    btnAceitar->setDefault(true);
    connect(btnAceitar, &QPushButton::clicked, this, [this] {
        // A file that cannot be written reaches the default error box; the dialog closes as after "OK".
        runShowingErrors([this] { btnAceitarClick(); });
        accept();
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { reject(); });

    auto row = new QHBoxLayout(look.clientArea);
    row->setContentsMargins(12, 16, 16, 12);
    row->setSpacing(16);
    auto image2 = new QLabel(look.clientArea);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setFixedSize(64, 60);
    image2->setPixmap(imgLarge().value(LargeImage::BancoDados).pixmap(48, 48));
    image2->setAlignment(Qt::AlignCenter);
    row->addWidget(image2, 0, Qt::AlignTop);

    auto fields = new QVBoxLayout;
    fields->setSpacing(4);
    row->addLayout(fields, 1);
    auto addEdit = [&](const char *objectName, const QString &label, bool visible) {
        auto caption = new QLabel(label, look.clientArea);
        QFont f = caption->font();
        f.setBold(true);
        caption->setFont(f);
        auto edit = new QLineEdit(look.clientArea);
        edit->setObjectName(QString::fromLatin1(objectName));
        edit->setFont(f);
        fields->addWidget(caption);
        fields->addWidget(edit);
        caption->setVisible(visible);
        edit->setVisible(visible);
        return edit;
    };
    edtWelcomeMessage = addEdit("edtWelcomeMessage", QStringLiteral("Base de Dados"), true);
    edtWelcomeMessage->setPlaceholderText(QStringLiteral("host|caminho   (ex.: |/srv/vendas.fdb)"));
    edtIP = addEdit("edtIP", QStringLiteral("Ip ou Dominio do Servidor"), true);
    edtUsuario = addEdit("edtUsuario", QStringLiteral("Usuario Conexão"), false);
    edtSenha = addEdit("edtSenha", QStringLiteral("Senha Conexão"), false);
    edtSenha->setEchoMode(QLineEdit::Password);
    fields->addStretch();
    setTabOrder(edtWelcomeMessage, edtIP);
    setTabOrder(edtIP, edtUsuario);
    setTabOrder(edtUsuario, edtSenha);
    resize(466 + 10, 243 + 10);

    FormCreate();
}

void TfrmConfigConexao::FormCreate()
{
    flag = false;
    const ConexaoParams conexao = ConexaoParams::read(TDM::paramFile());
    edtIP->setText(conexao.ip);
    edtWelcomeMessage->setText(conexao.base);
    edtUsuario->setText(conexao.usuario);
    edtSenha->setText(conexao.senha);
}

void TfrmConfigConexao::btnAceitarClick()
{
    ConexaoParams { edtWelcomeMessage->text(), edtIP->text(), edtUsuario->text(), edtSenha->text() }.write(
        TDM::paramFile());

    if (!flag && DM) {
        DM->DwConexao.setPoolerService(edtIP->text());
        DM->DwConexao.setLogin(edtUsuario->text());
        DM->DwConexao.setPassword(edtSenha->text());
        DM->DwConexao.setWelcomeMessage(edtWelcomeMessage->text());
        // The next request checks the login again against the new server.
        DM->DwConexao.setActive(false);
        DM->AlertaSucess(QStringLiteral("Configurações"),
                         QStringLiteral("Configurações aplicadas com Sucesso!"));
    }
}
