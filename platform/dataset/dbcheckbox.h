#pragma once

#include "dataaware.h"

#include <QCheckBox>

// A check box bound to a text field: checked stores "S", unchecked "N". A field that holds
// neither shows grayed; a grayed or empty box reads as "N".
class DBCheckBox : public DataAware<QCheckBox>
{
    Q_OBJECT
public:
    explicit DBCheckBox(QWidget *parent = nullptr);
    const QString &valueChecked() const { return m_valueChecked; }
    void setValueChecked(const QString &value) { m_valueChecked = value; }
    const QString &valueUnchecked() const { return m_valueUnchecked; }
    void setValueUnchecked(const QString &value) { m_valueUnchecked = value; }
    QString value() const; // what the box stands for: valueChecked or valueUnchecked

private:
    void showField();

    QString m_valueChecked = QStringLiteral("S");
    QString m_valueUnchecked = QStringLiteral("N");
    bool m_showing = false;
};
