/*
 * Drives a push button that runs one dataset action on the dataset behind a DataSource and keeps
 * its enabled state in step with that dataset. setDataSource swaps the watched source and drops
 * the old signal connections, and each watched signal re-runs updateEnabled. A click goes through
 * execute, which checks the enabled state, calls onClick, asks beforeAction, runs the action and
 * then calls afterAction.
 */
#include "dbbutton.h"

#include "dataset.h"
#include "datasource.h"

DBButton::DBButton(Action action, const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_action(action)
{
    // Clicking never takes focus, so the bound editor being typed into keeps it while the button
    // acts.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] { execute(); });
    // With no source yet, the button starts disabled.
    updateEnabled();
}

void DBButton::setDataSource(DataSource *source)
{
    // Old connections are cut first, so a replaced source can no longer change this button's
    // state.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        const auto update = [this] {
            updateEnabled();
        };
        m_connections << connect(source, &DataSource::stateChanged, this, update)
                      << connect(source, &DataSource::reset, this, update)
                      << connect(source, &DataSource::rowInserted, this, update)
                      << connect(source, &DataSource::rowRemoved, this, update)
                      << connect(source, &DataSource::dataSetChanged, this, update);
    }
    updateEnabled();
}

void DBButton::updateEnabled()
{
    Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) {
        setEnabled(false);
        return;
    }
    // Insert counts as editing too: after Append the row is in Insert, so Append and Delete
    // disable while Post and Cancel enable.
    const bool editing = ds->State() == DatasetState::Edit || ds->State() == DatasetState::Insert;
    switch (m_action) {
    case Action::Append:
        setEnabled(!editing);
        break;
    case Action::Post:
        // Changes whose send failed stay pending: posting again sends them.
        setEnabled(editing || ds->PendingChanges() > 0);
        break;
    case Action::Cancel:
        setEnabled(editing);
        break;
    case Action::Delete:
        setEnabled(!editing && !ds->IsEmpty());
        break;
    }
}

void DBButton::execute()
{
    if (!isEnabled())
        return;
    if (onClick)
        onClick();
    // onClick has already run even when no dataset is bound.
    Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds)
        return;
    if (beforeAction && !beforeAction())
        return;
    try {
        switch (m_action) {
        case Action::Append:
            ds->Append();
            break;
        case Action::Post:
            // In Browse with pending changes the row is put into Edit before Post, so changes left
            // by a failed send can be posted again; an empty dataset skips Edit and goes straight
            // to Post.
            if (ds->State() == DatasetState::Browse && ds->PendingChanges() > 0 && !ds->IsEmpty())
                ds->Edit();
            ds->Post();
            break;
        case Action::Cancel:
            ds->Cancel();
            break;
        case Action::Delete:
            ds->Delete();
            break;
        }
    } catch (const std::exception &) {
        // Dropped on purpose: the dataset's handlers have shown their own messages.
    }
    // Reached after a caught failure too, but not when no dataset is bound or beforeAction
    // refused.
    if (afterAction)
        afterAction();
}
