#include "datasource.h"

#include "dataset.h"

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{ }

DataSource::DataSource(Dataset *dataset, QObject *parent)
    : QObject(parent)
{
    setDataSet(dataset);
}

DataSource::~DataSource()
{
    if (m_dataset)
        m_dataset->detach(this);
}

void DataSource::setDataSet(Dataset *dataset)
{
    if (dataset == m_dataset)
        return;
    if (m_dataset)
        m_dataset->detach(this);
    m_dataset = dataset;
    if (m_dataset)
        m_dataset->attach(this);
    emit dataSetChanged();
}

void DataSource::datasetDestroyed()
{
    m_dataset = nullptr;
    emit dataSetChanged();
}
