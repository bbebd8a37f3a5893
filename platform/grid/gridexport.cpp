#include "gridexport.h"

#include "gridexporttable.h"
#include "gridmodel.h"
#include "gridview.h"
#include "htmltablewriter.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filefailure.h"
#include "texttablewriter.h"
#include "xlswriter.h"
#include "xmlspreadsheetwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>

#include <memory>

namespace {

constexpr int progressDelayMs = 300;

// The progress window of a long export; it appears only once the export takes a while.
class ExportProgress
{
public:
    ExportProgress(const GridView &view, qsizetype total)
        : m_parent(view.window())
        , m_total(total)
    {
        m_clock.start();
    }

    void step(qsizetype done)
    {
        if (!m_dialog && m_clock.elapsed() >= progressDelayMs) {
            m_dialog = std::make_unique<QProgressDialog>(QStringLiteral("Exportando dados..."), QString(), 0,
                                                         int(std::max<qsizetype>(m_total, 1)), m_parent);
            m_dialog->setWindowTitle(QStringLiteral("Exportar Dados"));
            m_dialog->setWindowModality(Qt::WindowModal);
            m_dialog->setMinimumDuration(0);
            m_dialog->setAutoClose(false);
            m_dialog->show();
        }
        if (m_dialog)
            m_dialog->setValue(int(std::min(done, m_total)));
        // Paint and answer the window system, but take no input while the rows are read.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QPointer<QWidget> m_parent;
    qsizetype m_total;
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace

std::optional<GridExport::Format> GridExport::formatOf(const QString &fileName)
{
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString ext = name.mid(dot).toLower();
    if (ext == QLatin1String(".xls"))
        return Format::Xls;
    if (ext == QLatin1String(".xml"))
        return Format::Xml;
    if (ext == QLatin1String(".txt"))
        return Format::Text;
    if (ext == QLatin1String(".html"))
        return Format::Html;
    return std::nullopt;
}

void GridExport::write(const GridView &view, const QString &fileName, Format format)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    // Written beside the old file and put in its place when whole, never into it: a failure
    // halfway would leave neither the old list nor the new one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2.")
                            .arg(shown, FileFailure::reason(file)));

    GridExportTable table(view);
    ExportProgress progress(view, qsizetype(table.rows().size()));
    // Painting runs between rows: a change of the grid's rows meanwhile would mix two lists.
    bool changed = false;
    const GridModel *model = view.gridModel();
    QList<QMetaObject::Connection> watches;
    auto mark = [&changed] {
        changed = true;
    };
    watches << QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, mark)
            << QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, mark)
            << QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, mark)
            << QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, mark);
    struct Disconnect
    {
        QList<QMetaObject::Connection> &list;
        ~Disconnect()
        {
            for (const auto &c : list)
                QObject::disconnect(c);
        }
    } disconnect { watches };
    table.onProgress = [&](qsizetype done) {
        progress.step(done);
        if (changed)
            throw Exception(QStringLiteral("A lista foi alterada durante a exportação. Exporte novamente."));
    };

    table.onWait = [&] {
        progress.step(qsizetype(table.rows().size()));
    };

    bool ok = false;
    switch (format) {
    case Format::Xls:
        ok = XlsWriter::write(table, file);
        break;
    case Format::Xml:
        ok = XmlSpreadsheetWriter::write(table, file);
        break;
    case Format::Text:
        ok = TextTableWriter::write(table, file);
        break;
    case Format::Html:
        ok = HtmlTableWriter::write(table, file, view.window()->windowTitle());
        break;
    }
    if (changed)
        throw Exception(QStringLiteral("A lista foi alterada durante a exportação. Exporte novamente."));
    // Committing waits for the disk to take a file of up to hundreds of megabytes. The reason
    // is read before the unfinished copy goes, while its disk is still as full as it got.
    QString why;
    auto failed = [&] {
        why = FileFailure::reason(file);
        return false;
    };
    if (!ok)
        failed();
    else
        table.finish([&] { return (file.flush() || failed()) && (file.commit() || failed()); });
    if (!why.isEmpty()) {
        file.cancelWriting();
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.").arg(shown, why));
    }
}
