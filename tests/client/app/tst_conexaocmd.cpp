#include "client/data/conexaoparams.h"
#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/inifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// The real client executable, copied into a folder of its own: it writes "Param.cfg" beside itself.
struct Workstation
{
    QTemporaryDir dir;
    QString exe = dir.filePath(QStringLiteral("Corvastela"));
    QString param = dir.filePath(QStringLiteral("Param.cfg"));

    Workstation() { QFile::copy(QStringLiteral(CORV_BINARY_DIR "/bin/Corvastela"), exe); }

    // Runs the executable; returns its exit code and fills what it printed.
    int run(const QStringList &args, const QByteArray &input = {}, QString *out = nullptr,
            QString *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // no window may be needed
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
        p.setProcessEnvironment(env);
        p.start(exe, args);
        if (!p.waitForStarted(30000))
            return -1;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            return -2;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    }
};
} // namespace

// "Corvastela --conexao": a site administrator writes the connection settings of a new
// workstation, the data server's login included, without editing Base64 by hand.
class TestConexaoCmd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(CORV_BINARY_DIR "/bin/Corvastela"))); }

    void writesTheKeys_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected"); // ip, base, usuario, senha
        QTest::newRow("all four") << QStringList {
            "--conexao", "--ip",       "srv.loja", "--base",      "|/srv/vendas.fdb",
            "--usuario", "corvastela", "--senha",  "Tolvani#2026"
        } << QByteArray() << QStringList { "srv.loja", "|/srv/vendas.fdb", "corvastela", "Tolvani#2026" };
        QTest::newRow("password from standard input")
            << QStringList { "--conexao", "--ip",  "10.0.0.5",     "--base", "fb.loja|/dados/vendas.fdb",
                             "--usuario", "caixa", "--senha-stdin" }
            << QByteArray("s3nh@ção\n")
            << QStringList { "10.0.0.5", "fb.loja|/dados/vendas.fdb", "caixa",
                             QString::fromUtf8("s3nh@ção") };
        QTest::newRow("only the login: the rest kept")
            << QStringList { "--conexao", "--usuario", "novo", "--senha", "outra" } << QByteArray()
            << QStringList { "antigo.host", "|/antiga.fdb", "novo", "outra" };
    }

    void writesTheKeys()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        Workstation w;
        ConexaoParams { QStringLiteral("|/antiga.fdb"), QStringLiteral("antigo.host"),
                        QStringLiteral("velho"), QStringLiteral("x") }
            .write(w.param);
        IniFile(w.param).WriteString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"),
                                     QStringLiteral("Loja"));
        QString out, err;
        QCOMPARE(w.run(args, input, &out, &err), 0);
        QVERIFY2(out.contains(w.param), qPrintable(out));
        const ConexaoParams read = ConexaoParams::read(w.param);
        QCOMPARE(QStringList({ read.ip, read.base, read.usuario, read.senha }), expected);
        // Stored as Base64, never as typed; other sections untouched.
        IniFile ini(w.param);
        QCOMPARE(ini.ReadString(QStringLiteral("CONEXAO"), QStringLiteral("IP")),
                 QString::fromLatin1(expected[0].toLatin1().toBase64()));
        QCOMPARE(ini.ReadString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA")),
                 QStringLiteral("Loja"));
    }

    void keepsThePasswordPrivate_data()
    {
        QTest::addColumn<int>("before"); // the file's mode before, 0: no file
        QTest::newRow("new file") << 0;
        QTest::newRow("file readable by everyone") << 0644;
        QTest::newRow("file writable by everyone") << 0666;
    }

    // The file holds the data server's password: only its owner may read it afterwards.
    void keepsThePasswordPrivate()
    {
        QFETCH(int, before);
        Workstation w;
        if (before) {
            IniFile(w.param).WriteString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"),
                                         QStringLiteral("Loja"));
            QCOMPARE(::chmod(QFile::encodeName(w.param).constData(), mode_t(before)), 0);
        }
        QCOMPARE(w.run({ "--conexao", "--usuario", "caixa", "--senha-stdin" }, "segredo\n"), 0);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(w.param).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(ConexaoParams::read(w.param).senha, QStringLiteral("segredo"));
        if (before)
            QCOMPARE(IniFile(w.param).ReadString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA")),
                     QStringLiteral("Loja"));
    }

    void refusesABadCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("database without host|path")
            << QStringList { "--conexao", "--base", "/srv/vendas.fdb" };
        QTest::newRow("unknown option") << QStringList { "--conexao", "--porta", "8083" };
        QTest::newRow("option without its value") << QStringList { "--conexao", "--ip" };
        QTest::newRow("two passwords") << QStringList { "--conexao", "--senha", "a", "--senha-stdin" };
    }

    // A wrong command line changes nothing and says why.
    void refusesABadCommandLine()
    {
        QFETCH(QStringList, args);
        Workstation w;
        QString err;
        QCOMPARE(w.run(args, {}, nullptr, &err), 2);
        QVERIFY(!err.isEmpty());
        QVERIFY(!QFile::exists(w.param));
    }

    // A new workstation set up this way reaches the data server and logs in.
    void newWorkstationLogsIn()
    {
        ClientFixture f;
        Workstation w;
        QCOMPARE(w.run({ "--conexao", "--ip", f.server.host(), "--base", f.server.selector(), "--usuario",
                         f.server.login(), "--senha-stdin" },
                       f.server.password().toUtf8() + "\n"),
                 0);
        QFile::remove(QDir(f.appDir.path()).filePath(QStringLiteral("Param.cfg")));
        QVERIFY(QFile::copy(w.param, QDir(f.appDir.path()).filePath(QStringLiteral("Param.cfg"))));
        f.createDataModule();
        QCOMPARE(DM->DwConexao.Login(), f.server.login());
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
    }
};

CORV_CLIENT_TEST_MAIN(TestConexaoCmd)
#include "tst_conexaocmd.moc"
