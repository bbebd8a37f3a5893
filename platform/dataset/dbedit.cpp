#include "dbedit.h"

#include "dataset.h"
#include "fielddatalink.h"

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::refreshNeeded, this, &DBEdit::showField);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_link->canModify())
            m_link->modify(text);
    });
    showField();
}

DataSource *DBEdit::dataSource() const
{
    return m_link->dataSource();
}

void DBEdit::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBEdit::dataField() const
{
    return m_link->dataField();
}

void DBEdit::setDataField(const QString &name)
{
    m_link->setDataField(name);
}

Field *DBEdit::field() const
{
    return m_link->field();
}

void DBEdit::showField()
{
    const Field *f = m_link->field();
    if (f && f->DataType() == FieldType::String && f->Size() > 0)
        setMaxLength(f->Size());
    const QString text = f ? f->AsString() : QString();
    if (text != this->text())
        setText(text);
    setReadOnly(f && !m_link->canModify());
}
