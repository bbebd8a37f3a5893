#include "dbcheckbox.h"

#include "dataset.h"

DBCheckBox::DBCheckBox(QWidget *parent)
    : DataAware(parent)
{
    connect(link(), &FieldDataLink::refreshNeeded, this, &DBCheckBox::showField);
    // A click never leaves the box grayed: it is checked or unchecked.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_showing)
            return;
        setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (link()->canModify())
            link()->modify(checked ? m_valueChecked : m_valueUnchecked);
    });
    showField();
}

QString DBCheckBox::value() const
{
    return checkState() == Qt::Checked ? m_valueChecked : m_valueUnchecked;
}

void DBCheckBox::showField()
{
    const Field *f = link()->field();
    Qt::CheckState state = Qt::Unchecked;
    if (f) {
        const QString text = f->AsString();
        // A flag never set (null or empty) is "N" and shows so; only a value that is neither
        // "S" nor "N" is grayed.
        if (f->IsNull() || text.isEmpty())
            state = Qt::Unchecked;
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
