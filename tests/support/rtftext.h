#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class PdfText;

// The paragraphs of an RTF document as a report renderer writes them: each with its page as a
// word processor lays it out (a frame stands on the page of the body paragraph after it, its
// anchor; \page breaks only in a body paragraph, \pagebb before one), its frame (\posx, \posy, \absw, \absh
// in millimetres; empty when the paragraph flows), its character scale and its text. Control words are
// dropped, \uN and \'hh decoded, destinations (\* groups, pictures, font and colour tables)
// skipped.
class RtfText
{
public:
    struct Paragraph
    {
        int page = 1;
        QRectF frame; // mm; null: not framed
        double points = 12;
        int scale = 100; // \charscalex, percent
        QString text; // \line as '\n'
    };

    explicit RtfText(const QByteArray &rtf);
    static RtfText fromFile(const QString &path);

    const QString &error() const { return m_error; }
    int pageCount() const { return m_pageCount; }
    const std::vector<Paragraph> &paragraphs() const { return m_paragraphs; }
    QStringList texts() const;

    // Where the frames differ from the PDF of the same report: the page count, and each
    // single-line framed text that is not found on its page at its frame's top, that prints in
    // another size than its frame's font, or whose printed words stick out of the frame (a
    // reader would wrap them); each wrapped text (a frame of fixed height) whose words are
    // not exactly those the PDF shows inside the frame.
    QStringList differencesFrom(const PdfText &pdf, double toleranceMm = 0.8) const;

    // With CORV_RTF_LAYOUT_CHECK naming scripts/check-rtf-layout.py, has LibreOffice convert the
    // RTF and compares it with the PDF page for page: the script's report when they differ,
    // empty when they agree or the check is not asked for.
    static QString libreOfficeDifferences(const QString &pdfPath, const QString &rtfPath);

private:
    QString m_error;
    int m_pageCount = 1;
    std::vector<Paragraph> m_paragraphs;
};
