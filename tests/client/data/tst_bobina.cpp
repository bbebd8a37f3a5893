#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "db/fbclient/fbclient.h"
#include "platform/escpos/escposprinter.h"
#include "platform/rtl/exception.h"
#include "support/escposdecoder.h"
#include "support/printerpeer.h"

#include <QFile>
#include <QTest>

// The receipt of an order sent to a recording printer on a loopback port and read back.
class TestBobina : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientFixture> m_f;
    std::unique_ptr<PrinterPeer> m_peer;

    TDM &dm() { return *m_f->dm; }

    void sql(const QString &statement)
    {
        auto &att = m_f->db.attachment();
        auto tr = att.begin();
        att.execute(tr, statement);
        tr.commit();
    }

    void writeSettings(const QString &text)
    {
        QFile f(TDM::arquivoConfigEscPos());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    EscPosDecoded print(int id = 2)
    {
        dm().ImprimePedidoESC_POS(QStringLiteral("01"), id);
        return EscPosDecoded::decode(m_peer->waitReceived(50));
    }

    // The index of the first line equal to `text`, -1 when none.
    static int find(const EscPosDecoded &d, const QString &text) { return int(d.texts().indexOf(text)); }

    // One item of order 2 only, with these values, and the order's discount percentage.
    void oneItem(double qtde, double preco, double perdesc)
    {
        sql(QStringLiteral(
            "delete from CADIORC where LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM <> 1"));
        sql(QStringLiteral("update CADIORC set QTDE = %1, PRECO = %2, VALOR_TOTAL = %3 where LOJA = '01' and "
                           "CODIGO_ORCAMENTO = 2")
                .arg(qtde)
                .arg(preco)
                .arg(qtde * preco));
        sql(QStringLiteral("update CADORC set PERDESC = %1 where LOJA = '01' and ID = 2").arg(perdesc));
    }

private slots:
    void init()
    {
        m_f = std::make_unique<ClientFixture>();
        m_f->createDataModule();
        QVERIFY(m_f->login(QStringLiteral("admin"), QStringLiteral("admin")));
        m_peer = std::make_unique<PrinterPeer>();
        QVERIFY(m_peer->ok());
        writeSettings(QStringLiteral("[PosPrinter]\nPorta=%1\n").arg(m_peer->portName()));
        dm().ACBrPosPrinter1->TempoStatusMs = 500;
    }

    void cleanup()
    {
        QFile::remove(TDM::arquivoConfigEscPos());
        m_peer.reset();
        m_f.reset();
    }

    void wholeReceipt()
    {
        sql(QStringLiteral(
            "update CADORC set VALOR = 90, DESCONTO = 10, OBSERVACAO = 'linha 1' || ascii_char(13) "
            "|| ascii_char(10) || 'linha 2' where LOJA = '01' and ID = 2"));
        const EscPosDecoded d = print();
        QVERIFY2(d.unknown.isEmpty(), qPrintable(d.unknown));
        const Dataset &loj = *dm().qryPrintCADLOJ;
        const Dataset &orc = *dm().qryPrintCADORC;
        auto L = [&loj](const char *f) {
            return loj.FieldByName(QString::fromLatin1(f)).AsString();
        };
        auto O = [&orc](const char *f) {
            return orc.FieldByName(QString::fromLatin1(f)).AsString();
        };
        const QStringList t = d.texts();
        QCOMPARE(d.resets, 1);
        QCOMPARE(d.codePage, 2);
        QCOMPARE(t.value(0), QString()); // "</zera>" on its own line
        QCOMPARE(t.value(1), L("RSOCIAL"));
        QVERIFY(d.lines[1].bold);
        QCOMPARE(t.value(2), L("ENDERES") + "," + L("NUMRES") + " " + L("BAIRRO"));
        QVERIFY(!d.lines[2].bold);
        QCOMPARE(t.value(3), L("CIDADE") + "/" + L("UF") + " CEP:" + L("CEP") + " TELEFONE:" + L("FONE1"));
        QCOMPARE(t.value(4), QString(48, '-'));
        QCOMPARE(t.value(5).size(), 48); // the date and time right-justified
        QVERIFY(t.value(5).startsWith(QString(29, ' ')));
        QCOMPARE(t.value(6), QStringLiteral("ORÇAMENTO : 2"));
        QVERIFY(d.lines[6].raw.contains("OR\x80"
                                        "AMENTO"));
        QVERIFY(t.value(7).startsWith(QStringLiteral("DATA : ")));
        QCOMPARE(t.value(8), O("CLIENTE") + " " + O("NOME_CLIENTE"));
        QCOMPARE(t.value(11), O("CIDADE") + " - " + O("UF") + " Cep: " + O("CEP"));
        QCOMPARE(t.value(12), QString(48, '='));
        QVERIFY(d.lines[12].bold); // line 12 left bold on
        // Three items of three lines, all bold, then the double rule.
        QCOMPARE(t.value(13 + 9), QString(48, '='));
        for (int i = 13; i < 22; ++i)
            QVERIFY(d.lines[i].bold);
        Dataset &it = *dm().qryPrintCADIORC;
        it.First();
        auto I = [&it](const char *f) {
            return it.FieldByName(QString::fromLatin1(f)).AsString();
        };
        QCOMPARE(t.value(13), I("NUM_ITEM") + " " + I("CODCOM") + " " + I("DESCRICAO_PRODUTO"));
        QCOMPARE(t.value(14), I("COD") + " " + I("VARIACAO") + " " + I("TAM"));
        const int total = find(d, QStringLiteral("Total R$ 100,00"));
        QCOMPARE(total, 23);
        QVERIFY(d.lines[total].bold);
        QCOMPARE(d.lines[total].align, 1);
        QCOMPARE(t.value(24), QStringLiteral("Desconto R$ -10,00"));
        QCOMPARE(t.value(25), QString());
        QCOMPARE(t.value(26), QStringLiteral("TOTAL A PAGAR : 90,00"));
        QCOMPARE(t.value(27), QString()); // "</ae>" alone
        QCOMPARE(t.value(29), QStringLiteral("Vendedor : ") + O("VENDEDORA"));
        QCOMPARE(t.value(30), QStringLiteral("Operador  : ") + dm().qryLogin->FieldByName("NOME").AsString());
        QCOMPARE(t.value(32), QStringLiteral("linha 1"));
        QCOMPARE(t.value(33), QStringLiteral("linha 2"));
        QCOMPARE(d.lines.value(35).barcode, QStringLiteral("{B2"));
        QCOMPARE(d.lines.value(35).align, 1);
        QCOMPARE(t.value(38), QString(48, '-'));
        QCOMPARE(t.value(39), QStringLiteral("Assinatura"));
        QCOMPARE(d.cuts, 1);
        QVERIFY(!dm().ACBrPosPrinter1->Ativo());
    }

    void itemLine_data()
    {
        QTest::addColumn<double>("qtde");
        QTest::addColumn<double>("preco");
        QTest::addColumn<double>("perdesc");
        QTest::addColumn<int>("colunas");
        QTest::addColumn<QString>("line");
        QTest::newRow("fits: one blank in front")
            << 1.0 << 50.0 << 10.0 << 48
            << " " + QString(9, ' ') + "1 x " + "    50,00" + "   - 5,00" + " " + "        = 45,00";
        QTest::newRow("quantity in general format")
            << 2.5 << 10.0 << 0.0 << 48
            << " " + QString(7, ' ') + "2,5 x " + "    10,00" + "   - 0,00" + " " + "        = 25,00";
        // 100.000,00 stays whole and pushes the rest; the 50-character line loses its end.
        QTest::newRow("wide price") << 1.0 << 100000.0 << 10.0 << 48
                                    << QString(QString(9, ' ') + "1 x " + "100.000,00" + "- 10.000,00" + " "
                                               + "    = 90.000,00")
                                           .left(48);
        QTest::newRow("42 columns cut the end")
            << 1.0 << 50.0 << 10.0 << 42
            << QString(QString(9, ' ') + "1 x " + "    50,00" + "   - 5,00" + " " + "        = 45,00")
                   .left(42);
    }

    void itemLine()
    {
        QFETCH(double, qtde);
        QFETCH(double, preco);
        QFETCH(double, perdesc);
        QFETCH(int, colunas);
        QFETCH(QString, line);
        oneItem(qtde, preco, perdesc);
        writeSettings(
            QStringLiteral("[PosPrinter]\nPorta=%1\nColunas=%2\n").arg(m_peer->portName()).arg(colunas));
        const EscPosDecoded d = print();
        QCOMPARE(d.texts().value(15), line);
        QCOMPARE(d.texts().value(16), QString(colunas, '='));
    }

    void withoutItemsOrDiscount()
    {
        sql(QStringLiteral("delete from CADIORC where LOJA = '01' and CODIGO_ORCAMENTO = 2"));
        sql(QStringLiteral("update CADORC set VALOR = 123.45, DESCONTO = 0, OBSERVACAO = null where LOJA = "
                           "'01' and ID = 2"));
        const EscPosDecoded d = print();
        const QStringList t = d.texts();
        QCOMPARE(t.value(12), QString(48, '='));
        QCOMPARE(t.value(13), QString(48, '='));
        QCOMPARE(t.value(14), QStringLiteral("Total R$ 123,45"));
        QCOMPARE(t.value(15), QString());
        QCOMPARE(t.value(16), QStringLiteral("TOTAL A PAGAR : 123,45"));
        QCOMPARE(find(d, QStringLiteral("Desconto R$ 0,00")), -1);
        QVERIFY(t.filter(QStringLiteral("Desconto")).isEmpty());
        // No note: one empty line between the operator and the barcode's blank line.
        QCOMPARE(t.value(21), QString());
        QCOMPARE(t.value(22), QString());
        QCOMPARE(t.value(23), QString());
        QCOMPARE(d.lines.value(24).barcode, QStringLiteral("{B2"));
    }

    void settingsFile_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("feeds");
        QTest::newRow("decimal") << "Colunas=42\nLinhasPular=2\n" << 42 << 2;
        QTest::newRow("hexadecimal") << "Colunas=0x2A\nLinhasPular=0x3\n" << 42 << 3;
        QTest::newRow("not a number keeps the value") << "Colunas=abc\nLinhasPular=x\n" << 48 << 0;
    }

    void settingsFile()
    {
        QFETCH(QString, settings);
        QFETCH(int, columns);
        QFETCH(int, feeds);
        writeSettings(QStringLiteral("[PosPrinter]\nPorta=%1\n").arg(m_peer->portName()) + settings);
        dm().ACBrPosPrinter1->CortaPapel = false;
        const EscPosDecoded d = print();
        QCOMPARE(d.texts().value(4), QString(columns, '-'));
        QCOMPARE(d.cuts, 1); // cut whatever the file says
        QCOMPARE(d.feedsBeforeCut, feeds);
    }

    void settingsKeys()
    {
        writeSettings(QStringLiteral("[PosPrinter]\nPorta=COM3\nColunas=42\nEspacoEntreLinhas=0x1FF\n"
                                     "[QRCode]\nTipo=7\nLarguraModulo=0\nErrorLevel=2\n[Logo]\nKC1=300\n"
                                     "[Barras]\nHRI=1\nAltura=0x50\n"));
        dm().configuraACBrEscPos();
        const EscPosPrinter &p = *dm().ACBrPosPrinter1;
        QCOMPARE(p.Porta, QStringLiteral("COM3"));
        QCOMPARE(p.ColunasFonteNormal, 42);
        QCOMPARE(int(p.EspacoEntreLinhas), 0xFF);
        QCOMPARE(p.ConfigQRCode.Tipo, 2);
        QCOMPARE(p.ConfigQRCode.LarguraModulo, 1);
        QCOMPARE(p.ConfigQRCode.ErrorLevel, 2);
        QCOMPARE(int(p.ConfigLogo.KeyCode1), 300 & 0xFF);
        QCOMPARE(int(p.ConfigLogo.KeyCode2), 32);
        QVERIFY(p.ConfigBarras.MostrarCodigo);
        QCOMPARE(p.ConfigBarras.Altura, 0x50);
        QVERIFY(p.CortaPapel);
        QVERIFY(!p.Ativo());
        // A later file without the port keeps the port read before.
        writeSettings(QStringLiteral("[PosPrinter]\nColunas=40\n"));
        dm().configuraACBrEscPos();
        QCOMPARE(p.Porta, QStringLiteral("COM3"));
        QCOMPARE(p.ColunasFonteNormal, 40);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("offline");
        QTest::addColumn<int>("printer");
        QTest::addColumn<QString>("message");
        QTest::newRow("cover") << 0x16 << 0x1A << "Impressora com Tampa Aberta";
        QTest::newRow("paper") << 0x32 << 0x1A << "Impressora Sem Papel";
        QTest::newRow("off line") << 0x12 << 0x1A << "Impressora Desligada";
        QTest::newRow("error") << 0x52 << 0x12 << "Impressora em Erro";
    }

    void refusals()
    {
        QFETCH(int, offline);
        QFETCH(int, printer);
        QFETCH(QString, message);
        m_peer->setStatus(printer, offline, 0x12, 0x12);
        try {
            dm().ImprimePedidoESC_POS(QStringLiteral("01"), 2);
            QFAIL("printed");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!dm().ACBrPosPrinter1->Ativo());
        const EscPosDecoded d = EscPosDecoded::decode(m_peer->waitReceived(3));
        QVERIFY(d.statusQueries >= 1);
        QVERIFY(d.lines.isEmpty());
    }

    void noPort()
    {
        QFile::remove(TDM::arquivoConfigEscPos());
        try {
            dm().ImprimePedidoESC_POS(QStringLiteral("01"), 2);
            QFAIL("printed");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Porta não definida"));
        }
        QVERIFY(m_peer->received().isEmpty());
    }
};

CORV_CLIENT_TEST_MAIN(TestBobina)
#include "tst_bobina.moc"
