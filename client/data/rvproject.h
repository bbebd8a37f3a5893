#pragma once

#include "platform/report/reportsystem.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>

class Report;
class TDM;

// The data module's report project: the named reports laid out on the module's queries, the
// text parameters they read ("Usuario", "EMPRESA"; names without regard to letter case) and
// the engine that runs them (options dialog, preview, printer, files).
class TRvProject
{
public:
    using Layout = std::function<void(Report &report, TDM &dm, const TRvProject &project)>;

    explicit TRvProject(TDM &dm);

    // Runs before every report run; sets the parameters.
    std::function<void(TRvProject &)> BeforeOpen;

    void SetParam(const QString &name, const QString &value);
    QString GetParam(const QString &name) const;

    void addLayout(const QString &reportName, Layout layout);
    // The report laid out and its parameters set, not run yet. Throws for an unknown name.
    std::unique_ptr<Report> build(const QString &reportName);
    // Builds the report and runs it through the engine.
    void ExecuteReport(const QString &reportName);

    ReportSystem RvSystem1;

private:
    TDM &m_dm;
    QHash<QString, QString> m_params;
    QHash<QString, Layout> m_layouts;
};

// The line at the foot of every page: maker, "Página n/m" and "Impresso por : " the user.
void addPageFooterLine(Report &report, QPointF posMm, double widthMm);

// The A4 order document on qryPrintCADORC, qryPrintCADIORC and qryPrintCADLOJ.
void relORC(Report &report, TDM &dm, const TRvProject &project);

// The CRM contact list on qryCRM, grouped by seller with counts.
void relCRM(Report &report, TDM &dm, const TRvProject &project);

// The DANFE of the notes of the last NF-e load, laid out by the data module's DANFE.
void relDANFE(Report &report, TDM &dm, const TRvProject &project);
