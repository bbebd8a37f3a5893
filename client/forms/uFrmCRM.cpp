#include "uFrmCRM.h"
#include "client/base/closescreen.h"
#include "client/base/exportgrid.h"

#include "client/base/screenbar.h"
#include "client/base/sellerchoice.h"
#include "client/base/sellerlist.h"
#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/resources/imagelists.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/floatingpanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The contact kinds as images of the small list.
QList<GridImageItem> kindImages()
{
    return { { QStringLiteral("W"), SmallImage::CrmWhatsapp, {} },
             { QStringLiteral("M"), SmallImage::CrmMensagem, {} },
             { QStringLiteral("L"), SmallImage::CrmLigacao, {} },
             { QStringLiteral("I"), SmallImage::CrmInstagram, {} } };
}

void setupReadOnlyGrid(GridView *grid)
{
    grid->setNavigatorVisible(true);
    grid->setFooterVisible(true);
    grid->setIndicatorVisible(true);
    grid->setEmptyText(QStringLiteral("Não há dados"));
}

} // namespace

TfrmCRM::TfrmCRM(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("frmCRM"));
    setWindowTitle(QStringLiteral("CRM"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createTitleBar();
    createSelection();
    createGrids();
    createConversation();
}

TfrmCRM::~TfrmCRM() = default;

void TfrmCRM::createTitleBar()
{
    ScreenBar bar(this, QStringLiteral("panelBarra"), QStringLiteral("Módulo CRM"));
    const QList<QIcon> &small = imgSmall();
    AdvGlowButton2 = bar.addButton(QStringLiteral("AdvGlowButton2"), QStringLiteral("Imprimir"),
                                   small.value(SmallImage::Imprimir));
    butExportar = bar.addButton(QStringLiteral("butExportar"), QStringLiteral("F9 | Exportar"),
                                small.value(SmallImage::Exportar));
    butSair = bar.addButton(QStringLiteral("butSair"), QStringLiteral("ESC | Sair"),
                            small.value(SmallImage::Sair));
    connect(AdvGlowButton2, &QPushButton::clicked, this, showingErrors([this] { AdvGlowButton2Click(); }));
    connect(butExportar, &QPushButton::clicked, this, showingErrors([this] { butExportarClick(); }));
    connect(butSair, &QPushButton::clicked, this, showingErrors([this] { butSairClick(); }));
    static_cast<QVBoxLayout *>(layout())->addWidget(bar.widget());
}

void TfrmCRM::createSelection()
{
    auto box = new QGroupBox(QStringLiteral("Selecione um vendedor para analisar"), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    box->setPalette(p);
    auto row = new QHBoxLayout(box);
    row->addWidget(new QLabel(QStringLiteral("Vendedor :"), box));
    cmbVendedor = new SellerChoice(box);
    cmbVendedor->setObjectName(QStringLiteral("cmbVendedor"));
    cmbVendedor->setMinimumWidth(320);
    QFont bold = cmbVendedor->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    cmbVendedor->setFont(bold);
    connect(cmbVendedor, &QComboBox::currentTextChanged, this, [this] {
        if (m_shown)
            runShowingErrors([this] { FiltraCrm(); });
    });
    // The sellers the screen's start could not read are read when the choice is used.
    connect(cmbVendedor, &SellerChoice::sellersWanted, this,
            showingErrors([this] { cmbVendedor->fill(this); }));
    connect(cmbVendedor, &SellerChoice::chosenUnread, this, showingErrors([this] {
                if (cmbVendedor->fill(this))
                    FiltraCrm();
            }));
    row->addWidget(cmbVendedor);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Exibir :"), box));
    const struct
    {
        QPushButton **button;
        const char *name;
        int days;
    } periods[]
        = { { &but5, "but5", 5 }, { &but15, "but15", 15 }, { &but30, "but30", 30 }, { &but60, "but60", 60 } };
    for (const auto &period : periods) {
        auto b = new QPushButton(QStringLiteral("%1 dias").arg(period.days), box);
        b->setObjectName(QString::fromLatin1(period.name));
        b->setIcon(imgSmall().value(SmallImage::LupaCinza));
        const int days = period.days;
        connect(b, &QPushButton::clicked, this, showingErrors([this, days] { periodo(days); }));
        *period.button = b;
        row->addWidget(b);
    }
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Periodo :"), box));
    dtIni = new QDateEdit(box);
    dtIni->setObjectName(QStringLiteral("dtIni"));
    dtFim = new QDateEdit(box);
    dtFim->setObjectName(QStringLiteral("dtFim"));
    for (QDateEdit *d : { dtIni, dtFim }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        connect(d, &QDateEdit::dateChanged, this, [this] {
            if (m_shown)
                runShowingErrors([this] { FiltraCrm(); });
        });
        row->addWidget(d);
    }
    row->addStretch();
    static_cast<QVBoxLayout *>(layout())->addWidget(box);
}

void TfrmCRM::createGrids()
{
    dsCRM = new DataSource(DM->qryCRM, this);
    dsCRM_Resumo = new DataSource(DM->qryCRM_Resumo, this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    cxGrid2 = new GridView(PageControl1);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    GridColumn *tipo = cxGrid2->addColumn(QStringLiteral("TIPO"), QString(), 28);
    tipo->imageList = imgSmall();
    tipo->imageItems = kindImages();
    tipo->filterable = false;
    tipo->groupable = false;
    GridColumn *nomeTipo = cxGrid2->addColumn(QStringLiteral("_tipo"), QStringLiteral("Tipo"), 110);
    nomeTipo->summary = { GridSummary::Count, QStringLiteral("#,#00 registros") };
    const struct
    {
        const char *field;
        const char *caption;
        int width;
    } detail[] = { { "_realizado", "Realizado?", 96 },
                   { "DATA_HORA", "Data/Hora", 128 },
                   { "CLIENTE", "Cód. Cliente", 100 },
                   { "NOME", "Nome Cliente", 224 },
                   { "FONE1", "Fone1", 96 },
                   { "FONE2", "Fone2", 96 },
                   { "CIDADE", "Cidade", 128 },
                   { "_vendedor", "Vendedor", 136 },
                   { "VENCIMENTO", "Vencimento", 84 },
                   { "MOTIVO", "Motivo", 140 },
                   { "_descartado", "Descartado?", 104 } };
    for (const auto &c : detail)
        cxGrid2->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
    setupReadOnlyGrid(cxGrid2);
    cxGrid2->setDataSource(dsCRM);
    PageControl1->addTab(cxGrid2, QStringLiteral("Detalhe"));

    cxGrid1 = new GridView(PageControl1);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn(QStringLiteral("_vendedor"), QStringLiteral("Vendedor"), 180);
    GridColumn *tipoResumo = cxGrid1->addColumn(QStringLiteral("TIPO"), QString(), 28);
    tipoResumo->imageList = imgSmall();
    tipoResumo->imageItems = kindImages();
    tipoResumo->sortable = false;
    cxGrid1->addColumn(QStringLiteral("_tipo"), QStringLiteral("Tipo"), 110);
    GridColumn *qte = cxGrid1->addColumn(QStringLiteral("QTE"), QStringLiteral("Quantidade"), 90);
    qte->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    qte->summary = { GridSummary::Sum, QString() };
    setupReadOnlyGrid(cxGrid1);
    cxGrid1->setDataSource(dsCRM_Resumo);
    PageControl1->addTab(cxGrid1, QStringLiteral("Resumo"));
    static_cast<QVBoxLayout *>(layout())->addWidget(PageControl1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Excluir1 = PopupMenu1->addAction(imgSmall().value(SmallImage::LupaAzul), QStringLiteral("Ver Conversa"));
    Excluir1->setObjectName(QStringLiteral("Excluir1"));
    connect(Excluir1, &QAction::triggered, this, showingErrors([this] { Excluir1Click(); }));
    for (GridView *grid : { cxGrid2, cxGrid1 }) {
        QTreeView *tree = grid->treeView();
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tree](const QPoint &pos) { PopupMenu1->popup(tree->viewport()->mapToGlobal(pos)); });
    }
}

void TfrmCRM::createConversation()
{
    dxDockPanel1 = new FloatingPanel(QStringLiteral("Conversa"), this);
    dxDockPanel1->setObjectName(QStringLiteral("dxDockPanel1"));
    dxDockPanel1->resize(420, 300);
    memConversa = new QPlainTextEdit(dxDockPanel1);
    memConversa->setObjectName(QStringLiteral("memConversa"));
    memConversa->setReadOnly(true);
    memConversa->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dxDockPanel1->body()->addWidget(memConversa);
    dxDockPanel1->hide();
}

void TfrmCRM::showEvent(QShowEvent *event)
{
    runShowingErrors([&] {
        QWidget::showEvent(event);
        if (m_shown)
            return;
        FormShow();
        m_shown = true;
    });
}

void TfrmCRM::FormShow()
{
    dxDockPanel1->hide();
    {
        const QSignalBlocker a(dtIni), b(dtFim), c(cmbVendedor);
        const QDate today = QDate::currentDate();
        dtIni->setDate(today.addDays(-15));
        dtFim->setDate(today);
        cmbVendedor->fill(this);
        cmbVendedor->setCurrentIndex(-1);
    }
}

void TfrmCRM::FiltraCrm()
{
    const std::optional<QString> vend
        = SellerList::value(SellerList::chosenIndex(cmbVendedor), cmbVendedor->currentText());
    if (!vend)
        return;
    const QDateTime ini = dtIni->date().startOfDay();
    const QDateTime fim = dtFim->date().addDays(1).startOfDay();
    for (RestQuery *q : { DM->qryCRM, DM->qryCRM_Resumo }) {
        q->Close();
        q->ParamByName(QStringLiteral("vend")).setValue(*vend);
        q->ParamByName(QStringLiteral("ini")).setValue(ini);
        q->ParamByName(QStringLiteral("fim")).setValue(fim);
        q->Open();
    }
}

void TfrmCRM::periodo(int dias)
{
    {
        const QSignalBlocker a(dtIni), b(dtFim);
        const QDate today = QDate::currentDate();
        dtIni->setDate(today.addDays(-dias));
        dtFim->setDate(today);
    }
    FiltraCrm();
}

void TfrmCRM::Excluir1Click()
{
    RestQuery *list = DM->qryListaVendedor;
    if (!list->Active() || list->IsEmpty())
        return;
    memConversa->clear();
    RestQuery *crm = DM->qryCRM;
    if (crm->Active() && !crm->IsEmpty())
        memConversa->setPlainText(crm->FieldByName(QStringLiteral("OBS")).AsString());
    // Over the right of the lists, below the ribbon and the seller choice.
    const QPoint corner(qMax(0, PageControl1->width() - dxDockPanel1->width() - 24), 48);
    dxDockPanel1->popupOver(PageControl1, corner);
}

void TfrmCRM::AdvGlowButton2Click()
{
    if (!DM->qryCRM->Active() || DM->qryCRM->IsEmpty()) {
        DM->Alerta(QStringLiteral("Erro"), QStringLiteral("Não há dados!"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        DM->RvProject->ExecuteReport(QStringLiteral("relCRM"));
        QApplication::restoreOverrideCursor();
    } catch (const EAbort &) {
        QApplication::restoreOverrideCursor();
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + QString::fromUtf8(e.what()));
    }
}

void TfrmCRM::butExportarClick()
{
    exportScreenGrid(this);
}

void TfrmCRM::butSairClick()
{
    closeScreen(this);
}

void TfrmCRM::keyPressEvent(QKeyEvent *event)
{
    runShowingErrors([&] {
        if (event->key() == Qt::Key_Escape) {
            butSairClick();
            return;
        }
        QWidget::keyPressEvent(event);
    });
}

void TfrmCRM::closeEvent(QCloseEvent *event)
{
    runShowingErrors([&] {
        SellerList::release(this);
        DM->qryCRM->Close();
        DM->qryCRM_Resumo->Close();
        dxDockPanel1->hide();
        event->accept();
    });
}
