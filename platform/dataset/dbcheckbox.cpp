#include "dbcheckbox.h"

#include "dataset.h"
#include "fielddatalink.h"

DBCheckBox::DBCheckBox(QWidget *parent)
    : QCheckBox(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::refreshNeeded, this, &DBCheckBox::showField);
    // A click never leaves the box grayed: it is checked or unchecked.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_showing)
            return;
        setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (m_link->canModify())
            m_link->modify(checked ? m_valueChecked : m_valueUnchecked);
    });
    showField();
}

DataSource *DBCheckBox::dataSource() const
{
    return m_link->dataSource();
}

void DBCheckBox::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBCheckBox::dataField() const
{
    return m_link->dataField();
}

void DBCheckBox::setDataField(const QString &name)
{
    m_link->setDataField(name);
}

Field *DBCheckBox::field() const
{
    return m_link->field();
}

QString DBCheckBox::value() const
{
    return checkState() == Qt::Checked ? m_valueChecked : m_valueUnchecked;
}

void DBCheckBox::showField()
{
    const Field *f = m_link->field();
    Qt::CheckState state = Qt::Unchecked;
    if (f) {
        const QString text = f->AsString();
        if (f->IsNull())
            state = Qt::PartiallyChecked;
        else if (text.compare(m_valueChecked, Qt::CaseInsensitive) == 0)
            state = Qt::Checked;
        else if (text.compare(m_valueUnchecked, Qt::CaseInsensitive) == 0)
            state = Qt::Unchecked;
        else
            state = Qt::PartiallyChecked;
    }
    m_showing = true;
    setCheckState(state);
    m_showing = false;
}
