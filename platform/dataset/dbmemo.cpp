/*
 * Binds a plain-text editor to a field: refreshes write the field's text in, and typing writes it
 * back, cut to the maximum length first.
 */
#include "dbmemo.h"

#include "dataset.h"

DBMemo::DBMemo(QWidget *parent)
    : DataAware(parent)
{
    connect(link(), &FieldDataLink::refreshNeeded, this, &DBMemo::showField);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::textTyped);
    showField();
}

void DBMemo::showField()
{
    const Field *f = link()->field();
    const QString text = f ? f->AsString() : QString();
    if (text != toPlainText()) {
        // The flag makes the textChanged this triggers skip textTyped, so showing a value never
        // writes it back.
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
    if (link()->canModify()) {
        const Field *f = link()->field();
        // Equal text is not written, so the row is not put into edit when nothing changed.
        if (f && f->AsString() != text)
            link()->modify(text);
    }
}
