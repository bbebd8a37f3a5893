#include "dataview.h"

#include "platform/dataset/dataset.h"

DataView::DataView(Dataset *dataset, QString name)
    : m_dataset(dataset)
    , m_name(std::move(name))
{ }

DataView::~DataView()
{
    end();
}

void DataView::begin()
{
    if (m_begun)
        return;
    if (m_dataset->Active()) {
        m_dataset->CheckBrowseMode();
        m_openedHere = false;
        m_savedRow = m_dataset->currentRow();
    } else {
        m_dataset->Open();
        m_openedHere = true;
        m_savedRow = -1;
    }
    m_dataset->DisableControls();
    m_begun = true;
    m_dataset->First();
}

void DataView::end()
{
    if (!m_begun)
        return;
    m_begun = false;
    if (m_openedHere) {
        m_dataset->Close();
    } else if (m_savedRow >= 0 && m_savedRow < m_dataset->RecordCount()) {
        m_dataset->setCurrentRow(m_savedRow);
    }
    m_dataset->EnableControls();
}

void DataView::first()
{
    m_dataset->First();
}

void DataView::next()
{
    m_dataset->Next();
}

bool DataView::eof() const
{
    return !m_dataset->Active() || m_dataset->Eof();
}

int DataView::row() const
{
    return m_dataset->currentRow();
}

int DataView::rowCount() const
{
    return m_dataset->Active() ? m_dataset->RecordCount() : 0;
}

QString DataView::text(const QString &field) const
{
    if (!m_dataset->Active() || m_dataset->IsEmpty())
        return {};
    return m_dataset->FieldByName(field).DisplayText();
}

QVariant DataView::value(const QString &field) const
{
    if (!m_dataset->Active() || m_dataset->IsEmpty())
        return {};
    return m_dataset->FieldByName(field).Value();
}

double DataView::number(const QString &field) const
{
    const QVariant v = value(field);
    return v.isNull() ? 0.0 : v.toDouble();
}

QVariant DataView::valueAt(int row, const QString &field) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_dataset->valueAt(row, m_dataset->FieldByName(field).Index());
}
