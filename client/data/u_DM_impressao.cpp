#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/lib/u_Biblioteca.h"
#include "platform/escpos/escposprinter.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/inifile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

void TDM::createImpressao()
{
    RvProject = std::make_unique<TRvProject>(*this);
    RvProject->BeforeOpen = [this](TRvProject &project) {
        RvProjectBeforeOpen(project);
    };
    ACBrPosPrinter1 = std::make_unique<EscPosPrinter>();
}

void TDM::RvProjectBeforeOpen(TRvProject &Sender)
{
    QString usuario;
    if (qryLogin->Active() && !qryLogin->IsEmpty())
        usuario = qryLogin->FieldByName(QStringLiteral("NOME")).AsString();
    Sender.SetParam(QStringLiteral("Usuario"), usuario);
    Sender.SetParam(QStringLiteral("EMPRESA"), vEmpresa);
}

void TDM::carregaImpressao(const QString &ALoja, int AID)
{
    qryPrintCADORC->Close();
    qryPrintCADIORC->Close();
    qryPrintCADLOJ->Close();
    qryPrintCADORC->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    qryPrintCADORC->ParamByName(QStringLiteral("ORCAMENTO")).setAsInteger(AID);
    qryPrintCADIORC->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    qryPrintCADIORC->ParamByName(QStringLiteral("CODIGO_ORCAMENTO")).setAsInteger(AID);
    qryPrintCADLOJ->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    bool error = false;
    QString errorText;
    DwConexao.OpenDatasets({ qryPrintCADORC, qryPrintCADIORC, qryPrintCADLOJ }, error, errorText);
    if (error)
        ExibeMsgErro(QStringLiteral("Erro ao conectar na NUVEM"),
                     QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ") + errorText);
}

void TDM::ImprimePedidoA4(const QString &ALoja, int AID)
{
    carregaImpressao(ALoja, AID);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    try {
        RvProject->ExecuteReport(QStringLiteral("relORC"));
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        failure = exceptionText(e);
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isNull())
        ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + failure);
}

namespace {

// Money as a fixed-point amount of four decimal places.
double quatroCasas(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

// A settings number: decimal or "0x" and hexadecimal digits; nullopt when absent or not a number.
std::optional<qint64> numeroIni(const IniFile &ini, const QString &section, const QString &key)
{
    const QString text = ini.ReadString(section, key, QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toLongLong(&ok, 16)
        : text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QString TDM::arquivoConfigEscPos()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString base = exe.suffix().isEmpty() ? exe.fileName() : exe.completeBaseName();
    return QDir(applicationFolder()).filePath(base + QStringLiteral(".ini"));
}

void TDM::configuraACBrEscPos()
{
    EscPosPrinter &p = *ACBrPosPrinter1;
    p.Desativar();
    const IniFile ini(arquivoConfigEscPos());
    const QString pos = QStringLiteral("PosPrinter");
    auto number = [&ini](const QString &section, const char *key, auto &&apply) {
        if (const auto n = numeroIni(ini, section, QString::fromLatin1(key)))
            apply(*n);
    };
    auto byte = [](qint64 n) {
        return quint8(n & 0xFF);
    };
    if (ini.ValueExists(pos, QStringLiteral("Porta")))
        p.Porta = ini.ReadString(pos, QStringLiteral("Porta"));
    number(pos, "LinhasBuffer", [&](qint64 n) { p.LinhasBuffer = int(n); });
    number(pos, "LinhasPular", [&](qint64 n) { p.LinhasEntreCupons = int(n); });
    number(pos, "EspacoEntreLinhas", [&](qint64 n) { p.EspacoEntreLinhas = byte(n); });
    number(pos, "Colunas", [&](qint64 n) { p.ColunasFonteNormal = int(n); });
    number(pos, "ControlePorta", [&](qint64 n) { p.ControlePorta = n != 0; });
    number(pos, "TraduzirTags", [&](qint64 n) { p.TraduzirTags = n != 0; });
    number(pos, "IgnorarTags", [&](qint64 n) { p.IgnorarTags = n != 0; });
    const QString barras = QStringLiteral("Barras");
    number(barras, "HRI", [&](qint64 n) { p.ConfigBarras.MostrarCodigo = n != 0; });
    number(barras, "Largura", [&](qint64 n) { p.ConfigBarras.LarguraLinha = int(n); });
    number(barras, "Altura", [&](qint64 n) { p.ConfigBarras.Altura = int(n); });
    const QString qr = QStringLiteral("QRCode");
    number(qr, "Tipo", [&](qint64 n) { p.ConfigQRCode.Tipo = int(std::clamp<qint64>(n, 1, 2)); });
    number(qr, "LarguraModulo",
           [&](qint64 n) { p.ConfigQRCode.LarguraModulo = int(std::clamp<qint64>(n, 1, 16)); });
    number(qr, "ErrorLevel", [&](qint64 n) { p.ConfigQRCode.ErrorLevel = int(std::clamp<qint64>(n, 0, 3)); });
    const QString logo = QStringLiteral("Logo");
    number(logo, "KC1", [&](qint64 n) { p.ConfigLogo.KeyCode1 = byte(n); });
    number(logo, "KC2", [&](qint64 n) { p.ConfigLogo.KeyCode2 = byte(n); });
    number(logo, "FatorX", [&](qint64 n) { p.ConfigLogo.FatorX = byte(n); });
    number(logo, "FatorY", [&](qint64 n) { p.ConfigLogo.FatorY = byte(n); });
    p.CortaPapel = true;
}

void TDM::ImprimePedidoESC_POS(const QString &ALoja, int AID)
{
    carregaImpressao(ALoja, AID);

    const Dataset &loj = *qryPrintCADLOJ;
    const Dataset &orc = *qryPrintCADORC;
    Dataset &itens = *qryPrintCADIORC;
    auto L = [&loj](const char *f) {
        return loj.FieldByName(QString::fromLatin1(f)).AsString();
    };
    auto O = [&orc](const char *f) {
        return orc.FieldByName(QString::fromLatin1(f)).AsString();
    };
    auto money = [](const Field &f) {
        return quatroCasas(f.AsFloat());
    };
    const QString fmt = QStringLiteral("#,##0.00");

    QStringList linhas;
    linhas << QStringLiteral("</zera>");
    linhas << QStringLiteral("<n>") + L("RSOCIAL") + QStringLiteral("</n>");
    linhas << L("ENDERES") + QStringLiteral(",") + L("NUMRES") + QStringLiteral(" ") + L("BAIRRO");
    linhas << L("CIDADE") + QStringLiteral("/") + L("UF") + QStringLiteral(" CEP:") + L("CEP")
            + QStringLiteral(" TELEFONE:") + L("FONE1");
    linhas << QStringLiteral("</linha_simples>");
    const QDateTime agora = QDateTime::currentDateTime();
    linhas << QStringLiteral("<ad>") + DateToStr(agora.date()) + QLatin1Char(' ') + TimeToStr(agora.time())
            + QStringLiteral("</ad>");
    linhas << QStringLiteral("<n>ORÇAMENTO : ") + O("ID") + QStringLiteral("</n>");
    linhas << QStringLiteral("<n>DATA : ") + O("DATA") + QStringLiteral("</n>");
    linhas << QStringLiteral("<n>") + O("CLIENTE") + QLatin1Char(' ') + O("NOME_CLIENTE")
            + QStringLiteral("</n>");
    linhas << QStringLiteral("<n>") + O("FONE1") + QStringLiteral("  ") + O("FONE2") + QStringLiteral("</n>");
    linhas << QStringLiteral("<n>") + O("ENDERES") + QLatin1Char(' ') + O("BAIRRO") + QStringLiteral("</n>");
    linhas << QStringLiteral("<n>") + O("CIDADE") + QStringLiteral(" - ") + O("UF") + QStringLiteral(" Cep: ")
            + O("CEP");
    linhas << QStringLiteral("</linha_dupla>");
    for (itens.First(); !itens.Eof(); itens.Next()) {
        auto I = [&itens](const char *f) {
            return itens.FieldByName(QString::fromLatin1(f)).AsString();
        };
        auto F = [&itens](const char *f) -> const Field & {
            return itens.FieldByName(QString::fromLatin1(f));
        };
        linhas << I("NUM_ITEM") + QLatin1Char(' ') + I("CODCOM") + QLatin1Char(' ') + I("DESCRICAO_PRODUTO");
        linhas << I("COD") + QLatin1Char(' ') + I("VARIACAO") + QLatin1Char(' ') + I("TAM");
        linhas << QStringLiteral("<ad>") + PreencheEsquerda(I("QTDE"), QLatin1Char(' '), 10)
                + QStringLiteral(" x ")
                + PreencheEsquerda(FormatFloat(fmt, money(F("PRECO"))), QLatin1Char(' '), 9)
                + PreencheEsquerda(FormatFloat(QStringLiteral("- #,##0.00"), money(F("DESCONTO"))),
                                   QLatin1Char(' '), 9)
                + QLatin1Char(' ')
                + PreencheEsquerda(FormatFloat(QStringLiteral("= #,##0.00"), money(F("VALOR_LIQUIDO"))),
                                   QLatin1Char(' '), 15)
                + QStringLiteral("</ad>");
    }
    linhas << QStringLiteral("</linha_dupla>");
    const double valor = money(orc.FieldByName(QStringLiteral("VALOR")));
    const double desconto = money(orc.FieldByName(QStringLiteral("DESCONTO")));
    linhas << QStringLiteral("</fn></ce><n>Total R$ ") + FormatFloat(fmt, valor + desconto)
            + QStringLiteral("</n>");
    if (desconto > 0)
        linhas << QStringLiteral("</fn></ce><n>Desconto R$ ") + FormatFloat(fmt, -desconto)
                + QStringLiteral("</n>");
    linhas << QString();
    linhas << QStringLiteral("</fn></ce>TOTAL A PAGAR : <e>")
            + FormatFloat(fmt, orc.FieldByName(QStringLiteral("VALOR")).AsFloat())
            + QStringLiteral("</e></fn></ce>");
    linhas << QStringLiteral("</ae>");
    linhas << QString();
    linhas << QStringLiteral("Vendedor : ") + O("VENDEDORA");
    QString operador;
    if (qryLogin->Active() && !qryLogin->IsEmpty())
        operador = qryLogin->FieldByName(QStringLiteral("NOME")).AsString();
    linhas << QStringLiteral("Operador  : ") + operador;
    linhas << QString();
    // A note of several lines gives several lines.
    linhas << O("OBSERVACAO")
                  .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                  .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    linhas << QString();
    linhas << QStringLiteral("</ce><code128>") + O("ID") + QStringLiteral("</code128>");
    linhas << QString() << QString();
    linhas << QStringLiteral("</linha_simples>");
    linhas << QStringLiteral("</fn></ce><n>Assinatura");
    linhas << QStringLiteral("</corte_total>");

    configuraACBrEscPos();
    // The port is closed again whatever happens.
    struct Fecha
    {
        EscPosPrinter &p;
        ~Fecha() { p.Desativar(); }
    } fecha { *ACBrPosPrinter1 };
    ACBrPosPrinter1->Ativar();
    ACBrPosPrinter1->Buffer = linhas;
    ACBrPosPrinter1->Imprimir(QString(), false, true, true, 1);
}
