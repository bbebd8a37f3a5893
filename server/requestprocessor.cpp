#include "requestprocessor.h"

#include "attachmentcache.h"
#include "canceltoken.h"
#include "changebatch.h"
#include "db/fbclient/fbclient.h"
#include "jsonwriter.h"
#include "requesterror.h"
#include "resultwriter.h"
#include "wirevalue.h"

#include "platform/rtl/sqltext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <simdjson.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

const QString dbMarker = QStringLiteral("[FireDAC][Phys][FB]");

[[noreturn]] void bad(const QString &why)
{
    throw RequestError(400, why);
}

void checkFields(const QJsonObject &o, std::initializer_list<const char16_t *> required,
                 std::initializer_list<const char16_t *> optional = {})
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        const auto same = [&](const char16_t *f) {
            return key == QStringView(f);
        };
        if (std::none_of(required.begin(), required.end(), same)
            && std::none_of(optional.begin(), optional.end(), same))
            bad(QStringLiteral("unknown field \"%1\"").arg(key));
    }
    for (const char16_t *f : required) {
        if (!o.contains(QStringView(f)))
            bad(QStringLiteral("the field \"%1\" is missing").arg(QStringView(f)));
    }
}

// Refusal texts never carry the transport marker, even when they quote Firebird.
QString withoutMarkers(QString text)
{
    return text.replace(QStringLiteral("Socket"), QStringLiteral("socket")).replace(dbMarker, QString());
}

struct Statement
{
    QString sql;
    QVariantHash params;
};

Statement statementOf(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        bad(QStringLiteral("%1 must be an object with \"sql\" and \"params\"").arg(what));
    const QJsonObject o = value.toObject();
    checkFields(o, { u"sql" }, { u"params" });
    if (!o.value(u"sql").isString() || o.value(u"sql").toString().trimmed().isEmpty())
        bad(QStringLiteral("%1: \"sql\" must be the statement's text").arg(what));
    Statement s { o.value(u"sql").toString(), {} };
    const QJsonValue params = o.value(u"params");
    if (!params.isUndefined() && !params.isNull()) {
        if (!params.isObject())
            bad(QStringLiteral("%1: \"params\" must be an object").arg(what));
        const QJsonObject p = params.toObject();
        for (auto it = p.begin(); it != p.end(); ++it)
            s.params.insert(it.key().toLower(),
                            WireValue::decode(it.value(), QStringLiteral("parameter %1").arg(it.key())));
    }
    return s;
}

// The typed values of parameters, as the general parser would give them to WireValue.
QJsonValue toQt(simdjson::dom::element e)
{
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::STRING: {
        const std::string_view v = std::string_view(e);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
    case T::INT64:
        return qint64(int64_t(e));
    case T::UINT64: // beyond qint64: the general parser makes it a double too
        return double(uint64_t(e));
    case T::DOUBLE:
        return double(e);
    case T::BOOL:
        return bool(e);
    case T::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    case T::ARRAY: {
        QJsonArray a;
        for (simdjson::dom::element item : simdjson::dom::array(e))
            a.append(toQt(item));
        return a;
    }
    case T::OBJECT: {
        QJsonObject o;
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(e)) {
            const QString key = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
            if (o.contains(key)) // which one holds is the general parser's to say
                throw std::invalid_argument("duplicate key");
            o.insert(key, toQt(field.value));
        }
        return o;
    }
    }
    return {};
}

// Whether an object's keys are distinct and all among `allowed`, and the `required` ones present.
bool plainFields(simdjson::dom::object o, std::initializer_list<std::string_view> allowed,
                 std::initializer_list<std::string_view> required)
{
    std::vector<std::string_view> seen;
    for (const simdjson::dom::key_value_pair field : o) {
        if (std::find(allowed.begin(), allowed.end(), field.key) == allowed.end()
            || std::find(seen.begin(), seen.end(), field.key) != seen.end())
            return false;
        seen.push_back(field.key);
    }
    return std::all_of(required.begin(), required.end(), [&](std::string_view r) {
        return std::find(seen.begin(), seen.end(), r) != seen.end();
    });
}

// The "sql" and "params" of a statement object (its fields checked) taken whole, or nothing when
// anything about them is not plainly valid.
std::optional<Statement> plainStatement(simdjson::dom::object o)
{
    std::string_view sql;
    if (o["sql"].get_string().get(sql))
        return std::nullopt;
    Statement s { QString::fromUtf8(sql.data(), qsizetype(sql.size())), {} };
    if (s.sql.trimmed().isEmpty())
        return std::nullopt;
    simdjson::dom::element params;
    if (o["params"].get(params) == simdjson::SUCCESS && !params.is_null()) {
        simdjson::dom::object p;
        if (params.get_object().get(p))
            return std::nullopt;
        for (const simdjson::dom::key_value_pair field : p) {
            const QString key = QString::fromUtf8(field.key.data(), qsizetype(field.key.size())).toLower();
            if (s.params.contains(key)) // the same name twice: the general parser says which one holds
                return std::nullopt;
            s.params.insert(key, WireValue::decode(toQt(field.value), QString()));
        }
    }
    return s;
}

// The usual read bodies parsed straight from the text, without building a JSON document first.
// Anything not plainly valid is left to the general parser, which also words the refusal.
std::optional<QList<Statement>> plainReads(const QByteArray &body, bool multi, const ServerConfig &config,
                                           QString &selector)
{
    constexpr qsizetype largestBody = 64 * 1024; // the thread's parser keeps its buffers
    if (body.size() > largestBody)
        return std::nullopt;
    thread_local simdjson::dom::parser parser;
    try {
        simdjson::dom::object request;
        if (parser.parse(body.constData(), size_t(body.size())).get_object().get(request))
            return std::nullopt;
        if (multi ? !plainFields(request, { "pooler", "database", "statements" },
                                 { "pooler", "database", "statements" })
                  : !plainFields(request, { "pooler", "database", "sql", "params" }, { "pooler", "database", "sql" }))
            return std::nullopt;
        std::string_view pooler, database;
        if (request["pooler"].get_string().get(pooler) || pooler != RequestProcessor::poolerName
            || request["database"].get_string().get(database))
            return std::nullopt;
        selector = QString::fromUtf8(database.data(), qsizetype(database.size()));
        if (!config.allowsDatabase(selector))
            return std::nullopt;
        QList<Statement> statements;
        if (multi) {
            simdjson::dom::array list;
            if (request["statements"].get_array().get(list) || list.size() == 0)
                return std::nullopt;
            for (simdjson::dom::element item : list) {
                simdjson::dom::object o;
                if (item.get_object().get(o) || !plainFields(o, { "sql", "params" }, { "sql" }))
                    return std::nullopt;
                std::optional<Statement> s = plainStatement(o);
                if (!s)
                    return std::nullopt;
                statements.append(std::move(*s));
            }
        } else {
            std::optional<Statement> s = plainStatement(request);
            if (!s)
                return std::nullopt;
            statements.append(std::move(*s));
        }
        return statements;
    } catch (const std::exception &) {
        return std::nullopt; // a value WireValue refuses: the general path words why
    }
}

// A statement's text as the read path judged and parsed it.
struct CheckedSql
{
    bool query = false; // a plain query, the only kind read here
    fb::NamedSql named;
};

// The same few statements come again and again: each thread keeps what it judged of them.
std::shared_ptr<const CheckedSql> checkedSql(const QString &sql)
{
    // A selectable EXECUTE BLOCK or EXECUTE STATEMENT could reach other databases (external data
    // sources) from the read path: only plain queries are read here.
    static const QRegularExpression dynamic(QStringLiteral("\\bEXECUTE\\s+(BLOCK|STATEMENT)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Anything but a query is refused before the database sees it: the server's user may lack
    // the rights to prepare it, and a refusal is the answer either way.
    static const QRegularExpression query(QStringLiteral("^\\s*(SELECT|WITH)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    constexpr qsizetype keptEntries = 256;
    constexpr qsizetype keptLength = 64 * 1024; // characters of one kept text
    constexpr qsizetype keptBudget = 1024 * 1024; // characters of all of them
    thread_local QHash<QString, std::shared_ptr<const CheckedSql>> kept;
    thread_local qsizetype keptChars = 0;
    if (const auto it = kept.constFind(sql); it != kept.constEnd())
        return *it;
    auto checked = std::make_shared<CheckedSql>();
    const QString code = SqlText::codeOnly(sql);
    checked->query = !dynamic.match(code).hasMatch() && query.match(code).hasMatch();
    if (checked->query)
        checked->named = fb::parseNamedParameters(sql);
    if (sql.size() <= keptLength) {
        if (kept.size() >= keptEntries || keptChars + sql.size() > keptBudget) {
            kept.clear(); // the statements of a client are far fewer: this only bounds a stranger
            keptChars = 0;
        }
        kept.insert(sql, checked);
        keptChars += sql.size();
    }
    return checked;
}

// Judges each statement and binds its parameters: what is left is the database's work.
void checkReads(const QList<Statement> &statements, RequestProcessor::Prepared &prepared)
{
    // Parameters are bound before the database is touched, so a missing one is a plain 400.
    for (const Statement &s : statements) {
        const std::shared_ptr<const CheckedSql> checked = checkedSql(s.sql);
        if (!checked->query)
            throw RequestError(
                403, RequestError::refusal(QStringLiteral("somente consultas (SELECT) podem ser lidas")));
        prepared.bound.append(checked->named.bind(s.params));
        prepared.statements.append(checked->named);
    }
}

} // namespace

std::pair<QString, QString> RequestProcessor::basicLogin(const QByteArray &header)
{
    const QByteArray h = header.trimmed();
    if (!h.startsWith("Basic ") && !h.startsWith("basic "))
        return {};
    auto decoded
        = QByteArray::fromBase64Encoding(h.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray pair = *decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return {};
    return { QString::fromUtf8(pair.left(colon)), QString::fromUtf8(pair.mid(colon + 1)) };
}

QByteArray RequestProcessor::errorBody(const QString &text)
{
    QByteArray out("{\"ok\":false,\"error\":");
    JsonWriter(out).string(text);
    out.append('}');
    return out;
}

RequestProcessor::Outcome RequestProcessor::process(const QString &operation, const QByteArray &authorization,
                                                    const QByteArray &body, CancelToken *cancel,
                                                    const Stream &stream) const
{
    const Prepared prepared = prepare(operation, authorization, body);
    return prepared.answered ? prepared.answer : run(prepared, cancel, stream);
}

RequestProcessor::Prepared RequestProcessor::prepare(const QString &operation, const QByteArray &authorization,
                                                     const QByteArray &body) const
{
    Prepared p;
    p.operation = operation;
    Outcome &outcome = p.answer;
    try {
        const auto [user, password] = basicLogin(authorization);
        outcome.login = user;
        if (user.isEmpty() || !m_config.checkLogin(user, password))
            throw RequestError(
                401, RequestError::refusal(QStringLiteral("usuário ou senha do servidor inválidos")));

        if (operation == u"read" || operation == u"multiread") {
            p.multi = operation == u"multiread";
            if (std::optional<QList<Statement>> statements = plainReads(body, p.multi, m_config, p.selector)) {
                checkReads(*statements, p);
                outcome.status = 200;
                return p;
            }
        }

        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            bad(QStringLiteral("malformed JSON at offset %1: %2")
                    .arg(parseError.offset)
                    .arg(parseError.errorString()));
        if (!doc.isObject())
            bad(QStringLiteral("the request body must be a JSON object"));
        const QJsonObject request = doc.object();

        const QJsonValue pooler = request.value(u"pooler");
        if (!pooler.isString())
            bad(QStringLiteral("the field \"pooler\" is missing"));
        if (pooler.toString() != QLatin1String(poolerName))
            throw RequestError(
                403, RequestError::refusal(QStringLiteral("pooler desconhecido: %1").arg(pooler.toString())));

        if (operation == u"check") {
            checkFields(request, { u"pooler" });
            // The body limit too, so that a client can refuse a file before it is sent.
            outcome.body = "{\"ok\":true,\"server\":\"corvastela-server\",\"max_body\":"
                + QByteArray::number(m_config.maxBody) + '}';
            p.answered = true;
        } else if (operation == u"event") {
            event(request, outcome);
            p.answered = true;
        } else {
            if (operation == u"read")
                checkFields(request, { u"pooler", u"database", u"sql" }, { u"params" });
            else if (operation == u"multiread")
                checkFields(request, { u"pooler", u"database", u"statements" });
            else
                checkFields(request, { u"pooler", u"database", u"table", u"keys", u"changes" });
            if (!request.value(u"database").isString())
                bad(QStringLiteral("\"database\" must be the selector host|path"));
            p.selector = request.value(u"database").toString();
            if (!m_config.allowsDatabase(p.selector))
                throw RequestError(
                    403,
                    RequestError::refusal(QStringLiteral("banco de dados não permitido: %1").arg(p.selector)));
            if (operation == u"apply")
                p.request = request;
            else
                parseReads(request, p);
        }
        outcome.status = 200;
    } catch (const RequestError &e) {
        p.answered = true;
        outcome.status = e.status();
        outcome.body = errorBody(e.message());
    } catch (const Exception &e) {
        // Our own checks below the protocol layer (a parameter without a value, ...).
        p.answered = true;
        outcome.status = 400;
        outcome.body = errorBody(e.message());
    } catch (const std::exception &e) {
        p.answered = true;
        outcome.status = 500;
        outcome.body = errorBody(QStringLiteral("internal error: ") + QString::fromUtf8(e.what()));
    }
    return p;
}

RequestProcessor::Outcome RequestProcessor::run(const Prepared &request, CancelToken *cancel,
                                                const Stream &stream) const
{
    Outcome outcome;
    outcome.login = request.answer.login;
    try {
        if (request.operation == u"apply")
            apply(request.request, outcome, cancel);
        else
            read(request, outcome, cancel, stream);
        outcome.status = 200;
    } catch (const RequestError &e) {
        outcome.status = e.status();
        outcome.body = errorBody(e.message());
    } catch (const fb::Error &e) {
        // The attachment may be the cause (a server gone away, a file replaced): start afresh.
        AttachmentCache::drop(request.selector);
        // Only a call that the token interrupted failed for its sake; any other failure is the
        // database's own answer.
        const bool interrupted = cancel && cancel->interrupted();
        outcome.status = interrupted ? cancel->status() : 500;
        outcome.body = errorBody(interrupted ? cancel->reasonText() : dbMarker + u' ' + e.message());
    } catch (const Exception &e) {
        outcome.status = 400;
        outcome.body = errorBody(e.message());
    } catch (const std::exception &e) {
        outcome.status = 500;
        outcome.body = errorBody(QStringLiteral("internal error: ") + QString::fromUtf8(e.what()));
    }
    return outcome;
}

namespace {

fb::Attachment &open(const ServerConfig &config, const QString &selector)
{
    try {
        return AttachmentCache::get(selector, config.firebirdUser, config.firebirdPassword);
    } catch (const fb::Error &e) {
        throw RequestError(
            403,
            RequestError::refusal(QStringLiteral("não foi possível abrir o banco de dados %1: %2")
                                      .arg(selector, withoutMarkers(e.message()))));
    }
}

} // namespace

void RequestProcessor::parseReads(const QJsonObject &request, Prepared &prepared) const
{
    const bool multi = prepared.operation == u"multiread";
    prepared.multi = multi;
    QList<Statement> statements;
    if (multi) {
        const QJsonValue list = request.value(u"statements");
        if (!list.isArray() || list.toArray().isEmpty())
            bad(QStringLiteral("\"statements\" must be a non-empty list"));
        int i = 0;
        for (const QJsonValue &v : list.toArray())
            statements.append(statementOf(v, QStringLiteral("statement %1").arg(++i)));
    } else {
        QJsonObject single { { QStringLiteral("sql"), request.value(u"sql") } };
        if (request.contains(u"params"))
            single.insert(QStringLiteral("params"), request.value(u"params"));
        statements.append(statementOf(single, QStringLiteral("the request")));
    }

    checkReads(statements, prepared);
}

void RequestProcessor::read(const Prepared &request, Outcome &outcome, CancelToken *cancel,
                            const Stream &stream) const
{
    const bool multi = request.multi;
    const QList<fb::NamedSql> &parsed = request.statements;
    const QList<QVariantList> &bound = request.bound;

    const QString &selector = request.selector;
    fb::Attachment &attachment = open(m_config, selector);
    const ArmedToken armed(cancel, attachment.handle());
    fb::TransactionOptions options;
    options.access = fb::Access::ReadOnly;
    // Several statements read one snapshot, so master and detail rows agree.
    options.isolation = multi ? fb::Isolation::Snapshot : fb::Isolation::ReadCommitted;
    fb::Transaction tr = attachment.begin(options);

    // A reply that outgrows one part starts going out while the fetch goes on.
    constexpr qsizetype partSize = 256 * 1024;
    QByteArray &out = outcome.body;
    out.reserve(64 * 1024);
    std::function<void(QByteArray &)> spill;
    if (stream) {
        spill = [&stream](QByteArray &text) {
            if (text.size() >= partSize) {
                stream(std::move(text));
                text = QByteArray();
                text.reserve(partSize + 64 * 1024);
            }
        };
    }
    out.append(multi ? "{\"ok\":true,\"results\":[" : "{\"ok\":true,\"result\":");
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        fb::Statement &st = AttachmentCache::statement(selector, tr, parsed[i].sql);
        if (!st.isSelect())
            throw RequestError(
                403, RequestError::refusal(QStringLiteral("somente consultas (SELECT) podem ser lidas")));
        fb::Cursor cursor = st.open(tr, bound[i]);
        if (i)
            out.append(',');
        outcome.rows += ResultWriter::write(cursor, out, spill, cancel);
    }
    // Only a reply that ends with this member is whole: a streamed one that fails on the way
    // ends with an error instead.
    out.append(multi ? "],\"complete\":true}" : ",\"complete\":true}");
    tr.commit();
}

void RequestProcessor::apply(const QJsonObject &request, Outcome &outcome, CancelToken *cancel) const
{
    ChangeBatch batch(request, m_config); // every check before the database is touched
    fb::Attachment &attachment = open(m_config, request.value(u"database").toString());
    {
        const ArmedToken armed(cancel, attachment.handle());
        outcome.rows = batch.apply(attachment, cancel);
    }
    outcome.body = "{\"ok\":true,\"applied\":" + QByteArray::number(outcome.rows) + '}';
}

void RequestProcessor::event(const QJsonObject &request, Outcome &outcome) const
{
    checkFields(request, { u"pooler", u"event" }, { u"params" });
    if (!request.value(u"event").isString())
        bad(QStringLiteral("\"event\" must be the event's name"));
    const QString name = request.value(u"event").toString();
    if (name != u"GetVersoes")
        throw RequestError(404, QStringLiteral("unknown server event \"%1\"").arg(name));
    const QJsonValue params = request.value(u"params");
    if (!params.isUndefined() && !params.isObject())
        bad(QStringLiteral("\"params\" must be an object"));
    const QJsonValue modulo = params.toObject().value(u"modulo");
    if (!modulo.isString())
        bad(QStringLiteral("GetVersoes needs the string parameter \"modulo\""));
    const ServerConfig::Version v = m_config.version(modulo.toString());
    const QJsonObject out { { QStringLiteral("ok"), true },
                            { QStringLiteral("params"),
                              QJsonObject { { QStringLiteral("versao"), v.versao },
                                            { QStringLiteral("link"), v.link },
                                            { QStringLiteral("msg"), v.msg } } } };
    outcome.body = QJsonDocument(out).toJson(QJsonDocument::Compact);
}
