#include "client/data/u_DM.h"
#include "client/dialogs/u_frmAtualizacao.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/os/fileversion.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/clickableimage.h"
#include "support/httpstub.h"
#include "support/oldtls.h"
#include "support/testserver.h"
#include "support/testzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw Exception(QStringLiteral("cannot write ") + path);
}

// The program's folder with its executable, the data server announcing a version, and a local
// HTTP server for the archive. The errors the update shows and the restart are recorded.
struct Scene
{
    QTemporaryDir home; // an archive that climbs out of the program's folder lands here
    QTemporaryDir appDir { home.filePath("app-XXXXXX") };
    std::unique_ptr<TestServer> server;
    HttpStub web;
    std::unique_ptr<TDM> dm;
    QList<QPair<QString, QString>> errors;
    QStringList restarts;
    QList<QStringList> offers;

    explicit Scene(const QString &versao = {}, const QString &link = {})
    {
        QString config
            = QStringLiteral("[version QZCORVASTELA]\nversao = %1\nlink = %2\nmsg = oi\n").arg(versao, link);
        server = std::make_unique<TestServer>(QStringList { QStringLiteral("|/nenhum/banco.fdb") }, config);
        server->start();
        web.start();
        ClientFixture::writeParamCfg(appDir.path(), server->host(), server->selector(), server->login(),
                                     server->password());
        TDM::setApplicationFolder(appDir.path());
        write(exe(), "executavel antigo");
        dm = std::make_unique<TDM>();
        dm->DwConexao.setPoolerPort(server->port());
        dm->RESTClientPooler1.setPort(server->port());
        m_windows = TDM::windows;
        TDM::windows.showError = [this](TDM &, const QString &t, const QString &m) {
            errors.append({ t, m });
        };
        TfrmAtualizacao::restart = [this](const QString &path) {
            restarts << path;
        };
    }

    ~Scene()
    {
        dm.reset();
        TDM::windows = m_windows;
        TfrmAtualizacao::archiveLimits = {};
        TfrmAtualizacao::downloadStallTimeout = 90;
    }

    // The workstation's own limit for the whole download.
    void setTimeLimit(int seconds)
    {
        IniFile(appDir.filePath("Param.cfg"))
            .WriteString(QStringLiteral("ATUALIZACAO"), QStringLiteral("TEMPOLIMITE"),
                         QString::number(seconds));
    }

    // A workstation that has been updated before: the previous executable kept, files of its
    // own beside the program.
    void furnish()
    {
        QFile::setPermissions(exe(), QFile::permissions(exe()) | QFileDevice::ExeOwner);
        write(old(), "velho de antes");
        write(appDir.filePath("a.txt"), "a da estação");
        write(appDir.filePath("ErroReport.ini"), "[SMTP]\nServidor=da.estacao\n");
        QDir().mkpath(appDir.filePath("plugins"));
        write(appDir.filePath("plugins/p.so"), "p");
    }

    QString exe() const { return appDir.filePath(TfrmAtualizacao::executableName()); }
    QString old() const { return appDir.filePath(TfrmAtualizacao::oldExecutableName()); }
    QString archive() const { return appDir.filePath(TfrmAtualizacao::archiveName()); }

    // Serves a zip of the entries at /u.zip.
    void serveZip(const QJsonArray &entries, bool length = true, bool damage = false)
    {
        const QString zip = web.folder() + QStringLiteral("/u.zip");
        writeTestZip(zip, entries);
        if (damage)
            damageFirstEntry(zip);
        web.setRoute("/u.zip", { { "file", zip }, { "length", length }, { "chunk", 4096 } });
    }

    // Runs the update window on the link and presses "Atualizar" once it is shown.
    std::unique_ptr<TfrmAtualizacao> update(const QString &link)
    {
        auto frm = std::make_unique<TfrmAtualizacao>();
        frm->linkDownload = link;
        TfrmAtualizacao *p = frm.get();
        QTimer::singleShot(0, p, [p] { p->butAtualizar->click(); });
        // A window still open after the transfer would hang the test: close it from outside.
        QTimer::singleShot(20000, p, [p] { p->done(2); });
        frm->exec();
        return frm;
    }

private:
    DataModuleWindows m_windows;
};

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QJsonObject entry(const QString &name, const QByteArray &data, int mode = 0644)
{
    return { { "name", name }, { "data", QString::fromLatin1(data) }, { "mode", mode } };
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({ ".extraindo-*", ".anterior-*" }, QDir::Hidden | QDir::AllEntries);
}

// A copy of the small client of this build in a folder of its own, a data server that announces
// the next version and the archive at /u.zip. What the copies do goes to update.log.
struct DriverScene
{
    const QString oldDriver = QStringLiteral(CORV_BINARY_DIR "/tests/client/dialogs/update_driver_old");
    const QString newDriver = QStringLiteral(CORV_BINARY_DIR "/tests/client/dialogs/update_driver_new");
    const QString oldVersion = FileVersion::read(oldDriver)->toString();
    const QString newVersion = FileVersion::read(newDriver)->toString();
    HttpStub web;
    std::unique_ptr<TestServer> server;
    QTemporaryDir app;
    const QString exe = app.filePath(TfrmAtualizacao::executableName());

    DriverScene()
    {
        web.start();
        server
            = std::make_unique<TestServer>(QStringList { QStringLiteral("|/nenhum/banco.fdb") },
                                           QStringLiteral("[version QZCORVASTELA]\nversao = %1\nlink = %2\n")
                                               .arg(newVersion, web.url("/u.zip")));
        server->start();
        if (!QFile::copy(oldDriver, exe))
            throw Exception(QStringLiteral("cannot copy ") + oldDriver);
        ClientFixture::writeParamCfg(app.path(), server->host(), server->selector(), server->login(),
                                     server->password());
    }

    void serve(const QJsonArray &entries)
    {
        const QString zip = web.folder() + "/u.zip";
        writeTestZip(zip, entries);
        web.setRoute("/u.zip", { { "file", zip } });
    }

    // Starts the copy in the folder and waits for it to end; its exit code.
    int run()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORV_UPDATE_LOG", app.filePath("update.log"));
        env.insert("CORV_UPDATE_PORT", QString::number(server->port()));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(app.path());
        // A restarted copy inherits these; a pipe closed behind it would end it at its first message.
        p.setStandardOutputFile(app.filePath("saida.txt"), QIODevice::Append);
        p.setStandardErrorFile(app.filePath("saida.txt"), QIODevice::Append);
        p.start(exe, {});
        if (!p.waitForFinished(60000))
            return -1;
        // What the copy printed tells why it failed.
        if (p.exitCode() != 0)
            qWarning().noquote() << read(app.filePath("saida.txt"));
        return p.exitCode();
    }

    QStringList log() const
    {
        return QString::fromUtf8(read(app.filePath("update.log"))).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

// The version check at start and the update window.
class TestAtualizacao : public QObject
{
    Q_OBJECT

private slots:
    // Only the program's own minimum may refuse a TLS 1.0 server.
    void initTestCase() { OldTls::allow(); }

    void hostileArchives_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("cause");
        const QJsonObject novo = entry("Corvastela", "executavel novo", 0755);
        const QJsonObject a = entry("a.txt", "a do arquivo");
        const QString noExe
            = QStringLiteral("O arquivo de atualização não traz o novo Corvastela na sua raiz");
        QTest::newRow("zipped with its folder")
            << QJsonArray { entry("bin/Corvastela", "executavel novo", 0755), a } << false << noExe;
        QTest::newRow("no executable") << QJsonArray { a } << false << noExe;
        QTest::newRow("empty executable")
            << QJsonArray { entry("Corvastela", "", 0755), a } << false << noExe;
        QTest::newRow("executable is a folder")
            << QJsonArray { a, entry("Corvastela/x", "x") } << false << noExe;
        QTest::newRow("executable is a link")
            << QJsonArray { QJsonObject { { "name", "Corvastela" }, { "symlink", "/bin/sh" } }, a } << false
            << "Link simbólico";
        QTest::newRow("a link beside it")
            << QJsonArray { novo, a, QJsonObject { { "name", "lib" }, { "symlink", "/etc" } } } << false
            << "Link simbólico";
        QJsonObject cifrado = entry("a.txt", "a do arquivo");
        cifrado.insert("password", "segredo");
        QTest::newRow("an encrypted entry beside it")
            << QJsonArray { novo, cifrado } << false
            << "Entrada cifrada (protegida por senha) no arquivo ZIP: a.txt";
        cifrado.insert("name", "Corvastela");
        QTest::newRow("the executable encrypted")
            << QJsonArray { cifrado, a } << false
            << "Entrada cifrada (protegida por senha) no arquivo ZIP: Corvastela";
        QTest::newRow("a folder with an entry's name") << QJsonArray { novo, a, entry("plugins", "x") }
                                                       << false << "Já existe uma pasta com o nome plugins";
        QTest::newRow("a gibibyte of zeros beside it")
            << QJsonArray { novo, a, QJsonObject { { "name", "dados.bin" }, { "zeros", 1 << 30 } } } << false
            << "se expande a mais de 512 MB";
        QTest::newRow("truncated") << QJsonArray {
            entry("Corvastela", QByteArray("novo ").repeated(20000), 0755), a
        } << true << "Arquivo ZIP inválido";
    }

    // A refused archive leaves the program's folder byte for byte as it was, the previous
    // executable included, and the same folder still takes a sound archive afterwards.
    void hostileArchives()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(bool, cut);
        QFETCH(QString, cause);
        Scene s;
        s.furnish();
        s.serveZip(entries);
        if (cut) {
            QFile zip(s.web.folder() + QStringLiteral("/u.zip"));
            QVERIFY(zip.resize(zip.size() / 2));
        }
        const auto before = folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() });
        s.update(s.web.url("/u.zip"));

        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors.at(0).first, QStringLiteral("Erro download"));
        const QString message = s.errors.at(0).second;
        QVERIFY2(message.startsWith(QStringLiteral("Erro ao extrair nova versao : "))
                     && message.contains(cause),
                 qPrintable(message));
        QVERIFY(s.restarts.isEmpty());
        QCOMPARE(folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() }), before);

        s.serveZip({ entry("Corvastela", "executavel novo", 0755), entry("a.txt", "a do arquivo") });
        s.update(s.web.url("/u.zip"));
        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.restarts.size(), 1);
        QCOMPARE(read(s.exe()), QByteArray("executavel novo"));
        QCOMPARE(read(s.old()), QByteArray("executavel antigo"));
        QCOMPARE(read(s.appDir.filePath("a.txt")), QByteArray("a do arquivo"));
        QCOMPARE(leftovers(s.appDir.path()), QStringList());
    }

    // The workstation's settings and its kept executable are never taken from an archive; the
    // new executable starts even when the archive was made without Unix modes.
    void workstationFilesStay()
    {
        Scene s;
        s.furnish();
        const QByteArray param = read(s.appDir.filePath("Param.cfg"));
        QJsonObject novo = entry("Corvastela", "executavel novo");
        novo.insert("dos", true);
        s.serveZip({ novo, entry("Param.cfg", "[CONEXAO]\nIP=b3V0cm8=\n"), entry("param.CFG", "outro"),
                     entry("ErroReport.ini", "[SMTP]\nServidor=outro\n"), entry("TradDev.ini", "textos"),
                     entry("Corvastela.ini", "[PosPrinter]\nPorta=COM9\n"), entry("old_Corvastela", "outro"),
                     entry("docs/Param.cfg", "um exemplo") });
        s.update(s.web.url("/u.zip"));

        QVERIFY2(s.errors.isEmpty(), qPrintable(s.errors.value(0).second));
        QCOMPARE(s.restarts.size(), 1);
        QCOMPARE(read(s.exe()), QByteArray("executavel novo"));
        QVERIFY(QFileInfo(s.exe()).isExecutable());
        QCOMPARE(read(s.old()), QByteArray("executavel antigo"));
        QCOMPARE(read(s.appDir.filePath("Param.cfg")), param);
        QCOMPARE(read(s.appDir.filePath("ErroReport.ini")), QByteArray("[SMTP]\nServidor=da.estacao\n"));
        for (const QString &absent : QStringList { "param.CFG", "TradDev.ini", "Corvastela.ini" })
            QVERIFY2(!QFileInfo::exists(s.appDir.filePath(absent)), qPrintable(absent));
        QCOMPARE(read(s.appDir.filePath("docs/Param.cfg")), QByteArray("um exemplo"));
    }

    void failureCauses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cause");
        const QString later
            = QStringLiteral("No momento não foi possivel baixar uma atualização.\r\nTentarei "
                             "novamente da proxima vez.\r\nMotivo: ");
        QTest::newRow("404") << "404" << later << "HTTP/1.0 404 Not Found";
        QTest::newRow("nothing listening") << "refused" << later << "Couldn't connect";
        QTest::newRow("stalled") << "stalled" << later << "Timeout";
        QTest::newRow("certificate not trusted") << "certificate" << later << "certificate";
        QTest::newRow("TLS 1.0 only") << "tls10" << later << "SSL";
        // 8 bytes a second: never a stall, and about half a minute for the archive.
        QTest::newRow("trickling past the time limit") << "trickle" << later
                                                       << "a transferência passou do tempo limite de 3 s "
                                                          "(Timeout was reached: Operation timed out after ";
        QTest::newRow("a web page instead of the archive")
            << "page" << later << "/u.zip devolveu uma página da web (HTML) em vez do arquivo ZIP";
        QTest::newRow("a web page told by its header alone")
            << "page by header" << later << "/u.zip devolveu uma página da web (HTML) em vez do arquivo ZIP";
        QTest::newRow("not enough free space")
            << "full" << QStringLiteral("Erro ao extrair nova versao : Espaço insuficiente em ")
            << "(disco cheio)";
    }

    // A failure says why, and keeps the previous executable and everything else as it was.
    void failureCauses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, cause);
        Scene s;
        s.furnish();
        s.serveZip({ entry("Corvastela", QByteArray("executavel novo ").repeated(500), 0755) });
        QString link = s.web.url("/u.zip");
        HttpStub secure;
        if (kind == "404") {
            link = s.web.url("/nada.zip");
        } else if (kind == "refused") {
            link = QStringLiteral("http://127.0.0.1:%1/u.zip").arg(freePort());
        } else if (kind == "stalled") {
            TfrmAtualizacao::downloadStallTimeout = 1;
            s.web.setRoute("/u.zip", { { "body", "zip" }, { "delay", 5 } });
        } else if (kind == "certificate" || kind == "tls10") {
            secure.start(kind == "tls10" ? HttpStub::Tls::Tls10Only : HttpStub::Tls::Valid);
            secure.setRoute("/u.zip", { { "body", "zip" } });
            link = secure.url("/u.zip");
            if (kind == "tls10")
                QCOMPARE(OldTls::tls10Get(link, secure.caFile()), QStringLiteral("zip"));
        } else if (kind == "trickle") {
            s.setTimeLimit(3);
            s.web.setRoute("/u.zip",
                           { { "file", s.web.folder() + "/u.zip" }, { "chunk", 4 }, { "pause", 0.5 } });
        } else if (kind == "page") {
            s.web.setRoute("/u.zip",
                           { { "body",
                               "\n<!DOCTYPE html>\n<html><head><title>Acesso à rede</title>"
                               "</head><body>Entre com seu usuário</body></html>" } });
        } else if (kind == "page by header") {
            s.web.setRoute("/u.zip",
                           { { "body", "Acesso bloqueado pelo administrador da rede" },
                             { "headers", QJsonObject { { "Content-Type", "Text/HTML; charset=utf-8" } } } });
        } else if (kind == "full") {
            TfrmAtualizacao::archiveLimits.availableBytes = 1000;
        }
        const auto before = folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() });
        s.update(link);

        QCOMPARE(s.errors.size(), 1);
        const QString text = s.errors.at(0).second;
        QVERIFY2(text.startsWith(message) && text.contains(cause), qPrintable(text));
        QVERIFY(s.restarts.isEmpty());
        QCOMPARE(folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() }), before);
        // Only an archive that arrived whole stays for a look; no half or foreign file is kept.
        if (message.startsWith(QStringLiteral("No momento")))
            QVERIFY(!QFile::exists(s.archive()));
        if (kind == "trickle")
            QVERIFY2(text.endsWith(QStringLiteral(
                         ". O limite é a chave TEMPOLIMITE da seção [ATUALIZACAO] do Param.cfg.")),
                     qPrintable(text));
        if (kind == "tls10") {
            // The protocol was refused, not the certificate that follows it.
            const QJsonArray refused = secure.refusedHandshakes();
            QVERIFY(!refused.isEmpty());
            QVERIFY2(refused.last().toObject().value("error").toString().contains("UNSUPPORTED_PROTOCOL"),
                     qPrintable(refused.last().toObject().value("error").toString()));
        }
    }

    void offer_data()
    {
        QTest::addColumn<QString>("versao");
        QTest::addColumn<bool>("offered");
        QTest::newRow("older text, still offered") << "1.0.0.9" << true;
        QTest::newRow("newer") << "1.0.0.11" << true;
        QTest::newRow("same") << "1.0.0.10" << false;
        QTest::newRow("same number, other text") << "1.0.0.010" << true;
        QTest::newRow("empty") << "" << false;
    }

    // This test program carries the version 1.0.0.10; the texts are compared, not ordered.
    void offer()
    {
        QFETCH(QString, versao);
        QFETCH(bool, offered);
        QCOMPARE(FileVersion::own().toString(), QStringLiteral("1.0.0.10"));
        Scene s(versao, QStringLiteral("http://127.0.0.1:1/u.zip"));
        QStringList titles;
        QString link;
        // The program's own window, closed from outside once its title has been read.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto frm = qobject_cast<TfrmAtualizacao *>(w); frm && frm->isVisible()) {
                    titles << frm->Label1->text();
                    link = frm->linkDownload;
                    frm->done(0);
                }
        });
        poll.start(20);
        DM->AtualizaSistema();
        poll.stop();
        if (offered) {
            QCOMPARE(titles, QStringList { "Versão Atual : 1.0.0.10 Remota : " + versao });
            QCOMPARE(link, QStringLiteral("http://127.0.0.1:1/u.zip"));
        } else {
            QVERIFY(titles.isEmpty());
        }
        QVERIFY(s.errors.isEmpty());
    }

    void verificaVersao()
    {
        Scene s(QStringLiteral("2.0.0.0"), QStringLiteral("http://x/u.zip"));
        QString versao = "a", link = "b", msg = "c";
        DM->VerificaVersao(QStringLiteral("QZCORVASTELA"), versao, link, msg);
        QCOMPARE(versao, QStringLiteral("2.0.0.0"));
        QCOMPARE(link, QStringLiteral("http://x/u.zip"));
        QCOMPARE(msg, QStringLiteral("oi"));
        DM->VerificaVersao(QStringLiteral("OUTRO"), versao, link, msg);
        QCOMPARE(versao, QString());
        QCOMPARE(DM->DWClientEvents1.events(), (QStringList { "GetVersoes", "teste" }));
    }

    // A refusal of the server offers nothing and shows nothing; a server that cannot be reached
    // raises to the caller.
    void serverFailures()
    {
        Scene s(QStringLiteral("2.0.0.0"), QStringLiteral("http://x/u.zip"));
        bool offered = false;
        TDM::windows.offerUpdate = [&](const QString &, const QString &, const QString &) {
            offered = true;
        };
        DM->RESTClientPooler1.setPassword(QStringLiteral("errada"));
        DM->AtualizaSistema();
        QVERIFY(!offered);
        QVERIFY(s.errors.isEmpty());
        s.server->stop();
        QVERIFY_THROWS_EXCEPTION(std::exception, DM->AtualizaSistema());
        QVERIFY(!offered);
    }

    void goodArchive_data()
    {
        QTest::addColumn<bool>("length");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("with Content-Length") << true << "application/zip";
        QTest::newRow("without Content-Length") << false << "";
        // A server that labels every file a web page still delivers the archive.
        QTest::newRow("labelled a web page") << true << "text/html";
    }

    // The archive replaces the executable, keeps the old one aside and restarts the program.
    void goodArchive()
    {
        QFETCH(bool, length);
        QFETCH(QString, contentType);
        Scene s;
        write(s.old(), "velho de antes");
        const QByteArray novo = QByteArray("executavel novo ").repeated(4000);
        s.serveZip({ entry("Corvastela", novo, 0755), entry("lib/extra.txt", "extra") }, length);
        if (!contentType.isEmpty())
            s.web.setRoute("/u.zip",
                           { { "file", s.web.folder() + "/u.zip" },
                             { "length", length },
                             { "chunk", 4096 },
                             { "headers", QJsonObject { { "Content-Type", contentType } } } });
        auto frm = s.update(s.web.url("/u.zip"));

        QVERIFY(s.errors.isEmpty());
        QCOMPARE(s.restarts, QStringList { QCoreApplication::applicationFilePath() });
        QCOMPARE(read(s.exe()), novo);
        QVERIFY(QFileInfo(s.exe()).isExecutable());
        QCOMPARE(read(s.old()), QByteArray("executavel antigo"));
        QCOMPARE(read(s.appDir.filePath("lib/extra.txt")), QByteArray("extra"));
        QVERIFY(QFile::exists(s.archive()));
        const qint64 size = QFileInfo(s.archive()).size();
        QCOMPARE(frm->ProgressBar1->maximum(), length ? int(size) : 100);
        QCOMPARE(frm->lConnectionInfo->text(), QStringLiteral("Download Encerrado..."));
        QVERIFY(frm->butAtualizar->isEnabled());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404")
            << "404"
            << "No momento não foi possivel baixar uma atualização.\r\nTentarei novamente da "
               "proxima vez.";
        QTest::newRow("nothing listening")
            << "refused"
            << "No momento não foi possivel baixar uma atualização.\r\nTentarei "
               "novamente da proxima vez.";
        QTest::newRow("damaged archive") << "damaged"
                                         << "Erro ao extrair nova versao : ";
        QTest::newRow("entry climbing out") << "climb"
                                            << "Erro ao extrair nova versao : ";
        QTest::newRow("not a zip") << "text"
                                   << "Erro ao extrair nova versao : ";
        QTest::newRow("archive cannot be written") << "blocked"
                                                   << "Erro ao atualizar o sistema : ";
    }

    // Every failure shows its message, closes the window and leaves the folder as it was.
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Scene s;
        write(s.appDir.filePath("Param.extra"), "fica");
        QString link = s.web.url("/u.zip");
        const QJsonObject good = entry("Corvastela", "novo", 0755);
        if (kind == "404")
            link = s.web.url("/nada.zip");
        else if (kind == "refused")
            link = QStringLiteral("http://127.0.0.1:%1/u.zip").arg(freePort());
        else if (kind == "damaged")
            s.serveZip({ entry("Corvastela", QByteArray(30000, 'n'), 0755), entry("b.txt", "b") }, true,
                       true);
        else if (kind == "climb")
            s.serveZip({ good, entry("../fora.txt", "fora") });
        else if (kind == "text")
            s.web.setRoute("/u.zip", { { "body", "isto não é um zip" } });
        else if (kind == "blocked") {
            s.serveZip({ good });
            QDir().mkpath(s.archive() + "/ocupado");
        }
        const auto before = folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() });
        auto frm = s.update(link);

        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors.at(0).first, QStringLiteral("Erro download"));
        QVERIFY2(s.errors.at(0).second.startsWith(message), qPrintable(s.errors.at(0).second));
        QVERIFY(s.restarts.isEmpty());
        QCOMPARE(frm->result(), int(QDialog::Rejected));
        QCOMPARE(folderSnapshot(s.appDir.path(), { TfrmAtualizacao::archiveName() }), before);
        QVERIFY(!QFile::exists(QFileInfo(s.appDir.path()).dir().filePath("fora.txt")));
        if (kind == "404" || kind == "refused")
            QVERIFY(!QFile::exists(s.archive()));
    }

    // Esc, Enter and the close picture leave the window open; only an outcome closes it.
    void staysOpen()
    {
        Scene s;
        TfrmAtualizacao frm;
        frm.linkDownload = s.web.url("/nada.zip");
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        frm.activateWindow();
        QTest::keyClick(&frm, Qt::Key_Escape);
        QTest::keyClick(&frm, Qt::Key_Return);
        QTest::keyClick(&frm, Qt::Key_Enter);
        QTest::mouseClick(frm.butSair, Qt::LeftButton);
        frm.close();
        QVERIFY(frm.isVisible());
        QVERIFY(s.web.paths().isEmpty()); // Enter did not start the download
        QCOMPARE(frm.size(), QSize(519, 192));
        QCOMPARE(frm.Label2->text(), QStringLiteral("Uma nova versão esta disponivel !"));
        QCOMPARE(frm.ProgressBar1->maximum(), 100);
        QVERIFY(frm.btnAceitar->isHidden() && frm.BitBtn1->isHidden());
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("example") << qint64(5678 * 1024) << qint64(1234 * 1024) << 123.45 << qint64(35)
                                 << "1.234 / 5.678 KB  -  123,45 KB/s  -  00:00:35";
        QTest::newRow("hours and rounding")
            << qint64(2500000 * 1024LL) << qint64(1535) << 0.004 << qint64(3 * 3600 + 62)
            << "1 / 2.500.000 KB  -  0,00 KB/s  -  03:01:02";
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << 0.0 << qint64(0)
                                     << "0 / 0 KB  -  0,00 KB/s  -  00:00:00";
    }

    void progressText()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, received);
        QFETCH(double, speed);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TfrmAtualizacao::progressText(total, received, speed, seconds), text);
    }

    // A client copy of a newer version, served zipped, replaces the running copy, which starts it.
    void updatesItselfEndToEnd()
    {
        DriverScene d;
        d.serve({ QJsonObject { { "name", "Corvastela" }, { "file", d.newDriver }, { "mode", 0755 } } });
        QCOMPARE(d.run(), 0);
        // The restarted copy runs on its own; wait for it to tell.
        QStringList lines;
        for (int i = 0; i < 600 && !lines.contains("running " + d.newVersion); ++i) {
            QTest::qWait(50);
            lines = d.log();
        }
        QVERIFY2(lines.size() == 5, qPrintable(lines.join(" | ")));
        QVERIFY2(lines.at(0).startsWith("start " + d.oldVersion + " "), qPrintable(lines.join(" | ")));
        QCOMPARE(lines.at(1), "offer " + d.oldVersion + " -> " + d.newVersion);
        QCOMPARE(lines.at(2), "restart " + d.exe);
        QVERIFY2(lines.at(3).startsWith("start " + d.newVersion + " "), qPrintable(lines.join(" | ")));
        QCOMPARE(lines.at(4), "running " + d.newVersion);
        QCOMPARE(FileVersion::read(d.exe)->toString(), d.newVersion);
        QCOMPARE(FileVersion::read(d.app.filePath("old_Corvastela"))->toString(), d.oldVersion);
    }

    // The new copy zipped with its folder is refused: the old copy goes on, and starts again.
    void wrongRootEndToEnd()
    {
        DriverScene d;
        d.serve({ QJsonObject { { "name", "bin/Corvastela" }, { "file", d.newDriver }, { "mode", 0755 } } });
        for (int run = 1; run <= 2; ++run) {
            QCOMPARE(d.run(), 0);
            const QStringList lines = d.log().mid((run - 1) * 4);
            QVERIFY2(lines.size() == 4, qPrintable(lines.join(" | ")));
            QVERIFY2(lines.at(0).startsWith("start " + d.oldVersion + " "), qPrintable(lines.join(" | ")));
            QCOMPARE(lines.at(1), "offer " + d.oldVersion + " -> " + d.newVersion);
            QVERIFY2(lines.at(2).startsWith("error Erro download: Erro ao extrair nova versao : O arquivo de "
                                            "atualização não traz o novo Corvastela"),
                     qPrintable(lines.at(2)));
            QCOMPARE(lines.at(3), "running " + d.oldVersion);
        }
        QCOMPARE(FileVersion::read(d.exe)->toString(), d.oldVersion);
        QVERIFY(!QFileInfo::exists(d.app.filePath("old_Corvastela")));
        QVERIFY(!QFileInfo::exists(d.app.filePath("bin")));
    }
};

CORV_CLIENT_TEST_MAIN(TestAtualizacao)
#include "tst_atualizacao.moc"
