#include "platform/nfe/nfereader.h"

#include <QFile>
#include <QTest>

class TestNFeReader : public QObject
{
    Q_OBJECT

private:
    static QString fixture(const QString &name)
    {
        return QStringLiteral(CORV_SOURCE_DIR "/tests/platform/nfe/fixtures/") + name;
    }

private slots:
    void notesAndKeys_data();
    void notesAndKeys();
    void danfeFields();
    void itemsInOrder();
    void noNote_data();
    void noNote();
    void prefixedNamespace();
    void protocolStatus_data();
    void protocolStatus();
    void deniedFixture();
    void cancellation_data();
    void cancellation();
    void doctypeRefused();
    void contingency();
};

void TestNFeReader::notesAndKeys_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("numbers");
    const QString k1 = QStringLiteral("31261112345678000195550010000012341123456782");
    QTest::newRow("processed") << "processada.xml" << QStringList { k1 } << QStringList { "1234" };
    QTest::newRow("no protocol") << "sem-protocolo.xml" << QStringList { QString() }
                                 << QStringList { "1234" };
    // The second issuer's CNPJ holds letters: the key is text, never a number.
    QTest::newRow("two notes") << "duas-notas.xml"
                               << QStringList { k1, "31261112ABC34501DE35550010000012351876543213" }
                               << QStringList { "1234", "1235" };
    QTest::newRow("many items") << "muitos-itens.xml"
                                << QStringList { "31261112345678000195550010000012361112233447" }
                                << QStringList { "1236" };
}

void TestNFeReader::notesAndKeys()
{
    QFETCH(QString, file);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, numbers);
    NFeReader reader;
    const QList<NFeNote> notes = reader.readFile(fixture(file));
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    QCOMPARE(notes.size(), keys.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        QCOMPARE(notes[i].accessKey, keys[i]);
        QCOMPARE(notes[i].number, numbers[i]);
        // The printed key comes from the note itself, with or without protocol.
        QCOMPARE(notes[i].documentKey.size(), 44);
        if (!keys[i].isEmpty())
            QCOMPARE(notes[i].documentKey, keys[i]);
    }
}

void TestNFeReader::danfeFields()
{
    NFeReader reader;
    const QList<NFeNote> notes = reader.readFile(fixture(QStringLiteral("processada.xml")));
    QCOMPARE(notes.size(), 1);
    const NFeNote &n = notes.first();
    QCOMPARE(n.series, QStringLiteral("1"));
    QCOMPARE(n.direction, QStringLiteral("1"));
    QCOMPARE(n.operation, QStringLiteral("VENDA DE MERCADORIA"));
    QCOMPARE(n.protocolNumber, QStringLiteral("131260000123456"));
    QCOMPARE(n.protocolDate, QStringLiteral("2026-11-10T10:16:02-03:00"));
    QCOMPARE(n.issuer.document, QStringLiteral("12345678000195"));
    QCOMPARE(n.issuer.name, QStringLiteral("CONFECCOES BEIRA RIO LTDA"));
    QCOMPARE(n.issuer.stateRegistration, QStringLiteral("0011223340099"));
    QCOMPARE(n.issuer.address.city, QStringLiteral("BELO HORIZONTE"));
    QCOMPARE(n.recipient.document, QStringLiteral("12345678909"));
    QCOMPARE(n.recipient.name, QStringLiteral("MARIA JOSÉ DA CONCEIÇÃO"));
    QCOMPARE(n.recipient.address.complement, QStringLiteral("APTO 301"));
    QCOMPARE(n.installments.size(), 2);
    QCOMPARE(n.installments[1].number, QStringLiteral("002"));
    QCOMPARE(n.installments[1].dueDate, QStringLiteral("2027-01-10"));
    QCOMPARE(n.totals.total, QStringLiteral("115.00"));
    QCOMPARE(n.totals.products, QStringLiteral("115.00"));
    QCOMPARE(n.transport.name, QStringLiteral("TRANSPORTES SERRA AZUL LTDA"));
    QCOMPARE(n.transport.volumes, QStringLiteral("2"));
    QCOMPARE(n.transport.grossWeight, QStringLiteral("4.000"));
    QVERIFY(n.complementaryInfo.startsWith(QStringLiteral("PEDIDO 01-000123")));
}

void TestNFeReader::itemsInOrder()
{
    NFeReader reader;
    const QList<NFeNote> notes = reader.readFile(fixture(QStringLiteral("muitos-itens.xml")));
    QCOMPARE(notes.size(), 1);
    const QList<NFeItem> &items = notes.first().items;
    QCOMPARE(items.size(), 70);
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i].number, QString::number(i + 1));
        QCOMPARE(items[i].code, QStringLiteral("REF%1").arg(i + 1, 4, 10, QLatin1Char('0')));
    }
    QCOMPARE(items[0].cst, QStringLiteral("000"));
    QCOMPARE(items[0].quantity, QStringLiteral("2.0000"));
    QCOMPARE(items[0].unitValue, QStringLiteral("11.2500000000"));
    QCOMPARE(items[0].icms, QStringLiteral("4.05"));
}

void TestNFeReader::noNote_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");
    QFile damaged(fixture(QStringLiteral("danificada.xml")));
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    QFile text(fixture(QStringLiteral("texto.xml")));
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString noElement = QStringLiteral("o arquivo não tem nenhum elemento XML (está vazio ou é só texto).");
    QTest::newRow("damaged") << damaged.readAll()
                             << QStringLiteral("XML inválido (posição 900): uma tag não foi fechada ou fecha "
                                               "outra que não a aberta (o arquivo pode estar cortado).");
    QTest::newRow("text") << text.readAll() << QStringLiteral("XML inválido (posição 42): ") + noElement;
    QTest::newRow("bad attribute") << QByteArray("<nfeProc versao=4.00></nfeProc>")
                                   << QStringLiteral("XML inválido (posição 16): atributo malformado.");
    QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><pedido><NFe/></pedido>")
                               << QStringLiteral("Nenhuma NF-e encontrada no XML.");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("XML inválido (posição 0): ") + noElement;
}

// The reason is the clerk's to read: in Portuguese, never the parser's English.
void TestNFeReader::noNote()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    NFeReader reader;
    QVERIFY(reader.read(xml).isEmpty());
    QCOMPARE(reader.error(), error);
}

void TestNFeReader::prefixedNamespace()
{
    const QByteArray xml = "<n:nfeProc xmlns:n=\"http://www.portalfiscal.inf.br/nfe\"><n:NFe>"
                           "<n:infNFe Id=\"NFe1\"><n:ide><n:nNF>7</n:nNF></n:ide></n:infNFe></n:NFe>"
                           "<n:protNFe><n:infProt><n:chNFe>0123</n:chNFe><n:cStat>100</n:cStat></n:infProt>"
                           "</n:protNFe>"
                           "</n:nfeProc>";
    NFeReader reader;
    const QList<NFeNote> notes = reader.read(xml);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().number, QStringLiteral("7"));
    QCOMPARE(notes.first().accessKey, QStringLiteral("0123"));
}

// Only an authorisation gives the note its key; a denial is told apart from any other answer.
void TestNFeReader::protocolStatus_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("authorised");
    QTest::addColumn<bool>("denied");
    QFile file(fixture(QStringLiteral("processada.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray processed = file.readAll();
    const auto status = [&processed](const QByteArray &element) {
        QByteArray xml = processed;
        xml.replace("<cStat>100</cStat>", element);
        return xml;
    };
    QTest::newRow("100 authorised") << processed << true << false;
    QTest::newRow("150 authorised late") << status("<cStat>150</cStat>") << true << false;
    for (const char *code : { "110", "205", "301", "302", "303" })
        QTest::addRow("%s denied", code) << status(QByteArray("<cStat>") + code + "</cStat>") << false << true;
    QTest::newRow("204 duplicate") << status("<cStat>204</cStat>") << false << false;
    QTest::newRow("539 refused") << status("<cStat>539</cStat>") << false << false;
    QTest::newRow("no status") << status("") << false << false;
}

void TestNFeReader::protocolStatus()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, authorised);
    QFETCH(bool, denied);
    const QString key = QStringLiteral("31261112345678000195550010000012341123456782");
    NFeReader reader;
    const QList<NFeNote> notes = reader.read(xml);
    QCOMPARE(notes.size(), 1);
    const NFeNote &n = notes.first();
    QCOMPARE(n.accessKey, authorised ? key : QString());
    QCOMPARE(n.denied, denied);
    // The protocol's own key and number stay, whatever it says.
    QCOMPARE(n.protocolKey, key);
    QCOMPARE(n.protocolNumber, QStringLiteral("131260000123456"));
}

void TestNFeReader::deniedFixture()
{
    NFeReader reader;
    const QList<NFeNote> notes = reader.readFile(fixture(QStringLiteral("denegada.xml")));
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes.first().denied);
    QVERIFY(notes.first().accessKey.isEmpty());
    QCOMPARE(notes.first().protocolStatus, QStringLiteral("302"));
    QCOMPARE(notes.first().protocolReason, QStringLiteral("Uso Denegado: Irregularidade fiscal do destinatário"));
}

void TestNFeReader::cancellation_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("canceled");
    QFile file(fixture(QStringLiteral("cancelada.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray canceled = file.readAll();
    QFile refused(fixture(QStringLiteral("cancelamento-recusado.xml")));
    QVERIFY(refused.open(QIODevice::ReadOnly));
    const QByteArray key = "31261112345678000195550010000012341123456782";
    QByteArray otherNote = canceled;
    const QByteArray answer = "<cStat>135</cStat>";
    const qsizetype at = otherNote.indexOf(answer);
    QVERIFY(at > 0);
    const qsizetype keyAt = otherNote.indexOf(key, at);
    otherNote.replace(keyAt, key.size(), "31261112345678000195550010000012351123456780");
    QByteArray otherEvent = canceled;
    otherEvent.replace("<tpEvento>110111</tpEvento><xEvento>", "<tpEvento>110110</tpEvento><xEvento>");

    QTest::newRow("registered") << canceled << true;
    QTest::newRow("event refused") << refused.readAll() << false;
    QTest::newRow("another note's") << otherNote << false;
    QTest::newRow("correction letter") << otherEvent << false;
    QTest::newRow("no event") << QByteArray() << false;
}

void TestNFeReader::cancellation()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, canceled);
    if (xml.isEmpty()) {
        QFile file(fixture(QStringLiteral("processada.xml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        xml = file.readAll();
    }
    NFeReader reader;
    const QList<NFeNote> notes = reader.read(xml);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().canceled, canceled);
    QCOMPARE(notes.first().accessKey, QStringLiteral("31261112345678000195550010000012341123456782"));
    if (canceled) {
        QCOMPARE(notes.first().cancelProtocol, QStringLiteral("131260000999888"));
        QCOMPARE(notes.first().cancelDate, QStringLiteral("2026-11-11T09:00:05-03:00"));
    }
}

// Entities are not expanded, so such a file would print their names as its data.
void TestNFeReader::doctypeRefused()
{
    QFile file(fixture(QStringLiteral("processada.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    xml.replace("<nfeProc", "<!DOCTYPE nfeProc [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>\n<nfeProc");
    xml.replace("MARIA JOSÉ DA CONCEIÇÃO", "&xxe;");
    NFeReader reader;
    QVERIFY(reader.read(xml).isEmpty());
    QVERIFY2(reader.error().contains(QStringLiteral("DOCTYPE")), qPrintable(reader.error()));
}

void TestNFeReader::contingency()
{
    QFile file(fixture(QStringLiteral("sem-protocolo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    xml.replace("<tpEmis>1</tpEmis>", "<tpEmis>5</tpEmis>");
    xml.replace("</verProc>",
                "</verProc><dhCont>2026-11-10T09:30:00-03:00</dhCont>"
                "<xJust>Sem acesso a internet na loja desde as 9h</xJust>");
    NFeReader reader;
    const QList<NFeNote> notes = reader.read(xml);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().emissionType, QStringLiteral("5"));
    QCOMPARE(notes.first().contingencyDate, QStringLiteral("2026-11-10T09:30:00-03:00"));
    QCOMPARE(notes.first().contingencyReason, QStringLiteral("Sem acesso a internet na loja desde as 9h"));
}

QTEST_GUILESS_MAIN(TestNFeReader)
#include "tst_nfereader.moc"
