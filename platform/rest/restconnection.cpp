#include "restconnection.h"

#include "httpclient.h"
#include "platform/dataset/param.h"
#include "platform/rtl/exception.h"
#include "restquery.h"
#include "resultreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {

QJsonObject typedValue(FieldType type, const QVariant &value)
{
    QJsonObject o;
    if (value.isNull() || !value.isValid()) {
        o[QStringLiteral("type")] = QStringLiteral("null");
        o[QStringLiteral("value")] = QJsonValue::Null;
        return o;
    }
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = value.toString();
        break;
    case FieldType::Integer:
        o[QStringLiteral("type")] = QStringLiteral("integer");
        o[QStringLiteral("value")] = value.toLongLong();
        break;
    case FieldType::Double:
    case FieldType::Float:
        o[QStringLiteral("type")] = QStringLiteral("double");
        o[QStringLiteral("value")] = value.toDouble();
        break;
    case FieldType::Date:
        o[QStringLiteral("type")] = QStringLiteral("date");
        o[QStringLiteral("value")]
            = (value.metaType().id() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate())
                  .toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case FieldType::Time:
        o[QStringLiteral("type")] = QStringLiteral("time");
        o[QStringLiteral("value")] = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        break;
    case FieldType::DateTime: {
        const QDateTime dt = value.metaType().id() == QMetaType::QDate
            ? QDateTime(value.toDate(), QTime(0, 0))
            : value.toDateTime();
        o[QStringLiteral("type")] = QStringLiteral("timestamp");
        o[QStringLiteral("value")] = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        break;
    }
    case FieldType::Blob:
        o[QStringLiteral("type")] = QStringLiteral("blob");
        o[QStringLiteral("value")] = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    case FieldType::Boolean:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = value.toBool() ? QStringLiteral("S") : QStringLiteral("N");
        break;
    }
    return o;
}

QString failedWithoutText()
{
    return ResultReader::unreadableText(QStringLiteral("o servidor indicou falha sem dizer o motivo"));
}

QJsonObject encodeParams(const Params &params)
{
    QJsonObject o;
    for (int i = 0; i < params.Count(); ++i)
        o[params[i].Name()] = typedValue(params[i].DataType(), params[i].Value());
    return o;
}

QJsonObject keyValues(const RowChange &change, const QStringList &keys)
{
    QJsonObject o;
    if (keys.isEmpty()) {
        // The server finds the primary key among them; blobs are never part of a key.
        for (const auto &v : change.old)
            if (v.type != FieldType::Blob && v.type != FieldType::Memo)
                o[v.name] = typedValue(v.type, v.value);
        return o;
    }
    for (const QString &k : keys) {
        const ChangeValue *v = change.findOld(k);
        if (!v)
            throw Exception(QStringLiteral("Key field '%1' not found").arg(k));
        o[v->name] = typedValue(v->type, v->value);
    }
    return o;
}

// The key values and the values the changed columns had when read: the server writes only over
// what this client saw, so a row changed meanwhile by someone else is not silently overwritten.
QJsonObject oldValues(const RowChange &change, const QStringList &keys)
{
    QJsonObject o = keyValues(change, keys);
    for (const ChangeValue &v : change.values) {
        if (const ChangeValue *before = change.findOld(v.name))
            o[before->name] = typedValue(before->type, before->value);
    }
    return o;
}

QJsonObject values(const QList<ChangeValue> &list)
{
    QJsonObject o;
    for (const auto &v : list)
        o[v.name] = typedValue(v.type, v.value);
    return o;
}

} // namespace

RestConnection::RestConnection() = default;
RestConnection::~RestConnection() = default;

QString RestConnection::PoolerService() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.host;
}

void RestConnection::setPoolerService(const QString &host)
{
    QMutexLocker lock(&m_mutex);
    m_settings.host = host;
    m_active = false;
}

int RestConnection::PoolerPort() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.port;
}

void RestConnection::setPoolerPort(int port)
{
    QMutexLocker lock(&m_mutex);
    m_settings.port = port;
    m_active = false;
}

QString RestConnection::PoolerName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.poolerName;
}

void RestConnection::setPoolerName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_settings.poolerName = name;
    m_active = false;
}

QString RestConnection::Login() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.login;
}

void RestConnection::setLogin(const QString &login)
{
    QMutexLocker lock(&m_mutex);
    m_settings.login = login;
    m_active = false;
}

QString RestConnection::Password() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.password;
}

void RestConnection::setPassword(const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_settings.password = password;
    m_active = false;
}

QString RestConnection::WelcomeMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.selector;
}

void RestConnection::setWelcomeMessage(const QString &selector)
{
    QMutexLocker lock(&m_mutex);
    m_settings.selector = selector;
}

int RestConnection::RequestTimeOut() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.timeout;
}

void RestConnection::setRequestTimeOut(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_settings.timeout = milliseconds;
}

bool RestConnection::Compression() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.compression;
}

void RestConnection::setCompression(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_settings.compression = on;
}

qint64 RestConnection::MaxReplyBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.maxReply;
}

void RestConnection::setMaxReplyBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_settings.maxReply = bytes;
}

RestConnection::Settings RestConnection::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void RestConnection::setActive(bool active)
{
    if (!active) {
        m_active = false;
        return;
    }
    if (m_active)
        return;
    QString error;
    const QJsonObject check = post(settings(), QStringLiteral("check"), {}, error);
    if (!error.isEmpty())
        throw Exception(error);
    accept(check);
}

HttpClient::Response RestConnection::send(const Settings &s, const QString &operation,
                                          const QJsonObject &body,
                                          std::function<void(const char *, size_t)> onBody)
{
    QJsonObject full = body;
    full[QStringLiteral("pooler")] = s.poolerName;
    if (operation == QLatin1String("read") || operation == QLatin1String("multiread")
        || operation == QLatin1String("apply"))
        full[QStringLiteral("database")] = s.selector;

    HttpClient::Request request;
    request.host = s.host;
    request.port = s.port;
    request.path = QLatin1Char('/') + operation;
    request.user = s.login;
    request.password = s.password;
    request.timeoutMs = s.timeout;
    request.compression = s.compression;
    request.body = QJsonDocument(full).toJson(QJsonDocument::Compact);
    request.maxReplyBytes = s.maxReply;
    request.onBody = std::move(onBody);

    const HttpClient::StepCallback onStep = [this, host = s.host](HttpClient::Step step) {
        if (!OnStatus)
            return;
        switch (step) {
        case HttpClient::Step::Connecting:
            OnStatus(*this, ConnectionStatus::Connecting, QStringLiteral("Connecting to %1.").arg(host));
            break;
        case HttpClient::Step::Connected:
            OnStatus(*this, ConnectionStatus::Connected, QStringLiteral("Connected."));
            break;
        case HttpClient::Step::Disconnecting:
            OnStatus(*this, ConnectionStatus::Disconnecting, QStringLiteral("Disconnecting."));
            break;
        case HttpClient::Step::Disconnected:
            OnStatus(*this, ConnectionStatus::Disconnected, QStringLiteral("Disconnected."));
            break;
        }
    };
    return HttpClient::post(request, onStep);
}

QJsonObject RestConnection::post(const Settings &s, const QString &operation, const QJsonObject &body,
                                 QString &errorText)
{
    errorText.clear();
    return replyObject(send(s, operation, body), errorText);
}

QJsonObject RestConnection::replyObject(const HttpClient::Response &response, QString &errorText)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject reply = doc.object();
    if (response.status == 200 && parseError.error == QJsonParseError::NoError && doc.isObject()
        && reply.value(QStringLiteral("ok")).toBool())
        return reply;
    if (doc.isObject() && reply.value(QStringLiteral("error")).isString())
        errorText = reply.value(QStringLiteral("error")).toString();
    if (!errorText.isEmpty())
        return {};
    // Whatever answered is not the data server, or it failed without saying why.
    const QString body = QString::fromUtf8(response.body.left(500)).simplified();
    if (response.status != 200)
        errorText = ResultReader::unreadableText(
            QStringLiteral("o servidor respondeu HTTP %1 sem o texto do erro").arg(response.status), body);
    else if (!doc.isObject())
        errorText = ResultReader::unreadableText(QStringLiteral("o texto não é um objeto JSON"), body);
    else
        errorText = failedWithoutText();
    return {};
}

void RestConnection::accept(const QJsonObject &check)
{
    m_maxBody = check.value(QStringLiteral("max_body")).toInteger();
    m_active = true;
}

bool RestConnection::checkLogin(const Settings &s, QString &errorText)
{
    errorText.clear();
    if (m_active)
        return true;
    // The login is checked before the first request; a refusal is the request's answer.
    const QJsonObject check = post(s, QStringLiteral("check"), {}, errorText);
    if (!errorText.isEmpty())
        return false;
    if (!check.isEmpty())
        accept(check);
    return true;
}

QJsonObject RestConnection::request(const QString &operation, QJsonObject body, QString &errorText)
{
    const Settings s = settings();
    if (operation != QLatin1String("check") && !checkLogin(s, errorText))
        return {};
    return post(s, operation, body, errorText);
}

QList<ResultSet> RestConnection::results(const QString &operation, const QJsonObject &body)
{
    const Settings s = settings();
    QString error;
    if (!checkLogin(s, error))
        throw Exception(error);
    // The rows are stored while the server still sends; the sets count only once it is whole.
    ResultReader reader;
    reader.setMaxMemory(s.maxReply);
    const HttpClient::Response response
        = send(s, operation, body, [&reader](const char *data, size_t size) {
              reader.feed(data, qsizetype(size));
              if (const QString over = reader.overLimitText(); !over.isEmpty())
                  throw Exception(over); // ends the transfer: the rest is of no use
          });
    if (response.status != 200) {
        replyObject(response, error);
        throw Exception(error);
    }
    QList<ResultSet> sets;
    if (!reader.finish(sets))
        throw Exception(reader.errorText().isEmpty() ? failedWithoutText() : reader.errorText());
    return sets;
}

ResultSet RestConnection::read(const QString &sql, const Params &params)
{
    QJsonObject body;
    body[QStringLiteral("sql")] = sql;
    body[QStringLiteral("params")] = encodeParams(params);
    QList<ResultSet> sets = results(QStringLiteral("read"), body);
    if (sets.size() != 1)
        throw Exception(ResultReader::unreadableText(
            QStringLiteral("a resposta traz %1 resultados para uma consulta").arg(sets.size())));
    return std::move(sets.first());
}

QList<ResultSet> RestConnection::multiread(const QList<QPair<QString, const Params *>> &statements)
{
    QJsonArray list;
    for (const auto &st : statements) {
        QJsonObject o;
        o[QStringLiteral("sql")] = st.first;
        o[QStringLiteral("params")] = st.second ? encodeParams(*st.second) : QJsonObject();
        list.append(o);
    }
    QJsonObject body;
    body[QStringLiteral("statements")] = list;
    QList<ResultSet> sets = results(QStringLiteral("multiread"), body);
    if (sets.size() != statements.size())
        throw Exception(
            ResultReader::unreadableText(QStringLiteral("a resposta traz %1 resultados para %2 consultas")
                                             .arg(sets.size())
                                             .arg(statements.size())));
    return sets;
}

QString RestConnection::apply(const QString &table, const QStringList &keys, const QList<RowChange> &changes)
{
    QJsonArray list;
    for (const RowChange &c : changes) {
        QJsonObject o;
        switch (c.kind) {
        case RowChange::Kind::Insert:
            o[QStringLiteral("kind")] = QStringLiteral("insert");
            o[QStringLiteral("values")] = values(c.values);
            break;
        case RowChange::Kind::Update:
            o[QStringLiteral("kind")] = QStringLiteral("update");
            o[QStringLiteral("old")] = oldValues(c, keys);
            o[QStringLiteral("values")] = values(c.values);
            break;
        case RowChange::Kind::Delete:
            o[QStringLiteral("kind")] = QStringLiteral("delete");
            o[QStringLiteral("old")] = keyValues(c, keys);
            break;
        }
        list.append(o);
    }
    QJsonObject body;
    body[QStringLiteral("table")] = table;
    body[QStringLiteral("keys")] = QJsonArray::fromStringList(keys);
    body[QStringLiteral("changes")] = list;
    QString error;
    request(QStringLiteral("apply"), body, error);
    return error;
}

void RestConnection::OpenDatasets(const QList<RestQuery *> &queries, bool &error, QString &errorText)
{
    error = false;
    errorText.clear();
    try {
        QList<QPair<QString, const Params *>> statements;
        for (RestQuery *q : queries) {
            q->Close();
            statements.append({ q->SQL(), &q->params() });
        }
        QList<ResultSet> results = multiread(statements);
        // A reply that one query cannot open on opens none.
        for (int i = 0; i < queries.size(); ++i)
            queries[i]->fitReply(results[i]);
        for (int i = 0; i < queries.size(); ++i)
            queries[i]->openWith(std::move(results[i]));
    } catch (const std::exception &e) {
        error = true;
        errorText = exceptionText(e);
    }
}
