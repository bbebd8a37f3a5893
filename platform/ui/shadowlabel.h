#pragma once

#include <QColor>
#include <QLabel>

// A label whose text carries a drop shadow: the text drawn once in the shadow colour,
// offset by the depth, and again on top.
class ShadowLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ShadowLabel(QWidget *parent = nullptr);

    void setShadowColor(const QColor &color);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowDepth(int depth);
    int shadowDepth() const { return m_shadowDepth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_shadowColor = Qt::gray;
    int m_shadowDepth = 1;
};
