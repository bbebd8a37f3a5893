#pragma once

#include <QStringList>
#include <QWidget>

// The strip above the headers: a hint while nothing is grouped, otherwise one chip per
// grouped column. Headers dropped here group; chips dragged back to the headers ungroup.
class GroupByBox : public QWidget
{
    Q_OBJECT
public:
    explicit GroupByBox(QWidget *parent = nullptr);

    void setGroups(const QStringList &fieldNames, const QStringList &captions);
    QRect chipRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void columnDropped(const QString &fieldName, const QString &origin, int position);
    void ungroupRequested(const QString &fieldName);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int chipAt(const QPoint &pos) const;

    QStringList m_fields;
    QStringList m_captions;
    int m_pressed = -1;
    QPoint m_pressPos;
};
