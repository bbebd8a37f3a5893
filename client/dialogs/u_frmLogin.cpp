#include "u_frmLogin.h"

#include "client/base/u_frmPadraoDialog.h"
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmConfigConexao.h"
#include "client/resources/imagelists.h"
#include "platform/os/process.h"
#include "platform/rtl/exception.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/errorbox.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogin *frmLogin = nullptr;

namespace {
QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}
} // namespace

TfrmLogin::TfrmLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Tolvani Sistemas - Módulo Corvastela Win"));
    const DialogLook look = buildDialogLook(this, 5, false);
    look.Panel2->setStyleSheet(QStringLiteral("#Panel2 { background: rgb(253, 253, 253); }"));
    Label1 = look.Label1;
    Label1->setText(QStringLiteral("Login"));
    butSair = look.butSair;
    moveByTitleBar(look);
    connect(butSair, &ClickableImage::clicked, this, showingErrors([this] { butSairClick(); }));

    // The gear sits just left of the close picture.
    butSeting = new ClickableImage(look.panelBarra);
    butSeting->setObjectName(QStringLiteral("butSeting"));
    butSeting->setFixedSize(28, 28);
    butSeting->setIcon(imgLarge().value(LargeImage::Configuracoes), QSize(24, 24));
    butSeting->setCursor(Qt::PointingHandCursor);
    if (auto bar = qobject_cast<QHBoxLayout *>(look.panelBarra->layout()))
        bar->insertWidget(bar->indexOf(butSair), butSeting, 0, Qt::AlignVCenter);
    connect(butSeting, &ClickableImage::clicked, this, showingErrors([this] { butSetingClick(); }));

    auto body = new QVBoxLayout(look.clientArea);
    body->setContentsMargins(24, 12, 24, 16);
    body->setSpacing(4);

    auto mark = new QHBoxLayout;
    auto image2 = new QLabel(look.clientArea);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setFixedSize(32, 32);
    image2->setPixmap(resourcePixmap(QStringLiteral("logo"), QSize(32, 32), devicePixelRatioF()));
    auto label9 = new QLabel(QStringLiteral("Corvastela Win"), look.clientArea);
    label9->setObjectName(QStringLiteral("Label9"));
    label9->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 23px; font-weight: bold;"
                                         "color: rgb(105, 105, 105);"));
    mark->addWidget(image2);
    mark->addWidget(label9);
    mark->addStretch();
    body->addLayout(mark);
    body->addSpacing(6);

    body->addWidget(boldLabel(QStringLiteral("Usuário"), look.clientArea));
    edtUsuario = new QLineEdit(look.clientArea);
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    body->addWidget(edtUsuario);
    body->addWidget(boldLabel(QStringLiteral("Senha"), look.clientArea));
    edtSenha = new QLineEdit(look.clientArea);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    body->addWidget(edtSenha);
    for (QLineEdit *edit : { edtUsuario, edtSenha }) {
        QFont f = edit->font();
        f.setBold(true);
        edit->setFont(f);
    }
    body->addSpacing(8);

    butLogin = new QPushButton(QStringLiteral("Entrar"), look.clientArea);
    butLogin->setObjectName(QStringLiteral("butLogin"));
    butLogin->setIcon(imgSmall().value(SmallImage::Confirmado));
    butLogin->setCursor(Qt::PointingHandCursor);
    butLogin->setAutoDefault(false);
    butLogin->setMinimumHeight(32);
    QFont bf = butLogin->font();
    bf.setBold(true);
    butLogin->setFont(bf);
    body->addWidget(butLogin);
    connect(butLogin, &QPushButton::clicked, this, showingErrors([this] { butLoginClick(); }));

    setTabOrder(edtUsuario, edtSenha);
    setTabOrder(edtSenha, butLogin);
    edtSenha->installEventFilter(this);
    resize(388 + 10, 222 + 10);
}

TfrmLogin::~TfrmLogin()
{
    if (frmLogin == this)
        frmLogin = nullptr;
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmLogin::FormShow()
{
    m_tentativas = 0;
    edtUsuario->setFocus();
}

void TfrmLogin::keyPressEvent(QKeyEvent *event)
{
    // Enter moves to the next control, as in a paper form; no other key is handled here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        focusNextChild();
        return;
    }
    // The login has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSenha && event->type() == QEvent::FocusOut && isVisible()) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Leaving the password field starts an attempt; a window switch is not leaving it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, showingErrors([this] { edtSenhaExit(); }), Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::edtSenhaExit()
{
    if (!isVisible())
        return;
    butLoginClick();
}

void TfrmLogin::butLoginClick()
{
    // A message shown during an attempt moves the focus; that must not start another one.
    if (m_inAttempt || !isVisible())
        return;
    m_inAttempt = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset { m_inAttempt };

    RestQuery *q = DM->qryLogin;
    q->Close();
    q->params()[0].setAsString(edtUsuario->text());
    q->params()[1].setAsString(edtSenha->text());
    try {
        q->Open();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        DM->ExibeMsgErro(QStringLiteral("Erro ao conectar na NUVEM"),
                         QStringLiteral("Aguarde alguns instantes : ") + exceptionText(e));
        return;
    }
    if (q->RecordCount() > 0) {
        accept();
        return;
    }
    edtUsuario->setFocus();
    ++m_tentativas;
    q->Close();
    if (m_tentativas > 3) {
        DM->ExibeMsgErro(QStringLiteral("Erro Login"), QStringLiteral("Tentativas esgotadas!"));
        Process::endNow(0);
    }
    DM->ExibeMsgErro(QStringLiteral("Erro Login"),
                     QStringLiteral("Usuario ou senha inválidos (") + QString::number(m_tentativas)
                         + QLatin1Char(')'));
}

void TfrmLogin::butSetingClick()
{
    TfrmConfigConexao dialog;
    dialog.exec();
}

void TfrmLogin::butSairClick()
{
    close();
}

void TfrmLogin::reject()
{
    done(QDialog::Rejected);
}

void TfrmLogin::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmLogin::FormClose()
{
    if (DM && DM->qryLogin->Active() && DM->qryLogin->RecordCount() > 0)
        return;
    Process::endNow(0);
}
