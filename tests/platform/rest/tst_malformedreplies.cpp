#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "support/replystub.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString unreadable = QStringLiteral("A resposta do servidor de dados não pôde ser lida: ");

QByteArray http(const QByteArray &status, const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

QByteArray ok(const QByteArray &body)
{
    return http("200 OK", body);
}

// One column A of the type, rows as given.
QByteArray rows(const QByteArray &type, const QByteArray &rowsText)
{
    return ok(R"({"ok":true,"result":{"columns":[{"name":"A","type":")" + type + R"(","size":0}],"rows":[)"
              + rowsText + R"(]},"complete":true})");
}

QByteArray cell(const QByteArray &type, const QByteArray &value)
{
    return rows(type, "[" + value + "]");
}

// An empty result with the members "ok" and "complete" as given (left out when empty).
QByteArray frame(const QByteArray &okValue, const QByteArray &completeValue)
{
    QByteArray body = "{";
    if (!okValue.isEmpty())
        body += "\"ok\":" + okValue + ",";
    body += R"("result":{"columns":[],"rows":[]})";
    if (!completeValue.isEmpty())
        body += ",\"complete\":" + completeValue;
    return ok(body + "}");
}

QByteArray columns(const QByteArray &list)
{
    return ok(R"({"ok":true,"result":{"columns":)" + list + R"(,"rows":[]},"complete":true})");
}

// A whole reply sent as the zlib stream given.
QByteArray deflated(const QByteArray &stream)
{
    return http("200 OK", stream, "Content-Encoding: deflate\r\n");
}

// The zlib stream of a text, with one byte changed by its position from the end (0: none).
QByteArray zlibStream(const QByteArray &text, int fromEnd = 0)
{
    QByteArray stream = qCompress(text).mid(4); // qCompress puts the length first
    if (fromEnd > 0)
        stream[stream.size() - fromEnd] = char(stream[stream.size() - fromEnd] ^ 0x5a);
    return stream;
}

// The text of the exception the call raises; empty when it raises none.
QString raised(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.message();
    }
    return {};
}

} // namespace

// A peer that answers a read with something other than a result: each refusal says why in
// Portuguese (the parser's or the peer's own text only after it), keeps the markers the error
// classifier looks for, and changes nothing in the datasets.
class TestMalformedReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_replyFile = m_dir.filePath(QStringLiteral("reply.http"));
        m_stub = std::make_unique<ReplyStub>(QStringList { QStringLiteral("raw"), m_replyFile });
        QVERIFY(m_stub->port());
        m_connection = std::make_unique<RestConnection>();
        m_connection->setPoolerService(QStringLiteral("127.0.0.1"));
        m_connection->setPoolerPort(m_stub->port());
    }

    void init() { answer(m_good); }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("response"); // the whole HTTP response
        // Part of the refusal's reason; "=text": the whole refusal; "Socket Error # :reason": a
        // transport failure and the start of its reason.
        QTest::addColumn<QString>("why");

        // Not the data server, or not a reply of it.
        QTest::newRow("empty body") << ok("") << "a resposta veio vazia";
        QTest::newRow("garbage") << ok("garbage\x01\x02") << "o texto não é um objeto JSON. Detalhe: garbage";
        QTest::newRow("HTML page") << ok("<html><body>Proxy login</body></html>")
                                   << "o texto não é um objeto JSON. Detalhe: <html>";
        QTest::newRow("a list instead of an object") << ok("[1,2]") << "o texto não é um objeto JSON";
        QTest::newRow("HTML error page")
            << http("502 Bad Gateway", "<html><title>502 Bad Gateway</title></html>")
            << "o servidor respondeu HTTP 502 sem o texto do erro. Detalhe: <html><title>502";
        QTest::newRow("redirect") << http("302 Found", "", "Location: http://elsewhere/\r\n")
                                  << "o servidor respondeu HTTP 302 sem o texto do erro.";
        QTest::newRow("error without its text") << http("500 Internal Server Error", R"({"ok":false})")
                                                << "o servidor respondeu HTTP 500 sem o texto do erro";
        QTest::newRow("error text that is no text")
            << http("500 Internal Server Error", R"({"ok":false,"error":5})")
            << "o servidor respondeu HTTP 500 sem o texto do erro";
        QTest::newRow("failure without its text")
            << ok(R"({"ok":false})") << "o servidor indicou falha sem dizer o motivo";
        QTest::newRow("no HTTP at all") << QByteArray("hello there\r\n\r\n")
                                        << "Socket Error # :a resposta do servidor não foi entendida";
        // A body that does not inflate: the reply is damaged, the network is not at fault.
        const QString damaged
            = QStringLiteral("a resposta comprimida do servidor está danificada. Detalhe: ");
        const QByteArray whole = R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer","size":0}],)"
                                 R"("rows":[[1],[2],[3]]},"complete":true})";
        QTest::newRow("deflate: no zlib stream at all") << deflated("garbage, not deflate") << damaged;
        QTest::newRow("deflate: a byte changed inside") << deflated(zlibStream(whole, 20)) << damaged;
        QTest::newRow("deflate: a whole reply with a wrong check")
            << deflated(zlibStream(whole, 1)) << damaged;
        QTest::newRow("connection closed before the end")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{\"ok\":true,")
            << "Socket Error # :a conexão caiu antes do fim da resposta";

        // The reply's frame.
        QTest::newRow("no ok member") << frame("", "true") << "falta o membro \"ok\"";
        QTest::newRow("ok that is no boolean")
            << frame("\"sim\"", "true") << "o texto não está no formato esperado. Detalhe: ";
        QTest::newRow("not marked complete") << frame("true", "") << "não termina com \"complete\": true";
        QTest::newRow("marked not complete")
            << frame("true", "false") << "não termina com \"complete\": true";
        QTest::newRow("complete that is no boolean")
            << frame("true", "\"yes\"") << "o texto não está no formato esperado";
        QTest::newRow("cut inside a row")
            << ok(R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer","size":0}],"rows":[[1],[2)")
            << "a resposta chegou incompleta";
        QTest::newRow("cut inside a text")
            << ok("{\"ok\":true,\"result\":{\"columns\":[{\"name\":\"A\",\"type\":\"string\",\"size\":0}],"
                  "\"rows\":[[\"ab")
            << "a resposta chegou incompleta";
        QTest::newRow("no result") << ok(R"({"ok":true,"complete":true})")
                                   << "a resposta traz 0 resultados para uma consulta";
        QTest::newRow("two results for one statement") << ok(
            R"({"ok":true,"results":[{"columns":[],"rows":[]},{"columns":[],"rows":[]}],"complete":true})")
                                                       << "a resposta traz 2 resultados para uma consulta";
        QTest::newRow("result without rows") << ok(R"({"ok":true,"result":{"columns":[]},"complete":true})")
                                             << "um resultado não tem colunas ou linhas";
        QTest::newRow("rows before columns")
            << ok(R"({"ok":true,"result":{"rows":[],"columns":[]},"complete":true})")
            << "as linhas vêm antes das colunas";
        QTest::newRow("unbalanced brackets") << ok("{\"ok\":true]}") << "colchetes ou chaves desencontrados";

        // The columns.
        QTest::newRow("columns that are no list")
            << columns("{}") << "as colunas não estão no formato esperado";
        QTest::newRow("a column that is no object")
            << columns(R"(["A"])") << "as colunas não estão no formato esperado";
        QTest::newRow("column without a name")
            << columns(R"([{"type":"integer","size":0}])") << "a coluna 1 não tem nome";
        QTest::newRow("column without a type")
            << columns(R"([{"name":"A","size":0}])") << "a coluna A não tem tipo";
        QTest::newRow("name that is no text")
            << columns(R"([{"name":7,"type":"integer","size":0}])") << "o nome da coluna 1 não é um texto";
        QTest::newRow("type that is no text")
            << columns(R"([{"name":"A","type":1,"size":0}])") << "o tipo da coluna 1 não é um texto";
        QTest::newRow("unknown type") << columns(R"([{"name":"A","type":"foo","size":0}])")
                                      << "a coluna A tem o tipo desconhecido \"foo\"";
        QTest::newRow("size that is no number") << columns(R"([{"name":"A","type":"string","size":"2"}])")
                                                << "o tamanho da coluna 1 não é um número válido";
        QTest::newRow("negative size") << columns(R"([{"name":"A","type":"string","size":-1}])")
                                       << "o tamanho da coluna 1 não é um número válido";

        // The rows.
        QTest::newRow("a row that is no list") << rows("integer", "1") << "uma linha não é uma lista";
        const QString rowsText
            = QStringLiteral("o texto das linhas não está no formato esperado (perto da linha ");
        QTest::newRow("rows without a comma") << rows("integer", "[1] [2]") << rowsText + "2). Detalhe: ";
        QTest::newRow("a row that is no JSON") << rows("integer", "[1],[1,,2]") << rowsText;
        QTest::newRow("a row closed by a brace") << rows("integer", "[1}") << rowsText + "1)";
        QTest::newRow("a broken row past the columns") << rows("integer", "[1,2},[3]") << rowsText + "1)";
        QTest::newRow("an empty cell")
            << rows("integer", "[,1]") << "o valor , da coluna A (integer), linha 1, não é um número";

        // Values outside their column's type or range.
        const QString outOfInt64 = QStringLiteral("está fora da faixa de um inteiro de 64 bits");
        QTest::newRow("integer 1e300")
            << cell("integer", "1e300") << "o valor 1e300 da coluna A (integer), linha 1, " + outOfInt64;
        QTest::newRow("integer -1e300") << cell("integer", "-1e300") << outOfInt64;
        QTest::newRow("integer 2^63") << cell("integer", "9223372036854775808") << outOfInt64;
        QTest::newRow("integer -2^63-1") << cell("integer", "-9223372036854775809") << outOfInt64;
        QTest::newRow("integer huge") << cell("integer", "123456789012345678901234567890") << outOfInt64;
        QTest::newRow("integer 2^63 with a fraction")
            << cell("integer", "9223372036854775808.0") << outOfInt64;
        QTest::newRow("integer on the second row")
            << rows("integer", "[1],[1e19]") << "linha 2, " + outOfInt64;
        QTest::newRow("integer with a fraction") << cell("integer", "1.5") << "não é um número inteiro";
        QTest::newRow("text in an integer column")
            << cell("integer", R"("12")") << "o valor \"12\" da coluna A (integer), linha 1, não é um número";
        QTest::newRow("boolean in an integer column") << cell("integer", "true") << "não é um número";
        QTest::newRow("list in an integer column") << cell("integer", "[1]") << "não é um número";
        QTest::newRow("text in a double column") << cell("double", R"("1,5")") << "não é um número";
        QTest::newRow("double 1e400") << cell("double", "1e400") << "está fora da faixa de um número";
        QTest::newRow("float 1e39") << cell("float", "1e39")
                                    << "fora da faixa de um número de precisão simples";
        QTest::newRow("number in a date column")
            << cell("date", "20260101") << "o valor 20260101 da coluna A (date), linha 1, não é uma data";
        QTest::newRow("impossible date") << cell("date", R"("2026-02-30")") << "não é uma data";
        QTest::newRow("words in a date column") << cell("date", R"("ontem")") << "não é uma data";
        QTest::newRow("number in a time column") << cell("time", "36000") << "não é uma hora";
        QTest::newRow("time out of range") << cell("time", R"("24:00:00.000")") << "não é uma hora";
        QTest::newRow("number in a timestamp column") << cell("timestamp", "0") << "não é uma data e hora";
        QTest::newRow("words in a timestamp column")
            << cell("timestamp", R"("ontem")") << "não é uma data e hora";
        QTest::newRow("number in a text column") << cell("string", "5") << "não é um texto";
        QTest::newRow("object in a memo column") << cell("memo", R"({"a":1})") << "não é um texto";
        QTest::newRow("blob that is no base64") << cell("blob", R"("não!")") << "não é um texto em base64";
        QTest::newRow("number in a blob column") << cell("blob", "12") << "não é um texto em base64";
        QTest::newRow("number in a boolean column") << cell("boolean", "1") << "não é verdadeiro nem falso";
        QTest::newRow("text in a boolean column")
            << cell("boolean", R"("S")") << "não é verdadeiro nem falso";
        QTest::newRow("a long value is cut in the text")
            << cell("integer", "1" + QByteArray(200, '0'))
            << QStringLiteral("o valor 1%1… da coluna A").arg(QString(59, QLatin1Char('0')));

        // The server's own failures keep their markers, unchanged.
        QTest::newRow("database error line after rows")
            << ok(R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer","size":0}],"rows":[[1],[2)"
                  "\n"
                  R"({"ok":false,"error":"[FireDAC][Phys][FB] lock conflict on no wait transaction"})")
            << "=[FireDAC][Phys][FB] lock conflict on no wait transaction";
        QTest::newRow("refusal") << http("403 Forbidden",
                                         R"({"ok":false,"error":"[PERMISSÃO NEGADA] base não configurada"})")
                                 << "=[PERMISSÃO NEGADA] base não configurada";
    }

    // Each refusal starts with a Portuguese sentence and leaves the open query as it was.
    void refused()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, why);
        RestQuery q(QStringLiteral("qryLista"), m_connection.get());
        q.setSQL(QStringLiteral("select LOJA, ID from T"));
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
        q.Last();

        answer(response);
        const QString text = raised([&q] { q.Refresh(); });
        QVERIFY2(!text.isEmpty(), "a malformed reply was taken");
        if (why.startsWith(QLatin1Char('='))) {
            QCOMPARE(text, why.mid(1));
        } else if (why.startsWith(QStringLiteral("Socket Error # :"))) {
            // A transport failure: the marker the classifier needs, then the reason.
            QVERIFY2(text.startsWith(QStringLiteral("Socket Error # ")), qPrintable(text));
            QVERIFY2(text.section(QStringLiteral("\r\n"), 1).startsWith(why.section(QLatin1Char(':'), 1)),
                     qPrintable(text));
        } else {
            QVERIFY2(text.startsWith(unreadable), qPrintable(text));
            QVERIFY2(text.contains(why), qPrintable(text));
            // The reason is ours, before the detail: the parser's or the peer's own words come
            // only after "Detalhe: ".
            const QString detail = QStringLiteral(" Detalhe: ");
            QVERIFY2(text.mid(unreadable.size()).section(detail, 0, 0).contains(why.section(detail, 0, 0)),
                     qPrintable(text));
        }
        QVERIFY(text.size() < 1000);

        // Nothing half-read: the rows, the fields and the position are those of before.
        QVERIFY(q.Active());
        QCOMPARE(q.RecordCount(), 2);
        QCOMPARE(q.FieldCount(), 2);
        QCOMPARE(q.RecNo(), 2);
        QCOMPARE(q.FieldByName(QStringLiteral("LOJA")).AsString(), QStringLiteral("02"));
        QCOMPARE(q.FieldByName(QStringLiteral("ID")).AsInteger(), 2);

        // A query opened on it stays closed, without fields.
        RestQuery fresh(QStringLiteral("qryNova"), m_connection.get());
        fresh.setSQL(QStringLiteral("select A from T"));
        QVERIFY_THROWS_EXCEPTION(Exception, fresh.Open());
        QVERIFY(!fresh.Active());
        QCOMPARE(fresh.FieldCount(), 0);
    }

    // Fields defined ahead (as a screen binds them) need their columns, and each value of a
    // column read in another type must convert to its field's type: a reply that fails either
    // is refused as the others, and the query keeps its rows, fields and position.
    void refusedByTheFields_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("why"); // the whole refusal after its first words

        const QByteArray loja = R"({"name":"LOJA","type":"string","size":2})";
        const QByteArray id = R"({"name":"ID","type":"integer","size":0})";
        const QByteArray idText = R"({"name":"ID","type":"string","size":10})";
        const QByteArray ident = R"({"name":"IDENT","type":"integer","size":0})";
        const QByteArray emissao = R"({"name":"EMISSAO","type":"date","size":0})";
        const QByteArray emissaoText = R"({"name":"EMISSAO","type":"string","size":10})";
        const auto result = [](const QList<QByteArray> &list, const QByteArray &rowsText) {
            return ok(R"({"ok":true,"result":{"columns":[)" + list.join(',') + R"(],"rows":[)" + rowsText
                      + R"(]},"complete":true})");
        };
        const QString missing = QStringLiteral(
            "falta a coluna %1, que a consulta qryCampos usa. Detalhe: qryCampos: Field '%1' not found");

        QTest::newRow("the column of a field in the middle missing")
            << result({ loja, emissao }, R"(["01","2026-01-05"])") << missing.arg("ID");
        QTest::newRow("the column of the last field missing")
            << result({ loja, id }, R"(["01",1])") << missing.arg("EMISSAO");
        QTest::newRow("the column under another name")
            << result({ loja, ident, emissao }, R"(["01",1,"2026-01-05"])") << missing.arg("ID");
        QTest::newRow("no columns at all") << result({}, "") << missing.arg("LOJA");
        QTest::newRow("text that is no number for an integer field")
            << result({ loja, idText, emissao }, R"(["01","7","2026-01-05"],["02","sete","2026-01-06"])")
            << QStringLiteral("a coluna ID (string), linha 2, traz um valor que o campo ID (integer) da "
                              "consulta qryCampos não aceita. Detalhe: 'sete' is not a valid integer value");
        QTest::newRow("text that is no date for a date field")
            << result({ loja, id, emissaoText }, R"(["01",1,"ontem"])")
            << QStringLiteral("a coluna EMISSAO (string), linha 1, traz um valor que o campo EMISSAO (date) "
                              "da consulta qryCampos não aceita. Detalhe: 'ontem' is not a valid date");
    }

    void refusedByTheFields()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, why);
        const auto defineFields = [](RestQuery &q) {
            q.addField(QStringLiteral("LOJA"), FieldType::String, 2);
            q.addField(QStringLiteral("ID"), FieldType::Integer);
            q.addField(QStringLiteral("EMISSAO"), FieldType::Date);
            q.setSQL(QStringLiteral("select LOJA, ID, EMISSAO from T"));
        };
        answer(ok(R"({"ok":true,"result":{"columns":[{"name":"LOJA","type":"string","size":2},)"
                  R"({"name":"ID","type":"integer","size":0},{"name":"EMISSAO","type":"date","size":0}],)"
                  R"("rows":[["01",1,"2026-01-05"],["02",2,"2026-01-06"]]},"complete":true})"));
        RestQuery q(QStringLiteral("qryCampos"), m_connection.get());
        defineFields(q);
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
        q.Last();
        const Field *idField = &q.FieldByName(QStringLiteral("ID"));

        answer(response);
        QCOMPARE(raised([&q] { q.Refresh(); }), unreadable + why);
        QVERIFY(q.Active());
        QCOMPARE(q.RecordCount(), 2);
        QCOMPARE(q.FieldCount(), 3);
        QCOMPARE(q.RecNo(), 2);
        QCOMPARE(&q.FieldByName(QStringLiteral("ID")), idField);
        QCOMPARE(idField->DataType(), FieldType::Integer);
        QCOMPARE(idField->AsInteger(), 2);
        QCOMPARE(q.FieldByName(QStringLiteral("EMISSAO")).AsDateTime().date(), QDate(2026, 1, 6));

        // Opened alone or in a multi-read, the query stays closed with its definitions.
        RestQuery fresh(QStringLiteral("qryCampos"), m_connection.get());
        defineFields(fresh);
        QCOMPARE(raised([&fresh] { fresh.Open(); }), unreadable + why);
        QVERIFY(!fresh.Active());
        QCOMPARE(fresh.FieldCount(), 3);
        bool error = false;
        QString text;
        m_connection->OpenDatasets({ &fresh }, error, text);
        QVERIFY(error);
        QCOMPARE(text, unreadable + why);
        QVERIFY(!fresh.Active());
    }

    // A multi-read whose second result holds a bad value opens neither query.
    void multiReadTakesNothingHalfRead()
    {
        answer(ok(
            R"({"ok":true,"results":[{"columns":[{"name":"A","type":"integer","size":0}],"rows":[[1],[2]]},)"
            R"({"columns":[{"name":"B","type":"date","size":0}],"rows":[["2026-01-01"],[7]]}],"complete":true})"));
        RestQuery a(QStringLiteral("qryA"), m_connection.get()),
            b(QStringLiteral("qryB"), m_connection.get());
        a.setSQL(QStringLiteral("select A from T"));
        b.setSQL(QStringLiteral("select B from U"));
        bool error = false;
        QString text;
        m_connection->OpenDatasets({ &a, &b }, error, text);
        QVERIFY(error);
        QCOMPARE(text,
                 unreadable
                     + QStringLiteral("o valor 7 da coluna B (date), linha 2, não é uma data (aaaa-mm-dd)."));
        QVERIFY(!a.Active());
        QVERIFY(!b.Active());
    }

private:
    void answer(const QByteArray &response)
    {
        QSaveFile f(m_replyFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(response);
        QVERIFY(f.commit());
    }

    QTemporaryDir m_dir;
    QString m_replyFile;
    std::unique_ptr<ReplyStub> m_stub;
    std::unique_ptr<RestConnection> m_connection;
    const QByteArray m_good
        = ok(R"({"ok":true,"result":{"columns":[{"name":"LOJA","type":"string","size":2},)"
             R"({"name":"ID","type":"integer","size":0}],"rows":[["01",1],["02",2]]},"complete":true})");
};

QTEST_GUILESS_MAIN(TestMalformedReplies)
#include "tst_malformedreplies.moc"
