#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads ESC/POS bytes back into printed lines with their styles, for tests.
struct EscPosDecoded
{
    struct Line
    {
        QString text; // decoded from code page 850
        QByteArray raw; // the line's text bytes as sent
        bool bold = false; // at the line's first character (or its end when empty)
        bool expanded = false;
        int align = 0; // 0 left, 1 centre, 2 right
        QString barcode; // Code 128 data printed on this line ("" when none)
    };
    QList<Line> lines;
    int resets = 0; // ESC @
    int codePage = -1; // ESC t n
    int cuts = 0; // GS V
    int feedsBeforeCut = 0; // empty lines right before the first cut
    QByteArray barcodeSettings; // GS h/w/H commands seen, in order
    int statusQueries = 0; // DLE EOT n
    QString unknown; // commands the decoder does not know, hex

    static EscPosDecoded decode(const QByteArray &bytes);
    QStringList texts() const;
};
