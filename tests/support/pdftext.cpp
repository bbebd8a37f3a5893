#include "pdftext.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {
constexpr double mmPerPt = 25.4 / 72.0;
}

PdfText::PdfText(const QString &pdfPath)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdfPath, QStringLiteral("-") });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        m_error = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return;
    }
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++m_pageCount;
            const auto a = xml.attributes();
            m_pageSizes.push_back(QSizeF(a.value(QLatin1String("width")).toDouble() * mmPerPt,
                                         a.value(QLatin1String("height")).toDouble() * mmPerPt));
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            Word w;
            w.page = m_pageCount;
            const double x0 = a.value(QLatin1String("xMin")).toDouble() * mmPerPt;
            const double y0 = a.value(QLatin1String("yMin")).toDouble() * mmPerPt;
            const double x1 = a.value(QLatin1String("xMax")).toDouble() * mmPerPt;
            const double y1 = a.value(QLatin1String("yMax")).toDouble() * mmPerPt;
            w.box = QRectF(QPointF(x0, y0), QPointF(x1, y1));
            w.text = xml.readElementText();
            m_words.push_back(w);
        }
    }
    if (xml.hasError())
        m_error = xml.errorString();
}

std::vector<PdfText::Line> PdfText::find(const QString &text, int page) const
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<Line> out;
    if (parts.isEmpty())
        return out;
    for (size_t i = 0; i < m_words.size(); ++i) {
        if (page && m_words[i].page != page)
            continue;
        size_t j = i;
        int k = 0;
        QRectF box = m_words[i].box;
        for (; k < parts.size() && j < m_words.size(); ++k, ++j) {
            const Word &w = m_words[j];
            if (w.page != m_words[i].page || w.text != parts[k]
                || std::abs(w.box.bottom() - m_words[i].box.bottom()) > 0.8)
                break;
            box = box.united(w.box);
        }
        if (k == parts.size())
            out.push_back({ m_words[i].page, text, box });
    }
    return out;
}

QStringList PdfText::pageLines(int page) const
{
    std::vector<const Word *> ws;
    for (const Word &w : m_words)
        if (w.page == page)
            ws.push_back(&w);
    std::stable_sort(ws.begin(), ws.end(),
                     [](const Word *a, const Word *b) { return a->box.bottom() < b->box.bottom(); });
    std::vector<std::vector<const Word *>> rows;
    for (const Word *w : ws) {
        if (rows.empty() || w->box.bottom() - rows.back().front()->box.bottom() > 1.5)
            rows.emplace_back();
        rows.back().push_back(w);
    }
    QStringList lines;
    for (auto &row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Word *a, const Word *b) { return a->box.left() < b->box.left(); });
        QStringList texts;
        for (const Word *w : row)
            texts.append(w->text);
        lines.append(texts.join(QLatin1Char(' ')));
    }
    return lines;
}

QString PdfText::allText() const
{
    QStringList all;
    for (int p = 1; p <= m_pageCount; ++p)
        all += pageLines(p);
    return all.join(QLatin1Char('\n'));
}

QStringList PdfText::wordsOutsideColumns(const QList<QPair<double, double>> &columns, double top,
                                         double bottom, int page, int *checked) const
{
    QStringList out;
    int count = 0;
    for (const Word &w : m_words) {
        if (w.page != page || w.box.top() < top || w.box.top() >= bottom)
            continue;
        ++count;
        const auto column
            = std::find_if(columns.rbegin(), columns.rend(),
                           [&w](const QPair<double, double> &c) { return c.first - 0.3 <= w.box.left(); });
        if (column == columns.rend())
            out.append(QStringLiteral("\"%1\" at %2 before the first column").arg(w.text).arg(w.box.left()));
        else if (w.box.right() > column->first + column->second + 0.2)
            out.append(QStringLiteral("\"%1\" ends at %2, its column at %3")
                           .arg(w.text)
                           .arg(w.box.right())
                           .arg(column->first + column->second));
    }
    if (checked)
        *checked = count;
    return out;
}
