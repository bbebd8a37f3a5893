#include "uFrmAnaliseVendedor.h"
#include "client/base/closescreen.h"
#include "client/base/exportgrid.h"

#include "client/base/backgroundtask.h"
#include "client/base/sellerchoice.h"
#include "client/base/sellerlist.h"
#include "client/base/u_frmLoading.h"
#include "client/data/u_DM.h"
#include "client/resources/imagelists.h"
#include "platform/grid/gridlevel.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

TFrmAnaliseVendedor::TFrmAnaliseVendedor(QWidget *owner, const QString &objectName, const QString &caption,
                                         const QString &title)
    : QWidget(owner)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont tahoma = font();
    tahoma.setFamily(QStringLiteral("Tahoma"));
    setFont(tahoma);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("panelBarra"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(36);
    bar->setStyleSheet(QStringLiteral("#panelBarra { background: white; }"
                                      "#panelBarra QLabel { font-size: 16px; font-weight: bold; }"
                                      "#panelBarra QPushButton { border: none; padding: 4px 12px; }"
                                      "#panelBarra QPushButton:hover { background: rgb(229, 241, 251); }"));
    auto barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 2, 8, 2);
    barLayout->addWidget(new QLabel(title, bar));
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
    layout->addWidget(bar);

    grpVendedor = new QGroupBox(QStringLiteral("Selecione um vendedor para analisar"), this);
    grpVendedor->setObjectName(QStringLiteral("GroupBox1"));
    grpVendedor->setAttribute(Qt::WA_StyledBackground);
    grpVendedor->setStyleSheet(QStringLiteral("#GroupBox1 { background: rgb(242, 242, 242); }"));
    auto grpLayout = new QVBoxLayout(grpVendedor);
    auto row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Vendedor :"), grpVendedor));
    cmbVendedor = new SellerChoice(grpVendedor);
    cmbVendedor->setObjectName(QStringLiteral("cmbVendedor"));
    cmbVendedor->setMinimumWidth(320);
    QFont comboFont = cmbVendedor->font();
    comboFont.setBold(true);
    comboFont.setPixelSize(16);
    cmbVendedor->setFont(comboFont);
    QPalette comboPalette = cmbVendedor->palette();
    comboPalette.setColor(QPalette::Text, QColor(102, 17, 230));
    comboPalette.setColor(QPalette::ButtonText, QColor(102, 17, 230));
    cmbVendedor->setPalette(comboPalette);
    row->addWidget(cmbVendedor);
    row->addStretch();
    grpLayout->addLayout(row);
    // Chosen from the list or typed: both load (the typed text must name a seller exactly).
    connect(cmbVendedor, &QComboBox::currentTextChanged, this, [this] {
        ++m_textChanges;
        runShowingErrors([this] { cmbVendedorChange(); });
    });
    // Picking the seller already shown loads again (the way back after a failed read); a pick
    // that changed the text has loaded above already.
    connect(cmbVendedor, &QComboBox::activated, this, [this] {
        if (std::exchange(m_textChangesAtPick, m_textChanges) == m_textChanges)
            runShowingErrors([this] { cmbVendedorChange(); });
    });
    // The sellers the screen's start could not read are read when the choice is used; never
    // while a read of this screen runs, as its worker reads the list.
    connect(cmbVendedor, &SellerChoice::sellersWanted, this, showingErrors([this] {
                if (!m_reading)
                    cmbVendedor->fill(this);
            }));
    connect(cmbVendedor, &SellerChoice::chosenUnread, this, showingErrors([this] { readSellersAndLoad(); }));
    layout->addWidget(grpVendedor);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    cxGrid2 = new GridView(PageControl1);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    cxGrid1 = new GridView(PageControl1);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    PageControl1->addTab(cxGrid2, QStringLiteral("Detalhe"));
    PageControl1->addTab(cxGrid1, QStringLiteral("Vendas"));
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (!m_settingPage)
            runShowingErrors([this, page] { PageControl1Change(page); });
    });
    layout->addWidget(PageControl1, 1);
    applyCommonSettings(cxGrid2);
    applyCommonSettings(cxGrid1);
    connectDblClick();

    // Esc anywhere on the screen closes it; F9 is not bound.
    auto esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, showingErrors([this] { butSairClick(); }));
}

TFrmAnaliseVendedor::~TFrmAnaliseVendedor() = default;

void TFrmAnaliseVendedor::addNote(const QString &text)
{
    auto note = new QLabel(text, grpVendedor);
    note->setObjectName(QStringLiteral("lblNota"));
    note->setStyleSheet(QStringLiteral("color: grey; font-size: 10px;"));
    static_cast<QVBoxLayout *>(grpVendedor->layout())->addWidget(note);
}

void TFrmAnaliseVendedor::applyCommonSettings(GridView *view)
{
    view->setGroupByBoxVisible(true);
    view->setNavigatorVisible(true);
    view->setFooterVisible(true);
    view->setIndicatorVisible(true);
    view->setEmptyText(QStringLiteral("Não há dados"));
    GridStyles styles = view->styles();
    styles.rowSeparator = true;
    styles.separatorColor = QColor(Qt::gray);
    styles.selectionBackground = QColor(217, 235, 249);
    styles.selectionText = QColor(78, 78, 78);
    styles.boldFooter = true;
    view->setStyles(styles);
}

void TFrmAnaliseVendedor::showEvent(QShowEvent *event)
{
    runShowingErrors([&] {
        QWidget::showEvent(event);
        if (m_shown)
            return;
        m_shown = true;
        setActivePage(0);
        FormShow();
    });
}

void TFrmAnaliseVendedor::FormShow()
{
    const QSignalBlocker blocker(cmbVendedor);
    cmbVendedor->fill(this);
    // Nothing chosen yet: the list stays empty until the user picks a seller.
    cmbVendedor->setCurrentIndex(-1);
    cmbVendedor->setEditText(QString());
}

void TFrmAnaliseVendedor::cmbVendedorChange()
{
    FiltraVendedor();
}

void TFrmAnaliseVendedor::readSellersAndLoad()
{
    if (deferWhileReading([this] { readSellersAndLoad(); }))
        return;
    if (!SellerList::needsReading(cmbVendedor) || cmbVendedor->fill(this))
        cmbVendedorChange();
}

void TFrmAnaliseVendedor::cxGridDBTableView2CellDblClick()
{
    FiltraVendas();
    setActivePage(1);
}

void TFrmAnaliseVendedor::PageControl1Change(int page)
{
    RestQuery *master = masterQuery();
    if (page == 1 && master->Active() && !master->IsEmpty())
        FiltraVendas();
}

void TFrmAnaliseVendedor::setActivePage(int page)
{
    m_settingPage = true;
    PageControl1->setCurrentIndex(page);
    m_settingPage = false;
}

void TFrmAnaliseVendedor::butExportarClick()
{
    exportScreenGrid(this);
}

void TFrmAnaliseVendedor::butSairClick()
{
    closeScreen(this);
}

void TFrmAnaliseVendedor::keyPressEvent(QKeyEvent *event)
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

void TFrmAnaliseVendedor::closeEvent(QCloseEvent *event)
{
    runShowingErrors([&] {
        // A read still running fills the data module's queries after the screen has gone, and the
        // next screen (maybe another user's) would list it: the screen goes once its read has ended.
        m_again = nullptr;
        if (m_reading) {
            QEventLoop readEnded;
            m_readEnded = [&readEnded] {
                readEnded.quit();
            };
            readEnded.exec(QEventLoop::ExcludeUserInputEvents);
            m_readEnded = nullptr;
        }
        // The seller list stays open for the other screens that still use it.
        SellerList::release(this);
        masterQuery()->Close();
        event->accept();
    });
}

void TFrmAnaliseVendedor::detachViews()
{
    cxGrid1->setDataSource(nullptr);
    cxGrid2->setDataSource(nullptr);
    cxGrid2->onCellDblClick = nullptr;
}

void TFrmAnaliseVendedor::closeOverlay()
{
    if (m_overlay)
        m_overlay->close();
}

bool TFrmAnaliseVendedor::deferWhileReading(std::function<void()> again)
{
    if (!m_reading)
        return false;
    m_again = std::move(again);
    return true;
}

void TFrmAnaliseVendedor::startRead(std::function<void()> body)
{
    m_reading = true;
    m_overlay = new TfrmLoading(this);
    frmLoading = m_overlay;
    m_overlay->show();
    detachViews();
    BackgroundTask::start(
        this, std::move(body),
        [this](const QString &message) {
            closeOverlay();
            DM->ExibeMsgErro(QStringLiteral("Erro"), message);
        },
        [this] {
            closeOverlay();
            bindViews();
            connectDblClick();
            m_reading = false;
            if (m_readEnded)
                m_readEnded();
            else if (m_again)
                std::exchange(m_again, nullptr)();
        });
}

void TFrmAnaliseVendedor::startSellerRead(std::function<void(const QString &vendedor)> apply)
{
    const int index = SellerList::chosenIndex(cmbVendedor);
    const QString text = cmbVendedor->currentText();
    startRead([index, text, apply = std::move(apply)] {
        if (const std::optional<QString> vendedor = SellerList::value(index, text))
            apply(*vendedor);
    });
}

QString TFrmAnaliseVendedor::currentCustomer(const QString &field) const
{
    RestQuery *master = masterQuery();
    return master->Active() && !master->IsEmpty() ? master->FieldByName(field).AsString() : QString();
}

void TFrmAnaliseVendedor::connectDblClick()
{
    cxGrid2->onCellDblClick = [this](int, const GridColumn *) {
        runShowingErrors([this] { cxGridDBTableView2CellDblClick(); });
    };
}

void TFrmAnaliseVendedor::showNuvemError(const QPointer<QObject> &screen, const QString &errorText)
{
    BackgroundTask::runOnUiThread(screen, [&] {
        DM->ExibeMsgErro(QStringLiteral("Erro ao conectar na NUVEM"),
                         QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ")
                             + errorText);
    });
}
