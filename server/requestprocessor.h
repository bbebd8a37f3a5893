#pragma once

#include "serverconfig.h"

class CancelToken;

#include <QByteArray>
#include <QString>

#include <functional>

// Answers one request of the wire protocol: checks the login, the pooler and the database
// selector, runs the operation and builds the JSON reply. Runs on a worker thread; everything it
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

    // The token, when given, cancels the database work once the client has gone. The stream,
    // when given, receives the first parts of a large read reply while the rows are fetched;
    // `body` then holds only the rest (or, failed, the error).
    Outcome process(const QString &operation, const QByteArray &authorization, const QByteArray &body,
                    CancelToken *cancel = nullptr, const Stream &stream = {}) const;

    static QByteArray errorBody(const QString &text);
    // The login of an "Authorization: Basic ..." header; empty name when there is none.
    static std::pair<QString, QString> basicLogin(const QByteArray &header);

private:
    void read(const QJsonObject &request, bool multi, Outcome &outcome, CancelToken *cancel,
              const Stream &stream) const;
    void apply(const QJsonObject &request, Outcome &outcome, CancelToken *cancel) const;
    void event(const QJsonObject &request, Outcome &outcome) const;

    const ServerConfig &m_config;
};
