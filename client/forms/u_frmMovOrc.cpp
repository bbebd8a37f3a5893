#include "u_frmMovOrc.h"

#include "client/data/u_DM.h"
#include "client/resources/imagelists.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbmemo.h"
#include "platform/os/shell.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/errorbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

QPointer<TfrmMovOrc> frmMovOrc;

namespace {
const char *const stepTexts[6] = { "Pedido Efetuado", "Pedido Pago",    "Pedido Separado",
                                   "Pedido Faturado", "Pedido Enviado", "Pedido Finalizado" };
const char *const stepNames[6] = { "Efetuado", "Pago", "Separado", "Faturado", "Enviado", "Finalizado" };
const int stepImages[6]
    = { LargeImage::StatusEfetuado, LargeImage::StatusPago,    LargeImage::StatusSeparado,
        LargeImage::StatusFaturado, LargeImage::StatusEnviado, LargeImage::StatusFinalizado };

QPixmap grayed(const QPixmap &source)
{
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(line[x]);
            const int light = 128 + g / 2;
            line[x] = qRgba(light, light, light, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

QLabel *boldCaption(QWidget *parent, const QString &text)
{
    auto label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

void blueReadOnly(DBEdit *edit)
{
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
}
} // namespace

TfrmMovOrc::TfrmMovOrc(QWidget *AOwner, int status)
    : TfrmPadraoDialog(AOwner)
{
    setObjectName(QStringLiteral("frmMovOrc"));
    setAttribute(Qt::WA_DeleteOnClose);
    Label1->setText(QStringLiteral("Movimentação"));
    setWindowTitle(QStringLiteral("Movimentação"));
    resize(487, 397);
    createConnections();

    RestQuery *orc = DM->qryCADORC;
    if (!orc->Active() || orc->IsEmpty())
        throw Exception(QStringLiteral("Nenhum pedido selecionado."));

    auto body = new QVBoxLayout(clientArea);
    body->setContentsMargins(12, 8, 12, 8);
    body->setSpacing(6);
    body->addWidget(createStatusLabel());
    body->addLayout(createStepImages());
    body->addLayout(createOrderFields());
    body->addWidget(createNoteMemo(), 1);
    body->addLayout(createTrackingRow());

    CarregaMov(status);
}

TfrmMovOrc::~TfrmMovOrc()
{
    // FormClose: the dialog frees itself and the global goes back to null.
    if (frmMovOrc == this)
        frmMovOrc = nullptr;
}

void TfrmMovOrc::createConnections()
{
    // "OK" closes the dialog only through its own handler; a failed save ends it silently and
    // leaves the dialog open.
    setModalResult(btnAceitar, ModalResult::None);
    connect(btnAceitar, &QPushButton::clicked, this, showingErrors([this] { btnAceitarClick(); }));
    // FormClose: however the dialog ends, the next "Movimentar" opens a fresh one.
    connect(this, &QDialog::finished, this, [this] {
        if (frmMovOrc == this)
            frmMovOrc = nullptr;
        if (!m_rereadOnClose)
            return;
        m_rereadOnClose = false;
        try {
            rereadOrders();
        } catch (const std::exception &e) {
            DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        }
    });
}

QLabel *TfrmMovOrc::createStatusLabel()
{
    lblStatus = new QLabel(clientArea);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setStyleSheet(QStringLiteral("color: grey; font-size: 16px; font-weight: bold;"));
    return lblStatus;
}

// One image per step, in colour and greyed; only the later steps answer a click.
QHBoxLayout *TfrmMovOrc::createStepImages()
{
    auto strip = new QHBoxLayout;
    strip->setSpacing(10);
    strip->addStretch();
    for (int i = 0; i < 6; ++i) {
        const QPixmap colour = imgLarge().value(stepImages[i]).pixmap(64, 64);
        auto cell = new QWidget(clientArea);
        cell->setFixedSize(64, 64);
        img[i] = new ClickableImage(cell);
        img[i]->setObjectName(QStringLiteral("img") + QString::fromLatin1(stepNames[i]));
        img[i]->setFixedSize(64, 64);
        img[i]->setPixmap(colour);
        img[i]->setToolTip(QString::fromUtf8(stepTexts[i]));
        imgGray[i] = new ClickableImage(cell);
        imgGray[i]->setObjectName(QStringLiteral("img") + QString::fromLatin1(stepNames[i])
                                  + QStringLiteral("Gray"));
        imgGray[i]->setFixedSize(64, 64);
        imgGray[i]->setPixmap(grayed(colour));
        imgGray[i]->hide();
        if (i > 0)
            img[i]->setCursor(Qt::PointingHandCursor);
        strip->addWidget(cell);
    }
    strip->addStretch();
    connect(img[1], &ClickableImage::clicked, this, showingErrors([this] { imgPagoClick(); }));
    connect(img[2], &ClickableImage::clicked, this, showingErrors([this] { imgSeparadoClick(); }));
    connect(img[3], &ClickableImage::clicked, this, showingErrors([this] { imgFaturadoClick(); }));
    connect(img[4], &ClickableImage::clicked, this, showingErrors([this] { imgEnviadoClick(); }));
    connect(img[5], &ClickableImage::clicked, this, showingErrors([this] { imgFinalizadoClick(); }));
    return strip;
}

QGridLayout *TfrmMovOrc::createOrderFields()
{
    auto grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    DBEdit1 = new DBEdit(clientArea);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setDataSource(DM->dsCADORC);
    DBEdit1->setDataField(QStringLiteral("ID"));
    DBEdit3 = new DBEdit(clientArea);
    DBEdit3->setObjectName(QStringLiteral("DBEdit3"));
    DBEdit3->setDataSource(DM->dsQZ_MOVORC);
    DBEdit3->setDataField(QStringLiteral("DATA_HORA"));
    DBEdit2 = new DBEdit(clientArea);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setDataSource(DM->dsCADORC);
    DBEdit2->setDataField(QStringLiteral("CLIENTE"));
    for (DBEdit *edit : { DBEdit1, DBEdit2, DBEdit3 })
        blueReadOnly(edit);
    grid->addWidget(boldCaption(clientArea, QStringLiteral("Pedido :")), 0, 0);
    grid->addWidget(DBEdit1, 0, 1);
    grid->addWidget(boldCaption(clientArea, QStringLiteral("Data :")), 0, 2);
    grid->addWidget(DBEdit3, 0, 3);
    grid->addWidget(boldCaption(clientArea, QStringLiteral("Cliente :")), 1, 0);
    grid->addWidget(DBEdit2, 1, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 2);
    return grid;
}

DBMemo *TfrmMovOrc::createNoteMemo()
{
    DBMemo1 = new DBMemo(clientArea);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setDataSource(DM->dsQZ_MOVORC);
    DBMemo1->setDataField(QStringLiteral("OBS"));
    return DBMemo1;
}

QHBoxLayout *TfrmMovOrc::createTrackingRow()
{
    auto tracking = new QHBoxLayout;
    lblRastreio = boldCaption(clientArea, QStringLiteral("Código de rastreio :"));
    lblRastreio->setObjectName(QStringLiteral("lblRastreio"));
    dbEdtRastreio = new DBEdit(clientArea);
    dbEdtRastreio->setObjectName(QStringLiteral("dbEdtRastreio"));
    dbEdtRastreio->setDataSource(DM->dsCADORC);
    dbEdtRastreio->setDataField(QStringLiteral("QZ_RASTREIO"));
    dbEdtRastreio->setMaxLength(20);
    dbEdtRastreio->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    butRastreio = new QToolButton(clientArea);
    butRastreio->setObjectName(QStringLiteral("butRastreio"));
    butRastreio->setIcon(imgSmall().value(SmallImage::Correios));
    butRastreio->setToolTip(QStringLiteral("Rastrear"));
    connect(butRastreio, &QToolButton::clicked, this, showingErrors([this] { butRastreioClick(); }));
    tracking->addWidget(lblRastreio);
    tracking->addWidget(dbEdtRastreio, 1);
    tracking->addWidget(butRastreio);
    return tracking;
}

void TfrmMovOrc::showEvent(QShowEvent *event)
{
    TfrmPadraoDialog::showEvent(event);
    DBMemo1->setFocus();
}

void TfrmMovOrc::CarregaMov(int AStatus)
{
    if (AStatus >= 0 && AStatus <= 5) {
        lblStatus->setText(QString::fromUtf8(stepTexts[AStatus]));
        for (int i = 0; i < 6; ++i) {
            img[i]->setVisible(i <= AStatus);
            imgGray[i]->setVisible(i > AStatus);
        }
        const bool tracking = AStatus == 4 || AStatus == 5;
        lblRastreio->setVisible(tracking);
        dbEdtRastreio->setVisible(tracking);
        butRastreio->setVisible(tracking);
    }
    m_step = AStatus;

    RestQuery *mov = DM->qryQZ_MOVORC;
    RestQuery *orc = DM->qryCADORC;
    mov->Close();
    mov->ParamByName(QStringLiteral("loja")).setAsString(orc->FieldByName(QStringLiteral("LOJA")).AsString());
    mov->ParamByName(QStringLiteral("codigo_orcamento"))
        .setAsInteger(orc->FieldByName(QStringLiteral("ID")).AsInteger());
    mov->ParamByName(QStringLiteral("tipo")).setAsInteger(AStatus);
    mov->Open();
    if (mov->IsEmpty()) {
        mov->Append();
        mov->FieldByName(QStringLiteral("LOJA"))
            .setAsString(orc->FieldByName(QStringLiteral("LOJA")).AsString());
        mov->FieldByName(QStringLiteral("CODIGO_ORCAMENTO"))
            .setAsInteger(orc->FieldByName(QStringLiteral("ID")).AsInteger());
        mov->FieldByName(QStringLiteral("IDUSUARIO"))
            .setAsInteger(DM->qryLogin->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger());
        mov->FieldByName(QStringLiteral("TIPO")).setAsInteger(AStatus);
        mov->FieldByName(QStringLiteral("DATA_HORA")).setAsDateTime(QDateTime::currentDateTime());
    }
}

void TfrmMovOrc::stepClicked(int step, const char *flag)
{
    if (DM->qryLogin->FieldByName(QString::fromLatin1(flag)).AsString() == QLatin1String("S")) {
        try {
            CarregaMov(step);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        }
        return;
    }
    DM->Alerta(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"));
}

void TfrmMovOrc::imgPagoClick()
{
    stepClicked(1, "PED_FINANCEIRO");
}

void TfrmMovOrc::imgSeparadoClick()
{
    stepClicked(2, "PED_SEPARACAO");
}

void TfrmMovOrc::imgFaturadoClick()
{
    stepClicked(3, "PED_FATURAMENTO");
}

void TfrmMovOrc::imgEnviadoClick()
{
    stepClicked(4, "PED_EXPEDICAO");
}

void TfrmMovOrc::imgFinalizadoClick()
{
    stepClicked(5, "PED_FINALIZAR");
}

void TfrmMovOrc::btnAceitarClick()
{
    RestQuery *mov = DM->qryQZ_MOVORC;
    RestQuery *orc = DM->qryCADORC;
    // A movement whose send failed is still pending in the query: posting the row again
    // sends it, once.
    if (mov->State() == DatasetState::Browse && mov->MassiveCount() > 0 && !mov->IsEmpty())
        mov->Edit();
    // A new step refused because another user recorded the same step meanwhile: told plainly,
    // and the typed note survives the re-read below.
    const bool newStep = mov->State() == DatasetState::Insert;
    const QString note = mov->FieldByName(QStringLiteral("OBS")).AsString();
    bool takenMeanwhile = false;
    DM->movimentoRecusado = [&](const QString &) {
        takenMeanwhile = newStep && stepStored();
        return takenMeanwhile;
    };
    const auto restore = qScopeGuard([] { DM->movimentoRecusado = nullptr; });
    if (mov->State() == DatasetState::Insert || mov->State() == DatasetState::Edit)
        mov->Post();
    DM->movimentoRecusado = nullptr;
    if (orc->Active() && !orc->IsEmpty()) {
        orc->Edit();
        if (orc->State() == DatasetState::Edit)
            orc->Post();
    }
    if (takenMeanwhile) {
        keepNoteOnStoredStep(note);
        return;
    }
    try {
        rereadOrders();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // What was saved stays saved; the dialog stays open so that "OK" can read again.
        DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        return;
    }
    m_rereadOnClose = false;
    done(QDialog::Accepted);
}

void TfrmMovOrc::rereadOrders()
{
    DM->qryCADORC->Close();
    DM->qryCADORC->Open();
    DM->qryListaMovOrc->Close();
    DM->qryListaMovOrc->Open();
}

bool TfrmMovOrc::stepStored() const
{
    // The shown step's own statement, read afresh: the refused row is still in the dialog's query.
    RestQuery *mov = DM->qryQZ_MOVORC;
    RestQuery probe(QStringLiteral("etapaGravada"), mov->DataBase());
    probe.setSQL(mov->SQL());
    for (int i = 0; i < mov->ParamCount(); ++i)
        probe.params()[i].setValue(mov->params()[i].Value(), mov->params()[i].DataType());
    try {
        probe.Open();
        return !probe.IsEmpty();
    } catch (const std::exception &) {
        return false; // then the server's own refusal is shown
    }
}

void TfrmMovOrc::keepNoteOnStoredStep(const QString &note)
{
    // The list is read again when the dialog ends: now it could lose the order (its status
    // moved on), and the dialog must go on showing this order.
    m_rereadOnClose = true;
    CarregaMov(m_step); // the movement the other user stored, with its time and note
    RestQuery *mov = DM->qryQZ_MOVORC;
    Field &obs = mov->FieldByName(QStringLiteral("OBS"));
    QString text = QStringLiteral("Esta etapa do pedido já foi registrada por outro usuário. "
                                  "O pedido foi lido de novo.");
    if (!note.isEmpty() && note != obs.AsString()) {
        // As an amendment of the stored note: "OK" writes it, "Cancel" drops it.
        mov->Edit();
        obs.setAsString(note);
        text
            += QStringLiteral(" Sua observação continua na tela: OK a grava nesta etapa, Cancel a descarta.");
    }
    DM->Alerta(QStringLiteral("Atenção!"), text);
}

QString TfrmMovOrc::paginaRastreio()
{
    IniFile ini(TDM::paramFile());
    return ini.ReadString(QStringLiteral("RASTREIO"), QStringLiteral("PAGINA"),
                          QStringLiteral("https://rastreamento.correios.com.br"));
}

void TfrmMovOrc::butRastreioClick()
{
    const QString code = dbEdtRastreio->text();
    if (code.isEmpty())
        return;
    Shell::openOrThrow(paginaRastreio() + QStringLiteral("/consulta/") + code);
}
