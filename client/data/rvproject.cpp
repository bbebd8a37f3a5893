/*
 * Holds the named report layouts and the text parameters. build looks up a layout, lets BeforeOpen
 * refresh the parameters, copies them into a new Report and runs the layout on it. ExecuteReport
 * passes the result to the engine.
 */
#include "rvproject.h"

#include "platform/report/report.h"
#include "platform/rtl/exception.h"

TRvProject::TRvProject(TDM &dm)
    : m_dm(dm)
{
    addLayout(QStringLiteral("relORC"), &relORC);
    addLayout(QStringLiteral("relCRM"), &relCRM);
    addLayout(QStringLiteral("DANFE"), &relDANFE);
}

void TRvProject::SetParam(const QString &name, const QString &value)
{
    // Names are stored upper-cased, so SetParam("Usuario", ...) and GetParam("USUARIO") use the
    // same entry, and setting a name again replaces the earlier value.
    m_params.insert(name.toUpper(), value);
}

QString TRvProject::GetParam(const QString &name) const
{
    return m_params.value(name.toUpper());
}

void TRvProject::addLayout(const QString &reportName, Layout layout)
{
    m_layouts.insert(reportName, std::move(layout));
}

std::unique_ptr<Report> TRvProject::build(const QString &reportName)
{
    const auto it = m_layouts.constFind(reportName);
    if (it == m_layouts.constEnd())
        throw Exception(QStringLiteral("Relatório %1 não encontrado").arg(reportName));
    // The parameters follow the user of this run (a user switch included).
    if (BeforeOpen)
        BeforeOpen(*this);
    // The report is created after BeforeOpen, so the values it set are the ones copied in; an
    // unknown name throws before BeforeOpen runs.
    auto report = std::make_unique<Report>();
    report->setName(reportName);
    // Parameters are copied before the layout runs, so the lambdas the layout adds can read them
    // when the report prints.
    for (auto p = m_params.constBegin(); p != m_params.constEnd(); ++p)
        report->setParam(p.key(), p.value());
    (*it)(*report, m_dm, *this);
    return report;
}

void TRvProject::ExecuteReport(const QString &reportName)
{
    std::unique_ptr<Report> report = build(reportName);
    RvSystem1.execute(*report);
}

void addPageFooterLine(Report &report, QPointF posMm, double widthMm)
{
    report.setPageFooter(4, posMm).addText(
        [&report] {
            return QStringLiteral("Tolvani Sistemas  -  Página %1/%2  -  Impresso por : %3")
                .arg(report.pageNumber())
                .arg(report.pageCount())
                .arg(report.param(QStringLiteral("Usuario")));
        },
        ReportFont { QStringLiteral("Arial"), 8 }, Qt::AlignHCenter, 0, 0, widthMm);
}
