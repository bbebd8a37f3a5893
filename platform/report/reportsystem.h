#pragma once

#include "reportdocument.h"
#include "reportoutput.h"

#include <QHash>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;
class Report;

// Runs reports: the output options dialog, the status window while pages are generated and
// printed, then the preview (from which the document can be printed or saved), the printer or
// a file renderer. Failures (data, file, printer) are thrown as Exception.
class ReportSystem
{
public:
    QString optionsTitle = QStringLiteral("Opções de Saida");
    QString statusTitle = QStringLiteral("Status do relatorio");
    QString previewTitle = QStringLiteral("Visualizar Relatorio");
    QString generatingText = QStringLiteral("Generating page %p");
    QString printingText = QStringLiteral("Printing page %p");
    QString jobTitle = QStringLiteral("Tolvani Sistemas");
    bool showOptions = true;
    bool showStatus = true;
    bool previewCanPrint = true;
    bool previewCanSave = true;
    ReportOutput output; // defaults of the next run; the options dialog updates it
    QWidget *parent = nullptr;

    // False when the options dialog was cancelled.
    bool execute(Report &report);

    ReportDocument generate(Report &report);
    void print(const ReportDocument &doc, const ReportOutput &out);
    void save(const ReportDocument &doc, int renderer, QString path);
    void preview(const ReportDocument &doc, const ReportOutput &out);

    // The status window's current text (empty when it is not shown).
    QString statusText() const;
    // The file the options dialog offers for a report: the one chosen for it last, else the
    // report's name in the folder chosen last (a file is never offered to another report).
    QString proposedFileName(const QString &reportName) const;

private:
    void status(const QString &pattern, int page);
    void closeStatus();

    QHash<QString, QString> m_fileNames; // per report name
    QPointer<QWidget> m_status;
    QPointer<QLabel> m_statusLabel;
};
