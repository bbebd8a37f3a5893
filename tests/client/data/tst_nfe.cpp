#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/exception.h"
#include "support/pdftext.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

// Loading an order's NF-e XML, its DANFE and the reprint from the database, through the real
// data server.
class TestNFe : public QObject
{
    Q_OBJECT

private:
    static QString fixture(const QString &name)
    {
        return QStringLiteral(CORV_SOURCE_DIR "/tests/platform/nfe/fixtures/") + name;
    }
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString &path, const QByteArray &xml)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size();
    }

    // A logged-in client on order 01/3, the DANFE going to a PDF file, the file dialog
    // answered with `file` (empty: cancelled).
    struct Scene
    {
        ClientFixture f;
        QString pdf;
        QString file; // what the file dialog answers
        explicit Scene(const QString &chosen)
            : file(chosen)
        {
            f.createDataModule();
            QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
            f.dm->qryCADORC->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
            f.dm->qryCADORC->ParamByName(QStringLiteral("vend")).setAsString(QStringLiteral("%"));
            f.dm->qryCADORC->Open();
            QVERIFY(
                f.dm->qryCADORC->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 3 }));
            pdf = f.appDir.filePath(QStringLiteral("danfe.pdf"));
            f.dm->RvProject->RvSystem1.showOptions = false;
            f.dm->RvProject->RvSystem1.showStatus = false;
            f.dm->RvProject->RvSystem1.output.destination = ReportOutput::Destination::File;
            f.dm->RvProject->RvSystem1.output.renderer = 0;
            f.dm->RvProject->RvSystem1.output.fileName = pdf;
            f.answerer.onDialog = [this](QWidget *dialog) {
                auto fd = qobject_cast<QFileDialog *>(dialog);
                if (!fd)
                    return;
                if (file.isEmpty()) {
                    fd->reject();
                } else {
                    // The dialog leaves the name field as it is while that field has the focus,
                    // which an active dialog gives it.
                    if (QWidget *focused = fd->focusWidget())
                        focused->clearFocus();
                    fd->selectFile(file);
                    static_cast<QDialog *>(fd)->accept();
                }
            };
        }
        QVariantList stored()
        {
            const QList<QVariantList> rows = f.db.query(
                QStringLiteral("select qz_xml, qz_chave_nfe from cadorc where loja = '01' and id = 3"));
            return rows.value(0);
        }
    };

private slots:
    void load_data();
    void load();
    void noNote_data();
    void noNote();
    void refused_data();
    void refused();
    void canceled();
    void notAuthorised_data();
    void notAuthorised();
    void cancel();
    void denied_data();
    void denied();
    void noPrinter();
};

void TestNFe::load_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("pages");
    QTest::newRow("processed") << "processada.xml"
                               << "31261112345678000195550010000012341123456782"
                               << QStringList { "000.001.234" } << 1;
    QTest::newRow("no protocol") << "sem-protocolo.xml"
                                 << "" << QStringList { "000.001.234" } << 1;
    QTest::newRow("two notes: the first key") << "duas-notas.xml"
                                              << "31261112345678000195550010000012341123456782"
                                              << QStringList { "000.001.234", "000.001.235" } << 2;
    QTest::newRow("three sheets") << "muitos-itens.xml"
                                  << "31261112345678000195550010000012361112233447"
                                  << QStringList { "000.001.236" } << 3;
    // The additional information goes on to a second sheet, on the reprint too.
    QTest::newRow("long information") << "informacoes-longas.xml"
                                      << "31261112345678000195550010000012401135724687"
                                      << QStringList { "000.001.240" } << 2;
}

void TestNFe::load()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QStringList, numbers);
    QFETCH(int, pages);
    Scene s(fixture(file));
    s.f.dm->CarregaXMLPedido();
    QVERIFY2(s.f.errors.isEmpty(), qPrintable(s.f.errors.value(0).second));

    const QVariantList row = s.stored();
    QCOMPARE(row.value(0).toByteArray(), bytes(fixture(file)));
    QCOMPARE(row.value(1).toString(), key);
    // The re-read list shows the new key.
    QCOMPARE(s.f.dm->qryCADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString(), key);

    const PdfText first(s.pdf);
    QVERIFY2(first.error().isEmpty(), qPrintable(first.error()));
    QCOMPARE(first.pageCount(), pages);
    for (const QString &n : numbers)
        QVERIFY(!first.find(QStringLiteral("Nº ") + n).empty());
    const QString text = first.allText();
    QFile::remove(s.pdf);

    // The reprint from the database gives the same DANFE.
    s.f.dm->ImprimeXML();
    const PdfText again(s.pdf);
    QCOMPARE(again.allText(), text);
}

void TestNFe::noNote_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("damaged") << "danificada.xml";
    QTest::newRow("text") << "texto.xml";
}

void TestNFe::noNote()
{
    QFETCH(QString, file);
    Scene s(fixture(file));
    s.f.dm->CarregaXMLPedido();
    QCOMPARE(s.f.errors.size(), 1);
    QVERIFY2(s.f.errors[0].second.contains(file), qPrintable(s.f.errors[0].second));
    const QVariantList row = s.stored();
    QVERIFY(row.value(0).isNull());
    QVERIFY(row.value(1).isNull());
    QVERIFY(!QFile::exists(s.pdf));
}

// Files that must not reach the order: nothing printed, nothing stored, a message that names
// the file and says why.
void TestNFe::refused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("says");
    const QByteArray processed = bytes(fixture(QStringLiteral("processada.xml")));
    const QByteArray key = "31261112345678000195550010000012341123456782";

    QByteArray consumer = processed;
    consumer.replace("<mod>55</mod>", "<mod>65</mod>");
    QTest::newRow("NFC-e") << consumer << QStringList { "modelo 65", "NFC-e", "somente NF-e de modelo 55" };

    // The protocol of another note: the order would keep one key and the DANFE print another.
    QByteArray otherKey = processed;
    const qsizetype at = otherKey.indexOf("<chNFe>" + key);
    QVERIFY(at > 0);
    otherKey.replace(at + 7, key.size(), "31261112345678000195550010000012351123456780");
    QTest::newRow("protocol of another key")
        << otherKey
        << QStringList { "inconsistente", "31261112345678000195550010000012351123456780", QString(key) };

    QByteArray doctype = processed;
    doctype.replace("<nfeProc",
                    "<!DOCTYPE nfeProc [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>\n<nfeProc");
    doctype.replace("MARIA JOSÉ DA CONCEIÇÃO", "&xxe;");
    QTest::newRow("DOCTYPE") << doctype << QStringList { "DOCTYPE" };

    // Over the server's default limit once base64 encoded, though smaller than it on disk.
    QByteArray large = processed;
    large.append("<!--" + QByteArray(26 * 1024 * 1024, ' ') + "-->\n");
    QTest::newRow("larger than the server takes")
        << large << QStringList { "26,0 MB", "32,0 MB (33.554.432 bytes)", "Nada foi impresso nem gravado" };
}

void TestNFe::refused()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nota-recusada.xml"));
    QVERIFY(write(path, xml));

    Scene s(path);
    s.f.dm->CarregaXMLPedido();
    QCOMPARE(s.f.errors.size(), 1);
    const QString message = s.f.errors[0].second;
    QVERIFY2(message.contains(QStringLiteral("nota-recusada.xml")), qPrintable(message));
    for (const QString &text : says)
        QVERIFY2(message.contains(text), qPrintable(message));
    const QVariantList row = s.stored();
    QVERIFY(row.value(0).isNull());
    QVERIFY(row.value(1).isNull());
    QVERIFY(!QFile::exists(s.pdf));
    QVERIFY(s.f.dm->NotasFiscais.isEmpty());
}

// A note whose file carries its registered cancellation is kept, marked and told.
void TestNFe::canceled()
{
    const QString file = fixture(QStringLiteral("cancelada.xml"));
    Scene s(file);
    s.f.dm->CarregaXMLPedido();
    const QVariantList row = s.stored();
    QCOMPARE(row.value(0).toByteArray(), bytes(file));
    QCOMPARE(row.value(1).toString(), QStringLiteral("31261112345678000195550010000012341123456782"));
    QCOMPARE(s.f.errors.size(), 1);
    QCOMPARE(s.f.errors[0].first, QStringLiteral("NF-e CANCELADA"));
    QVERIFY2(s.f.errors[0].second.contains(QStringLiteral("cancelada.xml"))
                 && s.f.errors[0].second.contains(QStringLiteral("000.001.234"))
                 && s.f.errors[0].second.contains(QStringLiteral("131260000999888")),
             qPrintable(s.f.errors[0].second));
    const PdfText pdf(s.pdf);
    QVERIFY(!pdf.find(QStringLiteral("NF-e CANCELADA"), 1).empty());
}

// A protocol that authorises nothing: the file is kept as one without protocol (no key, so
// the order is without NF-e), the DANFE says what the note is, on the reprint too, and the
// user is told why, and what became of a key the order held from an authorised note before.
void TestNFe::notAuthorised_data()
{
    QTest::addColumn<QString>("before"); // a fixture loaded first; empty: none
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QString>("notSaid");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");
    const QString authorisation = QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO");
    const QString protocol = QStringLiteral("131260000123456 - 10/11/2026 10:16:02");
    const QString noKey = QStringLiteral("A chave de acesso não fica no pedido, que continua sem NF-e.");
    const QString keyTakenOff = QStringLiteral("A chave de acesso que o pedido tinha "
                                               "(31261112345678000195550010000012341123456782) foi retirada "
                                               "dele, e o pedido agora está sem NF-e.");
    const QByteArray denied = bytes(fixture(QStringLiteral("denegada.xml")));
    const QStringList deniedSays { "000.001.239", "uso denegado", "131260000123456",
                                   "302 - Uso Denegado: Irregularidade fiscal do destinatário",
                                   "\"NF-e DENEGADA\"" };
    const QStringList deniedPrints { "NF-e DENEGADA", "PROTOCOLO DE DENEGAÇÃO DE USO", protocol };
    QTest::newRow("denied") << QString() << denied << "NF-e DENEGADA" << deniedSays + QStringList { noKey }
                            << "retirada" << deniedPrints
                            << QStringList { authorisation, "SEM VALOR FISCAL" };
    QTest::newRow("denied over an authorised note")
        << "processada.xml" << denied << "NF-e DENEGADA" << deniedSays + QStringList { keyTakenOff }
        << "continua sem NF-e" << deniedPrints << QStringList { authorisation, "SEM VALOR FISCAL" };
    QByteArray refused = bytes(fixture(QStringLiteral("processada.xml")));
    refused.replace("<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>",
                    "<cStat>539</cStat><xMotivo>Rejeição: Duplicidade de NF-e com diferença na Chave de "
                    "Acesso</xMotivo>");
    const QStringList refusedSays { "000.001.234", "não tem autorização de uso", "539 - Rejeição",
                                    "\"SEM VALOR FISCAL\"" };
    const QStringList refusedPrints { "SEM VALOR FISCAL", "NF-e sem protocolo de autorização de uso" };
    QTest::newRow("refused") << QString() << refused << "Nota Fiscal" << refusedSays + QStringList { noKey }
                             << "retirada" << refusedPrints << QStringList { protocol, "DENEGADA" };
    QTest::newRow("refused over an authorised note")
        << "processada.xml" << refused << "Nota Fiscal" << refusedSays + QStringList { keyTakenOff }
        << "continua sem NF-e" << refusedPrints << QStringList { protocol, "DENEGADA" };
}

void TestNFe::notAuthorised()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, xml);
    QFETCH(QString, title);
    QFETCH(QStringList, says);
    QFETCH(QString, notSaid);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nota.xml"));
    QVERIFY(write(path, xml));

    Scene s(path);
    if (!before.isEmpty()) {
        s.file = fixture(before);
        s.f.dm->CarregaXMLPedido();
        QCOMPARE(s.stored().value(1).toString(),
                 QStringLiteral("31261112345678000195550010000012341123456782"));
        QVERIFY(s.f.errors.isEmpty());
        QFile::remove(s.pdf);
        s.file = path;
    }
    // What the message says of the order has happened when it shows.
    QVariantList storedWhenTold;
    QObject::connect(s.f.dm.get(), &TDM::errorShown, s.f.dm.get(), [&] { storedWhenTold = s.stored(); });
    s.f.dm->CarregaXMLPedido();
    QCOMPARE(storedWhenTold.value(0).toByteArray(), xml);
    QCOMPARE(storedWhenTold.value(1).toString(), QString());
    const QVariantList row = s.stored();
    QCOMPARE(row.value(0).toByteArray(), xml);
    QCOMPARE(row.value(1).toString(), QString());
    QCOMPARE(s.f.dm->qryCADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString(), QString());
    QCOMPARE(s.f.errors.size(), 1);
    QCOMPARE(s.f.errors[0].first, title);
    const QString message = s.f.errors[0].second;
    QVERIFY2(message.contains(QStringLiteral("nota.xml")), qPrintable(message));
    for (const QString &text : says)
        QVERIFY2(message.contains(text), qPrintable(message));
    QVERIFY2(!message.contains(notSaid), qPrintable(message));

    const PdfText first(s.pdf);
    QVERIFY2(first.error().isEmpty(), qPrintable(first.error()));
    for (const QString &text : printed)
        QVERIFY2(!first.find(text).empty(), qPrintable(text));
    for (const QString &text : notPrinted)
        QVERIFY2(!first.allText().contains(text), qPrintable(text));
    const QString text = first.allText();
    QFile::remove(s.pdf);

    // What is stored prints the same again, never as an authorised note.
    s.f.dm->ImprimeXML();
    QCOMPARE(PdfText(s.pdf).allText(), text);
}

void TestNFe::cancel()
{
    Scene s(QString {});
    // Changed behind the list's back: a re-read would show it.
    s.f.db.execute(QStringLiteral("update cadorc set qz_obs_rapida = 'mudou' where loja = '01' and id = 3"));
    const QString shown = s.f.dm->qryCADORC->FieldByName(QStringLiteral("QZ_OBS_RAPIDA")).AsString();
    s.f.dm->CarregaXMLPedido();
    QCOMPARE(s.f.dm->qryCADORC->FieldByName(QStringLiteral("QZ_OBS_RAPIDA")).AsString(), shown);
    QVERIFY(shown != QLatin1String("mudou"));
    QVERIFY(s.stored().value(0).isNull());
    QVERIFY(!QFile::exists(s.pdf));
    QVERIFY(s.f.errors.isEmpty());
}

void TestNFe::denied_data()
{
    QTest::addColumn<bool>("afterPost");
    QTest::newRow("menu") << false;
    QTest::newRow("after-post question") << true;
}

void TestNFe::denied()
{
    QFETCH(bool, afterPost);
    Scene s(fixture(QStringLiteral("processada.xml")));
    s.f.db.execute(QStringLiteral("update qz_usuarios set ped_faturamento = 'N' where nome = 'admin'"));
    QVERIFY(s.f.login(QStringLiteral("admin"), QStringLiteral("admin")));
    QCOMPARE(s.f.dm->qryLogin->FieldByName(QStringLiteral("PED_FATURAMENTO")).AsString(),
             QStringLiteral("N"));
    s.f.clearRecords();
    if (afterPost) {
        RestQuery *q = s.f.dm->qryCADORC;
        // Order 5 stands at status 2 ("Pedido Separado").
        QVERIFY(q->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 5 }));
        s.f.answerer.answerQuestions({ true });
        q->Edit();
        q->FieldByName(QStringLiteral("QZ_OBS_RAPIDA")).setAsString(QStringLiteral("faturar hoje"));
        q->Post();
        QCOMPARE(s.f.answerer.questions,
                 QStringList { QStringLiteral("Nota Fiscal|Deseja carregar a nota fiscal?") });
    } else {
        s.f.dm->CarregaXMLPedido();
    }
    QCOMPARE(s.f.alerts,
             (QList<QPair<QString, QString>> {
                 { QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!") } }));
    QCOMPARE(s.f.db.scalar(QStringLiteral("select count(*) from cadorc where qz_xml is not null")).toInt(),
             0);
}

void TestNFe::noPrinter()
{
    Scene s(fixture(QStringLiteral("processada.xml")));
    s.f.dm->RvProject->RvSystem1.output.destination = ReportOutput::Destination::Printer;
    s.f.dm->RvProject->RvSystem1.output.printerName = QStringLiteral("impressora-inexistente");
    QVERIFY_THROWS_EXCEPTION(Exception, s.f.dm->CarregaXMLPedido());
    // Stored before the failure was passed on.
    QCOMPARE(s.stored().value(1).toString(), QStringLiteral("31261112345678000195550010000012341123456782"));
    QCOMPARE(s.f.dm->qryCADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString(),
             QStringLiteral("31261112345678000195550010000012341123456782"));
}

CORV_CLIENT_TEST_MAIN(TestNFe)
#include "tst_nfe.moc"
