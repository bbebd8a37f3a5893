#pragma once

#include <QLineEdit>

class DataSource;
class Field;
class FieldDataLink;

// A line edit bound to a field: shows its text, and typing puts the row into edit.
class DBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name);
    Field *field() const;

private:
    void showField();

    FieldDataLink *m_link = nullptr;
};
