/*
 * Shows a field's text in a line edit and writes typed text back through the field link, which
 * puts the row into edit.
 */
#include "dbedit.h"

#include "dataset.h"

DBEdit::DBEdit(QWidget *parent)
    : DataAware(parent)
{
    connect(link(), &FieldDataLink::refreshNeeded, this, &DBEdit::showField);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (link()->canModify())
            link()->modify(text);
    });
    showField();
}

void DBEdit::showField()
{
    const Field *f = link()->field();
    if (f && f->DataType() == FieldType::String && f->Size() > 0)
        setMaxLength(f->Size());
    const QString text = f ? f->AsString() : QString();
    // Equal text is not set again, so a refresh during typing leaves the cursor where it is.
    if (text != this->text())
        setText(text);
    // An unbound edit stays editable; a bound read-only or calculated field shows read-only.
    setReadOnly(f && !link()->canModify());
}
