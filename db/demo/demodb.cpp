/*
 * Creates a demo database. The bundled SQL scripts build the schema, and on request the database
 * is then filled with fixed test cases and seeded random rows. Generator prepares one positional
 * INSERT or UPDATE per table inside a single transaction. It then writes stores, sellers, users,
 * catalogue, customers, orders, sales and CRM contacts in that order, because orders, sales and
 * contacts draw on the customers recorded before them. All randomness comes from one splitmix64
 * stream seeded from Options, so the same seed, current date and time and order count give the
 * same rows. Index statistics are refreshed after the commit, and a failure while creating drops
 * the half-made database.
 */
#include "db/demo/demodb.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

static void initDemoResources()
{
    Q_INIT_RESOURCE(demodb);
}

namespace demo {

namespace {

// A missing resource throws instead of returning empty text, so no schema script is ever run
// half-empty.
QString readResource(const QString &path)
{
    initDemoResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Missing resource %1").arg(path));
    return QString::fromUtf8(f.readAll());
}

// splitmix64: small, fast and the same on every platform.
class Rng
{
public:
    // The seed is mixed once, so that close seeds such as 1 and 2 still start far apart in the
    // sequence.
    explicit Rng(quint64 seed)
        : m_state(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL)
    { }
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + int(next() % quint64(hi - lo + 1)); }
    // The top 53 bits over 2^53 give a double in [0, 1), so chance(p) is true with probability p,
    // and chance(0) never is.
    double real() { return double(next() >> 11) / double(1ULL << 53); }
    bool chance(double p) { return real() < p; }
    // The list must not be empty, since range(0, -1) would divide by zero.
    template<class T> const T &pick(const QList<T> &list) { return list[range(0, int(list.size()) - 1)]; }
    // A value in [lo, hi] rounded to cents, for example 23.456 becomes 23.46.
    double money(double lo, double hi) { return std::round((lo + real() * (hi - lo)) * 100.0) / 100.0; }
    QString digits(int n)
    {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'0' + range(0, 9));
        return s;
    }
    QString guid()
    {
        // The two 64-bit values give 32 upper-case hex digits, grouped 8-4-4-4-12. The first digit
        // of the third group is forced to '4', as in the version-4 UUID form.
        const quint64 a = next(), b = next();
        QString h = QStringLiteral("%1%2")
                        .arg(a, 16, 16, QLatin1Char('0'))
                        .arg(b, 16, 16, QLatin1Char('0'))
                        .toUpper();
        h[12] = QLatin1Char('4');
        return h.left(8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-'
            + h.mid(20, 12);
    }

private:
    quint64 m_state;
};

// Zero-padded to at least width digits, so pad(7, 4) is "0007", while a longer number is kept
// whole.
QString pad(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

QDateTime at(const QDate &d, int h, int m, int s = 0)
{
    return QDateTime(d, QTime(h, m, s));
}

// A CPF with valid check digits.
QString cpf(Rng &rng)
{
    // Each check digit weights the digits before it from n+1 down to 2. Example: "000000001" sums
    // to 2, and 20 % 11 = 9; then "0000000019" sums to 3 + 18 = 21, and 210 % 11 = 1, so the
    // result is "00000000191". A remainder of 10 becomes 0.
    QString base = rng.digits(9);
    auto check = [](const QString &s) {
        int sum = 0;
        const int n = int(s.size());
        for (int i = 0; i < n; ++i)
            sum += (s[i].unicode() - u'0') * (n + 1 - i);
        const int r = (sum * 10) % 11;
        return QChar(u'0' + (r == 10 ? 0 : r));
    };
    base += check(base);
    base += check(base);
    return base;
}

// A prepared INSERT bound by position.
class Insert
{
public:
    // The statement is prepared once and then run for every row. The counter is optional: tables
    // passed nullptr, such as grids, variations and the two UPDATEs, are left out of Counts.
    Insert(fb::Attachment &att, fb::Transaction &tr, const QString &sql, int *counter)
        : m_tr(tr)
        , m_stmt(att.prepare(tr, sql))
        , m_counter(counter)
    { }
    void operator()(const QVariantList &values)
    {
        m_stmt.execute(m_tr, values);
        // The count goes up only after execute returns, so a failed row is not counted.
        if (m_counter)
            ++*m_counter;
    }

private:
    fb::Transaction &m_tr;
    fb::Statement m_stmt;
    int *m_counter;
};

const QStringList kFirstNames = {
    QStringLiteral("Maria"),     QStringLiteral("José"),    QStringLiteral("Ana"),
    QStringLiteral("João"),      QStringLiteral("Antônia"), QStringLiteral("Luíza"),
    QStringLiteral("Sebastião"), QStringLiteral("Letícia"), QStringLiteral("Cecília"),
    QStringLiteral("Raimundo"),  QStringLiteral("Inês"),    QStringLiteral("Conceição"),
    QStringLiteral("Fátima"),    QStringLiteral("Júlia"),   QStringLiteral("Márcio"),
    QStringLiteral("Vinícius"),  QStringLiteral("Lúcia"),   QStringLiteral("Mônica"),
    QStringLiteral("Patrícia"),  QStringLiteral("Flávia"),  QStringLiteral("Otávio"),
    QStringLiteral("Heloísa"),   QStringLiteral("Gonçalo"), QStringLiteral("Rosângela"),
    QStringLiteral("Sérgio"),    QStringLiteral("Débora"),  QStringLiteral("Tânia"),
    QStringLiteral("Valéria"),   QStringLiteral("André"),   QStringLiteral("Simone"),
    QStringLiteral("Beatriz"),   QStringLiteral("Cláudio"),
};

const QStringList kSurnames = {
    QStringLiteral("da Silva"),  QStringLiteral("Conceição"), QStringLiteral("Araújo"),
    QStringLiteral("Gonçalves"), QStringLiteral("Magalhães"), QStringLiteral("Simões"),
    QStringLiteral("Ribeiro"),   QStringLiteral("Fernandes"), QStringLiteral("Brandão"),
    QStringLiteral("Peixoto"),   QStringLiteral("Caldeira"),  QStringLiteral("Assunção"),
    QStringLiteral("Guimarães"), QStringLiteral("Damásio"),   QStringLiteral("Falcão"),
    QStringLiteral("Peçanha"),   QStringLiteral("Sá"),        QStringLiteral("Lima"),
    QStringLiteral("Mourão"),    QStringLiteral("Estêvão"),   QStringLiteral("Aragão"),
    QStringLiteral("Bastião"),   QStringLiteral("Quintão"),   QStringLiteral("Romão"),
};

struct City
{
    const char16_t *name;
    const char *uf;
    const char *cepPrefix;
    const char16_t *district;
};

const QList<City> kCities = {
    { u"São Paulo", "SP", "01", u"Consolação" },
    { u"Campinas", "SP", "13", u"Cambuí" },
    { u"Santos", "SP", "11", u"Gonzaga" },
    { u"Ribeirão Preto", "SP", "14", u"Jardim Irajá" },
    { u"Florianópolis", "SC", "88", u"Itacorubi" },
    { u"Belo Horizonte", "MG", "30", u"Savassi" },
    { u"Curitiba", "PR", "80", u"Água Verde" },
    { u"Niterói", "RJ", "24", u"Icaraí" },
    { u"Maceió", "AL", "57", u"Pajuçara" },
    { u"Goiânia", "GO", "74", u"Setor Bueno" },
    { u"São José dos Campos", "SP", "12", u"Jardim Aquarius" },
};

const QStringList kStreets = {
    QStringLiteral("Rua das Acácias"),      QStringLiteral("Avenida São João"),
    QStringLiteral("Rua Conceição"),        QStringLiteral("Alameda dos Ipês"),
    QStringLiteral("Rua Marechal Deodoro"), QStringLiteral("Avenida Paulista"),
    QStringLiteral("Travessa Açucena"),     QStringLiteral("Rua Tiradentes"),
    QStringLiteral("Rua José Bonifácio"),   QStringLiteral("Avenida Getúlio Vargas"),
};

struct Product
{
    const char16_t *name;
    const char *grade;
    double price;
};

// APROD "0001".."0030", in this order.
const QList<Product> kProducts = {
    { u"Blusa de viscose", "G1", 89.90 },
    { u"Calça jeans skinny", "G2", 189.90 },
    { u"Vestido midi floral", "G1", 229.00 },
    { u"Saia plissada", "G2", 149.50 },
    { u"Camisa de linho", "G1", 199.00 },
    { u"Jaqueta de couro sintético", "G1", 349.90 },
    { u"Bermuda de sarja", "G2", 119.90 },
    { u"Macacão pantalona", "G1", 259.00 },
    { u"Cardigã de tricô", "G1", 179.90 },
    { u"Regata básica", "G1", 49.90 },
    { u"Short de alfaiataria", "G2", 139.90 },
    { u"Sandália rasteira", "G4", 99.90 },
    { u"Tênis casual", "G4", 279.90 },
    { u"Bolsa transversal", "G3", 219.00 },
    { u"Cinto trançado", "G3", 79.90 },
    { u"Lenço de seda estampado", "G3", 69.90 },
    { u"Blazer alongado", "G1", 399.00 },
    { u"Calça pantalona", "G2", 209.90 },
    { u"Camiseta algodão orgânico", "G1", 59.90 },
    { u"Vestido tubinho", "G1", 189.00 },
    { u"Saia jeans midi", "G2", 159.90 },
    { u"Suéter gola alta", "G1", 199.90 },
    { u"Bota cano curto", "G4", 329.00 },
    { u"Chapéu de palha", "G3", 89.00 },
    { u"Colete de alfaiataria", "G1", 169.90 },
    { u"Body canelado", "G1", 79.90 },
    { u"Jardineira jeans", "G2", 239.90 },
    { u"Kimono estampado", "G1", 149.90 },
    { u"Mocassim de camurça", "G4", 259.90 },
    { u"Óculos de sol", "G3", 159.00 },
};

const QStringList kVariations = {
    QStringLiteral("Preto"),
    QStringLiteral("Branco"),
    QStringLiteral("Azul-marinho"),
    QStringLiteral("Vermelho"),
    QStringLiteral("Estampado floral"),
    QStringLiteral("Cáqui"),
    QStringLiteral("Verde-musgo"),
    QStringLiteral("Rosê"),
    QStringLiteral("Mostarda"),
    QStringLiteral("Xadrez"),
};

// Size labels T0..T9 of each grid.
const QHash<QString, QStringList> kGrids = {
    { QStringLiteral("G1"), { "PP", "P", "M", "G", "GG", "XG", "", "", "", "" } },
    { QStringLiteral("G2"), { "34", "36", "38", "40", "42", "44", "46", "48", "", "" } },
    { QStringLiteral("G3"), { "U", "", "", "", "", "", "", "", "", "" } },
    { QStringLiteral("G4"), { "33", "34", "35", "36", "37", "38", "39", "40", "41", "42" } },
};

// Counts the labels up to the first empty one, so G1 gives 6 and G3 gives 1; an unknown grid gives
// 0.
int gridSizes(const QString &grade)
{
    const QStringList &g = kGrids[grade];
    int n = 0;
    while (n < g.size() && !g[n].isEmpty())
        ++n;
    return n;
}

const QStringList kSellers = { "001", "002", "003", "004", "005", "006" };

const QStringList kMovementNotes = {
    QStringLiteral("Pagamento confirmado via PIX."),
    QStringLiteral("Peças separadas e conferidas no estoque."),
    QStringLiteral("Nota fiscal emitida."),
    QStringLiteral("Enviado pelos Correios, aguardando coleta."),
    QStringLiteral("Cliente confirmou o recebimento. Pedido concluído."),
    QStringLiteral("Cartão aprovado em 3 parcelas sem juros."),
    QStringLiteral("Faltou uma peça no tamanho M; substituída após ligação."),
    QStringLiteral("Embalagem para presente, com cartão escrito à mão."),
};

const QStringList kOrderNotes = {
    QStringLiteral("Cliente pediu entrega após as 14h."),
    QStringLiteral("Embrulhar para presente."),
    QStringLiteral("Retirada na loja pela filha da cliente."),
    QStringLiteral("Trocar o tamanho da blusa se não servir."),
    QStringLiteral("Atenção: endereço com portaria 24 horas."),
};

const QStringList kQuickNotes = {
    QStringLiteral("Ligar antes de enviar"), QStringLiteral("Aguardando confirmação do cartão"),
    QStringLiteral("Urgente — aniversário"), QStringLiteral("Cliente VIP"),
    QStringLiteral("Conferir endereço"),
};

const QStringList kContactReasons = {
    QStringLiteral("Pós-venda"),
    QStringLiteral("Aniversário"),
    QStringLiteral("Lançamento de coleção"),
    QStringLiteral("Troca"),
    QStringLiteral("Promoção de inverno"),
    QStringLiteral("Retorno de orçamento"),
};

const QStringList kConversations = {
    QStringLiteral("Olá! A nova coleção de verão chegou. Posso separar algumas peças para você?"),
    QStringLiteral("Cliente agradeceu o contato e disse que passa na loja no sábado."),
    QStringLiteral("Liguei para desejar feliz aniversário; ofereci 10% de desconto na próxima compra."),
    QStringLiteral("Mensagem sobre a troca do vestido: o tamanho G chegou e já está separado."),
    QStringLiteral("Enviei fotos do blazer alongado pelo Instagram; ela gostou da cor cáqui."),
    QStringLiteral("Não atendeu. Tentar novamente na próxima semana."),
};

const QStringList kPaymentTypes = { "DN", "CC", "CD", "PX" };

} // namespace

QString hostTablesScript()
{
    return readResource(QStringLiteral(":/db/host-tables.sql"));
}

QString schemaScript()
{
    return readResource(QStringLiteral(":/db/schema.sql"));
}

QString serverUserScript()
{
    return readResource(QStringLiteral(":/db/server-user.sql"));
}

// The scripts always run in this order: the optional host tables, then the schema, then the server
// user.
void createSchema(fb::Attachment &att, bool withHostTables)
{
    if (withHostTables)
        att.executeScript(hostTablesScript());
    att.executeScript(schemaScript());
    att.executeScript(serverUserScript());
}

namespace {

class Generator
{
public:
    // The limit normally lies five minutes before timeNow.
    Generator(fb::Attachment &att, const Options &o)
        : m_att(att)
        , m_o(o)
        , m_rng(o.seed)
        , m_today(o.today)
    {
        // A few minutes before "now": the demo is made now and read a moment later.
        m_limit = QDateTime(m_today, o.timeNow).addSecs(-300);
        // When those five minutes would cross midnight, the limit becomes half-way between
        // midnight and timeNow. Example: a timeNow of 00:02:00 gives a limit of 00:01:00 today.
        if (m_limit.date() < m_today)
            m_limit = QDateTime(m_today, QTime(0, 0)).addSecs(QTime(0, 0).secsTo(o.timeNow) / 2);
    }

    Counts run()
    {
        // Every prepared statement below belongs to this one transaction, so the whole demo is
        // committed together or not at all.
        m_tr = m_att.begin();
        m_insStore = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADLOJ (NUMERO, NOME, ENDERES, NUMRES, BAIRRO, CIDADE, UF, CGC, CEP, RSOCIAL, "
                "FONE1) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.stores);
        m_insSeller = std::make_unique<Insert>(
            m_att, m_tr, QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values (?, ?, ?)"),
            &m_counts.salespeople);
        m_insUser = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, PED_FINANCEIRO, "
                "PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, PED_FINALIZAR, USUARIOS, INATIVO, "
                "ULTIMA_ATUALIZACAO, CODVENDEDOR) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.users);
        m_insGrid = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral("insert into AGRADE (COD, T0, T1, T2, T3, T4, T5, T6, T7, T8, T9) values "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            nullptr);
        m_insProduct = std::make_unique<Insert>(
            m_att, m_tr, QStringLiteral("insert into APROD (COD, CODCOM, GRADE) values (?, ?, ?)"),
            &m_counts.products);
        m_insVariation = std::make_unique<Insert>(
            m_att, m_tr, QStringLiteral("insert into CADVAR (NUMERO, NOME) values (?, ?)"), nullptr);
        m_insCustomer = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADCLI (NUMERO, NOME, CPF, DATANASC, ENDERES, BAIRRO, VENDEDOR, CEP, FONE1, "
                "FONE2, CIDADE, UF, CLASSE, MANEQUIN, SAPATO, SEXO, E_MAIL, LOJA, DATCAD, FAVORITO, "
                "PALAVRAS_CHAVE, INSTAGRAM, OBS) values "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.customers);
        m_insOrder = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADORC (LOJA, ID, DATA, CLIENTE, NOME_CLIENTE, VEND, DESCONTO, PECV, PECT, "
                "VALOR, PRAZO, OPERADOR, TABELA, PERDESC, STATUS, VENDA, SEQUENCIA, IMPRESSO, ID_ORC, "
                "ID_PREVENDA, TIPO, CGC_CPF, GERAR_LOG_PAFECF, FRETE, SEGURO, OUTROS, OBSERVACAO, GUID, "
                "QZ_OBS_RAPIDA, QZ_TIPO_FRETE, QZ_RASTREIO, QZ_CORREIOS_STATUS) values "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?)"),
            &m_counts.orders);
        // The order INSERT has no QZ_STATUS column, so a null status needs this separate UPDATE on
        // the same row.
        m_nullStatus = std::make_unique<Insert>(
            m_att, m_tr, QStringLiteral("update CADORC set QZ_STATUS = null where LOJA = ? and ID = ?"),
            nullptr);
        m_setCorreios = std::make_unique<Insert>(
            m_att, m_tr, QStringLiteral("update CADORC set QZ_CORREIOS_STATUS = ? where LOJA = ? and ID = ?"),
            nullptr);
        m_insItem = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADIORC (LOJA, CODIGO_ORCAMENTO, CODI, VENDA_TROCA, COD, COR, PRECO, CUSTO, "
                "QTDE, POS_GRADE, DATA_INCLUSAO, NUM_ITEM, DESCRICAO_PRODUTO, TP_ICMS, UNID, ID_ORC, "
                "VALOR_TOTAL, PESO) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.orderItems);
        m_insMovement = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into QZ_MOVORC (LOJA, CODIGO_ORCAMENTO, TIPO, IDUSUARIO, DATA_HORA, OBS) values "
                "(?, ?, ?, ?, ?, ?)"),
            &m_counts.movements);
        m_insSale = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADNOT (CONTROLE, CADNOT_IC, NOTA, DATA, HORA, VEND, CLIE, DESCONTO, PECV, "
                "PECT, VALO, FRETE, LOJA) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.sales);
        m_insSaleItem = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CADINT (CONTROLE, CADINT_IC, ITEM, CODFORN, COD, CODI, DESCRICAO, PREC, "
                "QTDADE, VARIACAO, VDTR, TAMANHO, DESCONTO_VALOR) values "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.saleItems);
        m_insPayment = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into DESDOBRAVD (CONTROLE, DESDOBRAVD_IC, TIPO, VALOR, NOTA, NDOC, VENC) values "
                "(?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.payments);
        m_insContact = std::make_unique<Insert>(
            m_att, m_tr,
            QStringLiteral(
                "insert into CRM (IDCRM, CLIENTE, VENDEDOR, TIPO, OBS, VENCIMENTO, RETORNO, REALIZADO, "
                "DATA_HORA, MOTIVO, CONTROLE, CADNOT_IC, NOTA, DATA, LOJA, VEND, DATA_CRIACAO, "
                "DESCARTADO, MOTIVO_DESCARTE) values "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            &m_counts.contacts);

        // The order matters: orders(), sales() and contacts() pick from m_customers, which
        // customers() fills, and the fixed cases look customers up by number.
        stores();
        sellers();
        users();
        catalogue();
        customers();
        orders();
        sales();
        contacts();

        // The statements, each holding a reference to m_tr, are released before the transaction
        // they were prepared in is committed.
        m_insStore.reset();
        m_insSeller.reset();
        m_insUser.reset();
        m_insGrid.reset();
        m_insProduct.reset();
        m_insVariation.reset();
        m_insCustomer.reset();
        m_insOrder.reset();
        m_nullStatus.reset();
        m_setCorreios.reset();
        m_insItem.reset();
        m_insMovement.reset();
        m_insSale.reset();
        m_insSaleItem.reset();
        m_insPayment.reset();
        m_insContact.reset();
        m_tr.commit();
        return m_counts;
    }

private:
    // The parts of a written customer that later orders, sales and contacts need, kept in
    // insertion order.
    struct Customer
    {
        QString numero;
        QString nome;
        QVariant vendedor;
        QString cpf;
        QString loja;
    };

    QDate day(int daysAgo) const { return m_today.addDays(-daysAgo); }

    // A moment of the demo's past: a time of day that has not come yet goes back to before
    // "now", on the same day.
    QDateTime past(const QDateTime &t) const
    {
        // Moments up to the limit pass unchanged.
        if (t <= m_limit)
            return t;
        const qint64 sinceMidnight = QDateTime(m_limit.date(), QTime(0, 0)).secsTo(m_limit);
        if (sinceMidnight <= 0)
            return m_limit;
        // A later moment is folded back into the span between midnight and the limit. Example:
        // with a 10:00 limit, 14:00 the same day is 4 h past it, and 4 h modulo 10 h is 4 h,
        // giving 06:00.
        return m_limit.addSecs(-(m_limit.secsTo(t) % sinceMidnight));
    }

    void stores()
    {
        (*m_insStore)({ "01", QStringLiteral("Corvastela Centro"),
                        QStringLiteral("Rua Barão de Itapetininga"), "255", QStringLiteral("República"),
                        QStringLiteral("São Paulo"), "SP", "12345678000190", "01042001",
                        QStringLiteral("Corvastela Modas Ltda."), "1132145566" });
        (*m_insStore)({ "02", QStringLiteral("Corvastela Shopping Iguatemi"),
                        QStringLiteral("Avenida Iguatemi"), "777", QStringLiteral("Vila Brandina"),
                        QStringLiteral("Campinas"), "SP", "12345678000271", "13092902",
                        QStringLiteral("Corvastela Modas Ltda."), "1932567788" });
        (*m_insStore)({ "03", QStringLiteral("Corvastela Gonzaga"), QStringLiteral("Avenida Ana Costa"),
                        "340", QStringLiteral("Gonzaga"), QStringLiteral("Santos"), "SP", "12345678000352",
                        "11060002", QStringLiteral("Corvastela Modas Ltda."), "1332894455" });
    }

    void sellers()
    {
        (*m_insSeller)({ "001", QStringLiteral("Ana Beatriz Conceição"),
                         QStringLiteral("ana.conceicao@corvastela.com.br") });
        (*m_insSeller)(
            { "002", QStringLiteral("Bruno Araújo"), QStringLiteral("bruno.araujo@corvastela.com.br") });
        (*m_insSeller)({ "003", QStringLiteral("Cláudia Magalhães"),
                         QStringLiteral("claudia.magalhaes@corvastela.com.br") });
        (*m_insSeller)({ "004", QStringLiteral("Débora Simões"), QVariant() });
        (*m_insSeller)({ "005", QStringLiteral("Érico Gonçalves"),
                         QStringLiteral("erico.goncalves@corvastela.com.br") });
        (*m_insSeller)({ "006", QStringLiteral("Fábio Lúcio Peçanha"), QVariant() });
    }

    void users()
    {
        // Odd ids get this update time and even ids a null one, so both cases are present.
        const QDateTime updated = at(day(30), 8, 30);
        auto user = [&](int id, const QString &nome, const QString &senha, const QString &flags,
                        const QVariant &inativo, const QVariant &codvendedor) {
            // flags: CRM PEDIDOS PED_FINANCEIRO PED_SEPARACAO PED_FATURAMENTO PED_EXPEDICAO PED_FINALIZAR
            // USUARIOS
            QVariantList v { id, nome, senha };
            for (QChar c : flags)
                v << QString(c);
            // Each flag letter fills one column, in the order the comment above lists them. The
            // values must have eight letters to match the eight placeholders between SENHA and
            // INATIVO.
            v << inativo << (id % 2 ? QVariant(updated) : QVariant()) << codvendedor;
            (*m_insUser)(v);
        };
        user(fixed::kAdminId, "admin", "admin", "SSSSSSSS", "N", QVariant());
        user(fixed::kVendedorId, "vendedor", "1234", "SSNSNNNN", "N", "001");
        user(fixed::kFinanceiroId, "financeiro", "fin123", "NSSNNNNN", "N", "");
        user(fixed::kEstoqueId, "estoque", "est123", "NSNSNSNN", "N", QVariant());
        user(fixed::kFaturamentoId, "faturamento", "fat123", "NSNNSNSN", "N", QVariant());
        user(fixed::kGerenteId, "gerente", "ger123", "SSSSSSSN", "N", QVariant());
        user(fixed::kBrunoId, "bruno", "bruno1", "SSNNNNNN", "N", "002");
        user(fixed::kConsultaId, "consulta", "con123", "NNNNNNNN", "N", QVariant());
        user(fixed::kInativoId, "antigo", "antigo", "SSSSSSSS", "S", QVariant());
        user(fixed::kSemStatusId, "semstatus", "sem123", "SSSSSSSS", QVariant(), QVariant());
        user(fixed::kDeboraId, QStringLiteral("débora"), "deb123", "SSNNNNNN", "N", "004");
        // Steps the generator forward by fixed::kUserCount, because the rows above carry their ids
        // by hand and not from it.
        m_att.scalar(
            m_tr,
            QStringLiteral("select gen_id(GEN_QZ_USUARIOS_ID, %1) from rdb$database").arg(fixed::kUserCount));
    }

    void catalogue()
    {
        // Empty size labels are written as NULL, not as empty text.
        for (auto it = kGrids.constBegin(); it != kGrids.constEnd(); ++it) {
            QVariantList v { it.key() };
            for (const QString &t : it.value())
                v << (t.isEmpty() ? QVariant() : QVariant(t));
            (*m_insGrid)(v);
        }
        // Product i+1 gets code pad(i+1, 4) and commercial reference REF-(1000 + 7*(i+1)), so the
        // first product is "0001" with "REF-01007".
        for (int i = 0; i < kProducts.size(); ++i)
            (*m_insProduct)({ pad(i + 1, 4), QStringLiteral("REF-%1").arg(pad(1000 + 7 * (i + 1), 5)),
                              QString::fromLatin1(kProducts[i].grade) });
        (*m_insProduct)({ "0099", "REF-09999", "G9" }); // its size grid does not exist
        for (int i = 0; i < kVariations.size(); ++i)
            (*m_insVariation)({ pad(i + 1, 2), kVariations[i] });
    }

    QString personName()
    {
        QString s = m_rng.pick(kFirstNames) + u' ' + m_rng.pick(kSurnames);
        if (m_rng.chance(0.6))
            s += u' ' + m_rng.pick(kSurnames);
        return s;
    }

    void customer(const QString &numero, const QString &nome, const QVariant &vendedor, const QString &classe)
    {
        // The random draws below happen in a fixed order; adding or moving a draw changes every
        // row generated after it for the same seed.
        const City &city = kCities[m_rng.range(0, int(kCities.size()) - 1)];
        const QString c = cpf(m_rng);
        const QString loja = pad(m_rng.range(1, 3), 2);
        const bool female = m_rng.chance(0.7);
        QString email;
        {
            // The e-mail name is the first name in lower case with its accents split off and every
            // non a-z letter removed, so "Antônia" gives "antonia". The last four characters of
            // the customer number follow after a dot.
            QString base = nome.section(u' ', 0, 0).toLower();
            base = base.normalized(QString::NormalizationForm_D);
            base.remove(QRegularExpression(QStringLiteral("[^a-z]")));
            email = base + QStringLiteral(".") + numero.right(4) + QStringLiteral("@exemplo.com.br");
        }
        (*m_insCustomer)(
            { numero,
              nome,
              c,
              QDateTime(QDate(m_rng.range(1950, 2004), m_rng.range(1, 12), m_rng.range(1, 28)), QTime(0, 0)),
              m_rng.pick(kStreets) + QStringLiteral(", ") + QString::number(m_rng.range(10, 2999)),
              QString::fromUtf16(city.district),
              vendedor,
              QString::fromLatin1(city.cepPrefix) + m_rng.digits(6),
              QStringLiteral("119") + m_rng.digits(8),
              m_rng.chance(0.4) ? QVariant(QStringLiteral("113") + m_rng.digits(7)) : QVariant(),
              QString::fromUtf16(city.name),
              QString::fromLatin1(city.uf),
              classe,
              female ? m_rng.pick(QStringList { "P", "M", "G", "38", "40", "42" })
                     : m_rng.pick(QStringList { "M", "G", "GG", "42", "44" }),
              female ? m_rng.pick(QStringList { "34", "35", "36", "37", "38" })
                     : m_rng.pick(QStringList { "39", "40", "41", "42", "43" }),
              female ? "F" : "M",
              m_rng.chance(0.85) ? QVariant(email) : QVariant(),
              loja,
              at(day(m_rng.range(400, 3000)), 10, 0),
              m_rng.chance(0.2) ? "S" : "N",
              m_rng.chance(0.5)
                  ? QVariant(QStringLiteral("vestidos; tons terrosos; numeração %1").arg(m_rng.range(36, 44)))
                  : QVariant(),
              m_rng.chance(0.5) ? QVariant(QStringLiteral("@") + email.section(u'@', 0, 0)) : QVariant(),
              m_rng.chance(0.3)
                  ? QVariant(QStringLiteral("Prefere atendimento pelo WhatsApp. Não gosta de estampas."))
                  : QVariant() });
        // The index maps a customer number to its position in m_customers; orders use it to fill
        // the name and CPF.
        m_customers.append({ numero, nome, vendedor, c, loja });
        m_customerIndex.insert(numero, int(m_customers.size()) - 1);
    }

    void customers()
    {
        customer(fixed::kCustomerRegular, QStringLiteral("Maria José da Conceição"), "001", "1");
        customer(fixed::kCustomerClass9, QStringLiteral("João Batista Lima"), "001", "9");
        customer(fixed::kCustomerNoSeller, QStringLiteral("Antônia Ribeiro"), QVariant(), "2");
        customer(fixed::kCustomerDormant, QStringLiteral("Luíza Gonçalves"), "002", "3");
        customer(fixed::kCustomerZeroBalance, QStringLiteral("Sebastião Araújo"), "002", "1");
        customer(fixed::kCustomerCredit, QStringLiteral("Letícia Fernandes"), "003", "2");
        customer(fixed::kCustomerMissingSeller, QStringLiteral("Cecília Brandão"), fixed::kMissingSeller,
                 "1");
        customer(fixed::kCustomerSeller004, QStringLiteral("Raimundo Nonato Peixoto"), "004", "4");
        customer(fixed::kCustomerBoundary, QStringLiteral("Inês Caldeira"), "001", "1");
        // Everything from this position on is random, and random orders, sales and contacts pick
        // only from there, so the fixed cases keep their known rows.
        m_fixedCustomers = int(m_customers.size());
        // One random customer for every five orders, kept within 40..20000: 100 orders give 40
        // customers and 1000 give 200.
        const int random = std::clamp(m_o.orders / 5, 40, 20000);
        for (int i = 0; i < random; ++i) {
            // Random customer numbers start at "0000100" and are seven digits wide.
            const QString numero = pad(100 + i, 7);
            QVariant seller = m_rng.chance(0.04) ? QVariant() : QVariant(m_rng.pick(kSellers));
            const QString classe
                = m_rng.chance(0.03) ? QStringLiteral("9") : QString::number(m_rng.range(1, 5));
            customer(numero, personName(), seller, classe);
        }
    }

    // ---- orders ----

    struct ItemSpec
    {
        QString cod;
        QString cor;
        QString posGrade;
        double preco;
        double qtde;
        QString descricao;
    };

    ItemSpec randomItem()
    {
        const int p = m_rng.range(0, int(kProducts.size()) - 1);
        const Product &prod = kProducts[p];
        const int v = m_rng.range(0, int(kVariations.size()) - 1);
        const int sizes = gridSizes(QString::fromLatin1(prod.grade));
        return { pad(p + 1, 4),
                 pad(v + 1, 2),
                 QString::number(m_rng.range(0, sizes - 1)),
                 prod.price,
                 double(m_rng.chance(0.8) ? 1 : m_rng.range(2, 3)),
                 QString::fromUtf16(prod.name) + u' ' + kVariations[v] };
    }

    // Writes an order with its items; returns nothing. `status` < 0 means a null QZ_STATUS.
    void order(const QString &loja, int id, const QDateTime &placed, const QString &cliente,
               const QVariant &vend, int status, QList<ItemSpec> items, float perdesc, bool skipSteps)
    {
        // An unknown customer number still gets an order, with a placeholder name and no CPF.
        const QDateTime data = past(placed);
        const int ci = m_customerIndex.value(cliente, -1);
        const QString nome = ci >= 0 ? m_customers[ci].nome : QStringLiteral("Cliente não cadastrado");
        const QVariant cpfValue = ci >= 0 ? QVariant(m_customers[ci].cpf) : QVariant();
        double total = 0;
        int pieces = 0;
        for (const ItemSpec &it : items) {
            total += it.preco * it.qtde;
            pieces += int(it.qtde);
        }
        // The total is rounded to cents before the discount. Example: 229.80 at 10 % gives
        // round(2298.0) / 100 = 22.98 of discount and 206.82 stored as VALOR.
        total = std::round(total * 100) / 100;
        const double desconto = std::round(total * perdesc) / 100;
        const double frete = m_rng.chance(0.5) ? 0.0 : m_rng.money(15, 45);
        // Status 4 and above get a tracking code of "Q", one letter, nine digits and "BR"; status
        // 3 and above close the order ("FE") and fill VENDA with the padded id.
        const bool shipped = status >= 4;
        QVariant rastreio = shipped
            ? QVariant(QStringLiteral("Q%1%2BR").arg(QChar(u'A' + m_rng.range(0, 25))).arg(m_rng.digits(9)))
            : QVariant();
        // A finished order's delivery is dated once its steps have their times (below).
        QVariant correios
            = status >= 4 ? QVariant(QStringLiteral("Objeto em trânsito - por favor aguarde")) : QVariant();
        (*m_insOrder)({ loja,
                        id,
                        data,
                        cliente,
                        nome,
                        vend,
                        desconto,
                        pieces,
                        0,
                        total - desconto,
                        "01",
                        "0001",
                        "01",
                        perdesc,
                        status >= 3 ? "FE" : "AB",
                        status >= 3 ? QVariant(pad(id, 6)) : QVariant(),
                        id,
                        "N",
                        id,
                        0,
                        "O",
                        cpfValue,
                        "N",
                        frete,
                        0.0,
                        0.0,
                        m_rng.chance(0.3) ? QVariant(m_rng.pick(kOrderNotes)) : QVariant(),
                        m_rng.guid(),
                        m_rng.chance(0.25) ? QVariant(m_rng.pick(kQuickNotes)) : QVariant(),
                        m_rng.chance(0.5) ? QVariant(m_rng.range(0, 2)) : QVariant(),
                        rastreio,
                        correios });
        // Status -1 is written as 0 first and then set to null here.
        if (status < 0)
            (*m_nullStatus)({ loja, id });

        int num = 0;
        QSet<QString> used;
        for (const ItemSpec &it : items) {
            // The item key is product, variation and size position: product "0001", variation "03"
            // and position 2 give "00010302". A position is taken modulo 100 so that it still fits
            // two digits.
            QString codi = it.cod + it.cor + pad(it.posGrade.toInt() % 100, 2);
            // A repeated key gets a random two-digit suffix from 10..99 until it is unique within
            // the order.
            while (used.contains(codi))
                codi = it.cod + it.cor + pad(m_rng.range(10, 99), 2);
            used.insert(codi);
            ++num;
            const double valorTotal = std::round(it.preco * it.qtde * 100) / 100;
            (*m_insItem)({ loja, id, codi, "V", it.cod, it.cor, it.preco, std::round(it.preco * 45) / 100,
                           it.qtde, it.posGrade, data, num, it.descricao, "T", "UN", id, valorTotal,
                           0.35 * it.qtde });
        }

        // Movements 1..status, in time order and never later than the demo's "now"; the trigger
        // moves the order along, so its status and last movement agree.
        static const int kStepUser[6] = { 0,
                                          fixed::kFinanceiroId,
                                          fixed::kEstoqueId,
                                          fixed::kFaturamentoId,
                                          fixed::kEstoqueId,
                                          fixed::kFaturamentoId };
        struct Step
        {
            int step;
            qint64 offset; // seconds after the order
            int user;
            QVariant obs;
        };
        QList<Step> steps;
        qint64 offset = 0;
        // Each step from 1 up to the status gets one movement, so status 0 or -1 has none.
        for (int step = 1; step <= status; ++step) {
            // Random orders may skip intermediate steps, but the last step is always written, so
            // the order's final movement matches its status.
            if (skipSteps && step < status && m_rng.chance(0.15))
                continue;
            // Offsets grow by 2 to 40 hours plus up to 59 minutes per step, so they are strictly
            // increasing before any scaling.
            offset += m_rng.range(2, 40) * 3600 + m_rng.range(0, 59) * 60;
            const int user = m_rng.chance(0.2) ? (m_rng.chance(0.5) ? fixed::kAdminId : fixed::kGerenteId)
                                               : kStepUser[step];
            steps.append({ step, offset, user,
                           m_rng.chance(0.6) ? QVariant(kMovementNotes[(step - 1) % 5]) : QVariant() });
        }
        // A recent order's steps share, in proportion, the time since it was placed.
        const qint64 room = std::max<qint64>(data.secsTo(m_limit), 0);
        // The span is the last step's offset, which is the largest because the offsets only grow.
        const qint64 span = steps.isEmpty() ? 0 : steps.last().offset;
        qint64 previous = 0;
        QDateTime before = data, finished;
        for (const Step &st : std::as_const(steps)) {
            // When the steps would run past the limit, they are scaled to fit. Example: 3600 s of
            // room and offsets of 7200 s and 14400 s give 1800 s and 3600 s.
            qint64 after = span > room ? st.offset * room / span : st.offset;
            // Scaling can collapse neighbours onto one second, so each movement is kept at least
            // one second after the one before.
            after = std::max(after, previous + 1);
            previous = after;
            movement(loja, id, st.step, st.user, data.addSecs(after), st.obs);
            (st.step == 5 ? finished : before) = data.addSecs(after);
        }
        // Delivered between the step before and the order's finishing.
        if (status == 5 && finished.isValid())
            (*m_setCorreios)({ QStringLiteral("Objeto entregue ao destinatário - %1")
                                   .arg(before.addSecs(before.secsTo(finished) / 2)
                                            .toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
                               loja, id });
    }

    void movement(const QString &loja, int id, int step, int user, const QDateTime &when, const QVariant &obs)
    {
        (*m_insMovement)({ loja, id, step, user, when, obs });
    }

    QList<ItemSpec> randomItems()
    {
        QList<ItemSpec> items;
        const int n = m_rng.range(1, 5);
        for (int i = 0; i < n; ++i)
            items.append(randomItem());
        return items;
    }

    void orders()
    {
        // Products and variations are numbered from 1, as in the catalogue, so fixedItem(5, 2,
        // "1") is the fifth product in the second variation.
        auto fixedItem = [](int product, int variation, const QString &pos, double qtde = 1) {
            const Product &p = kProducts[product - 1];
            return ItemSpec { pad(product, 4),
                              pad(variation, 2),
                              pos,
                              p.price,
                              qtde,
                              QString::fromUtf16(p.name) + u' ' + kVariations[variation - 1] };
        };
        const QString c1 = fixed::kCustomerRegular;
        order("01", fixed::kOrderNullStatus, at(day(2), 10, 5), c1, "001", -1, { fixedItem(1, 1, "1") }, 0,
              false);
        // The print order: product 1 (grid G1), product 2 (grid G2), a position outside 0..9, a missing
        // product, a missing variation and a product whose grid is missing.
        QList<ItemSpec> print {
            fixedItem(1, 3, "2"),
            fixedItem(2, 1, "0", 2),
            fixedItem(3, 5, "10"),
            ItemSpec { "0098", "01", "1", 59.90, 1, QStringLiteral("Produto excluído do cadastro") },
            ItemSpec { "0004", "99", "1", 149.50, 1, QStringLiteral("Saia plissada cor descontinuada") },
            ItemSpec { "0099", "02", "1", 39.90, 1, QStringLiteral("Meia-calça fio 40") }
        };
        // This is the order whose items cover the odd cases described above, at status 2 with a 10
        // % discount.
        order("01", fixed::kOrderPrint, at(day(3), 15, 20), c1, "001", 2, print, 10, false);
        // One order for each status 0..5, placed 5, 9, ..., 25 days ago, each with two items.
        for (int s = 0; s <= 5; ++s)
            order("01", fixed::kOrderStatus0 + s, at(day(5 + 4 * s), 11, 0), c1, "001", s,
                  { fixedItem(5 + s, 2, "1"), fixedItem(10 + s, 4, "0") }, 5, false);
        order("01", fixed::kOrderMissingCustomer, at(day(4), 9, 30), fixed::kMissingCustomer, "001", 0,
              { fixedItem(7, 1, "1") }, 0, false);
        order("01", fixed::kOrderNullSeller, at(day(4), 9, 45), c1, QVariant(), 0, { fixedItem(8, 1, "1") },
              0, false);
        order("01", fixed::kOrderMissingSeller, at(day(4), 10, 0), fixed::kCustomerMissingSeller,
              fixed::kMissingSeller, 0, { fixedItem(9, 1, "1") }, 0, false);
        // At status 1 this order gets its first movement from order(); steps 2 and 3 are then
        // added by hand, step 2 by a user id that no user row has.
        order("01", fixed::kOrderMissingUser, at(day(6), 14, 0), c1, "001", 1, { fixedItem(11, 6, "2") }, 0,
              false);
        movement("01", fixed::kOrderMissingUser, 2, fixed::kMissingUserId, at(day(2), 11, 20),
                 QStringLiteral("Registrado por um usuário que não existe mais."));
        movement("01", fixed::kOrderMissingUser, 3, fixed::kFaturamentoId, at(day(1), 16, 30), QVariant());
        order("01", fixed::kOrderLate, at(day(90), 17, 45), fixed::kCustomerDormant, "002", 1,
              { fixedItem(17, 3, "3"), fixedItem(18, 7, "4") }, 0, false);
        order("01", fixed::kOrderSeller002, at(day(1), 12, 10), fixed::kCustomerZeroBalance, "002", 0,
              { fixedItem(20, 8, "2") }, 0, false);
        order("02", 1, at(day(8), 13, 0), fixed::kCustomerDormant, "002", 4, { fixedItem(21, 3, "3") }, 0,
              false);

        // Seeded orders up to the asked total, spread over the three stores.
        int nextId[4] = { 0, fixed::kFixedOrdersStore01 + 1, 2, 1 };
        // nextId is indexed by store number, and slot 0 is unused. Store 01 continues after its
        // fixed orders, store 02 starts at 2 because its id 1 is fixed above, and store 03 starts
        // at 1.
        const int random = std::max(0, m_o.orders - fixed::kFixedOrders);
        for (int i = 0; i < random; ++i) {
            const int store = m_rng.range(1, 3);
            const int id = nextId[store]++;
            // Only random customers are drawn, so the fixed customers keep exactly the orders
            // written above.
            const Customer &c = m_customers[m_rng.range(m_fixedCustomers, int(m_customers.size()) - 1)];
            const QVariant vend = c.vendedor.isNull() ? QVariant(m_rng.pick(kSellers)) : c.vendedor;
            const int age = m_rng.range(0, 180);
            int status;
            // 3 % of orders get a null status, about 12 % of the rest are stuck at 0..2 whatever
            // their age, and the others advance with age. Example: 37 days gives 3 plus -1..2, so
            // a status of 2..5.
            if (m_rng.chance(0.03))
                status = -1;
            else if (m_rng.chance(0.12))
                status = m_rng.range(0, 2); // stuck: late orders still early in the pipeline
            else
                status = std::clamp(age / 10 + m_rng.range(-1, 2), 0, 5);
            // The hour and minute are drawn here and pulled back later by past() when they fall
            // after the limit.
            const QDateTime data = at(day(age), m_rng.range(9, 20), m_rng.range(0, 59));
            order(pad(store, 2), id, data, c.numero, vend, status, randomItems(),
                  m_rng.chance(0.3) ? float(m_rng.pick(QList<int> { 5, 10, 15 })) : 0.0f, true);
        }
    }

    // ---- sales ----

    // Writes one sale with items and its payment entries; `credit` adds a "VL" entry of that VALOR.
    void sale(const Customer &c, const QDateTime &when, const QList<double> &credits, bool randomCredit)
    {
        // Sale numbers come from one counter starting at 1001, so CONTROLE is unique across every
        // sale written.
        const QDateTime data = past(when);
        const int controle = m_nextControle++;
        const int store = m_rng.range(1, 3);
        const QString vend = c.vendedor.isNull() ? m_rng.pick(kSellers) : c.vendedor.toString();
        // The invoice number is CONTROLE modulo one million in six digits, so 1001 gives "001001".
        const QString nota = pad(controle % 1000000, 6);
        const int n = m_rng.range(1, 4);
        double total = 0;
        QSet<QString> used;
        for (int i = 1; i <= n; ++i) {
            const ItemSpec it = randomItem();
            // Unlike orders, the position is padded as it stands, which is always within 0..9
            // here.
            QString codi = it.cod + it.cor + pad(it.posGrade.toInt(), 2);
            while (used.contains(codi))
                codi = it.cod + it.cor + pad(m_rng.range(10, 99), 2);
            used.insert(codi);
            const QString grade = QString::fromLatin1(kProducts[it.cod.toInt() - 1].grade);
            const QString tam = kGrids[grade][it.posGrade.toInt()];
            // One item in five gets a 10 % discount: round(89.90 * 10) / 100 = 8.99.
            const double desc = m_rng.chance(0.2) ? std::round(it.preco * it.qtde * 10) / 100 : 0.0;
            total += it.preco * it.qtde - desc;
            (*m_insSaleItem)({ controle, store, i, QStringLiteral("FORN-%1").arg(it.cod), it.cod, codi,
                               it.descricao.section(u' ', 0, -2), it.preco, it.qtde,
                               kVariations[it.cor.toInt() - 1], "V", tam, desc });
        }
        // The sale total is the sum of the item values after their discounts, rounded to cents;
        // the first payment entry carries exactly this amount.
        total = std::round(total * 100) / 100;
        (*m_insSale)({ controle, store, nota, data, data.time().toString(QStringLiteral("HH:mm")), vend,
                       c.numero, 0.0, n, 0, total, 0.0, pad(store, 2) });
        // A "CC" payment falls due 30 days after the sale, and any other type on the sale's own
        // date.
        const QString tipo = m_rng.pick(kPaymentTypes);
        (*m_insPayment)({ controle, store, tipo, total, nota, QStringLiteral("%1/1").arg(nota),
                          tipo == "CC" ? data.addDays(30) : data });
        // Credit entries ("VL") come after the payment entry, numbered "VL<nota>-1", "-2" and so
        // on. Random sales add one about 8 % of the time, 60 % of those negative (20..300) and the
        // rest positive (10..150).
        QList<double> all = credits;
        if (randomCredit && m_rng.chance(0.08))
            all.append(m_rng.chance(0.6) ? -m_rng.money(20, 300) : m_rng.money(10, 150));
        int k = 1;
        for (double v : all)
            (*m_insPayment)(
                { controle, store, "VL", v, nota, QStringLiteral("VL%1-%2").arg(nota).arg(k++), data });
    }

    void sales()
    {
        // The fixed customers were all written by customers(), so the index look-up always finds
        // them here.
        auto fixedCustomer = [&](const char *numero) -> const Customer & {
            return m_customers[m_customerIndex.value(numero)];
        };
        const Customer &c1 = fixedCustomer(fixed::kCustomerRegular);
        sale(c1, at(day(20), 11, 15), {}, false);
        sale(c1, at(day(100), 16, 40), {}, false);
        sale(c1, at(day(500), 10, 5), {}, false);
        sale(fixedCustomer(fixed::kCustomerClass9), at(day(30), 14, 0), {}, false);
        sale(fixedCustomer(fixed::kCustomerNoSeller), at(day(40), 15, 30), { -100.0 }, false);
        sale(fixedCustomer(fixed::kCustomerDormant), at(day(400), 12, 0), {}, false);
        const Customer &c5 = fixedCustomer(fixed::kCustomerZeroBalance);
        sale(c5, at(day(60), 10, 0), { -80.0 }, false);
        sale(c5, at(day(10), 10, 0), { 80.0 }, false);
        const Customer &c6 = fixedCustomer(fixed::kCustomerCredit);
        sale(c6, QDateTime(QDate(2021, 12, 20), QTime(10, 0)), { -500.0 },
             false); // before the cut-off: ignored
        sale(c6, QDateTime(QDate(2022, 1, 9), QTime(0, 0)), { -150.0 }, false); // on the cut-off: counts
        sale(c6, at(day(15), 17, 0), { -60.0 }, false);
        sale(c6, at(day(5), 18, 0), { 30.0 }, false);
        sale(fixedCustomer(fixed::kCustomerSeller004), at(day(50), 11, 0), {}, false);
        const Customer &c9 = fixedCustomer(fixed::kCustomerBoundary);
        sale(c9, at(day(0), 10, 0), {}, false); // today after 00:00: outside the customer's sales window
        sale(c9, at(day(365), 0, 0), {}, false); // today - 365 at 00:00: inside

        // Each random customer gets 0..5 sales spread over the last 1500 days.
        for (int i = m_fixedCustomers; i < m_customers.size(); ++i) {
            const Customer &c = m_customers[i];
            const int n = m_rng.range(0, 5);
            for (int k = 0; k < n; ++k)
                sale(c, at(day(m_rng.range(0, 1500)), m_rng.range(9, 20), m_rng.range(0, 59)), {}, true);
        }
    }

    // ---- CRM ----

    void contact(const QString &id, const QString &cliente, const QVariant &vendedor, const QString &tipo,
                 const QString &realizado, const QString &descartado, const QDateTime &when)
    {
        // The due date is three days after the contact, and the creation date is 0..5 days before
        // it. A reason for discarding is written only when the contact is discarded.
        const QDateTime quando = past(when);
        (*m_insContact)(
            { id, cliente, vendedor, tipo, m_rng.pick(kConversations), quando.date().addDays(3),
              m_rng.chance(0.3) ? QVariant(m_rng.money(50, 600)) : QVariant(), realizado, quando,
              m_rng.pick(kContactReasons), QVariant(), QVariant(), QVariant(), QVariant(),
              pad(m_rng.range(1, 3), 2), vendedor, quando.date().addDays(-m_rng.range(0, 5)), descartado,
              descartado == "S" ? QVariant(QStringLiteral("Cliente pediu para não receber mensagens"))
                                : QVariant() });
    }

    void contacts()
    {
        // Fixed contacts get predictable ids: fid(3) is "00000000-0000-4000-8000-000000000003".
        auto fid = [](int n) {
            return QStringLiteral("00000000-0000-4000-8000-%1").arg(pad(n, 12));
        };
        contact(fid(1), fixed::kCustomerRegular, "001", "W", "S", "N", at(day(3), 10, 15));
        contact(fid(2), fixed::kCustomerRegular, "001", "M", "N", "N", at(day(1), 9, 0));
        contact(fid(3), fixed::kCustomerSeller004, "004", "L", "S", "N", at(day(5), 16, 40));
        contact(fid(4), fixed::kCustomerClass9, "001", "I", "N", "S", at(day(7), 11, 0));
        contact(fid(5), fixed::kCustomerBoundary, "001", "W", "S", "N", at(day(10), 0, 0));
        contact(fid(6), fixed::kMissingCustomer, "001", "M", "N", "N", at(day(4), 15, 0));
        contact(fid(7), fixed::kCustomerRegular, "098", "L", "S", "N", at(day(6), 14, 20));
        contact(fid(8), fixed::kCustomerZeroBalance, "002", "I", "S", "N", at(day(2), 18, 5));

        static const QStringList kinds { "W", "M", "L", "I" };
        for (int i = m_fixedCustomers; i < m_customers.size(); ++i) {
            const Customer &c = m_customers[i];
            // Customers without a seller, or with the seller kept free of contacts, get no random
            // contacts.
            if (c.vendedor.isNull() || c.vendedor.toString() == QLatin1String(fixed::kSellerWithoutContacts))
                continue;
            const int n = m_rng.range(0, 3);
            for (int k = 0; k < n; ++k)
                contact(
                    m_rng.guid(), c.numero, c.vendedor, m_rng.pick(kinds), m_rng.chance(0.6) ? "S" : "N",
                    m_rng.chance(0.1) ? "S" : "N",
                    at(day(m_rng.range(0, 120)), m_rng.range(8, 19), m_rng.range(0, 59), m_rng.range(0, 59)));
        }
    }

    // The attachment and the options are held for the generator's whole life; one Generator serves
    // a single run().
    fb::Attachment &m_att;
    const Options m_o;
    Rng m_rng;
    QDate m_today;
    QDateTime m_limit; // the latest moment a row of the demo may carry
    fb::Transaction m_tr;
    Counts m_counts;
    QList<Customer> m_customers;
    QHash<QString, int> m_customerIndex;
    int m_fixedCustomers = 0;
    int m_nextControle = 1001;

    std::unique_ptr<Insert> m_insStore, m_insSeller, m_insUser, m_insGrid, m_insProduct, m_insVariation,
        m_insCustomer, m_insOrder, m_nullStatus, m_setCorreios, m_insItem, m_insMovement, m_insSale,
        m_insSaleItem, m_insPayment, m_insContact;
};

} // namespace

// Refreshes the selectivity of every user index (system flag 0), so that queries on the freshly
// loaded tables are planned with current figures.
void refreshIndexStatistics(fb::Attachment &att)
{
    fb::Transaction tr = att.begin();
    const QList<QVariantList> indexes = att.query(
        tr,
        QStringLiteral(
            "select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0"));
    for (const QVariantList &index : indexes)
        att.execute(tr, QStringLiteral("set statistics index \"%1\"").arg(index.value(0).toString()));
    tr.commit();
}

// Statistics are refreshed only after run() has committed, so they see every row that was written.
Counts fillDemoData(fb::Attachment &att, const Options &options)
{
    Generator g(att, options);
    const Counts counts = g.run();
    refreshIndexStatistics(att);
    return counts;
}

// The schema is always created with the host tables.
fb::Attachment createDatabase(const QString &path, bool withDemoData, const Options &options)
{
    fb::Attachment att = fb::Attachment::create(path);
    try {
        createSchema(att, true);
        if (withDemoData)
            fillDemoData(att, options);
    } catch (...) {
        // On any failure the half-built database is dropped. An error from dropping it is
        // swallowed, so the caller always gets the original exception.
        try {
            att.dropDatabase();
        } catch (...) { }
        throw;
    }
    return att;
}

} // namespace demo
