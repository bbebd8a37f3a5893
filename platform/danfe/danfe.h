#pragma once

// The DANFE of NF-e notes on A4 portrait: receipt stub, issuer and DANFE blocks, access key
// with its Code 128 barcode, recipient, installments, tax totals, carrier, items continued on
// further sheets, additional information and the system field. Each note numbers its own
// sheets.

#include "platform/nfe/nfenote.h"
#include "platform/report/reportdocument.h"

#include <QList>
#include <QString>

class Danfe
{
public:
    // The fixed text of the system field.
    QString systemText = QStringLiteral("Tolvani Sistemas - Corvastela Win");

    ReportDocument document(const QList<NFeNote> &notes) const;

    // Display forms used by the layout.
    static QString keyGroups(const QString &key); // groups of four
    static QString taxId(const QString &cnpjOrCpf); // 00.000.000/0000-00 or 000.000.000-00
    static QString amount(const QString &xmlValue, int decimals = 2); // 1.234,56
    static QString noteNumber(const QString &nNF); // 000.001.234
    // The bars of a Code 128 symbol as (left, width) in parts of its whole width; empty when
    // the text cannot be encoded.
    static QList<QPair<double, double>> code128(const QString &text);
};
