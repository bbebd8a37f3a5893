#include "uFrmCarteira.h"

#include "client/data/u_DM.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridlevel.h"
#include "platform/grid/gridview.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>

namespace {
const QColor kFinancial(128, 255, 255);
} // namespace

TFrmCarteira::TFrmCarteira(QWidget *owner)
    : TFrmAnaliseVendedor(owner, QStringLiteral("FrmCarteira"), QStringLiteral("Carteira"),
                          QStringLiteral("Carteira do Vendedor"))
{
    addNote(QStringLiteral("Informações financeiras dos ultimos 365 dias."));
    dsCarteira = new DataSource(DM->qryCarteira, this);
    dsCarteira->setObjectName(QStringLiteral("dsCarteira"));
    buildCarteira();
    buildVendas();
    bindViews();
}

TFrmCarteira::~TFrmCarteira() = default;

void TFrmCarteira::buildCarteira()
{
    GridView *v = cxGrid2;
    v->addColumn(QStringLiteral("NUMERO"), QStringLiteral("Codigo"), 64);
    GridColumn *nome = v->addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 240);
    nome->bold = true;
    nome->summary = { GridSummary::Count, QStringLiteral("#,#00 registros") };
    v->addColumn(QStringLiteral("VENDEDOR"), QStringLiteral("Vendedor"), 136);
    const struct
    {
        const char *field;
        const char *caption;
        int width;
        bool right;
    } financial[] = { { "ULTIMO_CRM", "último CRM", 128, false },
                      { "TOTAL", "Compras", 104, true },
                      { "TICKETS", "Tickets", 72, true },
                      { "ULTIMA_COMPRA", "última compra", 128, false } };
    for (const auto &f : financial) {
        GridColumn *c = v->addColumn(QString::fromLatin1(f.field), QString::fromUtf8(f.caption), f.width);
        c->background = kFinancial;
        if (f.right)
            c->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
    v->columnByField(QStringLiteral("TOTAL"))->summary = { GridSummary::Sum, QStringLiteral("#,,##0.00") };
    v->addColumn(QStringLiteral("DIAS"), QStringLiteral("dias..."), 64);
    const struct
    {
        const char *field;
        const char *caption;
    } rest[] = { { "CPF", "CPF" },
                 { "DATANASC", "Nascimento" },
                 { "ENDERES", "Endereço" },
                 { "BAIRRO", "Bairro" },
                 { "CODVENDEDOR", "Cód. Vend" },
                 { "CEP", "Cep" },
                 { "FONE1", "FONE1" },
                 { "FONE2", "FONE2" },
                 { "CIDADE", "Cidade" },
                 { "UF", "UF" },
                 { "CLASSE", "Classe" },
                 { "MANEQUIN", "Manequim" },
                 { "SAPATO", "Sapato" },
                 { "E_MAIL", "e-mail" },
                 { "FAVORITO", "Favorito" },
                 { "PALAVRAS_CHAVE", "Palavras Chave" },
                 { "INSTAGRAM", "Instagram" } };
    for (const auto &r : rest)
        v->addColumn(QString::fromLatin1(r.field), QString::fromUtf8(r.caption));
    v->setKeyFieldNames({ QStringLiteral("NUMERO") });
    v->onCustomDrawCell = [](GridCellDraw &cell) {
        if (cell.selected)
            return;
        cell.textColor
            = corDaLinha(cell.value(QStringLiteral("ULTIMO_CRM")), cell.value(QStringLiteral("TOTAL")));
    };
}

void TFrmCarteira::buildVendas()
{
    GridView *v = cxGrid1;
    v->addColumn(QStringLiteral("DATA"), QStringLiteral("Data"), 150);
    v->addColumn(QStringLiteral("HORA"), QStringLiteral("Hora"), 48);
    v->addColumn(QStringLiteral("NOTA"), QStringLiteral("Nota"), 64);
    v->addColumn(QStringLiteral("CLIE"), QStringLiteral("Codigo"), 64);
    v->addColumn(QStringLiteral("NOME"), QStringLiteral("Cliente"), 240)->bold = true;
    v->addColumn(QStringLiteral("VEND"), QStringLiteral("Vendedor"), 80);
    for (const auto &[field, caption] :
         { std::pair { "DESCONTO", "Desconto" }, std::pair { "FRETE", "Frete" } })
        v->addColumn(QString::fromLatin1(field), QString::fromLatin1(caption), 80)->headerAlignment
            = Qt::AlignRight | Qt::AlignVCenter;
    for (const auto &[field, caption] :
         { std::pair { "PECV", "Peças V" }, std::pair { "PECT", "Peças T" } }) {
        GridColumn *c = v->addColumn(QString::fromLatin1(field), QString::fromUtf8(caption), 64);
        c->headerAlignment = Qt::AlignCenter;
        c->alignment = Qt::AlignCenter;
    }
    GridColumn *valo = v->addColumn(QStringLiteral("VALO"), QStringLiteral("Valor"), 96);
    valo->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    valo->bold = true;
    valo->summary = { GridSummary::Sum, QStringLiteral("#,##0.00") };
    for (const char *hidden : { "CONTROLE", "CADNOT_IC" })
        v->addColumn(QString::fromLatin1(hidden))->visible = false;
    v->setKeyFieldNames({ QStringLiteral("CONTROLE"), QStringLiteral("CADNOT_IC") });

    cxGrid1Level2 = v->addDetailLevel();
    GridLevel *items = cxGrid1Level2;
    items->addColumn(QStringLiteral("ITEM"), QStringLiteral("Item"), 48)->alignment
        = Qt::AlignLeft | Qt::AlignVCenter;
    items->addColumn(QStringLiteral("VDTR"), QStringLiteral("V/T"), 40)->alignment = Qt::AlignCenter;
    items->addColumn(QStringLiteral("CODFORN"), QStringLiteral("Referencia"), 96);
    items->addColumn(QStringLiteral("COD"), QStringLiteral("Código"), 64);
    items->addColumn(QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), 240);
    items->addColumn(QStringLiteral("PREC"), QStringLiteral("Preço"), 80)->headerAlignment
        = Qt::AlignRight | Qt::AlignVCenter;
    items->addColumn(QStringLiteral("TAMANHO"), QStringLiteral("Tamanho"), 80)->alignment = Qt::AlignCenter;
    items->addColumn(QStringLiteral("QTDADE"), QStringLiteral("Qte"), 48)->headerAlignment
        = Qt::AlignRight | Qt::AlignVCenter;
    items->addColumn(QStringLiteral("VARIACAO"), QStringLiteral("Variação"), 120);
    items->addColumn(QStringLiteral("DESCONTO_VALOR"), QStringLiteral("Desconto"), 80)->headerAlignment
        = Qt::AlignRight | Qt::AlignVCenter;
    for (const char *hidden : { "CONTROLE", "CADINT_IC" })
        items->addColumn(QString::fromLatin1(hidden))->visible = false;
    items->setRelation(QStringLiteral("CONTROLE;CADNOT_IC"), QStringLiteral("CONTROLE;CADINT_IC"));
    items->emptyText = QStringLiteral("Não há dados");
    items->styles.rowBackground = QColor(217, 235, 249);
    items->styles.rowText = QColor(78, 78, 78);
}

QColor TFrmCarteira::corDaLinha(const QVariant &ultimoCrm, const QVariant &total)
{
    auto empty = [](const QVariant &v) {
        return v.isNull() || !v.canConvert<QString>() || v.toString().isEmpty();
    };
    if (empty(ultimoCrm))
        return QColor(255, 0, 0);
    if (!empty(total))
        return QColor(0, 0, 255);
    return QColor(0, 0, 0);
}

RestQuery *TFrmCarteira::masterQuery() const
{
    return DM->qryCarteira;
}

void TFrmCarteira::bindViews()
{
    cxGrid1Level2->setDataSource(DM->dsCADINT);
    cxGrid1->setDataSource(DM->dsCADNOT);
    cxGrid2->setDataSource(dsCarteira);
}

void TFrmCarteira::detachViews()
{
    TFrmAnaliseVendedor::detachViews();
    // The items' level follows its query too: nothing on this thread may read the shared
    // queries while the worker replaces their rows.
    cxGrid1Level2->setDataSource(nullptr);
}

void TFrmCarteira::FiltraCarteira()
{
    if (deferWhileReading([this] { FiltraCarteira(); }))
        return;
    startSellerRead([](const QString &vendedor) {
        RestQuery *carteira = DM->qryCarteira;
        carteira->Close();
        carteira->ParamByName(QStringLiteral("vendedor")).setAsString(vendedor);
        carteira->Open();
    });
}

void TFrmCarteira::FiltraVendas()
{
    if (deferWhileReading([this] { FiltraVendas(); }))
        return;
    const QString cliente = currentCustomer(QStringLiteral("NUMERO"));
    const QPointer<QObject> screen(this);
    startRead([screen, cliente] {
        const QDate hoje = QDate::currentDate();
        const QDate ini = hoje.addDays(-365);
        // A sale's DATA carries its time of day: the period ends with the last day, so today's
        // sales are listed as the portfolio row counts them.
        const QDateTime fim(hoje, QTime(23, 59, 59, 999));
        RestQuery *nots = DM->qryCADNOT;
        RestQuery *ints = DM->qryCADINT;
        nots->Close();
        ints->Close();
        for (RestQuery *q : { nots, ints }) {
            q->ParamByName(QStringLiteral("cliente")).setAsString(cliente);
            q->ParamByName(QStringLiteral("ini")).setAsDate(ini);
            q->ParamByName(QStringLiteral("fim")).setAsDateTime(fim);
        }
        bool error = false;
        QString errorText;
        DM->DwConexao.OpenDatasets({ nots, ints }, error, errorText);
        if (error)
            showNuvemError(screen, errorText);
    });
}
