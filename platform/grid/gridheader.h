#pragma once

#include <QHeaderView>

class GridModel;

// Column headers of a grid view: a click sorts, the funnel at the right filters, dragging a
// header moves it among the others or into the group-by box, a right click offers the
// column menu.
class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    static constexpr const char *mimeType = "application/x-corvastela-grid-column";

    explicit GridHeader(QWidget *parent = nullptr);

    void setGridModel(GridModel *model) { m_model = model; }
    QRect filterButtonRect(int logicalIndex) const;

signals:
    void sortRequested(int logicalIndex);
    void filterRequested(int logicalIndex, const QPoint &globalPos);
    void menuRequested(int logicalIndex, const QPoint &globalPos);
    // A header or a group chip dropped before the header at this visual position.
    void columnDropped(const QString &fieldName, const QString &origin, int visualIndex);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool nearEdge(const QPoint &pos) const;
    int dropVisualIndex(const QPoint &pos) const;

    GridModel *m_model = nullptr;
    int m_pressed = -1;
    QPoint m_pressPos;
    int m_hover = -1;
};
