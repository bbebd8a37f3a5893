#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class EscPosPort;

// A receipt printer of the Epson ESC/POS family: text in a small tag language ("<n>bold</n>",
// "</ce>", "</linha_simples>", "<code128>...</code128>", "</corte_total>", ...) becomes printer
// commands, the text is sent in code page 850, and the printer's status is read (DLE EOT)
// before printing. Failures throw Exception with the texts a clerk sees.
class EscPosPrinter
{
public:
    struct Barras
    {
        bool MostrarCodigo = false;
        int LarguraLinha = 0; // 0: the printer's default
        int Altura = 0;
        int Margem = 0;
    };
    struct QRCode
    {
        int Tipo = 2;
        int LarguraModulo = 4;
        int ErrorLevel = 0;
    };
    struct Logo
    {
        quint8 KeyCode1 = 32;
        quint8 KeyCode2 = 32;
        quint8 FatorX = 1;
        quint8 FatorY = 1;
    };

    EscPosPrinter();
    ~EscPosPrinter();

    QString Porta;
    QString NomeDocumento = QStringLiteral("ACBrPorPrinterDemo");
    int PaginaDeCodigo = 850;
    int ColunasFonteNormal = 48;
    quint8 EspacoEntreLinhas = 0;
    int LinhasBuffer = 0;
    int LinhasEntreCupons = 0;
    bool ControlePorta = false;
    bool TraduzirTags = true;
    bool IgnorarTags = false;
    bool CortaPapel = false;
    bool VerificarImpressora = true;
    int TempoStatusMs = 1500; // how long a status answer is awaited
    Barras ConfigBarras;
    QRCode ConfigQRCode;
    Logo ConfigLogo;

    QStringList Buffer;

    // Opens the port; "Porta não definida" without one.
    void Ativar();
    void Desativar();
    bool Ativo() const;

    // Prints the buffer's lines and `texto`, then empties the buffer.
    void Imprimir(const QString &texto = {}, bool pulaLinha = false, bool decodificarTags = true,
                  bool codificarPagina = true, int copias = 1);

    // The printer's refusal text, empty when ready: "Impressora com Tampa Aberta", ...
    QString LerStatusImpressora();

    // The bytes of a text: tags translated (unless told not to), text in code page 850.
    QByteArray converter(const QString &texto, bool decodificarTags = true,
                         bool codificarPagina = true) const;

private:
    std::unique_ptr<EscPosPort> m_port;
};
