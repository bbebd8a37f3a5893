#include "rtftext.h"

#include "pdftext.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr double mmPerTwip = 25.4 / 1440.0;

// Formatting that a group carries and \pard or \plain resets.
struct State
{
    bool skip = false;
    double posx = -1, posy = -1, absw = 0, absh = 0;
    bool pageBreakBefore = false;
    double points = 12;
    int scale = 100;
};

} // namespace

RtfText::RtfText(const QByteArray &rtf)
{
    if (!rtf.startsWith("{\\rtf")) {
        m_error = QStringLiteral("not an RTF document");
        return;
    }
    QList<State> stack { State {} };
    QString current;
    int ucSkip = 0;
    // Frames belong to the page of the body paragraph that follows them (their anchor); a page
    // break counts only in a body paragraph, as a reader cannot break a page inside a frame.
    int page = 1;
    bool bodySeen = false;
    bool breakInParagraph = false;
    std::vector<size_t> pending;
    auto endParagraph = [&] {
        const State &s = stack.last();
        Paragraph p;
        const bool framed = s.posx >= 0 && s.posy >= 0;
        if (framed)
            p.frame = QRectF(s.posx * mmPerTwip, s.posy * mmPerTwip, s.absw * mmPerTwip,
                             std::abs(s.absh) * mmPerTwip);
        p.points = s.points;
        p.scale = s.scale;
        p.text = current;
        current.clear();
        m_paragraphs.push_back(p);
        if (framed) {
            pending.push_back(m_paragraphs.size() - 1);
        } else {
            if (s.pageBreakBefore && bodySeen)
                ++page;
            bodySeen = true;
            pending.push_back(m_paragraphs.size() - 1);
            for (size_t i : pending)
                m_paragraphs[i].page = page;
            pending.clear();
            if (breakInParagraph)
                ++page;
        }
        breakInParagraph = false;
    };
    for (qsizetype i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            stack.append(stack.last());
            ++i;
        } else if (c == '}') {
            if (stack.size() > 1)
                stack.removeLast();
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i >= rtf.size())
                break;
            const char n = rtf[i];
            State &s = stack.last();
            if (n == '\\' || n == '{' || n == '}') {
                if (!s.skip)
                    current += QLatin1Char(n);
                ++i;
                continue;
            }
            if (n == '~') { // non-breaking blank
                if (!s.skip)
                    current += QLatin1Char(' ');
                ++i;
                continue;
            }
            if (n == '*') {
                s.skip = true;
                ++i;
                continue;
            }
            if (n == '\'') {
                if (!s.skip)
                    current += QChar(rtf.mid(i + 1, 2).toInt(nullptr, 16));
                i += 3;
                continue;
            }
            qsizetype j = i;
            while (j < rtf.size() && std::isalpha(uchar(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i, j - i);
            qsizetype k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(uchar(rtf[k]))))
                ++k;
            while (k < rtf.size() && std::isdigit(uchar(rtf[k])))
                ++k;
            const bool hasArg = k > j;
            const int arg = rtf.mid(j, k - j).toInt();
            if (k < rtf.size() && rtf[k] == ' ')
                ++k;
            i = k;
            if (word == "fonttbl" || word == "colortbl" || word == "info" || word == "pict")
                s.skip = true;
            if (s.skip)
                continue;
            if (word == "par") {
                endParagraph();
            } else if (word == "page") {
                breakInParagraph = true;
            } else if (word == "pagebb") {
                s.pageBreakBefore = true;
            } else if (word == "pard") {
                s.posx = s.posy = -1;
                s.absw = s.absh = 0;
                s.pageBreakBefore = false;
            } else if (word == "plain") {
                s.points = 12;
                s.scale = 100;
            } else if (word == "posx") {
                s.posx = arg;
            } else if (word == "posy") {
                s.posy = arg;
            } else if (word == "absw") {
                s.absw = arg;
            } else if (word == "absh") {
                s.absh = arg;
            } else if (word == "fs") {
                s.points = arg / 2.0;
            } else if (word == "charscalex") {
                s.scale = hasArg ? arg : 100;
            } else if (word == "line") {
                current += QLatin1Char('\n');
            } else if (word == "tab") {
                current += QLatin1Char('\t');
            } else if (word == "u") {
                current += QChar(ushort(qint16(arg)));
                ucSkip = 1;
            }
        } else {
            if (c != '\n' && c != '\r' && !stack.last().skip) {
                if (ucSkip > 0)
                    --ucSkip;
                else
                    current += QLatin1Char(c);
            }
            ++i;
        }
    }
    for (size_t i : pending)
        m_paragraphs[i].page = page;
    m_pageCount = 1;
    for (const Paragraph &p : m_paragraphs)
        m_pageCount = std::max(m_pageCount, p.page);
}

RtfText RtfText::fromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        RtfText none(QByteArray {});
        none.m_error = f.errorString();
        return none;
    }
    return RtfText(f.readAll());
}

QStringList RtfText::texts() const
{
    QStringList out;
    for (const Paragraph &p : m_paragraphs)
        out.append(p.text);
    return out;
}

QStringList RtfText::differencesFrom(const PdfText &pdf, double toleranceMm) const
{
    QStringList out;
    if (pdf.pageCount() != m_pageCount)
        out.append(QStringLiteral("%1 pages, the PDF has %2").arg(m_pageCount).arg(pdf.pageCount()));
    for (const Paragraph &p : m_paragraphs) {
        if (p.frame.isNull() || p.text.trimmed().isEmpty())
            continue;
        if (p.frame.height() > 0) {
            // A wrapped text: the PDF shows inside the frame exactly the words it holds.
            const QRectF area = p.frame.adjusted(-toleranceMm, -toleranceMm, toleranceMm, toleranceMm);
            QStringList inside;
            for (const PdfText::Word &w : pdf.words())
                if (w.page == p.page && area.contains(w.box))
                    inside << w.text;
            QStringList outside;
            for (const PdfText::Word &w : pdf.words())
                if (w.page == p.page && !area.contains(w.box) && area.intersects(w.box))
                    outside << w.text;
            if (inside.join(QLatin1Char(' ')) != p.text.simplified() || !outside.isEmpty())
                out.append(QStringLiteral("page %1: the frame holds \"%2\", the PDF shows \"%3\" in it%4")
                               .arg(p.page)
                               .arg(p.text.simplified(), inside.join(QLatin1Char(' ')),
                                    outside.isEmpty() ? QString()
                                                      : QStringLiteral(" and \"%1\" across its edge")
                                                            .arg(outside.join(QLatin1Char(' ')))));
            continue;
        }
        if (p.text.contains(QLatin1Char('\n')))
            continue;
        // The printing of this text at the frame's top nearest to the frame's middle.
        const auto found = pdf.find(p.text.simplified(), p.page);
        auto at = found.end();
        for (auto l = found.begin(); l != found.end(); ++l) {
            if (std::abs(l->box.top() - p.frame.top()) > toleranceMm)
                continue;
            if (at == found.end()
                || std::abs(l->box.center().x() - p.frame.center().x())
                    < std::abs(at->box.center().x() - p.frame.center().x()))
                at = l;
        }
        if (at == found.end()) {
            out.append(QStringLiteral("page %1: \"%2\" not in the PDF at %3 mm from the top")
                           .arg(p.page)
                           .arg(p.text)
                           .arg(p.frame.top()));
        } else if (const double mm = p.points * 25.4 / 72;
                   at->box.height() < mm * 0.8 || at->box.height() > mm * 1.4) {
            out.append(QStringLiteral("page %1: \"%2\" printed %3 mm high, its frame's font %4 pt")
                           .arg(p.page)
                           .arg(p.text)
                           .arg(at->box.height())
                           .arg(p.points));
        } else if (at->box.left() < p.frame.left() - 0.2 || at->box.right() > p.frame.right() + 0.2) {
            out.append(QStringLiteral("page %1: \"%2\" printed from %3 to %4 mm, its frame from %5 to %6 mm")
                           .arg(p.page)
                           .arg(p.text)
                           .arg(at->box.left())
                           .arg(at->box.right())
                           .arg(p.frame.left())
                           .arg(p.frame.right()));
        }
    }
    return out;
}

QString RtfText::libreOfficeDifferences(const QString &pdfPath, const QString &rtfPath)
{
    const QString script
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("CORV_RTF_LAYOUT_CHECK"));
    if (script.isEmpty())
        return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("python3"), { script, pdfPath, rtfPath });
    if (!p.waitForFinished(300000))
        return QStringLiteral("the layout check did not finish");
    const QString output = QString::fromUtf8(p.readAll());
    qInfo().noquote() << output.trimmed();
    return p.exitCode() == 0 ? QString() : output;
}
