/*
 * Exercises the Firebird client wrapper against a real server. Each test function gets a freshly
 * created database file holding one table t, with a column of each type tested, and cleanup drops
 * that database afterwards. The helpers exec and rows each open their own transaction per call.
 * exec commits, while rows leaves its read-only transaction to end when it goes out of scope. The
 * tests cover type round trips, nulls, parameter conversion, statement types and column
 * descriptions, errors, isolation, cursors, named-parameter parsing, script splitting and unique
 * column naming.
 */
#include "db/fbclient/fbclient.h"
#include "tests/support/firebirdenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fb;

class TestFbClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in init from the running test function's name.
    QString m_path;
    // Shared by the helpers and the test bodies, and replaced in init and in attachAgainAndDetach.
    Attachment m_att;

    void exec(const QString &sql, const QVariantList &params = {})
    {
        // Committing per call makes the row visible to any transaction begun afterwards, including
        // the one rows opens.
        Transaction tr = m_att.begin();
        m_att.execute(tr, sql, params);
        tr.commit();
    }
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {})
    {
        // The rows are already copied into the returned list when tr is destroyed on return. The
        // transactions test shows that destruction rolls back.
        Transaction tr = m_att.begin({ Access::ReadOnly });
        return m_att.query(tr, sql, params);
    }

private slots:
    void initTestCase()
    {
        useSharedFirebirdConfig();
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // For example, the transactions test uses "ttransactions.fdb". Rows of a data-driven test
        // share one name, so each row reuses the same path.
        m_path = m_dir.filePath(QStringLiteral("t%1.fdb").arg(QTest::currentTestFunction()));
        // Removes a file left by an earlier run or an earlier data row, so create starts from no
        // file.
        QFile::remove(m_path);
        m_att = Attachment::create(m_path);
        exec(QStringLiteral(
            "create table t (id integer not null primary key, nome varchar(20), cod char(3), "
            "preco numeric(15,2), valor double precision, peso float, grande bigint, "
            "pequeno smallint, dia date, hora time, momento timestamp, obs blob sub_type text, "
            "dados blob sub_type binary, flag boolean)"));
    }

    void cleanup()
    {
        // Dropping needs a live attachment. A test that ends detached leaves its file, and the
        // next init for that name removes it.
        if (m_att.isAttached())
            m_att.dropDatabase();
    }

    void createdDatabaseIsUtf8Dialect3()
    {
        QVERIFY(QFile::exists(m_path));
        // The first query reads the database's default character set and dialect. The second
        // reads, through current_connection, the character set of this connection itself.
        const auto r = rows(QStringLiteral("select trim(rdb$character_set_name), mon$sql_dialect "
                                           "from rdb$database, mon$database"));
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0][0].toString(), QStringLiteral("UTF8"));
        QCOMPARE(r[0][1].toInt(), 3);
        const auto cs = rows(
            QStringLiteral("select trim(c.rdb$character_set_name) from mon$attachments a "
                           "join rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id "
                           "where a.mon$attachment_id = current_connection"));
        QCOMPARE(cs[0][0].toString(), QStringLiteral("UTF8"));
    }

    void attachAgainAndDetach()
    {
        // Detaching and attaching again by path shows the file survives detach, with the table
        // from init still present and empty.
        m_att.detach();
        QVERIFY(!m_att.isAttached());
        m_att = Attachment::attach(m_path);
        QVERIFY(m_att.isAttached());
        QCOMPARE(rows(QStringLiteral("select count(*) from t"))[0][0].toLongLong(), 0);
    }

    void roundTripOfEveryType()
    {
        QByteArray binary;
        // Every byte value from 0 to 255 appears, so any byte the blob path altered would show in
        // the comparison.
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        binary = binary.repeated(300); // bigger than one segment
        // The 19-character phrase with multi-byte letters, repeated 4000 times, gives a text blob
        // of 76,000 characters.
        const QString longText = QStringLiteral("Ação ligação não ç ").repeated(4000);
        // The milliseconds here and in the hora value check that fractions of a second survive the
        // round trip.
        const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
        Transaction tr = m_att.begin();
        // Values follow the table's column order, and execute returns the affected row count.
        const qint64 n = m_att.execute(
            tr, QStringLiteral("insert into t values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { 1, QStringLiteral("José Conceição"), QStringLiteral("AB"), 1234.56, 2.5, 1.25,
              Q_INT64_C(9000000000), 7, QDate(2022, 1, 9), QTime(13, 14, 15, 678), moment, longText, binary,
              true });
        QCOMPARE(n, 1);
        tr.commit();

        const auto r = rows(QStringLiteral("select * from t"));
        QCOMPARE(r.size(), 1);
        const QVariantList &v = r[0];
        // These checks fix the Qt type of each column. Integer maps to Int, numeric(15,2) to
        // Double, float to Float, bigint to LongLong, a text blob to QString and a binary blob to
        // QByteArray.
        QCOMPARE(v[0].metaType().id(), QMetaType::Int);
        QCOMPARE(v[0].toInt(), 1);
        QCOMPARE(v[1].metaType().id(), QMetaType::QString);
        QCOMPARE(v[1].toString(), QStringLiteral("José Conceição"));
        QCOMPARE(v[2].toString(), QStringLiteral("AB")); // CHAR loses its trailing blanks
        QCOMPARE(v[3].metaType().id(), QMetaType::Double);
        QCOMPARE(v[3].toDouble(), 1234.56);
        QCOMPARE(v[4].toDouble(), 2.5);
        QCOMPARE(v[5].metaType().id(), QMetaType::Float);
        QCOMPARE(v[5].toFloat(), 1.25f);
        QCOMPARE(v[6].metaType().id(), QMetaType::LongLong);
        QCOMPARE(v[6].toLongLong(), Q_INT64_C(9000000000));
        QCOMPARE(v[7].toInt(), 7);
        QCOMPARE(v[8].toDate(), QDate(2022, 1, 9));
        QCOMPARE(v[9].toTime(), QTime(13, 14, 15, 678));
        QCOMPARE(v[10].toDateTime(), moment);
        QCOMPARE(v[11].metaType().id(), QMetaType::QString);
        QCOMPARE(v[11].toString(), longText);
        QCOMPARE(v[12].metaType().id(), QMetaType::QByteArray);
        QCOMPARE(v[12].toByteArray(), binary);
        QCOMPARE(v[13].toBool(), true);
    }

    void nullsInAndOut()
    {
        // cod is not in the insert, so it is null too. All seven values read back must be null.
        exec(QStringLiteral(
                 "insert into t (id, nome, preco, dia, obs, dados, momento) values (?, ?, ?, ?, ?, ?, ?)"),
             { 1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() });
        const auto r = rows(QStringLiteral("select nome, preco, dia, obs, dados, momento, cod from t"));
        QCOMPARE(r.size(), 1);
        for (const QVariant &v : r[0])
            QVERIFY(v.isNull());
        // A null value still carries its column's Qt type, so callers can tell the column type
        // without data.
        QCOMPARE(r[0][0].metaType().id(), QMetaType::QString);
        QCOMPARE(r[0][1].metaType().id(), QMetaType::Double);
        QCOMPARE(r[0][2].metaType().id(), QMetaType::QDate);
        QCOMPARE(r[0][3].metaType().id(), QMetaType::QString);
        QCOMPARE(r[0][4].metaType().id(), QMetaType::QByteArray);
        QCOMPARE(r[0][5].metaType().id(), QMetaType::QDateTime);
        // A null parameter where the statement cannot describe it.
        QCOMPARE(rows(QStringLiteral("select count(*) from t where ? is null"), { QVariant() })[0][0].toInt(),
                 1);
    }

    void anyValueBindsToAnyParameter()
    {
        // Each value has a type other than its column's. A string goes into an integer, an integer
        // into varchar, a string into numeric and a double into bigint, and the client converts
        // each.
        exec(QStringLiteral("insert into t (id, nome, preco, grande) values (?, ?, ?, ?)"),
             { QStringLiteral("5"), 42, QStringLiteral("10.25"), 3.0 });
        const auto r = rows(QStringLiteral("select id, nome, preco, grande from t"));
        QCOMPARE(r[0][0].toInt(), 5);
        QCOMPARE(r[0][1].toString(), QStringLiteral("42"));
        QCOMPARE(r[0][2].toDouble(), 10.25);
        QCOMPARE(r[0][3].toLongLong(), 3);
        // An integer for LIKE, and "%" for LIKE on an integer column.
        exec(QStringLiteral("insert into t (id, grande) values (6, null)"));
        // After row 6 with a null grande, LIKE 3 matches only row 5, because null never matches.
        // "%" on id matches both rows, while on grande it still finds one.
        QCOMPARE(rows(QStringLiteral("select id from t where grande like ?"), { 3 }).size(), 1);
        QCOMPARE(rows(QStringLiteral("select id from t where grande like ?"), { QStringLiteral("%") }).size(),
                 1);
        QCOMPARE(rows(QStringLiteral("select id from t where id like ?"), { QStringLiteral("%") }).size(), 2);
        // A date-time where a date is compared, and a string holding a date.
        exec(QStringLiteral("update t set momento = ? where id = 5"),
             { QDateTime(QDate(2023, 5, 2), QTime(0, 0)) });
        // A QDate lower bound and a QDateTime upper bound on a timestamp column find row 5, whose
        // moment equals the upper bound. Row 6 has a null momento.
        QCOMPARE(rows(QStringLiteral("select id from t where momento between ? and ?"),
                      { QDate(2023, 5, 1), QDateTime(QDate(2023, 5, 2), QTime(0, 0)) })
                     .size(),
                 1);
        // The day-first dotted literal is converted by the server and compared with the timestamp.
        QCOMPARE(rows(QStringLiteral("select id from t where momento >= '02.05.2023'")).size(), 1);
    }

    void affectedRowsAndReturning()
    {
        for (int i = 1; i <= 3; ++i)
            exec(QStringLiteral("insert into t (id, nome) values (?, 'x')"), { i });
        Transaction tr = m_att.begin();
        // Rows with id 2 and 3 match, giving 2.
        QCOMPARE(m_att.execute(tr, QStringLiteral("update t set nome = 'y' where id >= ?"), { 2 }), 2);
        // A delete that matches nothing returns 0 rather than throwing.
        QCOMPARE(m_att.execute(tr, QStringLiteral("delete from t where id = 99")), 0);
        Statement s
            = m_att.prepare(tr, QStringLiteral("insert into t (id, nome) values (?, ?) returning id, nome"));
        // An insert with returning reports type ExecProcedure. Its single returned row is read
        // through returnedRow after execute.
        QCOMPARE(s.type(), StatementType::ExecProcedure);
        QCOMPARE(s.execute(tr, { 10, QStringLiteral("dez") }), 1);
        QCOMPARE(s.returnedRow(), (QVariantList { 10, QStringLiteral("dez") }));
        tr.commit();
    }

    void statementTypesAndColumns()
    {
        Transaction tr = m_att.begin();
        Statement sel = m_att.prepare(
            tr,
            QStringLiteral("select t.nome, t.id as qte, 'Sim' as \"_realizado\", t.obs, t.dados, t.preco, "
                           "t.nome as \"Nome\", t.cod from t where t.id = ?"));
        QVERIFY(sel.isSelect());
        QCOMPARE(sel.type(), StatementType::Select);
        QCOMPARE(sel.parameterCount(), 1);
        const auto &c = sel.columns();
        QCOMPARE(c.size(), 8);
        // An unaliased column is named after its field in upper case. The alias qte is upper-cased
        // as QTE, while a quoted alias keeps its case, as "_realizado" and "Nome" show.
        QCOMPARE(c[0].name, QStringLiteral("NOME"));
        QCOMPARE(c[0].field, QStringLiteral("NOME"));
        QCOMPARE(c[0].relation, QStringLiteral("T"));
        QCOMPARE(c[0].type, ColumnType::VarChar);
        QCOMPARE(c[0].length, 20);
        // A varchar(20) reports 80 bytes, that is 20 characters × 4 bytes each in UTF8.
        QCOMPARE(c[0].byteLength, 80);
        QVERIFY(c[0].nullable);
        QCOMPARE(c[1].name, QStringLiteral("QTE"));
        QCOMPARE(c[1].type, ColumnType::Integer);
        // id was declared not null primary key, and the alias keeps that nullability.
        QVERIFY(!c[1].nullable);
        QCOMPARE(c[2].name, QStringLiteral("_realizado"));
        QCOMPARE(c[2].length, 3);
        QVERIFY(c[3].isTextBlob());
        QVERIFY(c[4].isBinaryBlob());
        // numeric(15,2) is described with scale -2, which isScaled reports.
        QCOMPARE(c[5].scale, -2);
        QVERIFY(c[5].isScaled());
        QCOMPARE(c[6].name, QStringLiteral("Nome"));
        QCOMPARE(c[7].type, ColumnType::Char);
        QCOMPARE(c[7].length, 3);
        // These statements are only prepared to read their type and are never executed, so table u
        // is never created.
        QCOMPARE(m_att.prepare(tr, QStringLiteral("insert into t (id) values (1)")).type(),
                 StatementType::Insert);
        QCOMPARE(m_att.prepare(tr, QStringLiteral("update t set id = 1")).type(), StatementType::Update);
        QCOMPARE(m_att.prepare(tr, QStringLiteral("delete from t")).type(), StatementType::Delete);
        QCOMPARE(m_att.prepare(tr, QStringLiteral("create table u (a integer)")).type(), StatementType::Ddl);
        QCOMPARE(m_att.prepare(tr, QStringLiteral("select * from t for update")).type(),
                 StatementType::SelectForUpdate);
    }

    void errorsCarryFirebirdsText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("sqlCode");
        QTest::addColumn<QString>("fragment");
        // Each row pairs a failing statement with its expected sqlCode and message fragment.
        QTest::newRow("syntax") << "selec 1 from rdb$database" << -104 << "Token unknown";
        QTest::newRow("unknown table") << "select * from nada" << -204 << "Table unknown";
        QTest::newRow("duplicate key")
            << "insert into t (id) values (1)" << -803 << "violation of PRIMARY or UNIQUE KEY";
        QTest::newRow("not null") << "insert into t (id) values (null)" << -625 << "validation error";
    }

    void errorsCarryFirebirdsText()
    {
        QFETCH(QString, sql);
        QFETCH(int, sqlCode);
        QFETCH(QString, fragment);
        // Inserted before each data row's statement, so the duplicate-key row has a key to collide
        // with.
        exec(QStringLiteral("insert into t (id) values (1)"));
        try {
            exec(sql);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.sqlCode(), sqlCode);
            QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
            // Besides the sqlCode, the error carries a GDS code, a five-character SQLSTATE, and
            // the same text through exceptionText as through message.
            QVERIFY(e.gdsCode() > 335544320);
            QCOMPARE(e.sqlState().size(), 5);
            QCOMPARE(exceptionText(e), e.message());
        }
    }

    void wrongParameterCountIsAnError()
    {
        // The statement has one placeholder but no value is given, which must throw Error.
        QVERIFY_THROWS_EXCEPTION(Error, rows(QStringLiteral("select * from t where id = ?")));
    }

    void transactions()
    {
        {
            // Both the explicit rollback and the destruction without commit must leave t empty, as
            // the count below confirms.
            Transaction tr = m_att.begin();
            m_att.execute(tr, QStringLiteral("insert into t (id) values (1)"));
            tr.rollback();
            QVERIFY(!tr.isActive());
        }
        {
            Transaction tr = m_att.begin();
            m_att.execute(tr, QStringLiteral("insert into t (id) values (2)"));
            // destroyed without commit: rolled back
        }
        QCOMPARE(rows(QStringLiteral("select count(*) from t"))[0][0].toInt(), 0);

        // A read-only transaction rejects an insert with Error.
        Transaction ro = m_att.begin({ Access::ReadOnly });
        QVERIFY_THROWS_EXCEPTION(Error, m_att.execute(ro, QStringLiteral("insert into t (id) values (3)")));
        ro.rollback();

        // Both transactions begin before row 4 is committed. After the commit, the snapshot still
        // counts 0 and read committed counts 1.
        Transaction snap = m_att.begin({ Access::ReadOnly, Isolation::Snapshot });
        Transaction rc = m_att.begin({ Access::ReadOnly, Isolation::ReadCommitted });
        QCOMPARE(m_att.scalar(snap, QStringLiteral("select count(*) from t")).toInt(), 0);
        exec(QStringLiteral("insert into t (id) values (4)"));
        QCOMPARE(m_att.scalar(snap, QStringLiteral("select count(*) from t")).toInt(), 0);
        QCOMPARE(m_att.scalar(rc, QStringLiteral("select count(*) from t")).toInt(), 1);
    }

    void cursorRowByRow()
    {
        for (int i = 1; i <= 5; ++i)
            exec(QStringLiteral("insert into t (id, nome) values (?, ?)"),
                 { i, QStringLiteral("n%1").arg(i) });
        Transaction tr = m_att.begin({ Access::ReadOnly });
        Statement s = m_att.prepare(tr, QStringLiteral("select id, nome from t where id > ? order by id"));
        // Opening with parameter 2 yields ids 3, 4 and 5 on both rounds.
        for (int round = 0; round < 2; ++round) { // a statement can be opened again
            Cursor c = s.open(tr, { 2 });
            QCOMPARE(c.columns().size(), 2);
            // next() moves to id 3, and value and row read that current row. fetchAll returns the
            // remaining two rows, after which next is false and the cursor has closed itself.
            QVERIFY(c.next());
            QCOMPARE(c.value(0).toInt(), 3);
            QCOMPARE(c.row()[1].toString(), QStringLiteral("n3"));
            QCOMPARE(c.fetchAll().size(), 2);
            QVERIFY(!c.next());
            QVERIFY(!c.isOpen());
        }
    }

    void namedParameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        // Each :name becomes ?, and names are listed in order of appearance with their original
        // case, repeats included. Text in string literals, quoted identifiers and comments is left
        // as is, and a colon followed by a blank or a digit is not a parameter.
        QTest::newRow("simple") << "select * from x where a = :a and b like :Vend"
                                << "select * from x where a = ? and b like ?" << QStringList { "a", "Vend" };
        QTest::newRow("repeated") << "where a = :ID or b = :id"
                                  << "where a = ? or b = ?" << QStringList { "ID", "id" };
        QTest::newRow("string") << "select ':no', 'it''s :no' from x where c = :yes"
                                << "select ':no', 'it''s :no' from x where c = ?" << QStringList { "yes" };
        QTest::newRow("quoted identifier") << "select \":no\" from x"
                                           << "select \":no\" from x" << QStringList {};
        // A name may contain letters, digits, underscore and $.
        QTest::newRow("comments") << "select 1 -- :no\n/* :no */ from x where y = :sim_1$"
                                  << "select 1 -- :no\n/* :no */ from x where y = ?"
                                  << QStringList { "sim_1$" };
        // A name ends at the first character that cannot belong to it, such as ")".
        QTest::newRow("no blank") << "between :ini and :fim)"
                                  << "between ? and ?)" << QStringList { "ini", "fim" };
        QTest::newRow("lone colon") << "select a : b, :1 from x"
                                    << "select a : b, :1 from x" << QStringList {};
    }

    void namedParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        const NamedSql p = parseNamedParameters(sql);
        QCOMPARE(p.sql, expected);
        QCOMPARE(p.names, names);
    }

    void namedParameterBinding()
    {
        const NamedSql p = parseNamedParameters(QStringLiteral("x = :ID or y = :id or z = :Nome"));
        // Names equal apart from case merge, keeping the first spelling, so ID and id give ID.
        QCOMPARE(p.distinctNames(), (QStringList { "ID", "Nome" }));
        // Lookup ignores case and yields one value per placeholder in order, so "id" fills the
        // first two: {3, 3, "a"}.
        QCOMPARE(p.bind({ { "id", 3 }, { "NOME", "a" } }), (QVariantList { 3, 3, "a" }));
        // Nome has no value, so bind throws.
        QVERIFY_THROWS_EXCEPTION(Exception, p.bind({ { "id", 3 } }));
        exec(QStringLiteral("insert into t (id, nome) values (7, 'sete')"));
        const NamedSql q = parseNamedParameters(
            QStringLiteral("select nome from t where id = :id and id between :id and :ID"));
        // One key "Id" fills all three placeholders.
        QCOMPARE(rows(q.sql, q.bind({ { "Id", 7 } }))[0][0].toString(), QStringLiteral("sete"));
    }

    void scripts()
    {
        // The script puts separators inside comments and strings, and has commit work as a
        // statement. SET TERM switches the terminator so the trigger body's inner ";" does not
        // split it, and the last statement has no terminator.
        const QString script = QStringLiteral("/* header ; */\n"
                                              "create table s (a integer, b varchar(10));\n"
                                              "-- a comment; with a semicolon\n"
                                              "insert into s values (1, 'x;y');\n"
                                              "commit work;\n"
                                              "SET TERM ^ ;\n"
                                              "create trigger s_bi for s before insert as\n"
                                              "begin\n"
                                              "  new.b = coalesce(new.b, 'padrão');\n"
                                              "end^\n"
                                              "SET TERM ; ^\n"
                                              "insert into s (a) values (2);\n"
                                              "insert into s (a) values (3)");
        const QStringList parts = splitSqlScript(script);
        // The six parts are create, insert, commit, trigger and two inserts. SET TERM lines and
        // comments are not parts, and terminators and surrounding blanks are stripped.
        QCOMPARE(parts.size(), 6);
        QCOMPARE(parts[0], QStringLiteral("create table s (a integer, b varchar(10))"));
        QCOMPARE(parts[1], QStringLiteral("insert into s values (1, 'x;y')"));
        QCOMPARE(parts[2], QStringLiteral("commit work"));
        QVERIFY(parts[3].startsWith(QStringLiteral("create trigger s_bi")));
        QVERIFY(parts[3].endsWith(QStringLiteral("end")));
        QCOMPARE(parts[5], QStringLiteral("insert into s (a) values (3)"));
        m_att.executeScript(script);
        const auto r = rows(QStringLiteral("select a, b from s order by a"));
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[0][1].toString(), QStringLiteral("x;y"));
        // The trigger fills b for rows 2 and 3, and r[1] is row 2.
        QCOMPARE(r[1][1].toString(), QStringLiteral("padrão"));
        try {
            // Table s already exists, so creating it again fails, and the error message names the
            // failing statement.
            m_att.executeScript(QStringLiteral("create table s (a integer);"));
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY(e.message().contains(QStringLiteral("Statement: create table s (a integer)")));
        }
    }

    void uniqueNames()
    {
        QList<Column> cols(4);
        cols[0].name = "LOJA";
        cols[1].name = "ID";
        cols[2].name = "LOJA";
        cols[3].name = "LOJA";
        // The first LOJA keeps its name, and later repeats get _1 and _2 in order.
        QCOMPARE(uniqueFieldNames(cols), (QStringList { "LOJA", "ID", "LOJA_1", "LOJA_2" }));
    }
};

// The tests use no widgets, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestFbClient)
#include "tst_fbclient.moc"
