#pragma once

#include <QPlainTextEdit>

class DataSource;
class Field;
class FieldDataLink;

// A multi-line edit bound to a field, with an optional maximum length in characters.
class DBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name);
    Field *field() const;
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length) { m_maxLength = length; } // 0: no limit

private:
    void showField();
    void textTyped();

    FieldDataLink *m_link = nullptr;
    int m_maxLength = 0;
    bool m_showing = false;
};
