#include "Frm_Padrao.h"
#include "client/base/closescreen.h"

#include "backgroundtask.h"
#include "u_frmLoading.h"

#include "client/data/u_DM.h"
#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "platform/dataset/dbbutton.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbtext.h"
#include "platform/grid/gridview.h"
#include "platform/os/shell.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/errorbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QSize kDesignSize(933, 505); // top bar 36 + pages 469

// Upper-casing of the statement texts: the letters a to z only.
QString upperAZ(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

// The confirmation dialog the program hands the data module; "no" without one.
bool Pergunta(const QString &caption, const QString &msg)
{
    return TDM::windows.ask && TDM::windows.ask(caption, msg);
}

int tagOf(const QObject *o)
{
    return o->property("Tag").toInt();
}

bool isEditing(const Dataset *ds)
{
    return ds && (ds->State() == DatasetState::Edit || ds->State() == DatasetState::Insert);
}

// Typed work not yet on the server: a record being edited, or changes whose send failed.
bool hasUnsavedWork(const Dataset *ds)
{
    return isEditing(ds) || (ds && ds->Active() && ds->PendingChanges() > 0);
}

QPushButton *barButton(const QString &text, int image, QWidget *parent, const char *name)
{
    auto *b = new QPushButton(imgSmall().value(image), text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumHeight(28);
    return b;
}

void dressDataButton(DBButton *b, int image, const char *name)
{
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(imgSmall().value(image));
    b->setMinimumHeight(28);
    b->setMinimumWidth(110);
}

} // namespace

bool GridComFoco()
{
    QWidget *w = QApplication::focusWidget();
    // The grid's rows, an editor inside them, or a control inside such an editor.
    for (int depth = 0; w && depth < 4; ++depth, w = w->parentWidget())
        if (w->inherits("GridTreeView"))
            return true;
    return false;
}

QString PrimeiraPalavra(const QString &texto)
{
    const qsizetype blank = texto.indexOf(u' ');
    return (blank < 0 ? texto : texto.left(blank)).toUpper();
}

bool TFrmPadrao::layoutAmplo(int larguraPrincipal, int larguraTela)
{
    return larguraPrincipal > 1024 && larguraTela > 1024;
}

TFrmPadrao::TFrmPadrao(QWidget *owner)
    : QWidget(owner)
    , m_qryConsulta(std::make_shared<RestQuery>(QStringLiteral("qryConsulta"), DM ? &DM->DwConexao : nullptr))
{
    setObjectName(QStringLiteral("FrmPadrao"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    resize(933, 524);
    dsConsulta = new DataSource(m_qryConsulta.get(), this);
    dsConsulta->setObjectName(QStringLiteral("dsConsulta"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    ScrollPadrao = new QScrollArea(this);
    ScrollPadrao->setObjectName(QStringLiteral("ScrollPadrao"));
    ScrollPadrao->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget;
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    buildTopBar(m_content);
    buildPages(m_content);
    contentLayout->addWidget(panelBarra);
    contentLayout->addWidget(pg01, 1);
    ScrollPadrao->setWidget(m_content);
    outer->addWidget(ScrollPadrao, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        StatusBar1Panels[i] = new QLabel(StatusBar1);
        StatusBar1Panels[i]->setMinimumWidth(i == 0 ? 100 : 50);
        StatusBar1->addWidget(StatusBar1Panels[i], i);
    }
    outer->addWidget(StatusBar1);

    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now) && (qobject_cast<QLineEdit *>(now)))
            GuardaValorAnterior(now);
    });
}

TFrmPadrao::~TFrmPadrao()
{
    // A search still running keeps its query alive and finds its controls disabled.
    if (frmLoading && frmLoading == m_overlay)
        frmLoading = nullptr;
}

void TFrmPadrao::buildTopBar(QWidget *content)
{
    auto *bar = new QFrame(content);
    panelBarra = bar;
    bar->setObjectName(QStringLiteral("panelBarra"));
    bar->setFrameShape(QFrame::Panel);
    bar->setFrameShadow(QFrame::Sunken);
    bar->setFixedHeight(36);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::white);
    bar->setPalette(pal);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 3, 4, 3);
    Label9 = new QLabel(QStringLiteral("Evento:"), bar);
    Label9->setObjectName(QStringLiteral("Label9"));
    DBText5 = new DBText(bar);
    DBText5->setObjectName(QStringLiteral("DBText5"));
    DBText5->setDataField(QStringLiteral("EV_CODIGO"));
    DBText6 = new DBText(bar);
    DBText6->setObjectName(QStringLiteral("DBText6"));
    DBText6->setDataField(QStringLiteral("EV_NOME"));
    QFont bold = DBText5->font();
    bold.setBold(true);
    DBText5->setFont(bold);
    DBText6->setFont(bold);
    DBText5->setMinimumWidth(40);
    layout->addWidget(Label9);
    layout->addWidget(DBText5);
    layout->addWidget(DBText6, 1);

    butPadraoNOVO = new DBButton(DBButton::Action::Append, QStringLiteral("F1 | Incluir"), bar);
    dressDataButton(butPadraoNOVO, SmallImage::Novo, "butPadraoNOVO");
    butPadraoNOVO->afterAction = [this] {
        if (Master) {
            SetaFocus();
            LimpaCamposTAG1();
        }
    };
    AdvGlowButton3 = barButton(QStringLiteral("F8 | Localizar"), SmallImage::LupaAzul, bar, "AdvGlowButton3");
    AdvGlowButton2
        = barButton(QStringLiteral("Imprimir [Ctrl+P]"), SmallImage::Imprimir, bar, "AdvGlowButton2");
    butExportar = barButton(QStringLiteral("F9 | Exportar"), SmallImage::Exportar, bar, "butExportar");
    butSair = barButton(QStringLiteral("ESC | Sair"), SmallImage::Sair, bar, "butSair");
    connect(butExportar, &QPushButton::clicked, this, showingErrors([this] { butExportarClick(); }));
    connect(butSair, &QPushButton::clicked, this, showingErrors([this] { butSairClick(); }));
    // The button runs the same print action as Ctrl+P.
    connect(AdvGlowButton2, &QPushButton::clicked, this, [this] {
        runShowingErrors([this] {
            if (imprimir)
                imprimir();
        });
    });
    for (QPushButton *b :
         { static_cast<QPushButton *>(butPadraoNOVO), AdvGlowButton3, AdvGlowButton2, butExportar, butSair })
        layout->addWidget(b);
}

void TFrmPadrao::buildPages(QWidget *content)
{
    pg01 = new QTabWidget(content);
    pg01->setObjectName(QStringLiteral("pg01"));
    pg01->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    pg01->addTab(TabSheet1, QStringLiteral("Consulta(&1)"));
    pg01->addTab(TabSheet2, QStringLiteral("Cadastro(&2)"));
    buildSearchPage();
    buildEditPage();
    connect(pg01, &QTabWidget::currentChanged, this, showingErrors([this](int index) { pg01Change(index); }));
}

void TFrmPadrao::buildSearchPage()
{
    auto *page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    GroupBox1 = new QGroupBox(QStringLiteral("Pesquisa"), TabSheet1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(86);
    GroupBox1->setAutoFillBackground(true);
    QPalette pal = GroupBox1->palette();
    pal.setColor(QPalette::Window, QColor(242, 242, 242));
    GroupBox1->setPalette(pal);
    auto *grid = new QGridLayout(GroupBox1);
    grid->setContentsMargins(10, 6, 10, 6);
    Label20 = new QLabel(QStringLiteral("Pesquisa:"), GroupBox1);
    Label20->setObjectName(QStringLiteral("Label20"));
    EdtPesquisa = new QLineEdit(GroupBox1);
    EdtPesquisa->setObjectName(QStringLiteral("EdtPesquisa"));
    QFont bold = EdtPesquisa->font();
    bold.setBold(true);
    EdtPesquisa->setFont(bold);
    EdtPesquisa->setMinimumWidth(380);
    // Shows upper case only, as typed.
    connect(EdtPesquisa, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = EdtPesquisa->cursorPosition();
            EdtPesquisa->setText(upper);
            EdtPesquisa->setCursorPosition(pos);
        }
    });
    RBContenha = new QRadioButton(QStringLiteral("Contenha"), GroupBox1);
    RBContenha->setObjectName(QStringLiteral("RBContenha"));
    RBContenha->setChecked(true);
    RBComeca = new QRadioButton(QStringLiteral("Começa com"), GroupBox1);
    RBComeca->setObjectName(QStringLiteral("RBComeca"));
    butPesquisa = barButton(QStringLiteral("F6 | Pesquisar"), SmallImage::LupaAzul, GroupBox1, "butPesquisa");
    butLimpar = barButton(QStringLiteral("F7 | Limpar"), SmallImage::Atualizar, GroupBox1, "butLimpar");
    CbListarInativos = new QCheckBox(QStringLiteral("Listar Inativos"), GroupBox1);
    CbListarInativos->setObjectName(QStringLiteral("CbListarInativos"));
    CbListarInativos->hide();
    connect(butPesquisa, &QPushButton::clicked, this, showingErrors([this] { butPesquisaClick(); }));
    connect(butLimpar, &QPushButton::clicked, this, showingErrors([this] { butLimparClick(); }));

    grid->addWidget(Label20, 0, 0);
    grid->addWidget(EdtPesquisa, 0, 1);
    grid->addWidget(butPesquisa, 0, 2);
    grid->addWidget(butLimpar, 0, 3);
    auto *modes = new QHBoxLayout;
    modes->addWidget(RBContenha);
    modes->addWidget(RBComeca);
    modes->addWidget(CbListarInativos);
    modes->addStretch();
    grid->addLayout(modes, 1, 1);
    grid->setColumnStretch(4, 1);
    page->addWidget(GroupBox1);

    cxGrid = new GridView(TabSheet1);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    GridStyles styles;
    styles.oddRowBackground = QColor(234, 234, 234);
    styles.selectionBackground = QColor(217, 235, 249);
    styles.selectionText = QColor(78, 78, 78);
    cxGrid->setStyles(styles);
    cxGrid->setGroupByBoxVisible(false);
    cxGrid->setNavigatorVisible(false);
    cxGrid->setFooterVisible(false);
    cxGrid->onCellDblClick = [this](int, const GridColumn *) {
        cxGridDBTableView1CellDblClick();
    };
    page->addWidget(cxGrid, 1);
}

void TFrmPadrao::buildEditPage()
{
    auto *page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    pg02 = new QTabWidget(TabSheet2);
    pg02->setObjectName(QStringLiteral("pg02"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    pg02->addTab(TabSheet3, QStringLiteral("TabSheet3"));
    labelINFO = new QLabel(TabSheet3);
    labelINFO->setObjectName(QStringLiteral("labelINFO"));
    labelINFO->setText(QStringLiteral(
        "1. Query CRUD no DM (required, chave, handlers)\n2. FormCreate: sqlPadrao, Tabela, chave, "
        "campoBusca, "
        "inativos, datasetCRUD, datasourceCRUD; depois o FormCreate base\n3. qryConsulta e colunas do grid\n"
        "4. Controles ligados ao datasourceCRUD; Tag 13 no campo de abertura, Tag 1 nas descrições\n"
        "5. CarregaCadastro\n6. butPesquisaClick: Whereadicional, depois o base\n7. Criação sob demanda; "
        "FormClose libera o form"));
    labelINFO->hide();
    page->addWidget(pg02, 1);

    Panel1 = new QFrame(TabSheet2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(40);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(pal);
    auto *buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(6, 4, 6, 4);
    butPadraoIncluir = new DBButton(DBButton::Action::Append, QStringLiteral("F1 | Incluir"), Panel1);
    dressDataButton(butPadraoIncluir, SmallImage::Novo, "butPadraoIncluir");
    butPadraoSalvar = new DBButton(DBButton::Action::Post, QStringLiteral("F2 | Salvar"), Panel1);
    dressDataButton(butPadraoSalvar, SmallImage::Salvar, "butPadraoSalvar");
    butPadraoCancelar = new DBButton(DBButton::Action::Cancel, QStringLiteral("F3 | Cancelar"), Panel1);
    dressDataButton(butPadraoCancelar, SmallImage::Erro, "butPadraoCancelar");
    butPadraoExcluir = new DBButton(DBButton::Action::Delete, QStringLiteral("F4 | Excluir"), Panel1);
    dressDataButton(butPadraoExcluir, SmallImage::Excluir, "butPadraoExcluir");
    for (DBButton *b : { butPadraoIncluir, butPadraoSalvar, butPadraoCancelar, butPadraoExcluir })
        buttons->addWidget(b);
    buttons->addStretch();
    page->addWidget(Panel1);

    butPadraoIncluir->onClick = [this] {
        if (Master) {
            SetaFocus();
            LimpaCamposTAG1();
        }
    };
    butPadraoSalvar->afterAction = [this] {
        if (Master)
            reabreConsulta();
    };
    butPadraoExcluir->beforeAction = [] {
        return Pergunta(QStringLiteral("Aviso de Exclusão!"),
                        QStringLiteral("Deseja realmente EXCLUIR o registro?"));
    };
    butPadraoExcluir->afterAction = [this] {
        if (Master) {
            reabreConsulta();
            LimpaCamposTAG1();
        }
    };
}

void TFrmPadrao::applyLayout()
{
    QWidget *principal = parentWidget() ? parentWidget()->window() : window();
    QScreen *screen = QGuiApplication::primaryScreen();
    const int larguraTela = screen ? screen->geometry().width() : 0;
    if (layoutAmplo(principal->width(), larguraTela)) {
        ScrollPadrao->setWidgetResizable(true);
        m_content->setMinimumSize(0, 0);
        m_content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The designed size; the scroll box scrolls when the window is smaller.
        ScrollPadrao->setWidgetResizable(false);
        m_content->setFixedSize(kDesignSize);
    }
}

void TFrmPadrao::FormCreate()
{
    applyLayout();
    Master = true;
    cxGridAtual = QStringLiteral("cxGrid");
    m_qryConsulta->setSQL(sqlPadrao);
    DefineDataSourceBotoes(datasourceCRUD);
    pg01->setCurrentIndex(0);
    m_lastPage = 0;
    LimpaPesquisa();
    m_created = true;
}

void TFrmPadrao::GuardaValorAnterior(QWidget *control)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        oldValue = edit->text();
}

void TFrmPadrao::DefineDataSourceBotoes(DataSource *source)
{
    for (DBButton *b :
         { butPadraoNOVO, butPadraoIncluir, butPadraoSalvar, butPadraoCancelar, butPadraoExcluir })
        b->setDataSource(source);
}

void TFrmPadrao::LimpaPesquisa()
{
    try {
        m_qryConsulta->Close();
        for (int i = 0; i < m_qryConsulta->ParamCount(); ++i)
            m_qryConsulta->params()[i].Clear();
        m_qryConsulta->setSQL(sqlPadrao);
        if (datasetCRUD) {
            datasetCRUD->Close();
            for (int i = 0; i < datasetCRUD->ParamCount(); ++i)
                datasetCRUD->params()[i].Clear();
            datasetCRUD->Open();
        }
    } catch (const std::exception &e) {
        DM->ExibeMsgErro(QStringLiteral("Erro"), exceptionText(e));
    }
    pg01->setCurrentIndex(0);
    if (EdtPesquisa->isVisible())
        EdtPesquisa->clear();
    cxGrid->clearFilters();
}

void TFrmPadrao::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow
    if (pg01->currentIndex() == 0 && TabSheet1->isVisible() && EdtPesquisa->isVisible())
        EdtPesquisa->setFocus();
}

void TFrmPadrao::pg01Change(int index)
{
    pg02->setCurrentIndex(0);
    const int previous = m_lastPage;
    m_lastPage = index;
    if (previous == 0 && index != 0 && m_created)
        TabSheet1Exit();
}

void TFrmPadrao::TabSheet1Exit()
{
    pg02->setCurrentIndex(0);
    if (!m_qryConsulta->Active() || m_qryConsulta->IsEmpty() || m_pesquisando)
        return;
    if (!datasetCRUD)
        return;
    if (datasetCRUD->State() == DatasetState::Inactive
        || (datasetCRUD->State() == DatasetState::Browse && !hasUnsavedWork(datasetCRUD))) {
        CarregaCadastro();
    } else if (datasetCRUD->State() != DatasetState::Insert) {
        if (QMessageBox::question(this, QApplication::applicationName(),
                                  QStringLiteral("Deseja abandonar o lançamento?"),
                                  QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
            CarregaCadastro();
    }
}

void TFrmPadrao::SetaFocus()
{
    if (pg01->currentIndex() != 1)
        pg01->setCurrentIndex(1);
    if (pg02->currentIndex() != 0)
        pg02->setCurrentIndex(0);
    QWidget *found = nullptr;
    for (DBEdit *e : findChildren<DBEdit *>())
        if (tagOf(e) == 13) {
            found = e;
            break;
        }
    if (found && found->isVisible())
        found->setFocus();
}

void TFrmPadrao::LimpaCamposTAG1()
{
    for (QLineEdit *e : findChildren<QLineEdit *>())
        if (!qobject_cast<DBEdit *>(e) && tagOf(e) == 1)
            e->clear();
}

void TFrmPadrao::FuncaoTecladoFiledoBoi(const QString &Key, Dataset *DataSet, const QString &FieldFocus)
{
    Q_UNUSED(FieldFocus);
    if (!DataSet)
        return;
    try {
        const DatasetState state = DataSet->State();
        if (Key == QLatin1String("112")) {
            if (state == DatasetState::Browse)
                DataSet->Append();
        } else if (Key == QLatin1String("113")) {
            // Changes whose send failed are still pending: posting the record again sends them.
            if (state == DatasetState::Browse && DataSet->PendingChanges() > 0 && !DataSet->IsEmpty())
                DataSet->Edit();
            if (isEditing(DataSet))
                DataSet->Post();
        } else if (Key == QLatin1String("114")) {
            if (isEditing(DataSet))
                DataSet->Cancel();
        } else if (Key == QLatin1String("115")) {
            if (state == DatasetState::Browse && !DataSet->IsEmpty()
                && Pergunta(QStringLiteral("Aviso de Exclusão!"),
                            QStringLiteral("Deseja realmente EXCLUIR o registro?")))
                DataSet->Delete();
        }
    } catch (const std::exception &e) {
        DM->ExibeMsgErro(QStringLiteral("Erro"), exceptionText(e));
    }
}

void TFrmPadrao::reabreConsulta()
{
    // A failing reopen goes to the default error box.
    runShowingErrors([this] {
        if (m_pesquisando)
            return;
        m_qryConsulta->Close();
        m_qryConsulta->Open();
    });
}

bool TFrmPadrao::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *w = static_cast<QWidget *>(watched);
    // The form sees each key once, before the control that has the focus: a key that control
    // lets through reaches its parents as well, and they are not asked again.
    QWidget *focus = window()->focusWidget();
    if (w != (focus && isAncestorOf(focus) ? focus : this))
        return QWidget::eventFilter(watched, event);
    if (!isVisible() || !isEnabled())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    bool taken = false;
    runShowingErrors([&] {
        FormKeyDown(key->key(), key->modifiers());
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (w == EdtPesquisa)
                EdtPesquisaKeyDown();
            taken = FormKeyPress();
        }
    });
    return taken;
}

void TFrmPadrao::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool consulta = pg01->currentIndex() == 0;
    const Qt::KeyboardModifiers mods = shift & ~Qt::KeypadModifier;
    if (key == Qt::Key_P && mods == Qt::ControlModifier) {
        if (imprimir)
            imprimir();
        return;
    }
    if (mods != Qt::NoModifier)
        return;
    switch (key) {
    case Qt::Key_Escape:
        butSairClick();
        break;
    case Qt::Key_F1:
        if (consulta) {
            Dataset *ds = datasourceCRUD ? datasourceCRUD->DataSet() : nullptr;
            if (ds && ds->State() == DatasetState::Browse) {
                FuncaoTecladoFiledoBoi(QStringLiteral("112"), ds, chave);
                SetaFocus();
                LimpaCamposTAG1();
            }
        } else if (datasetCRUD) {
            FuncaoTecladoFiledoBoi(QStringLiteral("112"), datasetCRUD, chave);
            if (Master) {
                SetaFocus();
                LimpaCamposTAG1();
            }
        }
        break;
    case Qt::Key_F2:
        if (!consulta && datasetCRUD) {
            FuncaoTecladoFiledoBoi(QStringLiteral("113"), datasetCRUD, chave);
            if (Master)
                reabreConsulta();
        }
        break;
    case Qt::Key_F3:
        if (!consulta && datasetCRUD)
            FuncaoTecladoFiledoBoi(QStringLiteral("114"), datasetCRUD, chave);
        break;
    case Qt::Key_F4:
        if (!consulta && datasetCRUD) {
            FuncaoTecladoFiledoBoi(QStringLiteral("115"), datasetCRUD, chave);
            if (Master)
                reabreConsulta();
        }
        break;
    case Qt::Key_F6:
        if (consulta)
            butPesquisaClick();
        break;
    case Qt::Key_F7:
        if (consulta)
            butLimparClick();
        break;
    case Qt::Key_F9:
        butExportarClick();
        break;
    default:
        break;
    }
}

bool TFrmPadrao::FormKeyPress()
{
    if (!GridComFoco()) {
        // Enter moves on like Tab.
        focusNextPrevChild(true);
        return true;
    }
    if (Master && pg01->currentIndex() == 0)
        SetaFocus();
    return false;
}

void TFrmPadrao::EdtPesquisaKeyDown()
{
    if (!EdtPesquisa->text().isEmpty())
        butPesquisaClick();
}

void TFrmPadrao::cxGridDBTableView1CellDblClick()
{
    SetaFocus();
}

void TFrmPadrao::butLimparClick()
{
    LimpaPesquisa();
}

void TFrmPadrao::butSairClick()
{
    closeScreen(this);
}

void TFrmPadrao::closeEvent(QCloseEvent *event)
{
    runShowingErrors([&] {
        // Every way out (Esc, the button, the window's close) asks before typed work is dropped.
        if (hasUnsavedWork(datasetCRUD)
            && !Pergunta(QStringLiteral("Sair?"), QStringLiteral("Deseja abandonar o lançamento?"))) {
            event->ignore();
            return;
        }
        FormClose();
        event->accept();
    });
}

void TFrmPadrao::FormClose()
{
    // A search still running owns its query until it ends.
    if (!m_pesquisando)
        m_qryConsulta->Close();
    if (datasetCRUD) {
        datasetCRUD->Close();
        if (datasetCRUD->ParamCount() > 0)
            datasetCRUD->params()[0].Clear();
    }
}

QString TFrmPadrao::ExportaGrid(GridView *grid)
{
    return DM->ExportacxGrid(grid);
}

void TFrmPadrao::butExportarClick()
{
    auto *grid = findChild<GridView *>(cxGridAtual);
    const QString arquivo = ExportaGrid(grid);
    if (!arquivo.isEmpty())
        Shell::openOrThrow(arquivo);
}

// ---- the search ----

void TFrmPadrao::butPesquisaClick()
{
    if (m_pesquisando)
        return;
    const QDateTime inicio = QDateTime::currentDateTime();

    if (const auto data = ConverteData(EdtPesquisa->text()); data && ValidaData(EdtPesquisa->text()))
        EdtPesquisa->setText(data->toString(QStringLiteral("yyyy-MM-dd")));
    const QString semPontos = QString(EdtPesquisa->text()).remove(u'.');
    if (ValidaNumero(semPontos) && EdtPesquisa->text().contains(u',')) {
        const double valor = ConverteNumero(semPontos).value_or(0);
        EdtPesquisa->setText(FormatFloat(QStringLiteral("###0.00"), valor).replace(u',', u'.'));
    }

    if (inativos && !CbListarInativos->isChecked()) {
        const QString condicao = PrimeiraPalavra(Tabela) + QStringLiteral(".INATIVO = 'N'");
        Whereadicional
            = Whereadicional.isEmpty() ? condicao : Whereadicional + QStringLiteral(" AND ") + condicao;
    }

    // The former search's count goes now: an error shown before this search ends must not
    // stand beside it.
    StatusBar1Panels[1]->clear();
    m_overlay = new TfrmLoading(this);
    frmLoading = m_overlay;
    m_overlay->show();
    m_overlay->raise();
    m_overlay->activateWindow();

    cxGrid->setDataSource(nullptr);
    cxGrid->onCellDblClick = nullptr;

    // TarefaPesquisa works on the values as they stand now.
    const QString texto = EdtPesquisa->text();
    const bool contenha = RBContenha->isChecked();
    const QString tabela = Tabela;
    const QString sql = sqlPadrao;
    const QString where = Whereadicional;
    const QStringList fora = camposForaDaPesquisa;
    std::shared_ptr<RestQuery> qry = m_qryConsulta;
    m_pesquisando = true;
    qry->DisableControls();
    BackgroundTask::start(
        this, [=] { PesquisaSql(texto, tabela, sql, where, contenha, qry.get(), fora); },
        [this](const QString &message) { ErroPesquisa(message); },
        [this, inicio] {
            const QDateTime fim = QDateTime::currentDateTime();
            StatusBar1Panels[1]->setText(QStringLiteral("%1 registro(s) recebido(s) em %2 segundos.")
                                             .arg(m_qryConsulta->RecordCount())
                                             .arg(inicio.secsTo(fim)));
            ConcluiPesquisa();
        });
}

void TFrmPadrao::fechaOverlay()
{
    if (m_overlay)
        m_overlay->close();
    m_overlay = nullptr;
}

void TFrmPadrao::ErroPesquisa(const QString &message)
{
    fechaOverlay();
    DM->ExibeMsgErro(QStringLiteral("Erro"), message);
}

void TFrmPadrao::ConcluiPesquisa()
{
    fechaOverlay();
    m_pesquisando = false;
    m_qryConsulta->EnableControls();
    cxGrid->setDataSource(dsConsulta);
    cxGrid->onCellDblClick = [this](int, const GridColumn *) {
        cxGridDBTableView1CellDblClick();
    };
    if (m_qryConsulta->Active() && m_qryConsulta->RecordCount() > 0)
        cxGrid->treeView()->setFocus();
    else if (EdtPesquisa->isVisible())
        EdtPesquisa->setFocus();
    emit pesquisaConcluida();
}

QString TFrmPadrao::comoTexto(const QString &coluna)
{
    // Numbers and dates turned into text carry no character set, and the database cannot
    // compare them with a text holding any letter outside ASCII ("arithmetic exception, numeric
    // overflow, or string truncation"); as text of the connection's character set they compare
    // with any text. 8191 characters is the longest UTF8 text, so no text column is cut.
    return QStringLiteral("CAST(") + coluna + QStringLiteral(" AS VARCHAR(8191) CHARACTER SET UTF8)");
}

void TFrmPadrao::PesquisaSql(const QString &Texto, const QString &Tabela, const QString &InstrucaoSQL,
                             const QString &whereAdicional, bool Contenha, RestQuery *DataSet,
                             const QStringList &foraDaPesquisa)
{
    Q_UNUSED(Tabela);
    QString modelo = InstrucaoSQL;
    QString upper = upperAZ(modelo);
    QString sub;
    if (upper.contains(QLatin1String("SUBCONSULTA"))) {
        sub = QStringLiteral(",(((")
            + ExtraiTextoEntre(upper, QStringLiteral(",((("), QStringLiteral("SUBCONSULTA"), true)
            + QStringLiteral("SUBCONSULTA");
        modelo.remove(sub, Qt::CaseInsensitive);
        upper = upperAZ(modelo);
    }
    DataSet->Close();
    QString where;

    QString head = QStringLiteral("SELECT ")
        + ExtraiTextoEntre(upper, QStringLiteral("SELECT"), QStringLiteral("WHERE"), true);
    const qsizetype from = head.indexOf(QLatin1String("FROM"));
    if (from >= 0)
        head.replace(from, 4, sub + QStringLiteral("\r\nFROM"));

    // A quote in the typed text is doubled, so it is searched for and cannot end the literal.
    // Every letter is upper-cased, accented ones too, as the database's UPPER does: "joão" finds
    // "JOÃO".
    const QString texto = Texto.toUpper().replace(u'\'', QStringLiteral("''"));
    const QString pattern = Contenha ? QStringLiteral("'%") + texto + QStringLiteral("%'")
                                     : QStringLiteral("'") + texto + QStringLiteral("%'");
    if (!Texto.isEmpty()) {
        QStringList campos;
        GetCamposTabelaS(modelo, campos);
        campos.removeIf(
            [&](const QString &campo) { return foraDaPesquisa.contains(campo, Qt::CaseInsensitive); });
        where = QStringLiteral(" where (");
        for (int i = 0; i < campos.size(); ++i)
            where += (i == 0 ? QStringLiteral(" UPPER(") : QStringLiteral(" or UPPER("))
                + comoTexto(campos[i]) + QStringLiteral(") like ") + pattern;
        where += QStringLiteral(" )");
    }
    if (!whereAdicional.isEmpty())
        where = where.isEmpty() ? QStringLiteral(" where ") + whereAdicional
                                : where + QStringLiteral(" and (") + whereAdicional + QStringLiteral(")");

    QString tail;
    if (upper.contains(QLatin1String("GROUP BY")))
        tail = QStringLiteral("GROUP BY ")
            + ExtraiTextoEntre(upper, QStringLiteral("GROUP BY"), QStringLiteral(";"), true);

    DataSet->setSQL(QString());
    DataSet->setSQL(head + where + tail);
    DataSet->Open();
}

QString TFrmPadrao::sqlCampos(const QString &InstrucaoSql)
{
    QStringList tabelas;
    ExtraiTabelasSQL(InstrucaoSql, tabelas);
    QStringList quoted;
    for (const QString &t : std::as_const(tabelas))
        quoted << QLatin1Char('\'') + QString(t.trimmed()).replace(u'\'', QStringLiteral("''"))
                + QLatin1Char('\'');
    return QStringLiteral("SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME,RDB$RELATION_NAME,RDB$FIELD_POSITION")
        + QStringLiteral(" FROM RDB$RELATION_FIELDS")
        + QStringLiteral(
               " INNER JOIN RDB$FIELDS ON RDB$FIELDS.RDB$FIELD_NAME = RDB$RELATION_FIELDS.RDB$FIELD_SOURCE")
        + QStringLiteral(" WHERE RDB$RELATION_NAME in (") + quoted.join(QLatin1Char(','))
        + QStringLiteral(")") + QStringLiteral(" AND RDB$FIELDS.RDB$FIELD_TYPE <> 261")
        + QStringLiteral(" ORDER BY RDB$FIELD_POSITION");
}

void TFrmPadrao::GetCamposTabelaS(const QString &InstrucaoSql, QStringList &Lista)
{
    const QString sql = sqlCampos(InstrucaoSql);
    Lista.clear();
    RestQuery *q = DM->qryFiredac;
    try {
        q->Close();
        q->setSQL(sql);
        q->Open();
        Field &relation = q->FieldByName(QStringLiteral("RDB$RELATION_NAME"));
        Field &name = q->FieldByName(QStringLiteral("RDB$FIELD_NAME"));
        for (q->First(); !q->Eof(); q->Next())
            Lista << upperAZ(relation.AsString().trimmed()) + QLatin1Char('.')
                    + upperAZ(name.AsString().trimmed());
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Erro : ") + exceptionText(e);
        // The error window belongs to the user-interface thread; the task waits for it.
        BackgroundTask::runOnUiThread(QCoreApplication::instance(),
                                      [&] { DM->ExibeMsgErro(QStringLiteral("Erro"), text); });
        q->Close();
    }
}
