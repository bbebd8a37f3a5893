#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "db/fbclient/fbclient.h"
#include "platform/rtl/formatting.h"
#include "support/pdftext.h"
#include "support/rtftext.h"

#include <QApplication>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The A4 order document printed from the data module to files, read back.
class TestImpressao : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientFixture> m_f;
    QTemporaryDir m_dir;

    TDM &dm() { return *m_f->dm; }

    QString printTo(const QString &name, int renderer = 0, const QString &loja = QStringLiteral("01"),
                    int id = 2)
    {
        ReportSystem &rs = dm().RvProject->RvSystem1;
        rs.showOptions = false;
        rs.showStatus = false;
        rs.output.destination = ReportOutput::Destination::File;
        rs.output.renderer = renderer;
        rs.output.fileName = m_dir.filePath(name);
        dm().ImprimePedidoA4(loja, id);
        return rs.output.fileName;
    }

    void sql(const QString &statement)
    {
        auto &att = m_f->db.attachment();
        auto tr = att.begin();
        att.execute(tr, statement);
        tr.commit();
    }

    // `count` more rows of the printed order, copies of its item 1 numbered from 100.
    void addItemRows(int count)
    {
        for (int i = 0; i < count; ++i)
            sql(QStringLiteral(
                    "insert into CADIORC (LOJA, CODIGO_ORCAMENTO, CODI, VENDA_TROCA, COD, COR, PRECO, "
                    "CUSTO, QTDE, POS_GRADE, NUM_ITEM, DESCRICAO_PRODUTO, VALOR_TOTAL) "
                    "select LOJA, CODIGO_ORCAMENTO, 'X%1', VENDA_TROCA, COD, COR, PRECO, CUSTO, QTDE, "
                    "POS_GRADE, %2, DESCRICAO_PRODUTO, VALOR_TOTAL from CADIORC "
                    "where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1")
                    .arg(i)
                    .arg(100 + i));
    }

    // Item 1 of the printed order with the longest texts its columns can hold.
    void longItemTexts()
    {
        sql(QStringLiteral("update CADIORC set DESCRICAO_PRODUTO = 'VESTIDO LONGO DE FESTA EM CETIM "
                           "COM BORDADO DE PEDRARIAS E FORRO DE SEDA - AZUL MARINHO TAM ESPECIAL' "
                           "where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1"));
        sql(QStringLiteral("update APROD set CODCOM = 'HC1420FR029367' where COD = (select COD from CADIORC "
                           "where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1)"));
        sql(QStringLiteral(
            "update CADVAR set NOME = 'AZUL MARINHO LISTRADO' where NUMERO = "
            "(select COR from CADIORC where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1)"));
    }

    QString loginName() { return dm().qryLogin->FieldByName(QStringLiteral("NOME")).AsString(); }

private slots:
    void init()
    {
        m_f = std::make_unique<ClientFixture>();
        m_f->createDataModule();
        QVERIFY(m_f->login(QStringLiteral("admin"), QStringLiteral("admin")));
        m_f->clearRecords();
    }

    void cleanup() { m_f.reset(); }

    void orderDocumentLayout()
    {
        // Item 1 of quantity 2; the customer without a second phone.
        sql(QStringLiteral(
            "update CADIORC set QTDE = 2 where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1"));
        sql(QStringLiteral("update CADCLI set FONE2 = null, FONE1 = '1133334444' where NUMERO = "
                           "(select CLIENTE from CADORC where LOJA = '01' and ID = 2)"));
        const QString path = printTo(QStringLiteral("pedido.pdf"));
        QCOMPARE(m_f->errors, (QList<QPair<QString, QString>> {}));
        PdfText pdf(path);
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
        QCOMPARE(pdf.pageCount(), 1);

        const Dataset &orc = *dm().qryPrintCADORC;
        const Dataset &loj = *dm().qryPrintCADLOJ;
        auto o = [&orc](const char *f) {
            return orc.FieldByName(QString::fromLatin1(f)).DisplayText();
        };
        auto l = [&loj](const char *f) {
            return loj.FieldByName(QString::fromLatin1(f)).DisplayText();
        };
        const int items = dm().qryPrintCADIORC->RecordCount();
        QCOMPARE(items, 3);

        // Region at (3.8, 3.0); bands at 0, 15.1, 35.4, items from 46.6 by 3.4, totals after.
        const double X = 3.8, b1 = 3.0, b2 = b1 + 15.1, b3 = b2 + 20.3, b4 = b3 + 11.2, b5 = b4 + 3 * 3.4;
        struct Expect
        {
            QString text;
            char align; // 'l' left edge, 'r' right edge
            double x, y; // page mm of that edge and of the text's top
        };
        const QList<Expect> expected = {
            { l("RSOCIAL"), 'l', X + 1.5, b1 + 0.7 },
            { "CNPJ :", 'l', X + 154.4, b1 + 0.8 },
            { l("CGC"), 'r', X + 167.8 + 33.2, b1 + 0.6 },
            { l("ENDERES") + ", " + l("NUMRES") + " Bairro : " + l("BAIRRO") + " - " + l("CIDADE") + "/"
                  + l("UF"),
              'l', X + 1.7, b1 + 5.9 },
            { "FONE :", 'l', X + 1.7, b1 + 10.8 },
            { l("FONE1"), 'l', X + 13.2, b1 + 10.5 },
            { "Cliente :", 'l', X + 1.7, b2 + 1.0 },
            { o("NOME"), 'l', X + 19.2, b2 + 1.1 },
            { "Endereço :", 'l', X + 1.7, b2 + 5.1 },
            { "Bairro :", 'l', X + 1.8, b2 + 8.9 },
            { "Cidade :", 'l', X + 58.1, b2 + 8.9 },
            { o("CIDADE"), 'l', X + 72.3, b2 + 8.9 },
            { "UF :", 'l', X + 108.9, b2 + 8.9 },
            { "CEP.:", 'l', X + 1.8, b2 + 12.4 },
            { "E-mail :", 'l', X + 58.2, b2 + 12.4 },
            { "CPF :", 'l', X + 1.8, b2 + 16.3 },
            { "CNPJ :", 'l', X + 57.9, b2 + 16.3 },
            { "Fones :", 'l', X + 114.1, b2 + 16.3 },
            { "1133334444 |", 'l', X + 126.7, b2 + 16.3 },
            { "NOTA :", 'l', X + 1.4, b3 + 1.5 },
            { "2", 'l', X + 18.2, b3 + 1.5 },
            { "DATA :", 'l', X + 51.7, b3 + 1.5 },
            { o("DATA"), 'l', X + 62.9, b3 + 1.5 },
            { "VENDEDOR :", 'l', X + 92.1, b3 + 1.5 },
            { o("VENDEDORA"), 'l', X + 111.2, b3 + 1.5 },
            { "SEQ", 'l', X + 1.5, b3 + 7.6 },
            { "V/T", 'l', X + 9.1, b3 + 7.6 },
            { "CODIGO", 'l', X + 17.0, b3 + 7.6 },
            { "FORNECEDOR", 'l', X + 30.5, b3 + 7.6 },
            { "DESCRIÇÃO", 'l', X + 49.0, b3 + 7.6 },
            { "VARIAÇÃO", 'l', X + 109.9, b3 + 7.6 },
            { "TAMANHO", 'l', X + 141.2, b3 + 7.6 },
            { "QTE", 'r', X + 150.8 + 12.3, b3 + 7.6 },
            { "PÇO VENDA", 'r', X + 166.0 + 15.1, b3 + 7.6 },
            { "VL LIQUIDO", 'r', X + 184.9 + 16.3, b3 + 7.6 },
            { "Qte Total :", 'r', X + 1.2 + 23.6, b5 + 1.0 },
            { "Total Bruto", 'r', X + 146.0 + 23.6, b5 + 1.0 },
            { "Desconto %", 'l', X + 122.5, b5 + 6.9 },
            { o("PERDESC"), 'r', X + 143.9 + 11.2, b5 + 6.9 },
            { "Valor", 'r', X + 158.9 + 10.9, b5 + 6.7 },
            { "TOTAL DO PEDIDO", 'r', X + 126.0 + 43.6, b5 + 13.0 },
            { "Recebemos as mercadorias constantes neste pedido", 'l', X + 1.0, b5 + 14.1 },
            { "Nome Legivel.:____________________________________", 'l', X + 1.0, b5 + 24.8 },
        };
        for (const Expect &e : expected) {
            const auto found = pdf.find(e.text);
            QVERIFY2(!found.empty(), qPrintable(QStringLiteral("missing: ") + e.text));
            bool placed = false;
            for (const auto &f : found) {
                const double edge = e.align == 'l' ? f.box.left() : f.box.right();
                placed = placed || (std::abs(edge - e.x) <= 0.5 && std::abs(f.box.top() - e.y) <= 0.5);
            }
            QVERIFY2(placed,
                     qPrintable(QStringLiteral("%1 at %2,%3 not at %4,%5")
                                    .arg(e.text)
                                    .arg(found.front().box.left())
                                    .arg(found.front().box.top())
                                    .arg(e.x)
                                    .arg(e.y)));
        }

        // Item rows: first item's columns, quantity 2 without decimals.
        Dataset &it = *dm().qryPrintCADIORC;
        it.First();
        const QStringList row = pdf.pageLines(1).filter(QRegularExpression(QStringLiteral("^1 ")));
        QCOMPARE(row.size(), 1);
        const auto qte = pdf.find(QStringLiteral("2"));
        bool qtyAtColumn = false;
        for (const auto &q : qte)
            qtyAtColumn = qtyAtColumn
                || (std::abs(q.box.right() - (X + 154.4 + 9.1)) < 0.5 && std::abs(q.box.top() - b4) < 0.5);
        QVERIFY(qtyAtColumn);
        QVERIFY(pdf.find(it.FieldByName(QStringLiteral("VALOR_TOTAL")).DisplayText()).size() >= 1);

        // Sums in their formats.
        double qty = 0, bruto = 0, desc = 0, liq = 0;
        for (it.First(); !it.Eof(); it.Next()) {
            qty += it.FieldByName(QStringLiteral("QTDE")).AsFloat();
            bruto += it.FieldByName(QStringLiteral("VALOR_TOTAL")).AsFloat();
            desc += it.FieldByName(QStringLiteral("DESCONTO")).AsFloat();
            liq += it.FieldByName(QStringLiteral("VALOR_LIQUIDO")).AsFloat();
        }
        struct Sum
        {
            QString text;
            double right, top;
        };
        const QList<Sum> sums = {
            { FormatFloat(QStringLiteral("##,##0.000"), qty), X + 27.7 + 16.9, b5 + 1.0 },
            { FormatFloat(QStringLiteral("##,##0.00"), bruto), X + 171.0 + 30.0, b5 + 0.8 },
            { FormatFloat(QStringLiteral("##,##0.00"), desc), X + 171.0 + 30.0, b5 + 6.6 },
            { FormatFloat(QStringLiteral("##,##0.00"), liq), X + 171.0 + 30.0, b5 + 13.2 },
        };
        QVERIFY(sums[0].text.endsWith(QStringLiteral(",000")));
        for (const Sum &s : sums) {
            bool ok = false;
            for (const auto &f : pdf.find(s.text))
                ok = ok || (std::abs(f.box.right() - s.right) < 0.5 && std::abs(f.box.top() - s.top) < 0.5);
            QVERIFY2(ok, qPrintable(s.text));
        }
        // The footer line names the user.
        const auto footer
            = pdf.find(QStringLiteral("Tolvani Sistemas - Página 1/1 - Impresso por : ") + loginName());
        QCOMPARE(footer.size(), size_t(1));
        QVERIFY(std::abs(footer.front().box.top() - 288.4) < 0.5);
        QVERIFY(std::abs(footer.front().box.center().x() - (4.1 + 202.7 / 2)) < 0.5);
    }

    void twoPagesWithoutRepeatedHeads()
    {
        // 80 more rows of item 1: 69 rows fit the first page, the rest and the totals go on.
        addItemRows(80);
        PdfText pdf(printTo(QStringLiteral("duas.pdf")));
        QCOMPARE(m_f->errors.size(), 0);
        QCOMPARE(pdf.pageCount(), 2);
        const QString user = loginName();
        QCOMPARE(pdf.find(QStringLiteral("Tolvani Sistemas - Página 1/2 - Impresso por : ") + user, 1).size(),
                 size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("Tolvani Sistemas - Página 2/2 - Impresso por : ") + user, 2).size(),
                 size_t(1));
        for (const char *head : { "NOTA :", "Cliente :", "FONE :", "SEQ" }) {
            QCOMPARE(pdf.find(QString::fromUtf8(head), 1).size(), size_t(1));
            QCOMPARE(pdf.find(QString::fromUtf8(head), 2).size(), size_t(0));
        }
        QCOMPARE(pdf.find(QStringLiteral("Qte Total :"), 1).size(), size_t(0));
        QCOMPARE(pdf.find(QStringLiteral("Qte Total :"), 2).size(), size_t(1));
        // Page 2 starts with an item row at the region's top.
        // (3 items and 100..165 on page 1: 69 rows of 3.4 mm under 46.6 mm of heads.)
        QVERIFY(pdf.pageLines(2).value(0).startsWith(QStringLiteral("166 ")));
        const auto first = pdf.find(QStringLiteral("166"), 2);
        QCOMPARE(first.size(), size_t(1));
        QVERIFY(std::abs(first.front().box.top() - 3.0) < 0.5);
    }

    // Long texts of an item row stay inside their columns: condensed, and cut past that.
    void itemTextsStayInTheirColumns()
    {
        longItemTexts();
        PdfText pdf(printTo(QStringLiteral("colunas.pdf")));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
        // The item row's columns: left edge and width on the page (region at x 3.8).
        QList<QPair<double, double>> columns
            = { { 1.4, 7.1 },    { 8.8, 5.6 },    { 16.9, 10.7 }, { 30.7, 16.8 },  { 48.6, 60.9 },
                { 110.0, 30.0 }, { 141.1, 12.4 }, { 154.4, 9.1 }, { 167.0, 14.5 }, { 184.4, 17.0 } };
        for (auto &c : columns)
            c.first += 3.8;
        const double rowTop = 3.0 + 15.1 + 20.3 + 11.2;
        int words = 0;
        const QStringList outside = pdf.wordsOutsideColumns(columns, rowTop - 0.5, rowTop + 0.5, 1, &words);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(words >= 10);
        // Condensed whole where that stays readable, cut at the end where it would not.
        QCOMPARE(pdf.find(QStringLiteral("AZUL MARINHO LISTRADO")).size(), size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("HC1420FR029367")).size(), size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("VESTIDO LONGO DE FESTA")).size(), size_t(1));
        QVERIFY(pdf.find(QStringLiteral("TAM ESPECIAL")).empty());
        // The headings whose boxes are narrower than their words keep them.
        for (const char *heading : { "TAMANHO", "FORNECEDOR", "DESCRIÇÃO", "VL LIQUIDO" })
            QCOMPARE(pdf.find(QString::fromUtf8(heading)).size(), size_t(1));
    }

    // The RTF of a two-page order holds each page's texts in frames placed as the PDF places
    // them; with CORV_RTF_LAYOUT_CHECK naming the layout check script, LibreOffice must lay it
    // out as the PDF, page for page.
    void rtfLaysOutAsThePdf()
    {
        longItemTexts();
        addItemRows(80);
        sql(QStringLiteral("update CADORC set OBSERVACAO = 'Entregar no período da tarde, portaria do "
                           "prédio B; o cliente paga o frete na entrega. Conferir as medidas do vestido longo com a cliente antes de embalar, ela pediu ajuste na barra e na cintura. Enviar junto o cartão de presente escrito à mão, sem preço na etiqueta. Ligar antes de sair para a entrega, o interfone do prédio não funciona. Caso não haja ninguém, deixar com o zelador Sr. Antônio e avisar pelo telefone fixo da loja. A nota fiscal vai dentro da caixa, a segunda via fica na loja para o financeiro; o pagamento do saldo é no cartão, em três vezes, na retirada do ajuste. Não aceitar devolução sem a etiqueta.' where LOJA = '01' and ID = 2"));
        const QString pdfPath = printTo(QStringLiteral("pedido.pdf"));
        const QString rtfPath = printTo(QStringLiteral("pedido.rtf"), 1);
        QCOMPARE(m_f->errors.size(), 0);
        PdfText pdf(pdfPath);
        QCOMPARE(pdf.pageCount(), 2);
        const RtfText rtf = RtfText::fromFile(rtfPath);
        QVERIFY2(rtf.error().isEmpty(), qPrintable(rtf.error()));
        QCOMPARE(rtf.pageCount(), 2);
        const QStringList differences = rtf.differencesFrom(pdf);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
        const QString laidOut = RtfText::libreOfficeDifferences(pdfPath, rtfPath);
        QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    }

    void printedByTheCurrentUser()
    {
        PdfText a(printTo(QStringLiteral("admin.pdf")));
        const QString adminName = loginName();
        QVERIFY(m_f->login(QStringLiteral("vendedor"), QStringLiteral("1234")));
        const QString vendedorName = loginName();
        QVERIFY(adminName != vendedorName);
        PdfText b(printTo(QStringLiteral("vendedor.pdf")));
        QVERIFY(a.allText().contains(QStringLiteral("Impresso por : ") + adminName));
        QVERIFY(b.allText().contains(QStringLiteral("Impresso por : ") + vendedorName));
        QCOMPARE(dm().RvProject->GetParam(QStringLiteral("usuario")), vendedorName);
        QCOMPARE(dm().RvProject->GetParam(QStringLiteral("Empresa")), dm().vEmpresa);
    }

    void rtfHoldsTheTexts()
    {
        const QString path = printTo(QStringLiteral("pedido"), 1);
        QCOMPARE(m_f->errors.size(), 0);
        const RtfText rtf = RtfText::fromFile(path + QStringLiteral(".rtf"));
        QVERIFY2(rtf.error().isEmpty(), qPrintable(rtf.error()));
        const QStringList paragraphs = rtf.texts();
        for (const QString &t :
             { QStringLiteral("CNPJ :"), QStringLiteral("DESCRIÇÃO"), QStringLiteral("PÇO VENDA"),
               QStringLiteral("TOTAL DO PEDIDO"),
               QStringLiteral("Recebemos as mercadorias constantes neste pedido"),
               dm().qryPrintCADORC->FieldByName(QStringLiteral("NOME")).AsString(),
               QStringLiteral("Tolvani Sistemas  -  Página 1/1  -  Impresso por : ") + loginName() })
            QVERIFY2(paragraphs.contains(t), qPrintable(t));
    }

    void failuresShowTheirMessages()
    {
        // A file that cannot be written: the run's failure, with the cursor restored.
        ReportSystem &rs = dm().RvProject->RvSystem1;
        rs.showOptions = false;
        rs.showStatus = false;
        rs.output.destination = ReportOutput::Destination::File;
        rs.output.renderer = 0;
        rs.output.fileName = QStringLiteral("/proc/nao/existe.pdf");
        dm().ImprimePedidoA4(QStringLiteral("01"), 2);
        QCOMPARE(m_f->errors.size(), 1);
        QCOMPARE(m_f->errors[0].first, QStringLiteral("Erro"));
        QVERIFY(m_f->errors[0].second.startsWith(QStringLiteral("Erro : ")));
        QVERIFY(!QApplication::overrideCursor());

        // The server gone: the load's message, then the run's own failure to read.
        m_f->clearRecords();
        m_f->server.stop();
        rs.output.fileName = m_dir.filePath(QStringLiteral("semservidor.pdf"));
        dm().ImprimePedidoA4(QStringLiteral("01"), 2);
        QVERIFY(m_f->errors.size() >= 1);
        QCOMPARE(m_f->errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY(m_f->errors[0].second.startsWith(
            QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ")));
        QCOMPARE(m_f->errors.size(), 2);
        QCOMPARE(m_f->errors[1].first, QStringLiteral("Erro"));
        QVERIFY(!dm().qryPrintCADORC->Active());
        QVERIFY(!QApplication::overrideCursor());
    }
};

CORV_CLIENT_TEST_MAIN(TestImpressao)
#include "tst_impressao.moc"
