/*
 * Connects a control to one named field of a data source's dataset. The link listens to the
 * source's row, state and scroll signals and answers each with refreshNeeded, on which the bound
 * control reads the field again. modify writes typed text into the field, first putting a browsing
 * dataset into Edit, and holds back its own refresh while it writes. findControl searches the open
 * windows for the enabled, focusable control bound to a given field.
 */
#include "fielddatalink.h"

#include "dataset.h"
#include "datasource.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

FieldDataLink::FieldDataLink(QObject *parent)
    : QObject(parent)
{ }

void FieldDataLink::setDataSource(DataSource *source)
{
    // Same source: no reconnect and no refresh.
    if (source == m_source)
        return;
    m_source = source;
    reconnect();
}

void FieldDataLink::setDataField(const QString &name)
{
    m_fieldName = name;
    // Refreshes even when the name is unchanged.
    emitRefresh();
}

Dataset *FieldDataLink::dataset() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

Field *FieldDataLink::field() const
{
    Dataset *ds = dataset();
    // Unbound or closed gives null, so controls show nothing instead of reading a closed dataset.
    if (!ds || m_fieldName.isEmpty() || !ds->Active())
        return nullptr;
    return ds->FindField(m_fieldName);
}

bool FieldDataLink::canModify() const
{
    const Field *f = field();
    return f && !f->ReadOnly() && !f->Calculated();
}

void FieldDataLink::modify(const QString &text)
{
    Field *f = field();
    if (!f)
        return;
    Dataset *ds = dataset();
    // The flag holds back refreshNeeded while the write raises dataset signals, so the control
    // being typed in is not redrawn under the user; it is reset on the normal path and before a
    // rethrow.
    m_updating = true;
    try {
        if (ds->State() == DatasetState::Browse)
            ds->Edit();
        f->setAsString(text);
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

void FieldDataLink::reconnect()
{
    for (const auto &c : m_connections)
        disconnect(c);
    // Each old connection is cut first, so a previous source no longer refreshes this link.
    m_connections.clear();
    if (m_source) {
        // Queued when the dataset works on another thread; the control reads it afterwards.
        auto refresh = [this] {
            emitRefresh();
        };
        auto *s = m_source.data();
        m_connections << connect(s, &DataSource::dataSetChanged, this, refresh);
        m_connections << connect(s, &DataSource::reset, this, refresh);
        m_connections << connect(s, &DataSource::rowChanged, this, refresh);
        m_connections << connect(s, &DataSource::rowRemoved, this, refresh);
        m_connections << connect(s, &DataSource::rowInserted, this, refresh);
        m_connections << connect(s, &DataSource::stateChanged, this, refresh);
        m_connections << connect(s, &DataSource::scrolled, this, refresh);
    }
    emitRefresh();
}

void FieldDataLink::emitRefresh()
{
    if (!m_updating)
        emit refreshNeeded();
}

QWidget *FieldDataLink::findControl(const Dataset &dataset, const QString &fieldName)
{
    // The active window comes first and appears again among the top-level widgets, so it is
    // searched before the others; a null entry is skipped.
    QList<QWidget *> windows { QApplication::activeWindow() };
    windows += QApplication::topLevelWidgets();
    for (QWidget *window : std::as_const(windows)) {
        if (!window || !window->isVisible())
            continue;
        for (FieldDataLink *link : window->findChildren<FieldDataLink *>()) {
            auto control = qobject_cast<QWidget *>(link->parent());
            if (control && link->dataset() == &dataset
                && link->dataField().compare(fieldName, Qt::CaseInsensitive) == 0
                && control->isVisibleTo(window) && control->isEnabled()
                && control->focusPolicy() != Qt::NoFocus)
                return control;
        }
    }
    return nullptr;
}
