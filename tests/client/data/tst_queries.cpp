/*
 * Checks the data module's named queries against the demo data: the catalogue and its stored SQL,
 * which data sources point at which query, each query's update table and key fields, the rows and
 * columns each query opens with, and each field's type, size, format, alignment and required flag.
 * One fixture is built in initTestCase and shared by every slot. Tests reach a query through
 * query() or open(), which reopens it with the parameters from paramsOf, and close it again when
 * done. Several slots compare what a query returns with direct scalar or query calls on the
 * fixture's db. Each data-driven slot takes its rows from the *_data slot of the same name through
 * QFETCH.
 */
#include "client/data/queries/storedstatements.h"
#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "support/querycolumns.h"

#include <QDate>
#include <QDateTime>
#include <QTest>

#include <memory>

// Registers FieldType as a metatype so it can be a QTest data column in fields_data and be read
// back with QFETCH in fields.
Q_DECLARE_METATYPE(FieldType)

// The data module's queries against the data server on the demo database: each opens with its
// parameters and carries the fields, types and formats the screens and reports rely on.
class TestQueries : public QObject
{
    Q_OBJECT

private:
    // Read-only checks share one database and server.
    std::unique_ptr<ClientFixture> m_f;

    // Valid only between initTestCase and cleanupTestCase; m_f is null before the first and after
    // the second.
    TDM &dm() { return *m_f->dm; }

    // Looks a query up by name and stops the whole run with qFatal when it is unknown, so a
    // misspelt name in a data table fails at once instead of dereferencing null.
    RestQuery &query(const QString &name)
    {
        RestQuery *q = dm().query(name);
        if (!q)
            qFatal("no query %s", qPrintable(name));
        return *q;
    }

    // Closes the query, sets its parameters by name and opens it.
    RestQuery &open(const QString &name, const QVariantMap &params)
    {
        // Closing first makes the new parameter values apply to a fresh open; only the names in
        // params are assigned here, and an empty map opens the query with no assignments at all.
        RestQuery &q = query(name);
        q.Close();
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.ParamByName(it.key()).setValue(it.value());
        q.Open();
        return q;
    }

    // The parameters each query is opened with, as its callers set them.
    static QVariantMap paramsOf(const QString &name)
    {
        // These dates are read only on the first call, because the lambda that builds the static
        // table runs once; later calls reuse the first call's window even if the date has since
        // changed.
        const QDate today = QDate::currentDate();
        // The CRM window starts at midnight 400 days back and ends at midnight tomorrow, so every
        // contact dated today falls inside it.
        const QDateTime ini(today.addDays(-400), QTime(0, 0));
        const QDateTime fim(today.addDays(1), QTime(0, 0));
        // Passed where the caller wants every status, seller or vendor value instead of one.
        const QString all = QStringLiteral("%");
        static const QMap<QString, QVariantMap> table = [&] {
            QMap<QString, QVariantMap> t;
            t[QStringLiteral("qryLogin")]
                = { { "NOME", QStringLiteral("admin") }, { "SENHA", QStringLiteral("admin") } };
            t[QStringLiteral("qryUsuarios")] = { { "idusuario", 1 } };
            t[QStringLiteral("qryCRM")] = { { "vend", all }, { "ini", ini }, { "fim", fim } };
            t[QStringLiteral("qryCRM_Resumo")] = { { "vend", all }, { "ini", ini }, { "fim", fim } };
            // Listed even though empty; value() below would give the same empty map for a missing
            // name.
            t[QStringLiteral("qryListaVendedor")] = {};
            t[QStringLiteral("qryCADORC")] = { { "status", all }, { "vend", all } };
            t[QStringLiteral("qryQZ_MOVORC")]
                = { { "loja", QStringLiteral("01") }, { "codigo_orcamento", 2 }, { "tipo", 1 } };
            t[QStringLiteral("qryListaMovOrc")] = { { "status", all }, { "vend", all } };
            t[QStringLiteral("qryPrintCADORC")] = { { "LOJA", QStringLiteral("01") }, { "ORCAMENTO", 2 } };
            t[QStringLiteral("qryPrintCADIORC")]
                = { { "LOJA", QStringLiteral("01") }, { "CODIGO_ORCAMENTO", 2 } };
            t[QStringLiteral("qryPrintCADLOJ")] = { { "LOJA", QStringLiteral("01") } };
            t[QStringLiteral("qryXML_CADORC")] = { { "LOJA", QStringLiteral("01") }, { "ID", 2 } };
            t[QStringLiteral("qryCarteira")] = { { "vendedor", all } };
            // Unlike the CRM window, these bounds are plain QDate values, running from 365 days
            // before today up to today.
            t[QStringLiteral("qryCADNOT")] = { { "cliente", QStringLiteral("0000001") },
                                               { "ini", today.addDays(-365) },
                                               { "fim", today } };
            t[QStringLiteral("qryCADINT")] = { { "cliente", QStringLiteral("0000001") },
                                               { "ini", today.addDays(-365) },
                                               { "fim", today } };
            t[QStringLiteral("qryCreditos")] = { { "VEND", all } };
            t[QStringLiteral("qryCreditosDetalhe")]
                = { { "VEND", all }, { "CLIENTE", QStringLiteral("0000006") } };
            return t;
        }();
        // An unknown name yields a default-constructed, empty map, so open() then sets no
        // parameters.
        return table.value(name);
    }

    // Maps a one-letter TIPO code to the text the _tipo column must show; any other code maps to
    // an empty string, so such a row passes only if _tipo is empty too.
    static QString tipoName(const QString &code)
    {
        static const QMap<QString, QString> names
            = { { "W", "Whatsapp" }, { "M", "Mensagem" }, { "L", "Ligação" }, { "I", "Instagram" } };
        return names.value(code);
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<ClientFixture>();
        // The data module must exist before any slot calls dm().
        m_f->createDataModule();
    }

    void cleanupTestCase() { m_f.reset(); }

    void catalogue()
    {
        QStringList names;
        // QCOMPARE on string lists checks order as well as content, so queries() must return the
        // queries in exactly this order.
        for (RestQuery *q : dm().queries())
            names << q->Name();
        QCOMPARE(
            names,
            QStringList({ "qryFiredac", "qryLogin", "qryUsuarios", "qryCRM", "qryCRM_Resumo",
                          "qryListaVendedor", "qryCADORC", "qryQZ_MOVORC", "qryListaMovOrc", "qryPrintCADORC",
                          "qryPrintCADIORC", "qryPrintCADLOJ", "qryXML_CADORC", "qryCarteira", "qryCADNOT",
                          "qryCADINT", "qryCreditos", "qryCreditosDetalhe" }));
        // qryFiredac carries no SQL and so is skipped in the stored-statement comparison below,
        // while it must still use the same DwConexao connection as every other query.
        QVERIFY(dm().qryFiredac->SQL().isEmpty());
        for (RestQuery *q : dm().queries()) {
            QCOMPARE(q->DataBase(), &dm().DwConexao);
            if (q != dm().qryFiredac)
                QCOMPARE(q->SQL(), storedStatement(q->Name()));
        }
    }

    void dataSources()
    {
        QCOMPARE(dm().dsUsuarios->DataSet(), dm().qryUsuarios);
        QCOMPARE(dm().dsCADORC->DataSet(), dm().qryCADORC);
        QCOMPARE(dm().dsQZ_MOVORC->DataSet(), dm().qryQZ_MOVORC);
        QCOMPARE(dm().dsListaMovOrc->DataSet(), dm().qryListaMovOrc);
        QCOMPARE(dm().dsCADNOT->DataSet(), dm().qryCADNOT);
        QCOMPARE(dm().dsCADINT->DataSet(), dm().qryCADINT);
    }

    // A table name with key fields marks a query that writes back; an empty table name with no
    // keys marks a read-only one.
    void writes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("qryUsuarios") << "qryUsuarios"
                                     << "QZ_USUARIOS" << QStringList { "IDUSUARIO" };
        QTest::newRow("qryCADORC") << "qryCADORC"
                                   << "CADORC" << QStringList { "LOJA", "ID" };
        QTest::newRow("qryQZ_MOVORC") << "qryQZ_MOVORC"
                                      << "QZ_MOVORC" << QStringList { "LOJA", "CODIGO_ORCAMENTO", "TIPO" };
        QTest::newRow("qryListaMovOrc") << "qryListaMovOrc"
                                        << "QZ_MOVORC" << QStringList { "LOJA", "CODIGO_ORCAMENTO", "TIPO" };
        // qryXML_CADORC names CADORC as its update table but declares no key fields.
        QTest::newRow("qryXML_CADORC marks no key") << "qryXML_CADORC"
                                                    << "CADORC" << QStringList {};
        for (const char *readOnly : { "qryFiredac", "qryLogin", "qryCRM", "qryCRM_Resumo", "qryListaVendedor",
                                      "qryPrintCADORC", "qryPrintCADIORC", "qryPrintCADLOJ", "qryCarteira",
                                      "qryCADNOT", "qryCADINT", "qryCreditos", "qryCreditosDetalhe" })
            QTest::newRow(readOnly) << readOnly << QString() << QStringList {};
    }

    void writes()
    {
        QFETCH(QString, name);
        QFETCH(QString, table);
        QFETCH(QStringList, keys);
        QCOMPARE(query(name).UpdateTableName(), table);
        QCOMPARE(query(name).KeyFields(), keys);
    }

    void opens_data()
    {
        QTest::addColumn<QString>("name");
        // Fixed counts such as 1 or 3 depend on the demo database holding exactly those rows for
        // the parameters in paramsOf.
        QTest::addColumn<int>("rows"); // -1: at least one
        QTest::addColumn<QStringList>("columns"); // the fields in order; empty: not checked

        QTest::newRow("qryLogin") << "qryLogin" << 1 << resultColumns(QStringLiteral("qryLogin"));
        QTest::newRow("qryUsuarios") << "qryUsuarios" << 1 << resultColumns(QStringLiteral("qryUsuarios"));
        QTest::newRow("qryCRM") << "qryCRM" << -1 << resultColumns(QStringLiteral("qryCRM"));
        QTest::newRow("qryCRM_Resumo")
            << "qryCRM_Resumo" << -1 << resultColumns(QStringLiteral("qryCRM_Resumo"));
        QTest::newRow("qryListaVendedor")
            << "qryListaVendedor" << -1 << resultColumns(QStringLiteral("qryListaVendedor"));
        QTest::newRow("qryCADORC") << "qryCADORC" << -1 << resultColumns(QStringLiteral("qryCADORC"));
        QTest::newRow("qryQZ_MOVORC") << "qryQZ_MOVORC" << 1 << resultColumns(QStringLiteral("qryQZ_MOVORC"));
        QTest::newRow("qryListaMovOrc")
            << "qryListaMovOrc" << -1 << resultColumns(QStringLiteral("qryListaMovOrc"));
        // The empty list skips the column check for qryPrintCADORC; only its row count and
        // per-field checks apply.
        QTest::newRow("qryPrintCADORC") << "qryPrintCADORC" << 1 << QStringList {};
        QTest::newRow("qryPrintCADIORC")
            << "qryPrintCADIORC" << 3 << resultColumns(QStringLiteral("qryPrintCADIORC"));
        QTest::newRow("qryPrintCADLOJ")
            << "qryPrintCADLOJ" << 1 << resultColumns(QStringLiteral("qryPrintCADLOJ"));
        QTest::newRow("qryXML_CADORC")
            << "qryXML_CADORC" << 1 << resultColumns(QStringLiteral("qryXML_CADORC"));
        QTest::newRow("qryCarteira") << "qryCarteira" << -1
                                     << resultColumns(QStringLiteral("qryCarteira")) + QStringList { "DIAS" };
        QTest::newRow("qryCADNOT") << "qryCADNOT" << -1 << resultColumns(QStringLiteral("qryCADNOT"));
        QTest::newRow("qryCADINT") << "qryCADINT" << -1 << resultColumns(QStringLiteral("qryCADINT"));
        QTest::newRow("qryCreditos") << "qryCreditos" << -1 << resultColumns(QStringLiteral("qryCreditos"));
        QTest::newRow("qryCreditosDetalhe")
            << "qryCreditosDetalhe" << -1 << resultColumns(QStringLiteral("qryCreditosDetalhe"));
    }

    void opens()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(QStringList, columns);
        // The same parameters as paramsOf gives the other slots, so counts here agree with theirs.
        RestQuery &q = open(name, paramsOf(name));
        QVERIFY(q.Active());
        // A negative rows value only demands a non-empty result, for queries whose size depends on
        // the demo data.
        if (rows < 0)
            QVERIFY2(q.RecordCount() > 0, qPrintable(name));
        else
            QCOMPARE(q.RecordCount(), rows);
        if (!columns.isEmpty())
            QCOMPARE(q.fieldNames(), columns);
        // The grids give the captions: no field has one of its own.
        for (int i = 0; i < q.FieldCount(); ++i)
            QCOMPARE(q.Fields(i).DisplayLabel(), q.Fields(i).FieldName());
        // Opening again gives the same rows.
        const int count = q.RecordCount();
        // Refresh must neither drop nor duplicate rows, so the count taken before it must still
        // hold afterwards.
        q.Refresh();
        QCOMPARE(q.RecordCount(), count);
        q.Close();
    }

    void fields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("alignment"); // horizontal alignment
        QTest::addColumn<bool>("required");

        // Short aliases keep each row() call on one line; an empty format and a size of 0 mean no
        // format and no size check.
        const auto S = FieldType::String;
        const auto I = FieldType::Integer;
        const auto D = FieldType::Double;
        const auto F = FieldType::Float;
        const auto DT = FieldType::DateTime;
        const auto DA = FieldType::Date;
        const auto M = FieldType::Memo;
        const auto B = FieldType::Blob;
        // Only the horizontal alignment flags are compared, matching the mask applied in fields().
        const int L = Qt::AlignLeft, R = Qt::AlignRight, C = Qt::AlignHCenter;
        const QString money = QStringLiteral("#,##0.00");
        const QString none;
        // Each row is named "query.field", for example "qryCADORC.VALOR", and required defaults to
        // false.
        auto row = [&](const char *q, const char *f, FieldType t, int size, const QString &format, int align,
                       bool required = false) {
            QTest::addRow("%s.%s", q, f) << q << f << t << size << format << align << required;
        };

        // qryLogin and qryUsuarios must expose these six fields with identical properties.
        for (const char *q : { "qryLogin", "qryUsuarios" }) {
            row(q, "IDUSUARIO", I, 0, none, R, true);
            row(q, "NOME", S, 20, none, L, true);
            row(q, "SENHA", S, 12, none, L, true);
            row(q, "INATIVO", S, 1, none, L);
            row(q, "ULTIMA_ATUALIZACAO", DT, 0, none, L);
            row(q, "CODVENDEDOR", S, 3, none, L);
        }
        row("qryCRM", "VENCIMENTO", DA, 0, none, L, true);
        row("qryCRM", "OBS", S, 3000, none, L);
        row("qryCRM", "DATA_HORA", DT, 0, none, L);
        row("qryCRM", "_tipo", S, 9, none, L);
        row("qryCRM", "_realizado", S, 3, none, L);
        row("qryCRM", "_descartado", S, 3, none, L);
        row("qryCRM", "NOME", S, 80, none, L);
        row("qryCRM", "FONE1", S, 12, none, L);
        row("qryCRM", "CIDADE", S, 100, none, L);
        row("qryCRM", "_vendedor", S, 40, none, L);
        row("qryCRM_Resumo", "VENDEDOR", S, 3, none, L);
        row("qryCRM_Resumo", "_vendedor", S, 40, none, L);
        row("qryCRM_Resumo", "_tipo", S, 9, none, L);
        row("qryCRM_Resumo", "QTE", I, 0, none, R);
        row("qryListaVendedor", "VENDEDOR", S, 3, none, L);
        row("qryListaVendedor", "NOME", S, 40, none, L);
        row("qryCADORC", "LOJA", S, 2, none, L, true);
        row("qryCADORC", "ID", I, 0, none, C, true);
        row("qryCADORC", "DATA", DT, 0, none, L);
        row("qryCADORC", "CODCLI", S, 7, none, L);
        row("qryCADORC", "CLIENTE", S, 80, none, L);
        row("qryCADORC", "CPF", S, 11, none, L);
        row("qryCADORC", "VENDEDOR", S, 40, none, L);
        row("qryCADORC", "VALOR_BRUTO", D, 0, money, R);
        row("qryCADORC", "DESCONTO", D, 0, money, R, true);
        row("qryCADORC", "VALOR", D, 0, money, R, true);
        row("qryCADORC", "FRETE", D, 0, money, R);
        row("qryCADORC", "OBSERVACAO", M, 0, none, L);
        row("qryCADORC", "QZ_STATUS", I, 0, none, R);
        row("qryCADORC", "QZ_OBS_RAPIDA", S, 60, none, L);
        row("qryCADORC", "QZ_RASTREIO", S, 20, none, L);
        row("qryCADORC", "QZ_CORREIOS_STATUS", S, 100, none, L);
        row("qryCADORC", "USUARIO", S, 20, none, L);
        // The single-order query and the list query must agree on these shared fields; the list
        // adds NOME and STATUS_ below.
        for (const char *q : { "qryQZ_MOVORC", "qryListaMovOrc" }) {
            row(q, "LOJA", S, 2, none, L, true);
            row(q, "CODIGO_ORCAMENTO", I, 0, none, R, true);
            row(q, "TIPO", I, 0, none, R, true);
            row(q, "IDUSUARIO", I, 0, none, R, true);
            row(q, "DATA_HORA", DT, 0, none, L);
            row(q, "OBS", M, 0, none, L);
        }
        row("qryListaMovOrc", "NOME", S, 20, none, L);
        row("qryListaMovOrc", "STATUS_", S, 17, none, L);
        row("qryPrintCADORC", "LOJA", S, 2, none, L);
        row("qryPrintCADORC", "DESCONTO", D, 0, money, R, true);
        row("qryPrintCADORC", "VALOR", D, 0, money, R, true);
        row("qryPrintCADORC", "FRETE", D, 0, money, R);
        row("qryPrintCADORC", "SEGURO", D, 0, money, R);
        row("qryPrintCADORC", "OUTROS", D, 0, money, R);
        row("qryPrintCADORC", "PERDESC", F, 0, none, R);
        row("qryPrintCADORC", "QZ_RASTREIO", S, 20, none, L);
        row("qryPrintCADORC", "LOJA_1", S, 2, none, L);
        row("qryPrintCADORC", "VENDEDORA", S, 40, none, L);
        row("qryPrintCADIORC", "PRECO", D, 0, money, R, true);
        row("qryPrintCADIORC", "CUSTO", D, 0, money, R, true);
        row("qryPrintCADIORC", "VALOR_TOTAL", D, 0, money, R);
        row("qryPrintCADIORC", "CODCOM", S, 20, none, L);
        row("qryPrintCADIORC", "VARIACAO", S, 40, none, L);
        row("qryPrintCADIORC", "PERDESC", F, 0, none, R);
        row("qryPrintCADIORC", "DESCONTO", D, 0, money, R);
        row("qryPrintCADIORC", "VALOR_LIQUIDO", D, 0, money, R);
        row("qryPrintCADIORC", "TAM", S, 2, none, L);
        row("qryPrintCADLOJ", "NUMERO", S, 2, none, L, true);
        row("qryPrintCADLOJ", "NOME", S, 40, none, L, true);
        row("qryPrintCADLOJ", "FONE1", S, 12, none, L);
        row("qryXML_CADORC", "QZ_XML", B, 0, none, L);
        row("qryXML_CADORC", "QZ_CHAVE_NFE", S, 60, none, L);
        row("qryCarteira", "CODVENDEDOR", S, 3, none, L);
        row("qryCarteira", "VENDEDOR", S, 40, none, L);
        row("qryCarteira", "ULTIMO_CRM", DT, 0, none, L);
        row("qryCarteira", "TICKETS", I, 0, none, R);
        row("qryCarteira", "ULTIMA_COMPRA", DT, 0, none, L);
        row("qryCarteira", "DIAS", I, 0, none, R);
        row("qryCADNOT", "DESCONTO", D, 0, money, R, true);
        // PECV and PECT are doubles shown centred with no money format, unlike the other numeric
        // CADNOT fields.
        row("qryCADNOT", "PECV", D, 0, none, C, true);
        row("qryCADNOT", "PECT", D, 0, none, C, true);
        row("qryCADNOT", "VALO", D, 0, money, R, true);
        row("qryCADNOT", "FRETE", D, 0, money, R);
        row("qryCADNOT", "NOME", S, 80, none, L);
        row("qryCADINT", "ITEM", I, 0, none, L);
        row("qryCADINT", "PREC", D, 0, money, R, true);
        row("qryCADINT", "VDTR", S, 1, none, C);
        row("qryCADINT", "TAMANHO", S, 2, none, C);
        row("qryCADINT", "DESCONTO_VALOR", D, 0, money, R);
        row("qryCreditos", "CLIE", S, 7, none, L);
        row("qryCreditos", "NOME", S, 80, none, L);
        row("qryCreditos", "SALDO", D, 0, money, R);
        row("qryCreditosDetalhe", "DATA", DT, 0, none, L);
        row("qryCreditosDetalhe", "VALOR", D, 0, money, R);
    }

    void fields()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(FieldType, type);
        QFETCH(int, size);
        QFETCH(QString, format);
        QFETCH(int, alignment);
        QFETCH(bool, required);
        RestQuery &q = open(name, paramsOf(name));
        // FindField returns null for a missing field, and QVERIFY2 then reports the field name in
        // the failure.
        const Field *f = q.FindField(field);
        QVERIFY2(f, qPrintable(field));
        QCOMPARE(f->DataType(), type);
        // A size of 0 in the table skips this check, which the data rows use for non-string types.
        if (size > 0)
            QCOMPARE(f->Size(), size);
        QCOMPARE(f->DisplayFormat(), format);
        // The mask drops the vertical bits, so a field aligned AlignRight | AlignVCenter compares
        // equal to AlignRight.
        QCOMPARE(int(f->Alignment() & Qt::AlignHorizontal_Mask), alignment);
        QCOMPARE(f->Required(), required);
        // Every row's value arrives in the field's own type.
        static const QMap<FieldType, int> metaTypes {
            { FieldType::String, QMetaType::QString },   { FieldType::Memo, QMetaType::QString },
            { FieldType::Integer, QMetaType::LongLong }, { FieldType::Double, QMetaType::Double },
            { FieldType::Float, QMetaType::Double },     { FieldType::DateTime, QMetaType::QDateTime },
            { FieldType::Date, QMetaType::QDate },       { FieldType::Blob, QMetaType::QByteArray },
        };
        // Walks every row and skips nulls, because a null value need not carry the field's
        // metatype.
        for (q.First(); !q.Eof(); q.Next())
            if (!f->IsNull())
                QCOMPARE(f->Value().metaType().id(), metaTypes.value(type));
        q.Close();
    }

    void moneyIsShownInTheSystemFormat()
    {
        RestQuery &q = open(QStringLiteral("qryCADORC"), paramsOf(QStringLiteral("qryCADORC")));
        const Field &valor = q.FieldByName(QStringLiteral("VALOR"));
        // With the "#,##0.00" format the expected text uses a dot for thousands and a comma for
        // decimals, so 1234.5 must show as "1.234,50".
        QCOMPARE(valor.displayTextOf(1234.5), QStringLiteral("1.234,50"));
        const Field &bruto = q.FieldByName(QStringLiteral("VALOR_BRUTO"));
        // Checked only on the first record after open; QCOMPARE on doubles is a fuzzy comparison,
        // so rounding in the sum does not fail it.
        QCOMPARE(bruto.AsFloat(), valor.AsFloat() + q.FieldByName(QStringLiteral("DESCONTO")).AsFloat());
        q.Close();
        // qryCarteira is not opened here: TOTAL must exist and format values even on the closed
        // query.
        const Field &total = query(QStringLiteral("qryCarteira")).FieldByName(QStringLiteral("TOTAL"));
        QCOMPARE(total.displayTextOf(1234.5), QStringLiteral("R$ 1.234,50"));
        // A null value must show as an empty string, not as a zero amount.
        QCOMPARE(total.displayTextOf(QVariant()), QString());
    }

    // Opens the print header for order 01/2 and checks its own store, the customer's store in
    // LOJA_1 and the seller's name against direct database reads.
    void printHeaderKeepsBothStores()
    {
        RestQuery &q = open(QStringLiteral("qryPrintCADORC"), paramsOf(QStringLiteral("qryPrintCADORC")));
        QCOMPARE(q.FieldByName(QStringLiteral("LOJA")).AsString(), QStringLiteral("01"));
        QCOMPARE(q.FieldByName(QStringLiteral("ID")).AsInteger(), 2);
        const QString cliente = q.FieldByName(QStringLiteral("CLIENTE")).AsString();
        // NUMERO must hold the same customer code as CLIENTE.
        QCOMPARE(q.FieldByName(QStringLiteral("NUMERO")).AsString(), cliente);
        QCOMPARE(q.FieldByName(QStringLiteral("LOJA_1")).Value(),
                 m_f->db.scalar(QStringLiteral("select loja from cadcli where numero = ?"), { cliente }));
        QCOMPARE(q.FieldByName(QStringLiteral("VENDEDORA")).AsString(),
                 m_f->db
                     .scalar(QStringLiteral("select v.nome from cadorc o join cadven v on v.numero = o.vend "
                                            "where o.loja = '01' and o.id = 2"))
                     .toString());
        q.Close();
    }

    void contactNamesAndSellers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("qryCRM") << "qryCRM";
        QTest::newRow("qryCRM_Resumo") << "qryCRM_Resumo";
    }

    void contactNamesAndSellers()
    {
        QFETCH(QString, name);
        QMap<QString, QString> sellers;
        // Builds a seller code to name map from cadven; a code missing from it maps to an empty
        // string.
        for (const QVariantList &r : m_f->db.query(QStringLiteral("select numero, nome from cadven")))
            sellers.insert(r.value(0).toString(), r.value(1).toString());
        RestQuery &q = open(name, paramsOf(name));
        QSet<QString> kinds;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString tipo = q.FieldByName(QStringLiteral("TIPO")).AsString();
            kinds << tipo;
            QCOMPARE(q.FieldByName(QStringLiteral("_tipo")).AsString(), tipoName(tipo));
            QCOMPARE(q.FieldByName(QStringLiteral("_vendedor")).AsString(),
                     sellers.value(q.FieldByName(QStringLiteral("VENDEDOR")).AsString()));
        }
        // Requires at least two distinct TIPO codes, so the name mapping is exercised on more than
        // one value.
        QVERIFY(kinds.size() > 1);
        q.Close();
    }

    void summaryCountsTheContacts()
    {
        // Both queries are opened through paramsOf and so share the same seller and date window,
        // which the total below relies on.
        RestQuery &crm = open(QStringLiteral("qryCRM"), paramsOf(QStringLiteral("qryCRM")));
        const int contacts = crm.RecordCount();
        crm.Close();
        RestQuery &resumo = open(QStringLiteral("qryCRM_Resumo"), paramsOf(QStringLiteral("qryCRM_Resumo")));
        qint64 total = 0;
        // Starting at the largest qint64 lets the first row pass the ordering check.
        qint64 previous = std::numeric_limits<qint64>::max();
        for (resumo.First(); !resumo.Eof(); resumo.Next()) {
            const qint64 qte = resumo.FieldByName(QStringLiteral("QTE")).AsInteger();
            QVERIFY(qte <= previous); // largest count first
            previous = qte;
            total += qte;
        }
        // The per-type counts must add up to the number of contacts qryCRM returned for the same
        // window.
        QCOMPARE(total, qint64(contacts));
        resumo.Close();
    }

    void contactYesNoNames()
    {
        RestQuery &q = open(QStringLiteral("qryCRM"), paramsOf(QStringLiteral("qryCRM")));
        // REALIZADO and DESCARTADO values other than "S" and "N" map to an empty string, so the
        // derived column must then be empty.
        const QMap<QString, QString> yesNo { { "S", "Sim" }, { "N", "Não" } };
        for (q.First(); !q.Eof(); q.Next()) {
            QCOMPARE(q.FieldByName(QStringLiteral("_realizado")).AsString(),
                     yesNo.value(q.FieldByName(QStringLiteral("REALIZADO")).AsString()));
            QCOMPARE(q.FieldByName(QStringLiteral("_descartado")).AsString(),
                     yesNo.value(q.FieldByName(QStringLiteral("DESCARTADO")).AsString()));
        }
        q.Close();
    }

    void orderFilters_data()
    {
        // A QVariant column lets status be the "%" string in some rows and an integer in others.
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("vend");
        // Each condition must pick exactly the rows qryCADORC returns for that row's status and
        // seller.
        QTest::addColumn<QString>("where"); // the same rows, straight from the database

        // Orders whose customer or seller is missing from cadcli or cadven are excluded in every
        // row.
        const QString joins = QStringLiteral(" and exists (select 1 from cadcli c where c.numero = o.cliente)"
                                             " and exists (select 1 from cadven v where v.numero = o.vend)");
        QTest::newRow("all statuses leave out a null status")
            << QVariant(QStringLiteral("%")) << "%"
            << "o.qz_status is not null and o.vend is not null" + joins;
        QTest::newRow("status as a number") << QVariant(2) << "%"
                                            << "o.qz_status = 2" + joins;
        // Status 0 gets its own row so a zero value is checked as a real filter and not treated
        // like "all".
        QTest::newRow("status 0") << QVariant(0) << "%"
                                  << "o.qz_status = 0" + joins;
        QTest::newRow("one seller") << QVariant(QStringLiteral("%")) << "001"
                                    << "o.qz_status is not null and o.vend = '001'" + joins;
    }

    void orderFilters()
    {
        QFETCH(QVariant, status);
        QFETCH(QString, vend);
        QFETCH(QString, where);
        RestQuery &q = open(QStringLiteral("qryCADORC"), { { "status", status }, { "vend", vend } });
        const int expected
            = m_f->db.scalar(QStringLiteral("select count(*) from cadorc o where ") + where).toInt();
        // Guards against a vacuous pass where both counts are zero.
        QVERIFY(expected > 0);
        QCOMPARE(q.RecordCount(), expected);
        // Order 01/1 must be absent under every one of these filters.
        QVERIFY(!q.Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 1 }));
        q.Close();
    }

    void loginFindsActiveUsersOnly_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<int>("rows");
        QTest::newRow("admin") << "admin"
                               << "admin" << 1;
        // A name with an accented letter must still match its stored user.
        QTest::newRow("accented name") << "débora"
                                       << "deb123" << 1;
        QTest::newRow("wrong password") << "admin"
                                        << "Admin" << 0;
        // Name and password matching are both case-sensitive: "ADMIN" and "Admin" each give no
        // row.
        QTest::newRow("name in another case") << "ADMIN"
                                              << "admin" << 0;
        // Users marked inactive, and users whose INATIVO is null, must both be refused.
        QTest::newRow("inactive") << "antigo"
                                  << "antigo" << 0;
        QTest::newRow("INATIVO null") << "semstatus"
                                      << "sem123" << 0;
    }

    void loginFindsActiveUsersOnly()
    {
        QFETCH(QString, nome);
        QFETCH(QString, senha);
        QFETCH(int, rows);
        // The login result must be true exactly when a row is expected, and qryLogin must hold
        // that many rows afterwards.
        QCOMPARE(m_f->login(nome, senha), rows > 0);
        QCOMPARE(dm().qryLogin->RecordCount(), rows);
        // Closed here because m_f->login leaves qryLogin in whatever state it opened it.
        dm().qryLogin->Close();
    }
};

CORV_CLIENT_TEST_MAIN(TestQueries)
#include "tst_queries.moc"
