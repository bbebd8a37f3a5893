#include "u_frmPrincipal.h"

#include "u_frmSplash.h"

#include "client/data/u_DM.h"
#include "client/dialogs/u_frmLogin.h"
#include "client/dialogs/u_frmQuestionar.h"
#include "client/forms/uFrmCRM.h"
#include "client/forms/uFrmCarteira.h"
#include "client/forms/uFrmCreditos.h"
#include "client/forms/u_frmUsuarios.h"
#include "client/forms/ufrmORC.h"
#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "platform/dataset/fielddatalink.h"
#include "platform/os/process.h"
#include "platform/os/resourcefile.h"
#include "platform/ui/alertmanager.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/localizer.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/ribbongroup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

TfrmPrincipal *frmPrincipal = nullptr;
QPointer<QWidget> frmORC;
QPointer<QWidget> frmCRM;
QPointer<QWidget> FrmCarteira;
QPointer<QWidget> FrmCreditos;

namespace {
// The MDI area's background: the window colour with the product mark in the middle.
class BackgroundArea : public QMdiArea
{
public:
    using QMdiArea::QMdiArea;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMdiArea::paintEvent(event);
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect area = viewport()->rect();
        QRadialGradient glow(area.center(), qMax(area.width(), area.height()) * 0.6);
        glow.setColorAt(0, QColor(104, 99, 99));
        glow.setColorAt(1, QColor(89, 84, 84));
        painter.fillRect(area, glow);
        const int side = 96;
        const QPixmap logo = resourcePixmap(QStringLiteral("logo"), QSize(side, side), devicePixelRatioF());
        painter.setOpacity(0.35);
        const QPoint logoAt(area.center().x() - side / 2, area.center().y() - side);
        painter.drawPixmap(logoAt, logo);
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(235, 235, 235));
        painter.drawText(QRect(area.left(), logoAt.y() + side + 8, area.width(), 48), Qt::AlignCenter,
                         QStringLiteral("Corvastela Win"));
    }
};

void processSplashMessages(const QString &status)
{
    if (frmSplash)
        frmSplash->setStatus(status);
}
} // namespace

TfrmPrincipal::TfrmPrincipal(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(designCaption());
    setWindowIcon(resourcePicture(QStringLiteral("logo")));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    mdiArea = new BackgroundArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(QBrush(QColor(89, 84, 84)));
    setCentralWidget(mdiArea);

    buildRibbon();

    const int widths[4] = { 150, 250, 250, 200 };
    const char *firstTexts[4] = { "Operador :", "Servidor :", "últ. alteração :", "Versao" };
    for (int i = 0; i < 4; ++i) {
        auto label = new QLabel(QString::fromUtf8(firstTexts[i]), this);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        label->setMinimumWidth(widths[i]);
        label->setContentsMargins(4, 0, 4, 0);
        statusBar()->addWidget(label);
        StatusBar1Panels[i] = label;
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    frmPrincipal = this;
    TDM::statusPanelWriter = [this](int panel, const QString &text) {
        setStatusPanel(panel, text);
    };
    // A save refused for an empty required field puts the cursor in that field.
    TDM::fieldControlFinder = [](Dataset &dataset, const QString &field) {
        return FieldDataLink::findControl(dataset, field);
    };
    // A failure here shows the default error box and skips the rest of the creation.
    runShowingErrors([this] { FormCreate(); });
}

TfrmPrincipal::~TfrmPrincipal()
{
    TDM::statusPanelWriter = nullptr;
    TDM::fieldControlFinder = nullptr;
    if (frmPrincipal == this)
        frmPrincipal = nullptr;
}

QString TfrmPrincipal::designCaption()
{
    return QStringLiteral("Tolvani Sistemas - Módulo Corvastela Win");
}

void TfrmPrincipal::buildRibbon()
{
    dxRibbon1 = new Ribbon(this);
    dxRibbon1->setObjectName(QStringLiteral("dxRibbon1"));
    const auto &large = imgLarge();
    auto icon = [&](int index) {
        return index < large.size() ? large.at(index) : QIcon();
    };

    const int mov = dxRibbon1->addTab(QStringLiteral("Movimentações"));
    auto movGroup = dxRibbon1->addGroup(mov, QStringLiteral("Movimentações"));
    connect(movGroup->addLargeButton(QStringLiteral("Pedido Venda"), icon(LargeImage::PedidoVenda),
                                     QStringLiteral("dxBarLargeButton11")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton11Click(); }));
    movGroup->addLargeButton(QStringLiteral("Correios"), icon(LargeImage::Correios),
                             QStringLiteral("dxBarLargeButton44"));
    connect(movGroup->addLargeButton(QStringLiteral("CRM"), icon(LargeImage::Crm),
                                     QStringLiteral("dxBarLargeButton48")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton48Click(); }));
    connect(movGroup->addLargeButton(QStringLiteral("Carteira Clientes"), icon(LargeImage::CarteiraClientes),
                                     QStringLiteral("dxBarLargeButton49")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton49Click(); }));
    connect(movGroup->addLargeButton(QStringLiteral("Créditos"), icon(LargeImage::Creditos),
                                     QStringLiteral("dxBarLargeButton50")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton50Click(); }));

    const int conf = dxRibbon1->addTab(QStringLiteral("Configurações"));
    auto confGroup = dxRibbon1->addGroup(conf, QStringLiteral("Configurações"));
    connect(confGroup->addLargeButton(QStringLiteral("Trocar Usuario"), icon(LargeImage::TrocarUsuario),
                                      QStringLiteral("dxBarLargeButton37")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton37Click(); }));
    connect(confGroup->addLargeButton(QStringLiteral("Usuarios"), icon(LargeImage::Usuarios),
                                      QStringLiteral("dxBarLargeButton36")),
            &QToolButton::clicked, this, showingErrors([this] { dxBarLargeButton36Click(); }));

    const int cons = dxRibbon1->addTab(QStringLiteral("Consultas"));
    auto consGroup = dxRibbon1->addGroup(cons, QStringLiteral("Consultas"));
    consGroup->addLargeButton(QStringLiteral("Estoque"), icon(LargeImage::Estoque),
                              QStringLiteral("dxBarLargeButton35"));

    dxRibbon1->setCurrentIndex(mov);
    setMenuWidget(dxRibbon1);
}

void TfrmPrincipal::FormCreate()
{
    const QString iniPath = QDir(TDM::applicationFolder()).filePath(QStringLiteral("TradDev.ini"));
    ResourceFile::writeIfMissing(resourcePath(QStringLiteral("DEV_TRADUCAO")), iniPath);
    Localizer::instance().load(iniPath, 1046);

    processSplashMessages(QStringLiteral("Criando modulo de dados"));
    DM = new TDM(this);

    processSplashMessages(QStringLiteral("Criando modulo de Nota Fiscal Eletronica"));
    processSplashMessages(QStringLiteral("Buscando atualizações"));
    DM->AtualizaSistema();
}

void TfrmPrincipal::setStatusPanel(int panel, const QString &text)
{
    if (panel >= 0 && panel < 4)
        StatusBar1Panels[panel]->setText(text);
}

QString TfrmPrincipal::statusPanel(int panel) const
{
    return panel >= 0 && panel < 4 ? StatusBar1Panels[panel]->text() : QString();
}

void TfrmPrincipal::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The login runs once the window is on screen, as its own step of the event loop.
    QMetaObject::invokeMethod(this, showingErrors([this] { FormShow(); }), Qt::QueuedConnection);
}

void TfrmPrincipal::FormShow()
{
    // Without the data module (its creation never ran) nobody can log in or use any screen.
    if (!DM) {
        ErrorBox::show(QStringLiteral("O módulo de dados não pôde ser criado; o sistema será encerrado."));
        Process::endNow(1);
    }
    if (!frmLogin)
        frmLogin = new TfrmLogin(this);
    frmLogin->exec();
    showLoggedUser();
}

void TfrmPrincipal::showLoggedUser()
{
    if (DM && DM->qryLogin->Active() && DM->qryLogin->RecordCount() > 0)
        setStatusPanel(
            0, QStringLiteral("Usuario : ") + DM->qryLogin->FieldByName(QStringLiteral("NOME")).AsString());
}

void TfrmPrincipal::openScreen(const QString &flag, QPointer<QWidget> &global, const ScreenFactory &factory)
{
    if (!DM)
        return;
    QString value;
    if (DM->qryLogin->Active() && DM->qryLogin->RecordCount() > 0)
        value = DM->qryLogin->FieldByName(flag).AsString();
    if (value != QLatin1String("S")) {
        DM->Alerta(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"));
        return;
    }
    if (!global) {
        if (!factory)
            return;
        global = factory(this);
        if (!global)
            return;
        showChild(global);
        return;
    }
    if (auto sub = qobject_cast<QMdiSubWindow *>(global->parentWidget())) {
        mdiArea->setActiveSubWindow(sub);
        sub->showMaximized();
    }
    global->raise();
    global->activateWindow();
}

QMdiSubWindow *TfrmPrincipal::showChild(QWidget *screen)
{
    auto sub = mdiArea->addSubWindow(screen);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
    return sub;
}

void TfrmPrincipal::dxBarLargeButton11Click()
{
    openScreen(QStringLiteral("PEDIDOS"), frmORC, [](TfrmPrincipal *owner) { return new TfrmORC(owner); });
}

void TfrmPrincipal::dxBarLargeButton48Click()
{
    openScreen(QStringLiteral("CRM"), frmCRM, [](TfrmPrincipal *owner) { return new TfrmCRM(owner); });
}

void TfrmPrincipal::dxBarLargeButton49Click()
{
    openScreen(QStringLiteral("CRM"), FrmCarteira,
               [](TfrmPrincipal *owner) { return new TFrmCarteira(owner); });
}

void TfrmPrincipal::dxBarLargeButton50Click()
{
    openScreen(QStringLiteral("CRM"), FrmCreditos,
               [](TfrmPrincipal *owner) { return new TFrmCreditos(owner); });
}

void TfrmPrincipal::dxBarLargeButton36Click()
{
    openScreen(QStringLiteral("USUARIOS"), frmUsuarios,
               [](TfrmPrincipal *owner) { return new TfrmUsuarios(owner); });
}

void TfrmPrincipal::dxBarLargeButton37Click()
{
    // The open screens show what the leaving user may see: they close before the next user
    // can look at them. A screen with unsaved changes asks first, and may keep the user.
    for (QMdiSubWindow *sub : mdiArea->subWindowList())
        if (!sub->close())
            return;
    // So do the notices about the leaving user's work, and what the screens read into the data
    // module (a customer's sales stay there for the next portfolio screen).
    if (DM) {
        DM->Alerts()->closeAll();
        for (RestQuery *query : DM->queries())
            if (query != DM->qryLogin)
                query->Close();
    }
    if (!frmLogin)
        frmLogin = new TfrmLogin(this);
    frmLogin->edtUsuario->clear();
    frmLogin->edtSenha->clear();
    frmLogin->exec();
    showLoggedUser();
}

bool TfrmPrincipal::FormCloseQuery()
{
    return Pergunta(QStringLiteral("Sair?"), QStringLiteral("Deseja realmente SAIR do sistema?"));
}

void TfrmPrincipal::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // A screen with unsaved work asks before it is dropped, and may keep the program running.
    for (QMdiSubWindow *sub : mdiArea->subWindowList())
        if (!sub->close()) {
            event->ignore();
            return;
        }
    // FormClose: no orderly teardown; the process ends here.
    QCoreApplication::quit();
    Process::endNow(0);
}
