#include "ufrmORC.h"
#include "client/base/closescreen.h"
#include "client/base/exportgrid.h"

#include "client/data/u_DM.h"
#include "client/dialogs/u_frmQuestionar.h"
#include "client/forms/u_frmMovOrc.h"
#include "client/resources/imagelists.h"
#include "platform/dataset/dbmemo.h"
#include "platform/grid/gridlevel.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/floatingpanel.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const char *const statusItems[7]
    = { "Pedido Efetuado",   "Pedido Pago", "Pedido Separado", "Pedido Faturado", "Pedido Enviado",
        "Pedido Finalizado", "Todos" };
const char *const stepFlags[6]
    = { "", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO", "PED_EXPEDICAO", "PED_FINALIZAR" };
const QString money = QStringLiteral("#,##0.00");
const int correiosWidth = 336;
} // namespace

TfrmORC::TfrmORC(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("frmORC"));
    setWindowTitle(QStringLiteral("Conta Corrente"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createTitleBar());
    layout->addWidget(createStatusSelection());
    createGrid();
    layout->addWidget(cxGrid2, 1);
    createPopupMenu();
    createNotePanel();
    createShortcuts();
}

TfrmORC::~TfrmORC() = default;

QWidget *TfrmORC::createTitleBar()
{
    auto bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("panelTitulo"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#panelTitulo { background: rgb(45, 62, 80); }"
                       "#panelTitulo QLabel { color: white; font-size: 18px; font-weight: bold; }"
                       "#panelTitulo QPushButton { color: white; background: rgb(62, 84, 107);"
                       " border: none; padding: 6px 14px; font-weight: bold; }"
                       "#panelTitulo QPushButton:hover { background: rgb(80, 108, 138); }"));
    auto barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 6, 8, 6);
    barLayout->addWidget(new QLabel(QStringLiteral("Acompanhamento de Pedido"), bar));
    barLayout->addStretch();
    butExportar = new QPushButton(QStringLiteral("F9 | Exportar"), bar);
    butExportar->setObjectName(QStringLiteral("butExportar"));
    butExportar->setIcon(imgSmall().value(SmallImage::Exportar));
    butSair = new QPushButton(QStringLiteral("ESC | Sair"), bar);
    butSair->setObjectName(QStringLiteral("butSair"));
    butSair->setIcon(imgSmall().value(SmallImage::Sair));
    for (QPushButton *b : { butExportar, butSair }) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        barLayout->addWidget(b);
    }
    connect(butExportar, &QPushButton::clicked, this, showingErrors([this] { butExportarClick(); }));
    connect(butSair, &QPushButton::clicked, this, showingErrors([this] { butSairClick(); }));
    return bar;
}

QGroupBox *TfrmORC::createStatusSelection()
{
    auto selection = new QGroupBox(QStringLiteral("Selecione um STATUS para analisar"), this);
    selection->setObjectName(QStringLiteral("GroupBox1"));
    auto selectionLayout = new QHBoxLayout(selection);
    rgpStatusBox = new QGroupBox(QStringLiteral("Status"), selection);
    rgpStatusBox->setObjectName(QStringLiteral("rgpStatus"));
    auto statusLayout = new QHBoxLayout(rgpStatusBox);
    rgpStatus = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        auto radio = new QRadioButton(QString::fromUtf8(statusItems[i]), rgpStatusBox);
        radio->setObjectName(QStringLiteral("rgpStatusItem%1").arg(i));
        rgpStatus->addButton(radio, i);
        statusLayout->addWidget(radio);
    }
    rgpStatus->button(0)->setChecked(true);
    // Only a change of choice reloads; clicking the selected item again does not. A reload
    // that would drop unsaved notes happens only when the user lets them go.
    connect(rgpStatus, &QButtonGroup::idToggled, this, showingErrors([this](int id, bool checked) {
                if (!checked || !m_shown || id == m_status)
                    return;
                if (!descartaPendentes()) {
                    const QSignalBlocker blocker(rgpStatus);
                    rgpStatus->button(m_status)->setChecked(true);
                    return;
                }
                m_status = id;
                FiltraOrcamento(id);
            }));
    selectionLayout->addWidget(rgpStatusBox, 1);
    butRastreioCorreios = new QPushButton(QStringLiteral("Rastreio Correios"), selection);
    butRastreioCorreios->setObjectName(QStringLiteral("butRastreioCorreios"));
    butRastreioCorreios->setIcon(imgSmall().value(SmallImage::Correios));
    connect(butRastreioCorreios, &QPushButton::clicked, this,
            showingErrors([this] { RastrearObjetosCorreios(); }));
    selectionLayout->addWidget(butRastreioCorreios);
    return selection;
}

// The floating quick-note panel.
void TfrmORC::createNotePanel()
{
    dxDockPanel1 = new FloatingPanel(QStringLiteral("Observações"), this);
    dxDockPanel1->setObjectName(QStringLiteral("dxDockPanel1"));
    dxDockPanel1->resize(371, 181);
    // Esc or the close button only hide it: a typed note stays the order's pending change,
    // posted as "Salvar" would when another order is chosen, and asked about before the list
    // is read again or the screen closes.
    QVBoxLayout *noteBody = dxDockPanel1->body();
    DBMemo1 = new DBMemo(dxDockPanel1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setDataSource(DM->dsCADORC);
    DBMemo1->setDataField(QStringLiteral("QZ_OBS_RAPIDA"));
    DBMemo1->setMaxLength(60);
    noteBody->addWidget(DBMemo1, 1);
    butSalvarObs = new QPushButton(QStringLiteral("Salvar"), dxDockPanel1);
    butSalvarObs->setObjectName(QStringLiteral("butSalvarObs"));
    butSalvarObs->setIcon(imgSmall().value(SmallImage::Salvar));
    // A failed send ends the save silently and leaves the panel open.
    connect(butSalvarObs, &QPushButton::clicked, this, showingErrors([this] { butSalvarObsClick(); }));
    noteBody->addWidget(butSalvarObs, 0, Qt::AlignRight);
    dxDockPanel1->hide();
}

void TfrmORC::createShortcuts()
{
    auto esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, showingErrors([this] { butSairClick(); }));
}

void TfrmORC::createGrid()
{
    cxGrid2 = new GridView(this);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    auto v = cxGrid2;

    // Widths fit the image and the longest text ("Finalizado") and a full date and time in the
    // system font.
    GridColumn *status = v->addColumn(QStringLiteral("QZ_STATUS"), QStringLiteral("Status"), 104);
    status->imageList = imgSmall();
    status->imageItems = { { 0, SmallImage::StatusEfetuado, QStringLiteral("Efetuado") },
                           { 1, SmallImage::StatusPago, QStringLiteral("Pago") },
                           { 2, SmallImage::StatusSeparado, QStringLiteral("Separado") },
                           { 3, SmallImage::StatusFaturado, QStringLiteral("Faturado") },
                           { 4, SmallImage::StatusEnviado, QStringLiteral("Enviado") },
                           { 5, SmallImage::StatusFinalizado, QStringLiteral("Finalizado") } };
    status->showImageText = true;
    GridColumn *id = v->addColumn(QStringLiteral("ID"), QStringLiteral("Pedido"));
    id->headerAlignment = Qt::AlignCenter;
    id->alignment = Qt::AlignCenter;
    id->summary = { GridSummary::Count, QStringLiteral("#,#00 registros") };
    v->addColumn(QStringLiteral("DATA"), QStringLiteral("Data"), 128);
    v->addColumn(QStringLiteral("CODCLI"), QStringLiteral("Cliente"), 60);
    v->addColumn(QStringLiteral("CLIENTE"), QStringLiteral("Nome"), 224);
    // Measured on the demo's longest seller name, in the program's font.
    v->addColumn(QStringLiteral("VENDEDOR"), QStringLiteral("Vendedor"), 136);
    const struct
    {
        const char *field;
        const char *caption;
        int width;
    } amounts[] = { { "VALOR_BRUTO", "Vr. Bruto", 80 },
                    { "DESCONTO", "Desconto", 80 },
                    { "FRETE", "Frete", 0 },
                    { "VALOR", "Vr. Liquido", 80 } };
    for (const auto &a : amounts) {
        GridColumn *c = v->addColumn(QString::fromLatin1(a.field), QString::fromLatin1(a.caption), a.width);
        c->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
        c->displayFormat = money;
        c->summary = { GridSummary::Sum, money };
    }
    v->addColumn(QStringLiteral("QZ_CORREIOS_STATUS"), QStringLiteral("Status Correios"), correiosWidth);
    v->addColumn(QStringLiteral("QZ_DATA_HORA"), QStringLiteral("últ. movimento"), 146);
    v->addColumn(QStringLiteral("USUARIO"), QStringLiteral("Usuario"));
    for (const char *hidden : { "LOJA", "CPF", "FONE1", "FONE2", "VEND", "STATUS", "VENDA", "OBSERVACAO",
                                "QZ_IDUSUARIO", "QZ_OBS_RAPIDA", "QZ_TIPO_FRETE", "QZ_RASTREIO" })
        v->addColumn(QString::fromLatin1(hidden))->visible = false;

    v->setGroupByBoxVisible(true);
    v->setNavigatorVisible(true);
    v->setFooterVisible(true);
    v->setIndicatorVisible(true);
    v->setEmptyText(QStringLiteral("Não há dados"));
    v->styles().boldFooter = true;
    v->setStyles(v->styles());

    v->onCustomDrawCell = [](GridCellDraw &cell) {
        cell.textColor
            = corDaLinha(cell.value(QStringLiteral("QZ_STATUS")), cell.value(QStringLiteral("QZ_DATA_HORA")),
                         cell.value(QStringLiteral("DATA")), QDate::currentDate());
    };
    v->onCellDblClick = [this](int, const GridColumn *) {
        runShowingErrors([this] { Movimentar1Click(); });
    };

    cxGrid2Level2 = v->addDetailLevel();
    // "Pedido Finalizado" and a full date and time, as the orders' Data.
    cxGrid2Level2->addColumn(QStringLiteral("STATUS_"), QStringLiteral("Status"), 112);
    cxGrid2Level2->addColumn(QStringLiteral("DATA_HORA"), QStringLiteral("Data/Hora"), 128);
    cxGrid2Level2->addColumn(QStringLiteral("NOME"), QStringLiteral("Usuario"));
    cxGrid2Level2->addColumn(QStringLiteral("OBS"), QStringLiteral("Observações"), 316)->editable = true;
    for (const char *hidden : { "LOJA", "CODIGO_ORCAMENTO", "TIPO", "IDUSUARIO" })
        cxGrid2Level2->addColumn(QString::fromLatin1(hidden))->visible = false;
    cxGrid2Level2->setRelation(QStringLiteral("LOJA;ID"), QStringLiteral("LOJA;CODIGO_ORCAMENTO"));
    cxGrid2Level2->emptyText = QStringLiteral("Não há dados");
    cxGrid2Level2->setDataSource(DM->dsListaMovOrc);
    v->setKeyFieldNames({ QStringLiteral("LOJA"), QStringLiteral("ID") });
    v->setDataSource(DM->dsCADORC);
}

void TfrmORC::createPopupMenu()
{
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    const auto &small = imgSmall();
    Movimentar1 = PopupMenu2->addAction(small.value(SmallImage::Movimentar), QStringLiteral("Movimentar"));
    Observaes1 = PopupMenu2->addAction(small.value(SmallImage::LupaAzul), QStringLiteral("Observações"));
    Imprimir1 = PopupMenu2->addAction(small.value(SmallImage::Imprimir), QStringLiteral("Imprimir"));
    ImprimirBobina1
        = PopupMenu2->addAction(small.value(SmallImage::Imprimir), QStringLiteral("Imprimir Bobina"));
    CarregarXML1
        = PopupMenu2->addAction(small.value(SmallImage::CarregarXML), QStringLiteral("Carregar XML"));
    ImprimirNFe1
        = PopupMenu2->addAction(small.value(SmallImage::ImprimirNFe), QStringLiteral("Imprimir NF-e"));

    // On an empty list the commands have no order to act on and do nothing.
    auto command = [this](QAction *action, std::function<void()> fn) {
        connect(action, &QAction::triggered, this, [this, fn = std::move(fn)] {
            if (hasOrder())
                runShowingErrors(fn);
        });
    };
    command(Movimentar1, [this] { Movimentar1Click(); });
    command(Observaes1, [this] { Observaes1Click(); });
    command(Imprimir1, [] {
        DM->ImprimePedidoA4(DM->qryCADORC->FieldByName(QStringLiteral("LOJA")).AsString(),
                            int(DM->qryCADORC->FieldByName(QStringLiteral("ID")).AsInteger()));
    });
    command(ImprimirBobina1, [] {
        DM->ImprimePedidoESC_POS(DM->qryCADORC->FieldByName(QStringLiteral("LOJA")).AsString(),
                                 int(DM->qryCADORC->FieldByName(QStringLiteral("ID")).AsInteger()));
    });
    command(CarregarXML1, [] { DM->CarregaXMLPedido(); });
    command(ImprimirNFe1, [this] {
        if (DM->qryCADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString().isEmpty()) {
            DM->Alerta(QStringLiteral("Erro"), QStringLiteral("Pedido sem NF-e"));
            return;
        }
        DM->ImprimeXML();
    });

    QTreeView *tree = cxGrid2->treeView();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, showingErrors([this, tree](const QPoint &pos) {
                PopupMenu2Popup();
                PopupMenu2->popup(tree->viewport()->mapToGlobal(pos));
            }));
}

void TfrmORC::PopupMenu2Popup()
{
    ImprimirNFe1->setEnabled(
        hasOrder() && !DM->qryCADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString().isEmpty());
}

bool TfrmORC::hasOrder() const
{
    return DM->qryCADORC->Active() && !DM->qryCADORC->IsEmpty();
}

void TfrmORC::showEvent(QShowEvent *event)
{
    runShowingErrors([&] {
        QWidget::showEvent(event);
        if (m_shown)
            return;
        m_shown = true;
        dxDockPanel1->hide();
        m_status = rgpStatus->checkedId();
        FiltraOrcamento(m_status);
    });
}

void TfrmORC::FiltraOrcamento(int status)
{
    RestQuery *orc = DM->qryCADORC;
    RestQuery *mov = DM->qryListaMovOrc;
    orc->Close();
    mov->Close();

    cxGrid2->setColumnVisible(QStringLiteral("QZ_CORREIOS_STATUS"), status >= 4);
    butRastreioCorreios->setVisible(status == 4);

    if (status == 6) {
        mov->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
        orc->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
    } else {
        mov->ParamByName(QStringLiteral("status")).setAsInteger(status);
        orc->ParamByName(QStringLiteral("status")).setAsInteger(status);
    }
    // Without a logged-in user nobody's orders may be listed.
    if (!DM->qryLogin->Active() || DM->qryLogin->IsEmpty())
        return;
    const QString code = DM->qryLogin->FieldByName(QStringLiteral("CODVENDEDOR")).AsString();
    const QString vend = code.trimmed().isEmpty() ? QStringLiteral("%") : code;
    orc->ParamByName(QStringLiteral("vend")).setAsString(vend);
    mov->ParamByName(QStringLiteral("vend")).setAsString(vend);

    bool error = false;
    QString errorText;
    DM->DwConexao.OpenDatasets({ mov, orc }, error, errorText);
    if (error)
        DM->ExibeMsgErro(QStringLiteral("Erro ao conectar na NUVEM"),
                         QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ")
                             + errorText);
}

QColor TfrmORC::corDaLinha(const QVariant &qzStatus, const QVariant &qzDataHora, const QVariant &data,
                           const QDate &today)
{
    if (qzStatus.toInt() == 5)
        return QColor(0, 128, 0);
    const QVariant last = qzDataHora.isNull() ? data : qzDataHora;
    // An order without any date has nothing to be late against.
    if (last.isNull())
        return QColor(0, 0, 0);
    // Calendar days, as a clock would count them: a change of daylight saving time does not
    // move the limit.
    const QDateTime when = last.toDateTime();
    const qint64 dayMs = 86400000;
    const qint64 age = when.date().daysTo(today) * dayMs - when.time().msecsSinceStartOfDay();
    if (age > dayMs)
        return QColor(255, 0, 0);
    return QColor(0, 0, 0);
}

void TfrmORC::Movimentar1Click()
{
    if (!hasOrder())
        return;
    const Field &statusField = DM->qryCADORC->FieldByName(QStringLiteral("QZ_STATUS"));
    const int current = statusField.IsNull() ? 0 : int(statusField.AsInteger());
    const int step = current >= 5 ? 5 : current + 1;
    if (DM->qryLogin->FieldByName(QString::fromLatin1(stepFlags[step])).AsString() == QLatin1String("N")) {
        DM->Alerta(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"));
        return;
    }
    if (frmMovOrc)
        return;
    try {
        frmMovOrc = new TfrmMovOrc(nullptr, step);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // The step's movement could not be read: no dialog.
        DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        return;
    }
    frmMovOrc->exec();
}

void TfrmORC::Observaes1Click()
{
    if (!hasOrder())
        return;
    // Floats over the upper right of the list, where it hides no order's key columns.
    dxDockPanel1->popupOver(cxGrid2, QPoint(qMax(0, cxGrid2->width() - dxDockPanel1->width() - 24), 48));
    DBMemo1->setFocus();
}

void TfrmORC::butSalvarObsClick()
{
    RestQuery *orc = DM->qryCADORC;
    // A note whose send failed is still pending in the query: posting the row again sends it.
    if (orc->State() == DatasetState::Browse && orc->MassiveCount() > 0 && !orc->IsEmpty())
        orc->Edit();
    if (orc->State() == DatasetState::Edit)
        orc->Post();
    dxDockPanel1->hide();
}

bool TfrmORC::descartaPendentes()
{
    RestQuery *orc = DM->qryCADORC;
    RestQuery *mov = DM->qryListaMovOrc;
    const bool typed = (orc->State() == DatasetState::Edit && orc->Modified())
        || (mov->State() == DatasetState::Edit && mov->Modified());
    if (!typed && orc->MassiveCount() <= 0 && mov->MassiveCount() <= 0)
        return true;
    if (!Pergunta(QStringLiteral("Observações"),
                  QStringLiteral("Há observações que ainda não foram salvas.\r\n"
                                 "Deseja descartá-las?")))
        return false;
    for (RestQuery *q : { orc, mov }) {
        if (q->State() == DatasetState::Edit)
            q->Cancel();
        q->ClearMassive();
    }
    return true;
}

void TfrmORC::butExportarClick()
{
    exportScreenGrid(this);
}

void TfrmORC::butSairClick()
{
    closeScreen(this);
}

void TfrmORC::keyPressEvent(QKeyEvent *event)
{
    runShowingErrors([&] {
        // Esc reaches here when the shortcut could not take it (the window not active).
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            butSairClick();
            return;
        }
        QWidget::keyPressEvent(event);
    });
}

void TfrmORC::closeEvent(QCloseEvent *event)
{
    runShowingErrors([&] {
        // FormClose: the list is closed and the screen freed; unsaved notes go only with consent.
        if (!descartaPendentes()) {
            event->ignore();
            return;
        }
        dxDockPanel1->hide();
        DM->qryCADORC->Close();
        event->accept();
    });
}
