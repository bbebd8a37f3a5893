#include "dbtext.h"

#include "dataset.h"
#include "fielddatalink.h"

DBText::DBText(QWidget *parent)
    : QLabel(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::refreshNeeded, this, &DBText::showField);
}

DataSource *DBText::dataSource() const
{
    return m_link->dataSource();
}

void DBText::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBText::dataField() const
{
    return m_link->dataField();
}

void DBText::setDataField(const QString &name)
{
    m_link->setDataField(name);
}

Field *DBText::field() const
{
    return m_link->field();
}

void DBText::showField()
{
    const Field *f = m_link->field();
    setText(f ? f->DisplayText() : QString());
}
