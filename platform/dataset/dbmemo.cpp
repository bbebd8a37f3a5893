#include "dbmemo.h"

#include "dataset.h"
#include "fielddatalink.h"

DBMemo::DBMemo(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_link(new FieldDataLink(this))
{
    connect(m_link, &FieldDataLink::refreshNeeded, this, &DBMemo::showField);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::textTyped);
    showField();
}

DataSource *DBMemo::dataSource() const
{
    return m_link->dataSource();
}

void DBMemo::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBMemo::dataField() const
{
    return m_link->dataField();
}

void DBMemo::setDataField(const QString &name)
{
    m_link->setDataField(name);
}

Field *DBMemo::field() const
{
    return m_link->field();
}

void DBMemo::showField()
{
    const Field *f = m_link->field();
    const QString text = f ? f->AsString() : QString();
    if (text != toPlainText()) {
        m_showing = true;
        setPlainText(text);
        m_showing = false;
    }
}

void DBMemo::textTyped()
{
    if (m_showing)
        return;
    QString text = toPlainText();
    if (m_maxLength > 0 && text.size() > m_maxLength) {
        // Keep what fits; the cursor stays at the end of the kept text.
        text.truncate(m_maxLength);
        m_showing = true;
        setPlainText(text);
        moveCursor(QTextCursor::End);
        m_showing = false;
    }
    if (m_link->canModify()) {
        const Field *f = m_link->field();
        if (f && f->AsString() != text)
            m_link->modify(text);
    }
}
