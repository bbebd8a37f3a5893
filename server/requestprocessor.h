#pragma once

#include "serverconfig.h"

class CancelToken;

#include "db/fbclient/fbclient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

// Answers one request of the wire protocol: checks the login, the pooler and the database
// selector, runs the operation and builds the JSON reply. The checks (prepare) touch no database
// and may run on any thread; the database work (run) runs on a worker thread. Everything it
// touches is either read-only (the config) or per thread (the attachments).
class RequestProcessor
{
public:
    explicit RequestProcessor(const ServerConfig &config)
        : m_config(config)
    { }

    struct Outcome
    {
        int status = 200;
        QByteArray body; // JSON
        QString login; // as given, for the log
        qint64 rows = 0; // rows read or changes applied
    };

    static constexpr auto poolerName = "TServerMethodDM.RESTDWPoolerDB1";
    // Takes the text of a large reply while it is written. Its first call commits the reply to
    // success; a failure after it is only the ending of the body.
    using Stream = std::function<void(QByteArray text)>;

    // A request checked and parsed, its parameters bound: what is left is the database's work.
    struct Prepared
    {
        bool answered = false; // refused, or answered without the database: `answer` holds it
        Outcome answer;
        QString operation;
        QString selector;
        bool multi = false;
        QList<fb::NamedSql> statements; // reads
        QList<QVariantList> bound;
        QJsonObject request; // changes: checked against the database's tables when run
    };

    Prepared prepare(const QString &operation, const QByteArray &authorization, const QByteArray &body) const;
    Outcome run(const Prepared &request, CancelToken *cancel = nullptr, const Stream &stream = {}) const;

    // prepare() and run() in one. The token, when given, cancels the database work once the
    // client has gone. The stream, when given, receives the first parts of a large read reply
    // while the rows are fetched; `body` then holds only the rest (or, failed, the error).
    Outcome process(const QString &operation, const QByteArray &authorization, const QByteArray &body,
                    CancelToken *cancel = nullptr, const Stream &stream = {}) const;

    static QByteArray errorBody(const QString &text);
    // The login of an "Authorization: Basic ..." header; empty name when there is none.
    static std::pair<QString, QString> basicLogin(const QByteArray &header);

private:
    void parseReads(const QJsonObject &request, Prepared &prepared) const;
    void read(const Prepared &request, Outcome &outcome, CancelToken *cancel, const Stream &stream) const;
    void apply(const QJsonObject &request, Outcome &outcome, CancelToken *cancel) const;
    void event(const QJsonObject &request, Outcome &outcome) const;

    const ServerConfig &m_config;
};
