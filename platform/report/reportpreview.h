#pragma once

#include "reportdocument.h"

#include <QDialog>

#include <functional>

class QLabel;
class QScrollArea;

// The preview window: one page at a time at the chosen zoom, page moves, zoom, and printing
// and saving of the document shown.
class ReportPreview : public QDialog
{
    Q_OBJECT

public:
    ReportPreview(const ReportDocument &doc, const QString &title, int zoom, QWidget *parent = nullptr);

    std::function<void()> onPrint;
    std::function<void()> onSave;

    int page() const { return m_page; } // 0-based
    int zoom() const { return m_zoom; }
    void showPage(int page);
    void setZoom(int percent);
    const QImage &pageImage() const { return m_image; }

private:
    void render();

    const ReportDocument &m_doc;
    int m_page = 0;
    int m_zoom = 100;
    QImage m_image;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_canvas = nullptr;
    QScrollArea *m_scroll = nullptr;
};
