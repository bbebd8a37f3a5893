/*
 * Shows a report document one page at a time, as an image painted at the screen's resolution times
 * the zoom. Every toolbar move or zoom change goes through render, which repaints the current
 * page, sizes the canvas to it and refreshes the page counter. The print and save buttons call the
 * caller-set callbacks only when those are set. The document is held by reference and must outlive
 * the window.
 */
#include "reportpreview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

ReportPreview::ReportPreview(const ReportDocument &doc, const QString &title, int zoom, QWidget *parent)
    : QDialog(parent)
    , m_doc(doc)
    , m_zoom(zoom)
{
    setWindowTitle(title);
    setModal(true);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto bar = new QToolBar(this);
    layout->addWidget(bar);
    bar->addAction(tr("Imprimir"), this, [this] {
        if (onPrint)
            onPrint();
    });
    bar->addAction(tr("Salvar"), this, [this] {
        if (onSave)
            onSave();
    });
    bar->addSeparator();
    bar->addAction(tr("Primeira"), this, [this] { showPage(0); });
    bar->addAction(tr("Anterior"), this, [this] { showPage(m_page - 1); });
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setMinimumWidth(110);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pageLabel);
    bar->addAction(tr("Próxima"), this, [this] { showPage(m_page + 1); });
    bar->addAction(tr("Última"), this, [this] { showPage(m_doc.pageCount() - 1); });
    bar->addSeparator();
    bar->addAction(tr("Zoom -"), this, [this] { setZoom(m_zoom - 10); });
    bar->addAction(tr("Zoom +"), this, [this] { setZoom(m_zoom + 10); });
    bar->addAction(tr("100%"), this, [this] { setZoom(100); });
    bar->addSeparator();
    bar->addAction(tr("Fechar"), this, &QDialog::accept);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_canvas = new QLabel;
    m_scroll->setWidget(m_canvas);
    layout->addWidget(m_scroll, 1);
    resize(900, 700);
    render();
}

void ReportPreview::showPage(int page)
{
    // Clamped into the document; with no pages the upper bound is held at 0, so page 0 is kept.
    page = qBound(0, page, qMax(0, m_doc.pageCount() - 1));
    // Skips repainting the same page, unless no image has been made yet.
    if (page == m_page && !m_image.isNull())
        return;
    m_page = page;
    render();
}

void ReportPreview::setZoom(int percent)
{
    // Kept between 10 and 400 percent, so Zoom - at 10 stays at 10.
    m_zoom = qBound(10, percent, 400);
    render();
}

void ReportPreview::render()
{
    // Zoom 100 shows the page at its real size on the screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = (screen ? screen->logicalDotsPerInch() : 96.0) * m_zoom / 100.0;
    const QSizeF mm = m_doc.pageSizeMm();
    // Pixel size from millimetres: a 210 mm wide page at 96 dpi and zoom 100 is 210 / 25.4 * 96,
    // about 794 pixels.
    QImage image(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    image.fill(Qt::white);
    // The image records the same resolution it was painted at.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    {
        // The painter lives in its own scope so it ends before the image is copied and shown.
        QPainter painter(&image);
        m_doc.paintPage(painter, m_page, dpi);
    }
    m_image = image;
    m_canvas->setPixmap(QPixmap::fromImage(m_image));
    m_canvas->resize(m_image.size());
    // An empty document reads as page 0 of 0.
    m_pageLabel->setText(
        tr("Página %1 de %2").arg(m_doc.pageCount() ? m_page + 1 : 0).arg(m_doc.pageCount()));
}
