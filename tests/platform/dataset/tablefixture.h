#pragma once

#include "platform/dataset/dataset.h"

// A dataset over a fixed table, as a query that reads the same rows every time; it keeps the
// changes it is given so that tests can see what a post or delete hands on.
class TableDataset : public Dataset
{
public:
    explicit TableDataset(ResultSet table = {})
        : Dataset(QStringLiteral("qryTeste"))
        , table(std::move(table))
    { }

    ResultSet table;
    QList<RowChange> changes;
    int fetches = 0;
    QStringList keys;

protected:
    ResultSet fetch() override
    {
        ++fetches;
        return table;
    }
    void changePosted(const RowChange &change) override { changes.append(change); }
    QStringList refreshKeyFields() const override { return keys; }
};

// Orders of two stores: LOJA, ID, CLIENTE, VALOR, DATA, VEND.
inline ResultSet ordersTable()
{
    ResultSet r;
    r.columns = { { QStringLiteral("LOJA"), FieldType::String, 2 },
                  { QStringLiteral("ID"), FieldType::Integer, 0 },
                  { QStringLiteral("CLIENTE"), FieldType::String, 80 },
                  { QStringLiteral("VALOR"), FieldType::Double, 0 },
                  { QStringLiteral("DATA"), FieldType::DateTime, 0 },
                  { QStringLiteral("VEND"), FieldType::String, 3 } };
    auto row = [](const char *loja, qint64 id, const QString &cliente, QVariant valor, QVariant data,
                  QVariant vend) {
        return QVector<QVariant> { QString::fromLatin1(loja), id, cliente, valor, data, vend };
    };
    r.rows = { row("01", 10, QStringLiteral("Ana Souza"), 1234.5, QDateTime(QDate(2026, 1, 5), QTime(10, 30)),
                   QStringLiteral("01 ")),
               row("01", 11, QStringLiteral("Bruno D'Avila"), 99.9, QDateTime(QDate(2026, 1, 6), QTime(0, 0)),
                   QStringLiteral("02 ")),
               row("02", 10, QStringLiteral("Carla Lima"), QVariant(),
                   QDateTime(QDate(2026, 1, 7), QTime(9, 0)), QStringLiteral("01")),
               row("02", 12, QStringLiteral("Davi Rocha"), 0.5, QVariant(), QVariant()) };
    return r;
}
