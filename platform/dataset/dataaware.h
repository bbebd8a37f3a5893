#pragma once

#include "fielddatalink.h"

#include <QString>

class DataSource;
class Field;

// The binding every data-aware control shares: a widget of class Widget bound to one field of a
// data source through its FieldDataLink. The control connects refreshNeeded to its own showing.
template<class Widget> class DataAware : public Widget
{
public:
    explicit DataAware(QWidget *parent = nullptr)
        : Widget(parent)
        , m_link(new FieldDataLink(this))
    { }

    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->dataField(); }
    void setDataField(const QString &name) { m_link->setDataField(name); }
    Field *field() const { return m_link->field(); }

protected:
    FieldDataLink *link() const { return m_link; }

private:
    FieldDataLink *m_link = nullptr;
};
