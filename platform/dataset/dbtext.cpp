/*
 * Shows a field's display text in a label on each refresh, never writing back.
 */
#include "dbtext.h"

#include "dataset.h"

DBText::DBText(QWidget *parent)
    : DataAware(parent)
{
    connect(link(), &FieldDataLink::refreshNeeded, this, &DBText::showField);
}

void DBText::showField()
{
    const Field *f = link()->field();
    setText(f ? f->DisplayText() : QString());
}
