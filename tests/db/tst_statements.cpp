// Every stored statement on a fresh demo database, through corv_fbclient, with the parameters
// the screens give it; the result columns the client binds to; the rules the statements carry on
// purpose-built rows; the movement trigger; a deterministic demo.

#include "client/data/queries/storedstatements.h"
#include "db/demo/demodb.h"
#include "db/fbclient/fbclient.h"
#include "tests/support/querycolumns.h"
#include "tests/support/testdatabase.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace demo::fixed;

namespace {

// Collects one statement's result in memory: the column descriptions from prepare, a parallel list
// of unique names (same index as columns), and every fetched row. Each lookup by name goes through
// index, so a wrong column name fails the test with an Exception that lists the names that do
// exist, and never reads another column.
struct Result
{
    QList<fb::Column> columns;
    QStringList names; // unique field names (the second LOJA is LOJA_1)
    QList<QVariantList> rows;

    // Returns the first position of name in names. Because names are unique, a duplicated field
    // such as a second LOJA can only be reached under its suffixed name.
    int index(const QString &name) const
    {
        // indexOf returns a qsizetype; the cast keeps the int interface that the tests use.
        const int i = int(names.indexOf(name));
        if (i < 0)
            throw Exception(QStringLiteral("No column %1 in %2").arg(name, names.join(u',')));
        return i;
    }
    // The row is not checked here, so the caller must keep it below rows.size(); the column name
    // is checked by index.
    QVariant value(int row, const QString &name) const { return rows.at(row).at(index(name)); }
    // Resolves the column once, then copies that cell from every row in fetch order. The ordering
    // checks in the tests rely on that order.
    QVariantList column(const QString &name) const
    {
        QVariantList out;
        const int i = index(name);
        for (const QVariantList &r : rows)
            out.append(r.at(i));
        return out;
    }
    // Converts each cell with QVariant::toString, so a null cell becomes an empty string and
    // contains() cannot tell null from empty.
    QStringList strings(const QString &name) const
    {
        QStringList out;
        for (const QVariant &v : column(name))
            out.append(v.toString());
        return out;
    }
    // Gives the type and length metadata of a column, which computedColumnTypes compares against
    // what the client binds to.
    const fb::Column &col(const QString &name) const { return columns.at(index(name)); }
};

// Reads the local clock on every call. Every period and window in these tests is built relative to
// it.
QDate today()
{
    return QDate::currentDate();
}

// The first instant of d in local time, used for timestamp parameters. For example,
// midnight(today().addDays(1)) is 00:00:00 tomorrow, the end value the screens pass for a period
// that ends today.
QDateTime midnight(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

} // namespace

// init and cleanup give each test function, and each data row of a data-driven test, its own fresh
// demo database. Inserts and updates made by one test therefore never reach another.
class TestStatements : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // Looks up the stored text by name. parseNamedParameters turns its :name placeholders into
    // positional markers and records their order, and bind then lays out the hash values in that
    // same order for runPositional.
    Result run(const QString &query, const QVariantHash &params)
    {
        const fb::NamedSql named = fb::parseNamedParameters(storedStatement(query));
        return runPositional(named.sql, named.bind(params));
    }

    // Runs the SQL in a read-only transaction. It reads the column descriptions after prepare and
    // before open, then fetches all rows at once, so the Result keeps nothing open once it is
    // returned.
    Result runPositional(const QString &sql, const QVariantList &params)
    {
        fb::Attachment &att = m_db->attachment();
        // The statements under test only read. Every write in these tests goes through
        // m_db->execute instead.
        fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
        fb::Statement s = att.prepare(tr, sql);
        Result r;
        r.columns = s.columns();
        r.names = fb::uniqueFieldNames(r.columns);
        fb::Cursor c = s.open(tr, params);
        r.rows = c.fetchAll();
        return r;
    }

    // Lists the fields of a table from the system table rdb$relation_fields, in rdb$field_position
    // order, which is the order select * produces. trim is needed because the system names are
    // stored space-padded. The table name must be given the way it is stored, for example CADORC.
    QStringList tableColumns(const QString &table)
    {
        QStringList out;
        for (const QVariantList &r : m_db->query(
                 QStringLiteral(
                     "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = ? "
                     "order by rdb$field_position"),
                 { table }))
            out.append(r[0].toString());
        return out;
    }

    // Shorthand for qryCADORC. status is either "%" or a status number. vend defaults to "%", the
    // pattern every test here uses to match all salespeople.
    Result orders(const QVariant &status, const QVariant &vend = QStringLiteral("%"))
    {
        return run(QStringLiteral("qryCADORC"), { { "status", status }, { "vend", vend } });
    }

private slots:
    // Runs before every test function and every data row, so each one starts from the same freshly
    // built demo.
    void init() { m_db = std::make_unique<TestDatabase>(); }
    // Destroys the database object after each test, before the next init builds a new one.
    void cleanup() { m_db.reset(); }

    // ---- the statements themselves ----

    void storedStatementsAreTheQueriesOfTheProgram()
    {
        // The list is in plain code-unit order, with upper case before lower case, so
        // storedStatementNames must return exactly these names in this order. Any extra or absent
        // name fails the comparison.
        const QStringList expected { "qryCADINT",        "qryCADNOT",          "qryCADORC",
                                     "qryCRM",           "qryCRM_Resumo",      "qryCarteira",
                                     "qryCreditos",      "qryCreditosDetalhe", "qryListaMovOrc",
                                     "qryListaVendedor", "qryLogin",           "qryPrintCADIORC",
                                     "qryPrintCADLOJ",   "qryPrintCADORC",     "qryQZ_MOVORC",
                                     "qryUsuarios",      "qryXML_CADORC" };
        QCOMPARE(storedStatementNames(), expected);
        // The comparison is verbatim, double space included, so any change to the stored login
        // text breaks it.
        QCOMPARE(storedStatement(QStringLiteral("qryLogin")),
                 QStringLiteral(
                     "Select * from QZ_USUARIOS  where NOME = :NOME and SENHA = :SENHA and INATIVO = 'N'"));
        const QString crm = storedStatement(QStringLiteral("qryCRM"));
        // Only the start, the end and one accented label are checked. The label also shows that
        // the stored text keeps its accents when it is read.
        QVERIFY(crm.startsWith(QStringLiteral("select\n   crm.*,\n   case crm.tipo\n")));
        QVERIFY(crm.endsWith(QStringLiteral("order by\n    cadven.nome, crm.data_hora desc")));
        QVERIFY(crm.contains(QStringLiteral("when 'L' then 'Ligação'")));
        // Names outside the list, including one shaped like a relative path, must throw Exception
        // instead of returning text.
        QVERIFY_THROWS_EXCEPTION(Exception, storedStatement(QStringLiteral("qryFiredac")));
        QVERIFY_THROWS_EXCEPTION(Exception, storedStatement(QStringLiteral("qryNada")));
        QVERIFY_THROWS_EXCEPTION(Exception, storedStatement(QStringLiteral("../queries/qryLogin")));
    }

    // Each row gives a stored statement, the parameters its screen passes, and the result column
    // names expected from resultColumns. An empty list leaves the names unchecked.
    void everyStatementRuns_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QVariantHash>("params");
        QTest::addColumn<QStringList>("columns");

        // The CRM screens' default period: the last 30 days up to the start of tomorrow, for all
        // salespeople.
        const QVariantHash period { { "vend", "%" },
                                    { "ini", midnight(today().addDays(-30)) },
                                    { "fim", midnight(today().addDays(1)) } };
        // Both values are bound through the named-parameter path here, unlike in the login test,
        // which binds them by position.
        QTest::newRow("qryLogin") << "qryLogin" << QVariantHash { { "NOME", "admin" }, { "SENHA", "admin" } }
                                  << resultColumns(QStringLiteral("qryLogin"));
        QTest::newRow("qryUsuarios") << "qryUsuarios" << QVariantHash { { "idusuario", kVendedorId } }
                                     << resultColumns(QStringLiteral("qryUsuarios"));
        QTest::newRow("qryCRM") << "qryCRM" << period << resultColumns(QStringLiteral("qryCRM"));
        QTest::newRow("qryCRM_Resumo")
            << "qryCRM_Resumo" << period << resultColumns(QStringLiteral("qryCRM_Resumo"));
        QTest::newRow("qryListaVendedor")
            << "qryListaVendedor" << QVariantHash {} << resultColumns(QStringLiteral("qryListaVendedor"));
        QTest::newRow("qryCADORC") << "qryCADORC" << QVariantHash { { "status", "%" }, { "vend", "%" } }
                                   << resultColumns(QStringLiteral("qryCADORC"));
        QTest::newRow("qryQZ_MOVORC")
            << "qryQZ_MOVORC"
            << QVariantHash { { "loja", "01" }, { "codigo_orcamento", kOrderPrint }, { "tipo", 1 } }
            << resultColumns(QStringLiteral("qryQZ_MOVORC"));
        QTest::newRow("qryListaMovOrc")
            << "qryListaMovOrc" << QVariantHash { { "status", "%" }, { "vend", "%" } }
            << resultColumns(QStringLiteral("qryListaMovOrc"));
        QTest::newRow("qryPrintCADORC")
            << "qryPrintCADORC" << QVariantHash { { "LOJA", "01" }, { "ORCAMENTO", kOrderPrint } }
            << QStringList {}; // checked in printOrderHeader
        QTest::newRow("qryPrintCADIORC")
            << "qryPrintCADIORC" << QVariantHash { { "LOJA", "01" }, { "CODIGO_ORCAMENTO", kOrderPrint } }
            << resultColumns(QStringLiteral("qryPrintCADIORC"));
        QTest::newRow("qryPrintCADLOJ") << "qryPrintCADLOJ" << QVariantHash { { "LOJA", "01" } }
                                        << resultColumns(QStringLiteral("qryPrintCADLOJ"));
        QTest::newRow("qryXML_CADORC")
            << "qryXML_CADORC" << QVariantHash { { "LOJA", "01" }, { "ID", kOrderPrint } }
            << resultColumns(QStringLiteral("qryXML_CADORC"));
        QTest::newRow("qryCarteira") << "qryCarteira" << QVariantHash { { "vendedor", "%" } }
                                     << resultColumns(QStringLiteral("qryCarteira"));
        // These bounds are plain QDate values, not timestamps: from a year ago to today.
        const QVariantHash customerSales { { "cliente", kCustomerRegular },
                                           { "ini", today().addDays(-365) },
                                           { "fim", today() } };
        QTest::newRow("qryCADNOT") << "qryCADNOT" << customerSales
                                   << resultColumns(QStringLiteral("qryCADNOT"));
        QTest::newRow("qryCADINT") << "qryCADINT" << customerSales
                                   << resultColumns(QStringLiteral("qryCADINT"));
        QTest::newRow("qryCreditos") << "qryCreditos" << QVariantHash { { "VEND", "%" } }
                                     << resultColumns(QStringLiteral("qryCreditos"));
        QTest::newRow("qryCreditosDetalhe")
            << "qryCreditosDetalhe" << QVariantHash { { "VEND", "%" }, { "CLIENTE", kCustomerCredit } }
            << resultColumns(QStringLiteral("qryCreditosDetalhe"));
    }

    // Each statement must return at least one row with the screen's parameters, so the demo must
    // hold matching data for every one of them.
    void everyStatementRuns()
    {
        QFETCH(QString, query);
        QFETCH(QVariantHash, params);
        QFETCH(QStringList, columns);
        const Result r = run(query, params);
        // The statement name becomes the failure message, so a failing row says which query came
        // back empty.
        QVERIFY2(!r.rows.isEmpty(), qPrintable(query));
        // Only rows with a non-empty expected list compare the names. The print header is checked
        // column by column elsewhere.
        if (!columns.isEmpty())
            QCOMPARE(r.names, columns);
        // Every statement but the login reads through the SELECT path.
        fb::Attachment &att = m_db->attachment();
        // A second read-only transaction, used only to prepare the same positional SQL again and
        // ask the statement for its kind.
        fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
        QVERIFY(att.prepare(tr, fb::parseNamedParameters(storedStatement(query)).sql).isSelect());
    }

    // Checks the types and lengths that prepare reports for computed and joined columns. For
    // example, _tipo is 9 long because "Instagram", the longest kind label, has 9 characters, and
    // _realizado is 3 for "Sim" and "Não".
    void computedColumnTypes()
    {
        const Result crm = run(QStringLiteral("qryCRM"),
                               { { "vend", "%" },
                                 { "ini", midnight(today().addDays(-30)) },
                                 { "fim", midnight(today().addDays(1)) } });
        QCOMPARE(crm.col("_tipo").length, 9);
        QCOMPARE(crm.col("_realizado").length, 3);
        QCOMPARE(crm.col("_descartado").length, 3);
        QCOMPARE(crm.col("_vendedor").length, 40);
        QCOMPARE(crm.col("NOME").length, 80);
        QCOMPARE(crm.col("CIDADE").length, 100);
        QCOMPARE(crm.col("OBS").length, 3000);
        const Result resumo = run(QStringLiteral("qryCRM_Resumo"),
                                  { { "vend", "%" },
                                    { "ini", midnight(today().addDays(-30)) },
                                    { "fim", midnight(today().addDays(1)) } });
        // The count's type is accepted as either a 64-bit or a 32-bit integer.
        QVERIFY(resumo.col("QTE").type == fb::ColumnType::BigInt
                || resumo.col("QTE").type == fb::ColumnType::Integer);
        const Result o = orders(QStringLiteral("%"));
        // The gross value is a computed double, checked again as VALOR plus DESCONTO in
        // ordersListColumnsAndOrder.
        QCOMPARE(o.col("VALOR_BRUTO").type, fb::ColumnType::Double);
        QCOMPARE(o.col("CLIENTE").length, 80);
        QCOMPARE(o.col("VENDEDOR").length, 40);
        QCOMPARE(o.col("USUARIO").length, 20);
        QCOMPARE(o.col("CPF").length, 11);
        // The order note comes back as a text blob, not as a fixed-length string.
        QVERIFY(o.col("OBSERVACAO").isTextBlob());
        const Result mov = run(QStringLiteral("qryListaMovOrc"), { { "status", "%" }, { "vend", "%" } });
        // 17 is the length of "Pedido Finalizado", the longest label that
        // movementsListNamesAndOrder expects in STATUS_.
        QCOMPARE(mov.col("STATUS_").length, 17);
        QCOMPARE(mov.col("NOME").length, 20);
        QVERIFY(mov.col("OBS").isTextBlob());
        const Result items = run(QStringLiteral("qryPrintCADIORC"),
                                 { { "LOJA", "01" }, { "CODIGO_ORCAMENTO", kOrderPrint } });
        QCOMPARE(items.col("TAM").length, 2);
        QCOMPARE(items.col("VARIACAO").length, 40);
        QCOMPARE(items.col("CODCOM").length, 20);
        // PERDESC stays a float while the discount and net values derived from it are doubles.
        QCOMPARE(items.col("PERDESC").type, fb::ColumnType::Float);
        QCOMPARE(items.col("DESCONTO").type, fb::ColumnType::Double);
        QCOMPARE(items.col("VALOR_LIQUIDO").type, fb::ColumnType::Double);
        const Result xml = run(QStringLiteral("qryXML_CADORC"), { { "LOJA", "01" }, { "ID", kOrderPrint } });
        // The XML is a binary blob, which orderXml writes and reads back byte for byte.
        QVERIFY(xml.col("QZ_XML").isBinaryBlob());
        const Result carteira = run(QStringLiteral("qryCarteira"), { { "vendedor", "%" } });
        QCOMPARE(carteira.col("CODVENDEDOR").length, 3);
        QCOMPARE(carteira.col("VENDEDOR").length, 40);
        // Both "last" dates are timestamps. portfolioRules shows they can be null for a customer
        // with no contacts or sales.
        QCOMPARE(carteira.col("ULTIMO_CRM").type, fb::ColumnType::Timestamp);
        QCOMPARE(carteira.col("TOTAL").type, fb::ColumnType::Double);
        QCOMPARE(carteira.col("ULTIMA_COMPRA").type, fb::ColumnType::Timestamp);
        const Result cred = run(QStringLiteral("qryCreditos"), { { "VEND", "%" } });
        QCOMPARE(cred.col("SALDO").type, fb::ColumnType::Double);
        // The credit list's customer code is 7 characters long, the same code the tests match with
        // the k-constants.
        QCOMPARE(cred.col("CLIE").length, 7);
    }

    // ---- login and users ----

    void login_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<int>("id");
        QTest::newRow("admin") << "admin"
                               << "admin" << kAdminId;
        QTest::newRow("vendedor") << "vendedor"
                                  << "1234" << kVendedorId;
        QTest::newRow("accented name") << QStringLiteral("débora") << "deb123" << kDeboraId;
        QTest::newRow("wrong password") << "admin"
                                        << "Admin" << 0;
        QTest::newRow("inactive") << "antigo"
                                  << "antigo" << 0;
        QTest::newRow("INATIVO null") << "semstatus"
                                      << "sem123" << 0;
        QTest::newRow("unknown") << "ninguem"
                                 << "x" << 0;
    }

    // Binds by position, the way the login screen does. That is only correct while the parsed
    // names come out in the order NOME, SENHA, which the next check enforces.
    void login()
    {
        QFETCH(QString, nome);
        QFETCH(QString, senha);
        QFETCH(int, id);
        // The login sets its two parameters by position.
        const fb::NamedSql named = fb::parseNamedParameters(storedStatement(QStringLiteral("qryLogin")));
        QCOMPARE(named.names, (QStringList { "NOME", "SENHA" }));
        const Result r = runPositional(named.sql, { nome, senha });
        // A successful login must match exactly one row, and a failed one none.
        QCOMPARE(r.rows.size(), id ? 1 : 0);
        if (id)
            QCOMPARE(r.value(0, "IDUSUARIO").toInt(), id);
    }

    // The admin has every permission flag set to S and no salesperson code. The vendedor user is
    // linked to salesperson 001.
    void adminAndVendedorLogins()
    {
        const Result admin = run(QStringLiteral("qryUsuarios"), { { "idusuario", kAdminId } });
        for (const char *flag : { "CRM", "PEDIDOS", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
                                  "PED_EXPEDICAO", "PED_FINALIZAR", "USUARIOS" })
            QCOMPARE(admin.value(0, flag).toString(), QStringLiteral("S"));
        QVERIFY(admin.value(0, "CODVENDEDOR").isNull());
        const Result vend = run(QStringLiteral("qryUsuarios"), { { "idusuario", kVendedorId } });
        QCOMPARE(vend.value(0, "CODVENDEDOR").toString(), QStringLiteral("001"));
        // Every permission flag is "S" for some user and "N" for another.
        for (const char *flag : { "CRM", "PEDIDOS", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
                                  "PED_EXPEDICAO", "PED_FINALIZAR", "USUARIOS" }) {
            // The flag is a column name, so it goes into the SQL text with arg and cannot be a
            // parameter. The values come only from the fixed list above.
            const QString sql
                = QStringLiteral("select count(*) from qz_usuarios where inativo = 'N' and %1 = ?").arg(flag);
            // Each flag is S for at least one active user and N for another, so the screens can be
            // tested both ways for every permission.
            QVERIFY(m_db->scalar(sql, { "S" }).toInt() > 0);
            QVERIFY(m_db->scalar(sql, { "N" }).toInt() > 0);
        }
        // gen_id with step 0 reads the generator without advancing it, so this checks that the
        // demo allocated exactly kUserCount user ids.
        QCOMPARE(
            m_db->scalar(QStringLiteral("select gen_id(GEN_QZ_USUARIOS_ID, 0) from rdb$database")).toInt(),
            kUserCount);
    }

    // ---- orders and movements ----

    void nullStatusMatchesNoFilter_data()
    {
        QTest::addColumn<QVariant>("status");
        QTest::newRow("all") << QVariant(QStringLiteral("%"));
        for (int s = 0; s <= 5; ++s)
            QTest::newRow(qPrintable(QStringLiteral("status %1").arg(s))) << QVariant(s);
    }

    // The order kOrderNullStatus has a null QZ_STATUS. Neither "%" nor any status number may list
    // it, because a null status matches no filter, and its movements must not appear either.
    void nullStatusMatchesNoFilter()
    {
        QFETCH(QVariant, status);
        // First confirm the premise: that order's status really is null in the demo.
        QVERIFY(m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '01' and id = ?"),
                             { kOrderNullStatus })
                    .isNull());
        const Result r = orders(status);
        QVERIFY(!r.rows.isEmpty());
        for (int i = 0; i < r.rows.size(); ++i) {
            QVERIFY(!r.value(i, "QZ_STATUS").isNull());
            QVERIFY(!(r.value(i, "LOJA").toString() == "01" && r.value(i, "ID").toInt() == kOrderNullStatus));
            // Only the integer rows also require every listed order to have exactly the filtered
            // status. The "%" row is a string, so it skips this check.
            if (status.metaType().id() == QMetaType::Int)
                QCOMPARE(r.value(i, "QZ_STATUS").toInt(), status.toInt());
        }
        // The movement may belong to kOrderNullStatus only if it is in another store, since order
        // ids repeat across stores.
        const Result m = run(QStringLiteral("qryListaMovOrc"), { { "status", status }, { "vend", "%" } });
        for (int i = 0; i < m.rows.size(); ++i)
            QVERIFY(m.value(i, "CODIGO_ORCAMENTO").toInt() != kOrderNullStatus
                    || m.value(i, "LOJA").toString() != "01");
    }

    // Guards the demo's coverage rather than a statement. It needs orders in every status from 0
    // to 5, at least one null status, orders without movements, at least two stores, and both late
    // and recent orders, so the other tests have rows to check.
    void everyStatusIsInTheDemo()
    {
        for (int s = 0; s <= 5; ++s)
            QVERIFY2(!orders(s).rows.isEmpty(), qPrintable(QString::number(s)));
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from cadorc where qz_status is null")).toInt()
                >= 1);
        QVERIFY(m_db
                    ->scalar(QStringLiteral(
                        "select count(*) from cadorc o where not exists "
                        "(select 1 from qz_movorc m where m.loja = o.loja and m.codigo_orcamento = o.id)"))
                    .toInt()
                > 0);
        QVERIFY(m_db->scalar(QStringLiteral("select count(distinct loja) from cadorc")).toInt() >= 2);
        // Late (older than 60 days and not finished) and recent orders.
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from cadorc where data < ? and qz_status < 5"),
                             { midnight(today().addDays(-60)) })
                    .toInt()
                > 0);
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from cadorc where data >= ?"),
                             { midnight(today().addDays(-3)) })
                    .toInt()
                > 0);
    }

    // Every row's gross value must equal VALOR plus DESCONTO (QCOMPARE on doubles is fuzzy), and
    // rows must come newest DATA first, with ties allowed.
    void ordersListColumnsAndOrder()
    {
        const Result r = orders(QStringLiteral("%"));
        for (int i = 0; i < r.rows.size(); ++i) {
            QCOMPARE(r.value(i, "VALOR_BRUTO").toDouble(),
                     r.value(i, "VALOR").toDouble() + r.value(i, "DESCONTO").toDouble());
            if (i > 0)
                QVERIFY(r.value(i - 1, "DATA").toDateTime() >= r.value(i, "DATA").toDateTime());
        }
        // Position of store 01's print order in the list, or -1 if it is absent. The QVERIFY after
        // it stops the test before that index is used.
        const int print = [&] {
            for (int i = 0; i < r.rows.size(); ++i)
                if (r.value(i, "LOJA").toString() == "01" && r.value(i, "ID").toInt() == kOrderPrint)
                    return i;
            return -1;
        }();
        QVERIFY(print >= 0);
        QCOMPARE(r.value(print, "CODCLI").toString(), QString::fromLatin1(kCustomerRegular));
        QCOMPARE(r.value(print, "CLIENTE").toString(), QStringLiteral("Maria José da Conceição"));
        QCOMPARE(r.value(print, "VENDEDOR").toString(), QStringLiteral("Ana Beatriz Conceição"));
        QCOMPARE(r.value(print, "QZ_STATUS").toInt(), 2);
        // USUARIO must be the name of the user whose id the order carries in QZ_IDUSUARIO.
        QCOMPARE(r.value(print, "USUARIO").toString(),
                 m_db->scalar(QStringLiteral("select nome from qz_usuarios where idusuario = ?"),
                              { r.value(print, "QZ_IDUSUARIO") })
                     .toString());
    }

    // The orders list joins customer, salesperson and user. Orders whose customer or salesperson
    // is absent or null drop out, while the order with a step by a removed user stays, because its
    // current user is set from its last step.
    void innerJoinsDropOrphanOrdersAndMovements()
    {
        const Result r = orders(QStringLiteral("%"));
        QSet<int> store01;
        for (int i = 0; i < r.rows.size(); ++i)
            if (r.value(i, "LOJA").toString() == "01")
                store01.insert(r.value(i, "ID").toInt());
        QVERIFY(!store01.contains(kOrderMissingCustomer));
        QVERIFY(!store01.contains(kOrderNullSeller));
        QVERIFY(!store01.contains(kOrderMissingSeller));
        // Listed because its own QZ_IDUSUARIO still points to an existing user.
        QVERIFY(store01.contains(kOrderMissingUser));
        QVERIFY(store01.contains(kOrderLate));
        // The order with a step recorded by a user no longer in the table: listed with the user
        // of its last step.
        for (int i = 0; i < r.rows.size(); ++i)
            if (r.value(i, "LOJA").toString() == "01" && r.value(i, "ID").toInt() == kOrderMissingUser) {
                QCOMPARE(r.value(i, "QZ_STATUS").toInt(), 3);
                QCOMPARE(r.value(i, "QZ_IDUSUARIO").toInt(), kFaturamentoId);
                QCOMPARE(r.value(i, "USUARIO").toString(), QStringLiteral("faturamento"));
            }
        // Its movement by the missing user is dropped; the other two are there.
        const Result m = run(QStringLiteral("qryListaMovOrc"), { { "status", 3 }, { "vend", "%" } });
        QVariantList steps;
        for (int i = 0; i < m.rows.size(); ++i)
            if (m.value(i, "LOJA").toString() == "01"
                && m.value(i, "CODIGO_ORCAMENTO").toInt() == kOrderMissingUser)
                steps.append(m.value(i, "TIPO"));
        QCOMPARE(steps, (QVariantList { 3, 1 })); // newest first
    }

    // "002" is passed as a LIKE pattern without wildcards, so it matches salesperson 002 only, in
    // both the orders list and the movements list.
    void salespersonFilter()
    {
        const Result r = orders(QStringLiteral("%"), QStringLiteral("002"));
        QVERIFY(!r.rows.isEmpty());
        for (const QString &v : r.strings("VEND"))
            QCOMPARE(v, QStringLiteral("002"));
        const Result m = run(QStringLiteral("qryListaMovOrc"), { { "status", "%" }, { "vend", "002" } });
        QVERIFY(!m.rows.isEmpty());
        // Queried directly, apart from the statement: the salespeople of orders that have
        // movements and match the pattern must be exactly 002.
        const QStringList sellers = [&] {
            QStringList s;
            for (const QVariantList &row : m_db->query(QStringLiteral(
                     "select distinct o.vend from qz_movorc m join cadorc o on o.loja = m.loja and "
                     "o.id = m.codigo_orcamento where o.vend like '002'")))
                s.append(row[0].toString());
            return s;
        }();
        QCOMPARE(sellers, QStringList { "002" });
    }

    // STATUS_ must be the label for each TIPO, where type 0 has an empty label, and movements must
    // come in ascending order number, with ties allowed. A TIPO above 5 would index past the names
    // list.
    void movementsListNamesAndOrder()
    {
        const Result m = run(QStringLiteral("qryListaMovOrc"), { { "status", "%" }, { "vend", "%" } });
        static const QStringList names {
            "", "Pedido Pago", "Pedido Separado", "Pedido Faturado", "Pedido Enviado", "Pedido Finalizado"
        };
        for (int i = 0; i < m.rows.size(); ++i) {
            const int tipo = m.value(i, "TIPO").toInt();
            QCOMPARE(m.value(i, "STATUS_").toString(), names[tipo]);
            if (i > 0) {
                const int prev = m.value(i - 1, "CODIGO_ORCAMENTO").toInt();
                const int cur = m.value(i, "CODIGO_ORCAMENTO").toInt();
                QVERIFY(prev <= cur);
            }
        }
        // Selects one movement by store, order and type. Exactly one must match.
        const Result one
            = run(QStringLiteral("qryQZ_MOVORC"),
                  { { "loja", "01" }, { "codigo_orcamento", kOrderStatus0 + 5 }, { "tipo", 5 } });
        QCOMPARE(one.rows.size(), 1);
        QCOMPARE(one.value(0, "TIPO").toInt(), 5);
    }

    // Inserting a movement makes the database copy its type, user and time into the order's
    // QZ_STATUS, QZ_IDUSUARIO and QZ_DATA_HORA. The order starts at status 0 with no movements.
    void insertingAMovementMovesItsOrder()
    {
        const int id = kOrderStatus0; // status 0, no movements
        QCOMPARE(
            m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '01' and id = ?"), { id })
                .toInt(),
            0);
        // The 350 ms fraction has to survive the copy, or the exact QDateTime comparison below
        // fails.
        const QDateTime when(today(), QTime(9, 41, 27, 350));
        m_db->execute(
            QStringLiteral("insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario, data_hora, obs) "
                           "values (?, ?, ?, ?, ?, ?)"),
            { "01", id, 1, kVendedorId, when, QStringLiteral("Pagamento confirmado — ação manual") });
        const auto row = m_db->query(
            QStringLiteral(
                "select qz_status, qz_idusuario, qz_data_hora from cadorc where loja = '01' and id = ?"),
            { id });
        QCOMPARE(row[0][0].toInt(), 1);
        QCOMPARE(row[0][1].toInt(), kVendedorId);
        QCOMPARE(row[0][2].toDateTime(), when);
        // The same order id in another store is not touched.
        QCOMPARE(
            m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '02' and id = 1")).toInt(),
            4);
        // Filtering on status 1 must now list the order, with the name of the user who recorded
        // the step.
        const Result r = orders(1);
        bool found = false;
        for (int i = 0; i < r.rows.size(); ++i)
            if (r.value(i, "LOJA").toString() == "01" && r.value(i, "ID").toInt() == id) {
                found = true;
                QCOMPARE(r.value(i, "USUARIO").toString(), QStringLiteral("vendedor"));
            }
        QVERIFY(found);
        // A further step moves it again; the movement of store 02's order 1 moves that one only.
        m_db->execute(QStringLiteral(
                          "insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario, data_hora) values "
                          "('02', 1, 5, ?, ?)"),
                      { kAdminId, when });
        QCOMPARE(
            m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '02' and id = 1")).toInt(),
            5);
        QCOMPARE(m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '01' and id = 1"))
                     .isNull(),
                 true);
    }

    // An insert that leaves out QZ_STATUS gets 0 from the database. A later explicit null is kept,
    // so that 0 is supplied only on insert.
    void aNewOrderStartsAtStatusZero()
    {
        m_db->execute(QStringLiteral(
            "insert into cadorc (loja, id, desconto, pecv, pect, valor, operador, perdesc, status, "
            "id_orc, id_prevenda, gerar_log_pafecf) values ('03', 99999, 0, 1, 0, 10, '0001', 0, "
            "'AB', 0, 0, 'N')"));
        QCOMPARE(m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '03' and id = 99999"))
                     .toInt(),
                 0);
        // An explicit null stays null (the demo holds such orders).
        m_db->execute(QStringLiteral("update cadorc set qz_status = null where loja = '03' and id = 99999"));
        QVERIFY(m_db->scalar(QStringLiteral("select qz_status from cadorc where loja = '03' and id = 99999"))
                    .isNull());
    }

    // ---- printing ----

    void printOrderHeader()
    {
        const Result r
            = run(QStringLiteral("qryPrintCADORC"), { { "LOJA", "01" }, { "ORCAMENTO", kOrderPrint } });
        QCOMPARE(r.rows.size(), 1);
        const QStringList cadorc = tableColumns(QStringLiteral("CADORC"));
        const QStringList cadcli = tableColumns(QStringLiteral("CADCLI"));
        QCOMPARE(r.columns.size(), cadorc.size() + cadcli.size() + 1);
        int lojas = 0;
        for (const fb::Column &c : r.columns)
            lojas += c.name == QLatin1String("LOJA");
        QCOMPARE(lojas, 2);
        // The customer table's LOJA is renamed LOJA_1, at CADORC's field count plus that field's
        // position in CADCLI. A plain "LOJA" lookup therefore returns the order's store.
        QCOMPARE(r.names.at(int(cadorc.size() + cadcli.indexOf("LOJA"))), QStringLiteral("LOJA_1"));
        QCOMPARE(r.names.last(), QStringLiteral("VENDEDORA"));
        QCOMPARE(r.value(0, "LOJA").toString(), QStringLiteral("01"));
        QCOMPARE(r.value(0, "VENDEDORA").toString(), QStringLiteral("Ana Beatriz Conceição"));
        QCOMPARE(r.value(0, "NOME").toString(), QStringLiteral("Maria José da Conceição"));
        // The header's 10 percent discount is the same rate printOrderItems applies to each item.
        QCOMPARE(r.value(0, "PERDESC").toFloat(), 10.0f);
    }

    // Of the kPrintItems stored for the print order, only kPrintItemsKept come back. Items whose
    // product, variation or size grid is absent are left out by the joins.
    void printOrderItems()
    {
        const Result r = run(QStringLiteral("qryPrintCADIORC"),
                             { { "LOJA", "01" }, { "CODIGO_ORCAMENTO", kOrderPrint } });
        QCOMPARE(m_db->scalar(QStringLiteral(
                                  "select count(*) from cadiorc where loja = '01' and codigo_orcamento = ?"),
                              { kOrderPrint })
                     .toInt(),
                 kPrintItems);
        // Items whose product, variation or size grid is missing are left out.
        QCOMPARE(r.rows.size(), kPrintItemsKept);
        // The items that come back are numbered 1 to 3, in item order.
        QCOMPARE(r.column("NUM_ITEM"), (QVariantList { 1, 2, 3 }));
        QCOMPARE(r.value(0, "TAM").toString(), QStringLiteral("M"));
        QCOMPARE(r.value(1, "TAM").toString(), QStringLiteral("34"));
        QCOMPARE(r.value(2, "POS_GRADE").toString(), QStringLiteral("10"));
        // Grid position 10 has no size label, so TAM is null while POS_GRADE still shows the
        // position.
        QVERIFY(r.value(2, "TAM").isNull()); // outside 0 to 9: empty size label
        QCOMPARE(r.value(0, "VARIACAO").toString(), QStringLiteral("Azul-marinho"));
        // Each item's discount is 10 percent of its total, and the net is the total minus that.
        // For example, a total of 250 gives 25 and 225.
        for (int i = 0; i < r.rows.size(); ++i) {
            const double total = r.value(i, "VALOR_TOTAL").toDouble();
            QCOMPARE(r.value(i, "DESCONTO").toDouble(), total / 100 * 10.0);
            QCOMPARE(r.value(i, "VALOR_LIQUIDO").toDouble(), total - total / 100 * 10.0);
        }
    }

    // The store lookup takes only the store code and returns one row, checked here for stores 02
    // and 03.
    void printStore()
    {
        const Result r = run(QStringLiteral("qryPrintCADLOJ"), { { "LOJA", "02" } });
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.value(0, "CIDADE").toString(), QStringLiteral("Campinas"));
        QCOMPARE(run(QStringLiteral("qryPrintCADLOJ"), { { "LOJA", "03" } }).value(0, "BAIRRO").toString(),
                 QStringLiteral("Gonzaga"));
    }

    // Builds a 104-byte UTF-8 chunk and repeats it 500 times, about 52,000 bytes with accented
    // characters, so the blob must round-trip in full and unchanged.
    void orderXml()
    {
        const QByteArray xml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc><NFe>Informações "
                             "complementares: ação</NFe></nfeProc>")
                  .toUtf8()
                  .repeated(500);
        m_db->execute(
            QStringLiteral("update cadorc set qz_xml = ?, qz_chave_nfe = ? where loja = ? and id = ?"),
            { xml, QStringLiteral("35261212345678000190550010000000021000000021"), "01", kOrderPrint });
        // The XML statement reads back what this update wrote, because it runs on the same test
        // database after the write.
        const Result r = run(QStringLiteral("qryXML_CADORC"), { { "LOJA", "01" }, { "ID", kOrderPrint } });
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.value(0, "QZ_XML").toByteArray(), xml);
        QCOMPARE(r.value(0, "QZ_CHAVE_NFE").toString(),
                 QStringLiteral("35261212345678000190550010000000021000000021"));
    }

    // ---- CRM ----

    void crmPeriodIncludesMidnightOfTheDayAfter()
    {
        // The screen passes the start at 00:00 and the end picker plus one day; the boundary
        // contact is dated exactly 00:00:00 on the day after the period's last day.
        const QDate last = today().addDays(-11);
        const QVariantHash params { { "vend", "%" },
                                    { "ini", midnight(today().addDays(-20)) },
                                    { "fim", midnight(last.addDays(1)) } };
        Result r = run(QStringLiteral("qryCRM"), params);
        QVERIFY(r.strings("IDCRM").contains(QString::fromLatin1(kContactBoundary)));
        // The summary's QTE counts must add up to the number of rows the list shows for the same
        // parameters, so both statements filter the same way.
        Result s = run(QStringLiteral("qryCRM_Resumo"), params);
        int total = 0;
        for (const QVariant &v : s.column("QTE"))
            total += v.toInt();
        QCOMPARE(total, r.rows.size());
        // One second later is outside.
        m_db->execute(QStringLiteral("update crm set data_hora = ? where idcrm = ?"),
                      { QDateTime(last.addDays(1), QTime(0, 0, 1)), QString::fromLatin1(kContactBoundary) });
        r = run(QStringLiteral("qryCRM"), params);
        QVERIFY(!r.strings("IDCRM").contains(QString::fromLatin1(kContactBoundary)));
        // The start is inclusive too.
        m_db->execute(QStringLiteral("update crm set data_hora = ? where idcrm = ?"),
                      { midnight(today().addDays(-20)), QString::fromLatin1(kContactBoundary) });
        r = run(QStringLiteral("qryCRM"), params);
        QVERIFY(r.strings("IDCRM").contains(QString::fromLatin1(kContactBoundary)));
    }

    // Contacts whose customer or salesperson is absent drop out. The kind, done and discarded
    // codes become their labels, and rows come ordered by salesperson name, then newest first
    // within one salesperson.
    void crmNamesJoinsAndOrder()
    {
        const Result r = run(QStringLiteral("qryCRM"),
                             { { "vend", "%" },
                               { "ini", midnight(today().addDays(-200)) },
                               { "fim", midnight(today().addDays(1)) } });
        const QStringList ids = r.strings("IDCRM");
        QVERIFY(!ids.contains(QString::fromLatin1(kContactMissingCustomer)));
        QVERIFY(!ids.contains(QString::fromLatin1(kContactMissingSeller)));
        QVERIFY(ids.contains(QString::fromLatin1(kContactSeller004)));
        static const QHash<QString, QString> kinds {
            { "W", "Whatsapp" }, { "M", "Mensagem" }, { "L", QStringLiteral("Ligação") }, { "I", "Instagram" }
        };
        // The sets show that the demo holds all four kinds and both S and N in each flag, so every
        // label branch is exercised.
        QSet<QString> seenKinds, seenRealizado, seenDescartado;
        for (int i = 0; i < r.rows.size(); ++i) {
            const QString tipo = r.value(i, "TIPO").toString();
            QCOMPARE(r.value(i, "_tipo").toString(), kinds.value(tipo));
            seenKinds.insert(tipo);
            const QString realizado = r.value(i, "REALIZADO").toString();
            QCOMPARE(r.value(i, "_realizado").toString(),
                     realizado == "S" ? QStringLiteral("Sim") : QStringLiteral("Não"));
            seenRealizado.insert(realizado);
            const QString descartado = r.value(i, "DESCARTADO").toString();
            QCOMPARE(r.value(i, "_descartado").toString(),
                     descartado == "S" ? QStringLiteral("Sim") : QStringLiteral("Não"));
            seenDescartado.insert(descartado);
            if (i > 0) {
                const QString a = r.value(i - 1, "_vendedor").toString(),
                              b = r.value(i, "_vendedor").toString();
                // Either a plain code-unit order or a locale-aware order is accepted for the
                // salesperson names, since neither is assumed to match the server's collation.
                QVERIFY(a <= b || a.localeAwareCompare(b) <= 0);
                // The time order is only checked inside one salesperson's group.
                if (a == b)
                    QVERIFY(r.value(i - 1, "DATA_HORA").toDateTime() >= r.value(i, "DATA_HORA").toDateTime());
            }
        }
        QCOMPARE(seenKinds.size(), 4);
        QCOMPARE(seenRealizado.size(), 2);
        QCOMPARE(seenDescartado.size(), 2);
        // A salesperson's own list.
        const Result mine = run(QStringLiteral("qryCRM"),
                                { { "vend", "004" },
                                  { "ini", midnight(today().addDays(-200)) },
                                  { "fim", midnight(today().addDays(1)) } });
        const QStringList mineSellers = mine.strings("VENDEDOR");
        // With vend 004, only that salesperson's contacts may appear.
        QCOMPARE(QSet<QString>(mineSellers.begin(), mineSellers.end()), QSet<QString> { "004" });
        QCOMPARE(mine.value(0, "_vendedor").toString(), QStringLiteral("Débora Simões"));
    }

    // The summary is ordered by QTE, largest first. It must have at least two groups, or the order
    // check proves nothing.
    void crmSummaryLargestFirst()
    {
        const Result s = run(QStringLiteral("qryCRM_Resumo"),
                             { { "vend", "%" },
                               { "ini", midnight(today().addDays(-200)) },
                               { "fim", midnight(today().addDays(1)) } });
        QVERIFY(s.rows.size() > 1);
        for (int i = 1; i < s.rows.size(); ++i)
            QVERIFY(s.value(i - 1, "QTE").toLongLong() >= s.value(i, "QTE").toLongLong());
    }

    // The seller list only holds salespeople who have at least one CRM contact and an e-mail. Code
    // 098 is excluded because it is not a salesperson. The list has no duplicates and is sorted by
    // name.
    void sellerListNeedsContactsAndEmail()
    {
        const Result r = run(QStringLiteral("qryListaVendedor"), {});
        const QStringList sellers = r.strings("VENDEDOR");
        QVERIFY(sellers.contains("001"));
        QVERIFY(sellers.contains("002"));
        QVERIFY(!sellers.contains(QString::fromLatin1(kSellerWithoutEmail))); // contacts, no e-mail
        QVERIFY(!sellers.contains("006")); // no e-mail
        QVERIFY(!sellers.contains(QString::fromLatin1(kSellerWithoutContacts))); // e-mail, no contacts
        QVERIFY(!sellers.contains("098")); // not a salesperson
        QCOMPARE(sellers.size(), QSet<QString>(sellers.begin(), sellers.end()).size());
        // Confirms that kSellerWithoutEmail really has contacts, so its absence above comes from
        // the e-mail rule alone.
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from crm where vendedor = ?"),
                             { kSellerWithoutEmail })
                    .toInt()
                > 0);
        const QStringList names = r.strings("NOME");
        QStringList sorted = names;
        // std::sort uses QString's code-unit order, so the server's order must agree with it for
        // these names.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
    }

    // ---- portfolio and sales ----

    void portfolioRules()
    {
        const Result r = run(QStringLiteral("qryCarteira"), { { "vendedor", "%" } });
        const QStringList numeros = r.strings("NUMERO");
        QVERIFY(!numeros.contains(QString::fromLatin1(kCustomerClass9)));
        QVERIFY(!numeros.contains(QString::fromLatin1(kCustomerNoSeller)));
        QVERIFY(!numeros.contains(QString::fromLatin1(kCustomerMissingSeller)));
        QVERIFY(numeros.contains(QString::fromLatin1(kCustomerSeller004)));
        for (int i = 0; i < r.rows.size(); ++i) {
            QVERIFY(r.value(i, "CLASSE").toString() != "9");
            QVERIFY(!r.value(i, "CODVENDEDOR").isNull());
            if (i > 0) {
                const QString a = r.value(i - 1, "CODVENDEDOR").toString(),
                              b = r.value(i, "CODVENDEDOR").toString();
                QVERIFY(a <= b);
                // Rows with a null TOTAL are not checked, since their place in the order is not
                // pinned down here.
                if (a == b && !r.value(i - 1, "TOTAL").isNull() && !r.value(i, "TOTAL").isNull())
                    QVERIFY(r.value(i - 1, "TOTAL").toDouble() >= r.value(i, "TOTAL").toDouble());
            }
        }
        // Never contacted, no sales in the last 365 days: listed with empty figures.
        const int dormant = int(numeros.indexOf(QString::fromLatin1(kCustomerDormant)));
        QVERIFY(dormant >= 0);
        // Each name is also the failure message, so a failing check says which figure was not
        // null.
        for (const char *c : { "TOTAL", "TICKETS", "ULTIMA_COMPRA", "ULTIMO_CRM" })
            QVERIFY2(r.value(dormant, c).isNull(), c);
        // Sales in the window counted from the server's date.
        const int regular = int(numeros.indexOf(QString::fromLatin1(kCustomerRegular)));
        QVERIFY(regular >= 0);
        // The expected figures are computed straight from CADNOT over the same 365-day window,
        // starting at midnight.
        const auto expected
            = m_db->query(QStringLiteral("select sum(valo), count(*), max(data) from cadnot where clie = ? "
                                         "and data >= ?"),
                          { kCustomerRegular, midnight(today().addDays(-365)) });
        QCOMPARE(r.value(regular, "TOTAL").toDouble(), expected[0][0].toDouble());
        // TICKETS is compared with the fixed 2, the number of sales the demo gives this customer
        // inside the window.
        QCOMPARE(r.value(regular, "TICKETS").toInt(), 2);
        QCOMPARE(r.value(regular, "ULTIMA_COMPRA").toDateTime(), expected[0][2].toDateTime());
        QCOMPARE(r.value(regular, "ULTIMO_CRM").toDateTime(),
                 m_db->scalar(QStringLiteral("select max(data_hora) from crm where cliente = ?"),
                              { kCustomerRegular })
                     .toDateTime());
        // A salesperson's own portfolio.
        const Result mine = run(QStringLiteral("qryCarteira"), { { "vendedor", "002" } });
        QVERIFY(!mine.rows.isEmpty());
        const QStringList mineSellers = mine.strings("CODVENDEDOR");
        QCOMPARE(QSet<QString>(mineSellers.begin(), mineSellers.end()), QSet<QString> { "002" });
        QCOMPARE(mine.value(0, "VENDEDOR").toString(), QStringLiteral("Bruno Araújo"));
    }

    void customerSalesWindow()
    {
        // From today - 365 at 00:00 to today at 00:00: a sale at 10:00 today falls outside.
        const QVariantHash params { { "cliente", kCustomerBoundary },
                                    { "ini", today().addDays(-365) },
                                    { "fim", today() } };
        // Only one sale falls in the window: the one at exactly 00:00 a year ago, so the start
        // bound is inclusive.
        const Result sales = run(QStringLiteral("qryCADNOT"), params);
        QCOMPARE(sales.rows.size(), 1);
        QCOMPARE(sales.value(0, "DATA").toDateTime(), midnight(today().addDays(-365)));
        QCOMPARE(sales.value(0, "NOME").toString(), QStringLiteral("Inês Caldeira"));
        // The item statement takes the same parameters. It must return every CADINT line of that
        // sale and nothing from other sales.
        const Result items = run(QStringLiteral("qryCADINT"), params);
        QCOMPARE(items.rows.size(),
                 m_db->scalar(QStringLiteral("select count(*) from cadint where controle = ?"),
                              { sales.value(0, "CONTROLE") })
                     .toInt());
        for (const QVariant &c : items.column("CONTROLE"))
            QCOMPARE(c, sales.value(0, "CONTROLE"));
        // Newest sale first; items by CONTROLE, CADINT_IC, ITEM.
        const Result regular
            = run(QStringLiteral("qryCADNOT"),
                  { { "cliente", kCustomerRegular }, { "ini", today().addDays(-365) }, { "fim", today() } });
        QCOMPARE(regular.rows.size(), 2);
        QVERIFY(regular.value(0, "DATA").toDateTime() > regular.value(1, "DATA").toDateTime());
        const Result ri
            = run(QStringLiteral("qryCADINT"),
                  { { "cliente", kCustomerRegular }, { "ini", today().addDays(-365) }, { "fim", today() } });
        // Tuples compare lexicographically, so the strict < also rules out two items with the same
        // key.
        for (int i = 1; i < ri.rows.size(); ++i) {
            const auto key = [&](int k) {
                return std::make_tuple(ri.value(k, "CONTROLE").toInt(), ri.value(k, "CADINT_IC").toInt(),
                                       ri.value(k, "ITEM").toInt());
            };
            QVERIFY(key(i - 1) < key(i));
        }
        // The demo has sales inside and outside the last 365 days.
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from cadnot where data >= ?"),
                             { midnight(today().addDays(-365)) })
                    .toInt()
                > 0);
        QVERIFY(m_db->scalar(QStringLiteral("select count(*) from cadnot where data < ?"),
                             { midnight(today().addDays(-365)) })
                    .toInt()
                > 0);
    }

    // ---- store credits ----

    void creditRules()
    {
        const Result r = run(QStringLiteral("qryCreditos"), { { "VEND", "%" } });
        const QStringList clientes = r.strings("CLIE");
        QVERIFY(!clientes.contains(QString::fromLatin1(kCustomerZeroBalance))); // sums to exactly 0
        QVERIFY(!clientes.contains(QString::fromLatin1(kCustomerNoSeller))); // no salesperson
        const int credit = int(clientes.indexOf(QString::fromLatin1(kCustomerCredit)));
        QVERIFY(credit >= 0);
        QCOMPARE(r.value(credit, "SALDO").toDouble(),
                 kCreditBalance); // entries before 09.01.2022 do not count
        QCOMPARE(r.value(credit, "NOME").toString(), QStringLiteral("Letícia Fernandes"));
        // No listed balance may be zero.
        for (const QVariant &v : r.column("SALDO"))
            QVERIFY(v.toDouble() != 0.0);
        // The no-seller customer does have a balance, and the zero-balance one has entries.
        QCOMPARE(
            m_db->scalar(
                    QStringLiteral(
                        "select sum(-d.valor) from desdobravd d join cadnot n on n.controle = d.controle "
                        "and n.cadnot_ic = d.desdobravd_ic where d.tipo = 'VL' and n.clie = ?"),
                    { kCustomerNoSeller })
                .toDouble(),
            kNoSellerBalance);
        // The zero-balance customer has two entries, so it drops out because they cancel, not
        // because it has none.
        QCOMPARE(
            m_db->scalar(QStringLiteral(
                             "select count(*) from desdobravd d join cadnot n on n.controle = d.controle "
                             "and n.cadnot_ic = d.desdobravd_ic where d.tipo = 'VL' and n.clie = ?"),
                         { kCustomerZeroBalance })
                .toInt(),
            2);

        // The detail for kCustomerCredit has three VL entries, none before the cutoff and one
        // exactly on it. Their VALOR adds up to the list's balance.
        const Result d
            = run(QStringLiteral("qryCreditosDetalhe"), { { "VEND", "%" }, { "CLIENTE", kCustomerCredit } });
        QCOMPARE(d.rows.size(), 3);
        double sum = 0;
        for (int i = 0; i < d.rows.size(); ++i) {
            QVERIFY(d.value(i, "DATA").toDateTime() >= QDateTime(QDate(2022, 1, 9), QTime(0, 0)));
            QCOMPARE(d.value(i, "TIPO").toString(), QStringLiteral("VL"));
            sum += d.value(i, "VALOR").toDouble();
        }
        QCOMPARE(sum, kCreditBalance);
        QVERIFY(d.column("DATA").contains(QDateTime(QDate(2022, 1, 9), QTime(0, 0))));
        // A salesperson's own list.
        const Result mine = run(QStringLiteral("qryCreditos"), { { "VEND", "003" } });
        QVERIFY(mine.strings("CLIE").contains(QString::fromLatin1(kCustomerCredit)));
        QVERIFY(run(QStringLiteral("qryCreditos"), { { "VEND", "001" } })
                    .strings("CLIE")
                    .indexOf(QString::fromLatin1(kCustomerCredit))
                < 0);
        QVERIFY(
            run(QStringLiteral("qryCreditosDetalhe"), { { "VEND", "001" }, { "CLIENTE", kCustomerCredit } })
                .rows.isEmpty());
    }

    // ---- the demo tool ----

    void demoIsDeterministicForASeed()
    {
        // Writes each table as a "NAME:count" line, then its rows with cells joined by '|' and
        // nulls shown as <null>. The rows are sorted, so the order select * returns does not
        // affect the comparison.
        auto dump = [](TestDatabase &db) {
            QStringList out;
            for (const char *table :
                 { "CADLOJ", "CADVEN", "QZ_USUARIOS", "AGRADE", "APROD", "CADVAR", "CADCLI", "CADORC",
                   "CADIORC", "QZ_MOVORC", "CADNOT", "CADINT", "DESDOBRAVD", "CRM" }) {
                QStringList rows;
                for (const QVariantList &r :
                     db.query(QStringLiteral("select * from %1").arg(QLatin1String(table)))) {
                    QStringList cells;
                    for (const QVariant &v : r)
                        cells.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
                    rows.append(cells.join(u'|'));
                }
                rows.sort();
                out.append(QLatin1String(table) + QStringLiteral(":") + QString::number(rows.size()));
                out.append(rows);
            }
            return out;
        };
        // The same seed and order count must build identical databases, a different seed must
        // change some rows, and the orders option sets the number of CADORC rows.
        TestDatabase::Options o;
        o.seed = 7;
        o.orders = 80;
        TestDatabase a(o);
        TestDatabase b(o);
        QCOMPARE(dump(a), dump(b));
        o.seed = 8;
        TestDatabase c(o);
        QVERIFY(dump(a) != dump(c));
        QCOMPARE(c.scalar(QStringLiteral("select count(*) from cadorc")).toInt(), 80);
    }

    void demoToolCreatesAFile()
    {
        // CORV_BINARY_DIR comes from the build. The test is skipped, not failed, when the tool has
        // not been built.
        const QString tool = QStringLiteral(CORV_BINARY_DIR "/db/tool/corvastela-db");
        if (!QFile::exists(tool))
            QSKIP("corvastela-db is not built");
        const QString path = m_db->folder() + QStringLiteral("/tool.fdb");
        QProcess p;
        p.start(tool,
                { QStringLiteral("create"), path, QStringLiteral("--seed"), QStringLiteral("3"),
                  QStringLiteral("--orders"), QStringLiteral("50") });
        // Creating a database with data is given 120 s, and the later runs 60 s each.
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(path));
        // It refuses to overwrite without --force.
        p.start(tool, { QStringLiteral("create"), path });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("--force"));
        // Attaching shows that the refused run left the file as a working database that still has
        // its 50 orders.
        fb::Attachment att = fb::Attachment::attach(path);
        fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
        QCOMPARE(att.scalar(tr, QStringLiteral("select count(*) from cadorc")).toInt(), 50);
        // The transaction is rolled back and the attachment closed before the tool runs again on
        // the same file.
        tr.rollback();
        att.detach();
        // --schema-only with --force recreates the file with the tables but no orders.
        p.start(
            tool,
            { QStringLiteral("create"), path, QStringLiteral("--schema-only"), QStringLiteral("--force") });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        att = fb::Attachment::attach(path);
        tr = att.begin({ fb::Access::ReadOnly });
        QCOMPARE(att.scalar(tr, QStringLiteral("select count(*) from cadorc")).toInt(), 0);
        tr.rollback();
        // Drops the database, which also removes the file created in the test folder.
        att.dropDatabase();
    }
};

// Runs the tests without a GUI application object, since none of them need widgets.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
