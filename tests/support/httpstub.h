#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A loopback HTTP or HTTPS server for the tests (tests/support/httpstub.py): canned answers by
// path, a log of every request, and a test CA made on the spot.
//
//     HttpStub stub;
//     stub.start(HttpStub::Tls::Valid);       // throws Exception when it does not come up
//     stub.setRoute("/a", {{"status", 200}, {"body", "..."}});
//     url = stub.url("/a");                  // https://127.0.0.1:<port>/a
//     trust stub.caFile()
class HttpStub
{
public:
    enum class Tls { None, Valid, WrongHost, UnknownCa, Tls10Only };

    HttpStub();
    ~HttpStub();
    HttpStub(const HttpStub &) = delete;
    HttpStub &operator=(const HttpStub &) = delete;

    void start(Tls tls = Tls::None);
    void stop();

    quint16 port() const { return m_port; }
    QString url(const QString &path = {}) const;
    QString caFile() const; // the CA that signed every certificate but the unknown one
    QString folder() const { return m_dir.path(); }

    // route keys: status, body, file, delay, redirect, length (false: no Content-Length),
    // headers, chunk and pause (bytes per piece and seconds between pieces).
    void setRoute(const QString &path, const QJsonObject &route);
    void clearRoutes();

    QJsonArray requests() const; // {path, headers: [[name, value]...]} in arrival order
    QStringList paths() const;
    QJsonArray refusedHandshakes() const;

    static QString script();

private:
    void writeRoutes();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QJsonObject m_routes;
    Tls m_tls = Tls::None;
    quint16 m_port = 0;
};
