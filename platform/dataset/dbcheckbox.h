#pragma once

#include <QCheckBox>

class DataSource;
class Field;
class FieldDataLink;

// A check box bound to a text field: checked stores "S", unchecked "N". A field that holds
// neither shows grayed; a grayed or empty box reads as "N".
class DBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit DBCheckBox(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name);
    Field *field() const;
    const QString &valueChecked() const { return m_valueChecked; }
    void setValueChecked(const QString &value) { m_valueChecked = value; }
    const QString &valueUnchecked() const { return m_valueUnchecked; }
    void setValueUnchecked(const QString &value) { m_valueUnchecked = value; }
    QString value() const; // what the box stands for: valueChecked or valueUnchecked

private:
    void showField();

    FieldDataLink *m_link = nullptr;
    QString m_valueChecked = QStringLiteral("S");
    QString m_valueUnchecked = QStringLiteral("N");
    bool m_showing = false;
};
