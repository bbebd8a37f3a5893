#include "uFrmCreditos.h"

#include "client/data/u_DM.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridview.h"

#include <QComboBox>

TFrmCreditos::TFrmCreditos(QWidget *owner)
    : TFrmAnaliseVendedor(owner, QStringLiteral("FrmCreditos"), QStringLiteral("Creditos"),
                          QStringLiteral("Creditos de Cliente"))
{
    dsCreditos = new DataSource(DM->qryCreditos, this);
    dsCreditos->setObjectName(QStringLiteral("dsCreditos"));
    dsCreditos_Detalhe = new DataSource(DM->qryCreditosDetalhe, this);
    dsCreditos_Detalhe->setObjectName(QStringLiteral("dsCreditos_Detalhe"));

    GridView *saldos = cxGrid2;
    saldos->addColumn(QStringLiteral("CLIE"), QStringLiteral("Cód. Cliente"), 88);
    saldos->addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 280);
    // Whole units with at least two digits under the balances, cents under the entries.
    saldos->addColumn(QStringLiteral("SALDO"), QStringLiteral("Saldo"), 104)->summary
        = { GridSummary::Sum, QStringLiteral("#,#00") };
    saldos->setKeyFieldNames({ QStringLiteral("CLIE") });

    GridView *lancamentos = cxGrid1;
    const struct
    {
        const char *field;
        const char *caption;
        int width;
    } columns[]
        = { { "CLIE", "Cód. Cliente", 88 }, { "NOME", "Nome", 240 },       { "DATA", "Data Venda", 128 },
            { "LOJA", "Loja", 48 },         { "VEND", "Vendedor", 80 },    { "NOTA", "Nota", 64 },
            { "NDOC", "Documento", 112 },   { "VENC", "Vencimento", 128 }, { "VALOR", "Valor", 96 },
            { "TIPO", "Tipo", 48 } };
    for (const auto &c : columns)
        lancamentos->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
    lancamentos->columnByField(QStringLiteral("VALOR"))->summary
        = { GridSummary::Sum, QStringLiteral("#,##0.00") };

    bindViews();
}

TFrmCreditos::~TFrmCreditos() = default;

RestQuery *TFrmCreditos::masterQuery() const
{
    return DM->qryCreditos;
}

void TFrmCreditos::bindViews()
{
    cxGrid1->setDataSource(dsCreditos_Detalhe);
    cxGrid2->setDataSource(dsCreditos);
}

void TFrmCreditos::FiltraCreditos()
{
    if (deferWhileReading([this] { FiltraCreditos(); }))
        return;
    setActivePage(0);
    startSellerRead([](const QString &vendedor) {
        RestQuery *saldos = DM->qryCreditos;
        RestQuery *lancamentos = DM->qryCreditosDetalhe;
        saldos->Close();
        lancamentos->Close();
        // The entries keep the seller for the customers opened afterwards.
        for (RestQuery *q : { saldos, lancamentos })
            q->ParamByName(QStringLiteral("VEND")).setAsString(vendedor);
        saldos->Open();
    });
}

void TFrmCreditos::FiltraVendas()
{
    if (deferWhileReading([this] { FiltraVendas(); }))
        return;
    const QString cliente = currentCustomer(QStringLiteral("CLIE"));
    const QPointer<QObject> screen(this);
    startRead([screen, cliente] {
        RestQuery *lancamentos = DM->qryCreditosDetalhe;
        lancamentos->Close();
        lancamentos->ParamByName(QStringLiteral("cliente")).setAsString(cliente);
        bool error = false;
        QString errorText;
        DM->DwConexao.OpenDatasets({ lancamentos }, error, errorText);
        if (error)
            showNuvemError(screen, errorText);
    });
}
