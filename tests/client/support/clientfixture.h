#pragma once

#include "support/testdatabase.h"
#include "support/testserver.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class TDM;

// Answers the modal windows a client operation opens while a test drives it: every error window
// is recorded and closed, every confirmation is answered from a queue (Cancel when it is empty),
// and any other dialog is handed to `onDialog` (closed when that is not set).
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *parent = nullptr);

    void answerQuestions(const QList<bool> &answers) { m_answers = answers; }
    QStringList questions; // "caption|message" of every confirmation, in order
    std::function<void(QWidget *dialog)> onDialog;

private:
    void poll();

    QTimer m_timer;
    QList<bool> m_answers;
};

// One client against the real data server on a fresh demo database: the application folder with
// its "Param.cfg", the data module, and the record of every error window and alert shown.
class ClientFixture
{
public:
    explicit ClientFixture(const TestDatabase::Options &options = {});
    ~ClientFixture();

    TestDatabase db;
    TestServer server;
    QTemporaryDir appDir;
    std::unique_ptr<TDM> dm;
    ModalAnswerer answerer;

    QList<QPair<QString, QString>> errors; // (titulo, mensagem) of every error window
    QList<QPair<QString, QString>> alerts; // (caption, msg) of every alert
    QList<bool> alertSuccess;

    // Writes "Param.cfg" for the server (encoded values, company name).
    static void writeParamCfg(const QString &folder, const QString &host, const QString &selector,
                              const QString &login, const QString &password, const QString &empresa = {});
    // Creates the data module on the application folder and points it at the server's port.
    void createDataModule();
    // Logs a user in through the login query, as the login dialog does.
    bool login(const QString &nome, const QString &senha);
    void clearRecords();
    // A user with every permission and password "pw"; codvendedor null for one who sees every seller.
    void addUser(int id, const QString &nome, const QVariant &codvendedor);

private:
    QString m_previousCurrent;
};
