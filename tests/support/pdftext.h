#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

// The words of a PDF file as `pdftotext -bbox` reads them, with their boxes in millimetres
// from the page's top-left, and helpers to find a text (several words) on a page.
class PdfText
{
public:
    struct Word
    {
        int page = 0; // 1-based
        QString text;
        QRectF box; // mm
    };
    struct Line
    {
        int page = 0;
        QString text; // words of one line joined by single blanks
        QRectF box;
    };

    // Throws nothing; `error()` tells what failed (pdftotext missing, unreadable file).
    explicit PdfText(const QString &pdfPath);

    const QString &error() const { return m_error; }
    int pageCount() const { return m_pageCount; }
    QSizeF pageSize(int page) const { return m_pageSizes.at(size_t(page - 1)); } // mm
    const std::vector<Word> &words() const { return m_words; }

    // Every run of consecutive words on one line (same page, same baseline) whose joined text
    // equals `text`; page 0 means any page.
    std::vector<Line> find(const QString &text, int page = 0) const;
    // The texts of a page's lines, top to bottom (words closer than 1.5 mm vertically joined).
    QStringList pageLines(int page) const;
    QString allText() const;
    // The words of a page whose tops lie in [top, bottom) and that stick out of their column:
    // a word belongs to the last column (left edge and width, page mm) that starts at or before
    // it. `checked` counts the words looked at.
    QStringList wordsOutsideColumns(const QList<QPair<double, double>> &columns, double top, double bottom,
                                    int page = 1, int *checked = nullptr) const;

private:
    QString m_error;
    int m_pageCount = 0;
    std::vector<Word> m_words;
    std::vector<QSizeF> m_pageSizes;
};
