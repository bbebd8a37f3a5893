#pragma once

#include <QLabel>

class DataSource;
class Field;
class FieldDataLink;

// A label that shows a field's display text.
class DBText : public QLabel
{
    Q_OBJECT
public:
    explicit DBText(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name);
    Field *field() const;

private:
    void showField();

    FieldDataLink *m_link = nullptr;
};
