#pragma once

#include "datasource.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Dataset;
class Field;
class QWidget;

// Binds one control to one field of a data source's dataset: tells the control when it must
// show the field again and writes typed values into the current row, putting it into edit.
class FieldDataLink : public QObject
{
    Q_OBJECT
public:
    explicit FieldDataLink(QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    const QString &dataField() const { return m_fieldName; }
    void setDataField(const QString &name);

    Dataset *dataset() const;
    Field *field() const; // null when unbound, closed or the field does not exist
    bool canModify() const;
    // Puts the dataset into edit (unless inserting) and sets the field's text.
    void modify(const QString &text);
    bool updating() const { return m_updating; }

    // The visible control bound to a field of a dataset, looked for in the active window first,
    // then in the other windows; null when none is.
    static QWidget *findControl(const Dataset &dataset, const QString &fieldName);

signals:
    void refreshNeeded(); // the field's value, the row or the binding changed

private:
    void reconnect();
    void emitRefresh();

    QPointer<DataSource> m_source;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_connections;
    bool m_updating = false;
};
