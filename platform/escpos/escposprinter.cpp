#include "escposprinter.h"

#include "escposport.h"

#include "platform/rtl/exception.h"

#include <QRegularExpression>

#include <iconv.h>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr char LF = 0x0A;

QByteArray cmd(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out += char(b);
    return out;
}

// Text in code page 850; a character it lacks becomes "?".
QByteArray toCodePage850(const QString &text)
{
    QByteArray out;
    iconv_t cd = iconv_open("CP850", "UTF-8");
    if (cd == iconv_t(-1))
        throw Exception(QStringLiteral("Página de código 850 indisponível"));
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            out += char(ch.unicode());
            continue;
        }
        QByteArray in = QString(ch).toUtf8();
        char buf[8];
        char *inPtr = in.data();
        size_t inLeft = size_t(in.size());
        char *outPtr = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
            out += '?';
        else
            out += QByteArray(buf, int(sizeof buf - outLeft));
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

const QStringList &knownTags()
{
    static const QStringList tags = {
        QStringLiteral("</zera>"),
        QStringLiteral("<n>"),
        QStringLiteral("</n>"),
        QStringLiteral("<e>"),
        QStringLiteral("</e>"),
        QStringLiteral("</fn>"),
        QStringLiteral("</ce>"),
        QStringLiteral("</ae>"),
        QStringLiteral("</ad>"),
        QStringLiteral("<ad>"),
        QStringLiteral("</linha_simples>"),
        QStringLiteral("</linha_dupla>"),
        QStringLiteral("<code128>"),
        QStringLiteral("</code128>"),
        QStringLiteral("</corte_total>"),
    };
    return tags;
}

} // namespace

EscPosPrinter::EscPosPrinter() = default;

EscPosPrinter::~EscPosPrinter()
{
    Desativar();
}

void EscPosPrinter::Ativar()
{
    if (Porta.trimmed().isEmpty())
        throw Exception(QStringLiteral("Porta não definida"));
    Desativar();
    auto port = std::make_unique<EscPosPort>(Porta.trimmed());
    port->open();
    m_port = std::move(port);
}

void EscPosPrinter::Desativar()
{
    if (m_port)
        m_port->close();
    m_port.reset();
}

bool EscPosPrinter::Ativo() const
{
    return m_port && m_port->isOpen();
}

QString EscPosPrinter::LerStatusImpressora()
{
    if (!Ativo())
        throw Exception(QStringLiteral("Porta não definida"));
    if (!m_port->canRead())
        return {};
    auto ask = [this](int n) -> int {
        m_port->write(cmd({ DLE, EOT, n }));
        const QByteArray answer = m_port->read(1, TempoStatusMs);
        return answer.isEmpty() ? -1 : uchar(answer[0]);
    };
    const int printer = ask(1);
    if (printer < 0)
        return QStringLiteral("Impressora Desligada");
    const int offline = ask(2);
    const int error = ask(3);
    const int paper = ask(4);
    if (offline >= 0 && (offline & 0x04))
        return QStringLiteral("Impressora com Tampa Aberta");
    if ((offline >= 0 && (offline & 0x20)) || (paper >= 0 && (paper & 0x60) == 0x60))
        return QStringLiteral("Impressora Sem Papel");
    if (printer & 0x08)
        return QStringLiteral("Impressora Desligada");
    if ((offline >= 0 && (offline & 0x40)) || (error >= 0 && (error & 0x6C)))
        return QStringLiteral("Impressora em Erro");
    return {};
}

void EscPosPrinter::Imprimir(const QString &texto, bool pulaLinha, bool decodificarTags, bool codificarPagina,
                             int copias)
{
    if (!Ativo())
        Ativar();
    QString all = Buffer.isEmpty() ? QString() : Buffer.join(QLatin1Char('\n')) + QLatin1Char('\n');
    all += texto;
    if (pulaLinha)
        all += QLatin1Char('\n');
    if (VerificarImpressora) {
        const QString refusal = LerStatusImpressora();
        if (!refusal.isEmpty())
            throw Exception(refusal);
    }
    const QByteArray bytes = converter(all, decodificarTags, codificarPagina);
    for (int i = 0; i < qMax(1, copias); ++i)
        m_port->write(bytes);
    Buffer.clear();
}

QByteArray EscPosPrinter::converter(const QString &texto, bool decodificarTags, bool codificarPagina) const
{
    auto encode = [codificarPagina](const QString &s) {
        return codificarPagina ? toCodePage850(s) : s.toLatin1();
    };
    const bool translate = decodificarTags && TraduzirTags && !IgnorarTags;
    const bool strip = decodificarTags && IgnorarTags;

    QByteArray out;
    quint8 mode = 0; // ESC ! bits: 0x08 bold, 0x20 double width
    bool expanded = false;
    auto columns = [&] {
        return expanded ? qMax(1, ColunasFonteNormal / 2) : ColunasFonteNormal;
    };
    static const QRegularExpression tagRe(QStringLiteral("<[^<>]+>"));

    const QStringList lines = texto.split(QLatin1Char('\n'));
    for (int li = 0; li < lines.size(); ++li) {
        const QString line = lines[li];
        if (li == lines.size() - 1 && line.isEmpty())
            break; // the text's last line break ends the last line
        qsizetype pos = 0;
        auto it = tagRe.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString tag = m.captured().toLower();
            if (!knownTags().contains(tag)) {
                continue;
            }
            out += encode(line.mid(pos, m.capturedStart() - pos));
            pos = m.capturedEnd();
            if (strip && !translate)
                continue;
            if (!translate) {
                out += encode(m.captured());
                continue;
            }
            if (tag == QLatin1String("</zera>")) {
                mode = 0;
                expanded = false;
                out += cmd({ ESC, '@', ESC, 't', 2 });
                out += EspacoEntreLinhas ? cmd({ ESC, '3', EspacoEntreLinhas }) : cmd({ ESC, '2' });
            } else if (tag == QLatin1String("<n>") || tag == QLatin1String("</n>")) {
                mode = tag == QLatin1String("<n>") ? (mode | 0x08) : (mode & ~0x08);
                out += cmd({ ESC, '!', mode });
            } else if (tag == QLatin1String("<e>") || tag == QLatin1String("</e>")) {
                expanded = tag == QLatin1String("<e>");
                mode = expanded ? (mode | 0x20) : (mode & ~0x20);
                out += cmd({ ESC, '!', mode });
            } else if (tag == QLatin1String("</fn>")) {
                mode = 0;
                expanded = false;
                out += cmd({ ESC, '!', 0 });
            } else if (tag == QLatin1String("</ce>")) {
                out += cmd({ ESC, 'a', 1 });
            } else if (tag == QLatin1String("</ae>")) {
                out += cmd({ ESC, 'a', 0 });
            } else if (tag == QLatin1String("<ad>")) {
                // Right-justified: blanks in front up to the column count, a longer text cut.
                const qsizetype close = line.indexOf(QLatin1String("</ad>"), pos, Qt::CaseInsensitive);
                const qsizetype end = close < 0 ? line.size() : close;
                QString inner = line.mid(pos, end - pos);
                const int cols = columns();
                inner = inner.size() >= cols ? inner.left(cols)
                                             : QString(cols - inner.size(), QLatin1Char(' ')) + inner;
                out += encode(inner);
                pos = close < 0 ? line.size() : close + 5;
                // Skip matches inside the justified text.
                while (it.hasNext() && it.peekNext().capturedStart() < pos)
                    it.next();
            } else if (tag == QLatin1String("</ad>")) {
                // closing tag without opening: nothing
            } else if (tag == QLatin1String("</linha_simples>") || tag == QLatin1String("</linha_dupla>")) {
                out += QByteArray(columns(), tag == QLatin1String("</linha_simples>") ? '-' : '=');
            } else if (tag == QLatin1String("<code128>")) {
                const qsizetype close = line.indexOf(QLatin1String("</code128>"), pos, Qt::CaseInsensitive);
                const qsizetype end = close < 0 ? line.size() : close;
                const QByteArray data = "{B" + encode(line.mid(pos, end - pos));
                if (ConfigBarras.Altura > 0)
                    out += cmd({ GS, 'h', qBound(1, ConfigBarras.Altura, 255) });
                if (ConfigBarras.LarguraLinha > 0)
                    out += cmd({ GS, 'w', qBound(2, ConfigBarras.LarguraLinha, 6) });
                out += cmd({ GS, 'H', ConfigBarras.MostrarCodigo ? 2 : 0 });
                out += cmd({ GS, 'k', 73, int(data.size()) }) + data;
                pos = close < 0 ? line.size() : close + 10;
                while (it.hasNext() && it.peekNext().capturedStart() < pos)
                    it.next();
            } else if (tag == QLatin1String("</code128>")) {
            } else if (tag == QLatin1String("</corte_total>")) {
                out += QByteArray(qMax(0, LinhasEntreCupons), LF);
                if (CortaPapel)
                    out += cmd({ GS, 'V', 0 });
            }
        }
        out += encode(line.mid(pos));
        out += LF;
    }
    return out;
}
