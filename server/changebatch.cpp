#include "changebatch.h"

#include "canceltoken.h"
#include "requesterror.h"
#include "wirevalue.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <map>

namespace {

QString quoted(const QString &name)
{
    // Names are checked to be plain before they get here; doubling quotes keeps it safe anyway.
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

[[noreturn]] void bad(const QString &why)
{
    throw RequestError(400, why);
}

[[noreturn]] void refused(const QString &why)
{
    throw RequestError(403, RequestError::refusal(why));
}

QVariantMap decodeObject(const QJsonValue &value, const QString &what, int index)
{
    if (!value.isObject())
        bad(QStringLiteral("change %1: \"%2\" must be an object").arg(index).arg(what));
    QVariantMap map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!ChangeBatch::isPlainName(it.key()))
            bad(QStringLiteral("change %1: \"%2\" is not a column name").arg(index).arg(it.key()));
        const QString column = it.key().toUpper();
        if (map.contains(column))
            bad(QStringLiteral("change %1: column %2 given twice").arg(index).arg(column));
        map.insert(column,
                   WireValue::decode(it.value(), QStringLiteral("change %1, %2").arg(index).arg(column)));
    }
    return map;
}

} // namespace

bool ChangeBatch::isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return plain.match(name).hasMatch();
}

ChangeBatch::ChangeBatch(const QJsonObject &request, const ServerConfig &config)
{
    const QJsonValue table = request.value(u"table");
    if (!table.isString() || table.toString().isEmpty())
        bad(QStringLiteral("\"table\" must name the table"));
    const QStringList allowed = config.writableColumns(table.toString());
    if (allowed.isEmpty() || !isPlainName(table.toString()))
        refused(QStringLiteral("a tabela %1 não pode ser gravada").arg(table.toString()));
    m_table = table.toString().toUpper();
    const bool wholeRow = allowed.contains(QStringLiteral("*"));

    const QJsonValue keys = request.value(u"keys");
    if (!keys.isArray())
        bad(QStringLiteral("\"keys\" must be a list of column names"));
    for (const QJsonValue &k : keys.toArray()) {
        if (!k.isString() || !isPlainName(k.toString()))
            bad(QStringLiteral("\"keys\" must be a list of column names"));
        if (!m_keys.contains(k.toString().toUpper()))
            m_keys.append(k.toString().toUpper());
    }

    const QJsonValue changes = request.value(u"changes");
    if (!changes.isArray())
        bad(QStringLiteral("\"changes\" must be a list"));
    int index = 0;
    for (const QJsonValue &c : changes.toArray()) {
        ++index;
        if (!c.isObject())
            bad(QStringLiteral("change %1 must be an object").arg(index));
        const QJsonObject o = c.toObject();
        Change change;
        const QString kind = o.value(u"kind").toString();
        QStringList fields { QStringLiteral("kind") };
        if (kind == u"insert") {
            change.kind = Kind::Insert;
            fields << QStringLiteral("values");
        } else if (kind == u"update") {
            change.kind = Kind::Update;
            fields << QStringLiteral("values") << QStringLiteral("old");
        } else if (kind == u"delete") {
            change.kind = Kind::Delete;
            fields << QStringLiteral("old");
        } else {
            bad(QStringLiteral("change %1: \"kind\" is insert, update or delete").arg(index));
        }
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!fields.contains(it.key()))
                bad(QStringLiteral("change %1: unknown field \"%2\"").arg(index).arg(it.key()));
        }
        for (const QString &f : fields) {
            if (!o.contains(f))
                bad(QStringLiteral("change %1: \"%2\" is missing").arg(index).arg(f));
        }
        if (o.contains(u"values")) {
            const QVariantMap values = decodeObject(o.value(u"values"), QStringLiteral("values"), index);
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (!wholeRow && !allowed.contains(it.key()))
                    refused(QStringLiteral("a coluna %1.%2 não pode ser gravada").arg(m_table, it.key()));
                change.values.append({ it.key(), it.value() });
            }
            if (change.kind == Kind::Insert && change.values.isEmpty())
                bad(QStringLiteral("change %1: an insert needs values").arg(index));
        }
        if (o.contains(u"old"))
            change.old = decodeObject(o.value(u"old"), QStringLiteral("old"), index);
        // The program retires rows instead of deleting them: a delete needs its own grant.
        if (change.kind == Kind::Delete && !config.allowsDelete(m_table))
            refused(QStringLiteral("linhas de %1 não podem ser excluídas").arg(m_table));
        m_changes.append(change);
    }
}

QStringList ChangeBatch::primaryKey(fb::Attachment &attachment, fb::Transaction &tr) const
{
    QStringList keys;
    const auto rows = attachment.query(
        tr,
        QStringLiteral("select s.rdb$field_name from rdb$relation_constraints c "
                       "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                       "where c.rdb$relation_name = ? and c.rdb$constraint_type = 'PRIMARY KEY' "
                       "order by s.rdb$field_position"),
        { m_table });
    for (const QVariantList &row : rows)
        keys.append(row.value(0).toString().trimmed());
    return keys;
}

QString ChangeBatch::whereClause(const QStringList &keys, const Change &change, QVariantList &params,
                                 int index) const
{
    QStringList terms;
    for (const QString &key : keys) {
        if (!change.old.contains(key))
            throw RequestError(
                400, QStringLiteral("change %1: \"old\" lacks the key column %2").arg(index).arg(key));
        const QVariant v = change.old.value(key);
        if (v.isNull()) {
            terms.append(quoted(key) + QStringLiteral(" is null"));
        } else {
            terms.append(quoted(key) + QStringLiteral(" = ?"));
            params.append(v);
        }
    }
    return QStringLiteral(" where ") + terms.join(QStringLiteral(" and "));
}

qint64 ChangeBatch::apply(fb::Attachment &attachment, CancelToken *cancel)
{
    fb::TransactionOptions options;
    options.access = fb::Access::ReadWrite;
    options.isolation = fb::Isolation::ReadCommitted;
    options.lockTimeoutSeconds = 10;
    fb::Transaction tr = attachment.begin(options);

    QStringList keys = m_keys;
    const bool needsKeys = std::any_of(m_changes.begin(), m_changes.end(),
                                       [](const Change &c) { return c.kind != Kind::Insert; });
    if (keys.isEmpty() && needsKeys) {
        keys = primaryKey(attachment, tr);
        if (keys.isEmpty() && m_table == u"CADORC")
            throw RequestError(400,
                               QStringLiteral("the table CADORC has no primary key: the system needs one on "
                                              "(LOJA, ID) to save an order's NF-e XML and quick note "
                                              "(alter table CADORC add constraint PK_CADORC primary key "
                                              "(LOJA, ID))"));
        if (keys.isEmpty())
            throw RequestError(
                400, QStringLiteral("the table %1 has no primary key: name its key columns").arg(m_table));
    }

    std::map<QString, fb::Statement> prepared; // the same shape of change is prepared once
    auto statement = [&](const QString &sql) -> fb::Statement & {
        auto it = prepared.find(sql);
        if (it == prepared.end())
            it = prepared.emplace(sql, attachment.prepare(tr, sql)).first;
        return it->second;
    };

    const QString table = quoted(m_table);
    int index = 0;
    for (const Change &change : m_changes) {
        ++index;
        QVariantList params;
        QString sql;
        switch (change.kind) {
        case Kind::Insert: {
            QStringList columns, marks;
            for (const auto &[column, value] : change.values) {
                columns.append(quoted(column));
                marks.append(QStringLiteral("?"));
                params.append(value);
            }
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, columns.join(u','), marks.join(u','));
            break;
        }
        case Kind::Update: {
            if (change.values.isEmpty()) {
                // Nothing changed: the row must still be there.
                sql = QStringLiteral("select count(*) from ") + table
                    + whereClause(keys, change, params, index);
                const qint64 found = attachment.scalar(tr, sql, params).toLongLong();
                if (found != 1)
                    throw RequestError(
                        409,
                        QStringLiteral("change %1: the key values match %2 rows of %3; nothing was written")
                            .arg(index)
                            .arg(found)
                            .arg(m_table));
                continue;
            }
            QStringList sets;
            for (const auto &[column, value] : change.values) {
                sets.append(quoted(column) + QStringLiteral(" = ?"));
                params.append(value);
            }
            sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(u',')
                + whereClause(keys, change, params, index);
            // The changed columns must still hold what the client read (compared as the database
            // compares: CHAR padding, numeric scale): otherwise someone else changed the row.
            for (const auto &[column, value] : change.values) {
                if (!change.old.contains(column))
                    throw RequestError(400,
                                       QStringLiteral("change %1: \"old\" lacks the value read of %2")
                                           .arg(index)
                                           .arg(column));
                sql += QStringLiteral(" and ") + quoted(column) + QStringLiteral(" is not distinct from ?");
                params.append(change.old.value(column));
            }
            break;
        }
        case Kind::Delete:
            sql = QStringLiteral("delete from ") + table + whereClause(keys, change, params, index);
            break;
        }
        const qint64 affected = statement(sql).execute(tr, params);
        // A key that matches no row is a lost change; one that matches several would change
        // rows the client never saw.
        if (change.kind == Kind::Update && affected == 0)
            throw RequestError(
                409,
                QStringLiteral(
                    "alteração %1: o registro de %2 foi alterado ou excluído por outro usuário desde "
                    "que foi lido; nada foi gravado")
                    .arg(index)
                    .arg(m_table));
        if (change.kind != Kind::Insert && affected != 1)
            throw RequestError(
                409,
                QStringLiteral("change %1: the key values match %2 rows of %3; nothing was written")
                    .arg(index)
                    .arg(affected)
                    .arg(m_table));
    }
    prepared.clear();
    if (cancel) {
        // A client that left before the commit gets nothing written; once the commit has begun,
        // the outcome is the database's, whoever is still listening.
        cancel->disarm();
        cancel->throwIfCancelled();
    }
    tr.commit();
    return m_changes.size();
}
