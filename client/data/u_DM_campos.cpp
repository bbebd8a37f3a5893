// The persistent fields of the data module's queries: type, size, caption, format, alignment
// and the required flag, in result order.
#include "u_DM.h"

#include "client/data/queries/storedstatements.h"

namespace {

// One-letter aliases for the field types keep each table entry on one line; every Def below takes
// its type from these.
constexpr auto S = FieldType::String;
constexpr auto I = FieldType::Integer;
constexpr auto D = FieldType::Double;
constexpr auto F = FieldType::Float;
constexpr auto DT = FieldType::DateTime;
constexpr auto DA = FieldType::Date;
constexpr auto M = FieldType::Memo;
constexpr auto B = FieldType::Blob;

// Bits that combine with |, so Req | Money is 3; define tests each bit on its own. Calc makes a
// calculated field instead of a data field. Center and Left both set the alignment.
enum Flag { None = 0, Req = 1, Money = 2, Center = 4, Left = 8, Calc = 16 };

// One field of a table. Size stays 0 for types that carry no length (integer, date, memo, blob),
// and flags default to None, so a plain entry is just a name and a type.
struct Def
{
    const char *name;
    FieldType type;
    int size = 0;
    int flags = None;
};

// The display format a Money field gets: thousands separators and two decimals.
const QString money = QStringLiteral("#,##0.00");

// Adds the fields to the query in list order, which must follow the order of the result. A second
// call on the same query appends after the fields already there and does not replace them.
void define(RestQuery *q, std::initializer_list<Def> defs)
{
    for (const Def &d : defs) {
        // The Calc flag alone chooses a calculated field. Every other entry becomes a data field
        // read from the result.
        Field &f = (d.flags & Calc) ? q->addCalculatedField(QString::fromLatin1(d.name), d.type, d.size)
                                    : q->addField(QString::fromLatin1(d.name), d.type, d.size);
        // Called for every field, not only for Req, so a field without that flag is explicitly set
        // as not required.
        f.setRequired(d.flags & Req);
        if (d.flags & Money)
            f.setDisplayFormat(money);
        // A field flagged with Center and Left ends up left-aligned, because the Left branch runs
        // afterwards and overwrites the alignment.
        if (d.flags & Center)
            f.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        if (d.flags & Left)
            f.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// One table shared by qryLogin and qryUsuarios, so both queries get the same fourteen fields in
// the same order. Of these, only IDUSUARIO, NOME and SENHA are required.
const std::initializer_list<Def> usuarios = {
    { "IDUSUARIO", I, 0, Req },   { "NOME", S, 20, Req },
    { "SENHA", S, 12, Req },      { "CRM", S, 1 },
    { "PEDIDOS", S, 1 },          { "PED_FINANCEIRO", S, 1 },
    { "PED_SEPARACAO", S, 1 },    { "PED_FATURAMENTO", S, 1 },
    { "PED_EXPEDICAO", S, 1 },    { "PED_FINALIZAR", S, 1 },
    { "USUARIOS", S, 1 },         { "INATIVO", S, 1 },
    { "ULTIMA_ATUALIZACAO", DT }, { "CODVENDEDOR", S, 3 },
};

// The movement columns, shared by qryQZ_MOVORC and by the start of qryListaMovOrc.
const std::initializer_list<Def> movimentos = {
    { "LOJA", S, 2, Req }, { "CODIGO_ORCAMENTO", I, 0, Req },
    { "TIPO", I, 0, Req }, { "IDUSUARIO", I, 0, Req },
    { "DATA_HORA", DT },   { "OBS", M },
};

} // namespace

// Every query pointer used here must already be created, because define dereferences it without a
// check. Within each query, the order of the entries is the result order.
void defineQueryFields(TDM &dm)
{
    define(dm.qryLogin, usuarios);
    define(dm.qryUsuarios, usuarios);

    // The underscore columns (_tipo, _realizado, _descartado, _vendedor) are plain string data
    // fields like the rest; none is flagged Calc.
    define(dm.qryCRM,
           {
               { "IDCRM", S, 36, Req },
               { "CLIENTE", S, 7, Req },
               { "VENDEDOR", S, 3 },
               { "TIPO", S, 1 },
               { "OBS", S, 3000 },
               { "VENCIMENTO", DA, 0, Req },
               { "RETORNO", D },
               { "REALIZADO", S, 1 },
               { "DATA_HORA", DT },
               { "MOTIVO", S, 30 },
               { "CONTROLE", I },
               { "CADNOT_IC", I },
               { "NOTA", S, 6 },
               { "DATA", DT },
               { "LOJA", S, 2 },
               { "VEND", S, 3 },
               { "DATA_CRIACAO", DA },
               { "DESCARTADO", S, 1 },
               { "MOTIVO_DESCARTE", S, 80 },
               { "_tipo", S, 9 },
               { "_realizado", S, 3 },
               { "_descartado", S, 3 },
               { "NOME", S, 80 },
               { "FONE1", S, 12 },
               { "FONE2", S, 12 },
               { "CIDADE", S, 100 },
               { "_vendedor", S, 40 },
           });
    define(dm.qryCRM_Resumo,
           {
               { "VENDEDOR", S, 3 },
               { "_vendedor", S, 40 },
               { "TIPO", S, 1 },
               { "_tipo", S, 9 },
               { "QTE", I },
           });
    define(dm.qryListaVendedor, { { "VENDEDOR", S, 3 }, { "NOME", S, 40 } });

    // ID is the only centred field of the order. DESCONTO and VALOR are required, while
    // VALOR_BRUTO and FRETE only get the money format.
    define(dm.qryCADORC,
           {
               { "LOJA", S, 2, Req },
               { "ID", I, 0, Req | Center },
               { "DATA", DT },
               { "CODCLI", S, 7 },
               { "CLIENTE", S, 80 },
               { "CPF", S, 11 },
               { "FONE1", S, 12 },
               { "FONE2", S, 12 },
               { "VEND", S, 3 },
               { "VENDEDOR", S, 40 },
               { "VALOR_BRUTO", D, 0, Money },
               { "DESCONTO", D, 0, Req | Money },
               { "VALOR", D, 0, Req | Money },
               { "STATUS", S, 2, Req },
               { "VENDA", S, 6 },
               { "FRETE", D, 0, Money },
               { "OBSERVACAO", M },
               { "QZ_STATUS", I },
               { "QZ_IDUSUARIO", I },
               { "QZ_DATA_HORA", DT },
               { "QZ_OBS_RAPIDA", S, 60 },
               { "QZ_TIPO_FRETE", I },
               { "QZ_RASTREIO", S, 20 },
               { "QZ_CHAVE_NFE", S, 60 },
               { "QZ_CORREIOS_STATUS", S, 100 },
               { "USUARIO", S, 20 },
           });
    define(dm.qryQZ_MOVORC, movimentos);
    define(dm.qryListaMovOrc, movimentos);
    // Appends to the movimentos fields, so qryListaMovOrc ends with eight fields: the six movement
    // columns, then NOME and STATUS_.
    define(dm.qryListaMovOrc, { { "NOME", S, 20 }, { "STATUS_", S, 17 } });

    // The order header carries every column of the order and of the customer; only the
    // formatted ones are declared, the rest come as the server describes them.
    define(dm.qryPrintCADORC,
           {
               { "DESCONTO", D, 0, Req | Money },
               { "VALOR", D, 0, Req | Money },
               { "FRETE", D, 0, Money },
               { "SEGURO", D, 0, Money },
               { "OUTROS", D, 0, Money },
           });
    // PRECO and CUSTO are both required and money-formatted, while QTDE is required with no
    // format. PERDESC is the only Float field of the module.
    define(dm.qryPrintCADIORC,
           {
               { "LOJA", S, 2 },
               { "CODIGO_ORCAMENTO", I },
               { "CODI", S, 8 },
               { "VENDA_TROCA", S, 1 },
               { "COD", S, 4 },
               { "COR", S, 2, Req },
               { "PRECO", D, 0, Req | Money },
               { "CUSTO", D, 0, Req | Money },
               { "QTDE", D, 0, Req },
               { "POS_GRADE", S, 1, Req },
               { "DATA_INCLUSAO", DT },
               { "NUM_ITEM", I },
               { "DESCRICAO_PRODUTO", S, 100 },
               { "TP_ICMS", S, 1 },
               { "UNID", S, 3 },
               { "ID_ORC", I },
               { "VALOR_TOTAL", D, 0, Money },
               { "PESO", D },
               { "CODCOM", S, 20 },
               { "VARIACAO", S, 40 },
               { "PERDESC", F },
               { "DESCONTO", D, 0, Money },
               { "VALOR_LIQUIDO", D, 0, Money },
               { "TAM", S, 2 },
           });
    // Only NUMERO and NOME are required for the store; the address and document columns may come
    // back empty.
    define(dm.qryPrintCADLOJ,
           {
               { "NUMERO", S, 2, Req },
               { "NOME", S, 40, Req },
               { "ENDERES", S, 60 },
               { "NUMRES", S, 5 },
               { "BAIRRO", S, 22 },
               { "CIDADE", S, 30 },
               { "UF", S, 2 },
               { "CGC", S, 14 },
               { "CEP", S, 8 },
               { "RSOCIAL", S, 40 },
               { "FONE1", S, 12 },
           });
    // QZ_XML is a Blob, so the order's XML is held as raw bytes beside its key LOJA and ID.
    define(dm.qryXML_CADORC,
           { { "LOJA", S, 2, Req }, { "ID", I, 0, Req }, { "QZ_XML", B }, { "QZ_CHAVE_NFE", S, 60 } });

    // DIAS is the module's only calculated field, so the server returns no value for it. TOTAL has
    // no Money flag here; its currency format is set by name right after this call, which needs
    // the field to exist already.
    define(dm.qryCarteira,
           {
               { "NUMERO", S, 7, Req }, { "NOME", S, 80, Req }, { "CPF", S, 11 },
               { "DATANASC", DT },      { "ENDERES", S, 80 },   { "BAIRRO", S, 20 },
               { "CODVENDEDOR", S, 3 }, { "CEP", S, 8 },        { "FONE1", S, 12 },
               { "FONE2", S, 12 },      { "CIDADE", S, 100 },   { "UF", S, 2 },
               { "CLASSE", S, 1 },      { "MANEQUIN", S, 2 },   { "SAPATO", S, 2 },
               { "E_MAIL", S, 50 },     { "FAVORITO", S, 1 },   { "PALAVRAS_CHAVE", S, 250 },
               { "INSTAGRAM", S, 40 },  { "VENDEDOR", S, 40 },  { "ULTIMO_CRM", DT },
               { "TOTAL", D },          { "TICKETS", I },       { "ULTIMA_COMPRA", DT },
               { "DIAS", I, 0, Calc },
           });
    // A currency amount, in the system's currency format.
    dm.qryCarteira->FieldByName(QStringLiteral("TOTAL")).setDisplayFormat(QStringLiteral("R$ #,##0.00"));

    // PECV and PECT are doubles but centred rather than money-formatted. DESCONTO and VALO are the
    // money columns.
    define(dm.qryCADNOT,
           {
               { "CONTROLE", I },
               { "CADNOT_IC", I },
               { "NOTA", S, 6, Req },
               { "DATA", DT },
               { "VEND", S, 3, Req },
               { "CLIE", S, 7, Req },
               { "DESCONTO", D, 0, Req | Money },
               { "PECV", D, 0, Req | Center },
               { "PECT", D, 0, Req | Center },
               { "VALO", D, 0, Req | Money },
               { "HORA", S, 5 },
               { "FRETE", D, 0, Money },
               { "NOME", S, 80 },
           });
    // ITEM is left-aligned even though it is an integer. VDTR and TAMANHO are centred.
    define(dm.qryCADINT,
           {
               { "CONTROLE", I },
               { "CADINT_IC", I },
               { "ITEM", I, 0, Left },
               { "CODFORN", S, 20 },
               { "COD", S, 4 },
               { "CODI", S, 8 },
               { "DESCRICAO", S, 100, Req },
               { "PREC", D, 0, Req | Money },
               { "QTDADE", D, 0, Req },
               { "VARIACAO", S, 40, Req },
               { "VDTR", S, 1, Center },
               { "TAMANHO", S, 2, Center },
               { "DESCONTO_VALOR", D, 0, Money },
           });
    // SALDO is the only formatted column of the credit summary.
    define(dm.qryCreditos, { { "CLIE", S, 7 }, { "NOME", S, 80 }, { "SALDO", D, 0, Money } });
    define(dm.qryCreditosDetalhe,
           {
               { "CLIE", S, 7 },
               { "NOME", S, 80 },
               { "DATA", DT },
               { "LOJA", S, 2 },
               { "VEND", S, 3 },
               { "NOTA", S, 6 },
               { "NDOC", S, 15 },
               { "VENC", DT },
               { "VALOR", D, 0, Money },
               { "TIPO", S, 2 },
           });
}
