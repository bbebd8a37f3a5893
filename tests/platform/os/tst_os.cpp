/*
 * Tests the OS helpers against real files and processes: opening files and addresses through the
 * desktop, reading the version record built into an executable, reading an os-release style file,
 * copying a Qt resource to disk, and ending the process at once. Each test writes its inputs into
 * the temporary folder the test object owns, using the write and readAll helpers. The
 * process-ending test starts this same executable again with CORV_TST_ENDNOW set. In that child,
 * main takes the early branch before any Qt application exists.
 */
#include "platform/os/fileversion.h"
#include "platform/os/osversion.h"
#include "platform/os/process.h"
#include "platform/os/resourcefile.h"
#include "platform/os/shell.h"
#include "platform/rtl/exception.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

// Stands for the desktop's programs: takes every address it is given.
class OpenTaker : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to open, in the order it arrived; the test compares the whole list after a
    // single open call.
    QList<QUrl> taken;

public slots:
    void open(const QUrl &url) { taken << url; }
};

class TstOs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns the full path, or an empty string when the file cannot be opened or not every byte
    // is written, so callers can test the result with isEmpty or size.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return QString();
        return path;
    }

    // Gives an empty array when the file cannot be opened, so an unreadable executable shows up as
    // an empty result.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // A desktop without a program for a file or an address says so, naming it; one that takes
    // it says nothing.
    void openWithoutProgramIsSaid_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QUrl>("url");
        // The file is never created; the expected message quotes its path as given.
        const QString file = m_dir.filePath(QStringLiteral("pedidos.xls"));
        QTest::newRow("file") << file << QString("Não há programa para abrir o arquivo \"%1\".").arg(file)
                              << QUrl::fromLocalFile(file);
        QTest::newRow("address") << "https://rastreamento.example/consulta/AB123"
                                 << "Não há programa para abrir o endereço "
                                    "\"https://rastreamento.example/consulta/AB123\"."
                                 << QUrl("https://rastreamento.example/consulta/AB123");
    }
    void openWithoutProgramIsSaid()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(QUrl, url);
        // The test platform has no program for anything.
        QString said;
        try {
            // With no handler the call throws and the message is kept; if nothing throws, said
            // stays empty and the comparison fails.
            Shell::openOrThrow(target);
        } catch (const Exception &e) {
            said = e.message();
        }
        QCOMPARE(said, message);

        OpenTaker taker;
        // Registers the taker for the URL's scheme, file for the first row and https for the
        // second, so the same call now succeeds without throwing.
        QDesktopServices::setUrlHandler(url.scheme(), &taker, "open");
        Shell::openOrThrow(target);
        // Removed before comparing, so a failed comparison does not leave the handler registered
        // for later tests.
        QDesktopServices::unsetUrlHandler(url.scheme());
        QCOMPARE(taker.taken, QList<QUrl> { url });
    }

    // The build's version is found in the executable itself, and only there.
    void versionEmbeddedInTheExecutable()
    {
        // The running test's own file must give the version built into it, in four parts, which
        // means three dots.
        const auto own = FileVersion::read(QCoreApplication::applicationFilePath());
        QVERIFY(own.has_value());
        QCOMPARE(*own, FileVersion::own());
        QCOMPARE(own->toString().count(u'.'), 3);
    }

    void versionSurvivesACopyAndFailsOnDamage()
    {
        // A copy under another name must read the same version, so the record is found by content,
        // not by path.
        const QByteArray exe = readAll(QCoreApplication::applicationFilePath());
        QVERIFY(!exe.isEmpty());
        QCOMPARE(FileVersion::read(write(QStringLiteral("copia"), exe)),
                 FileVersion::read(QCoreApplication::applicationFilePath()));

        // Find the record through the reader's own answer, then damage its check word.
        const FileVersion v = FileVersion::own();
        // Packs the parts into two 32-bit words, high half first: major 1 and minor 2 give ms
        // 0x00010002.
        const quint32 ms = (quint32(v.major) << 16) | v.minor;
        const quint32 ls = (quint32(v.release) << 16) | v.build;
        QByteArray words;
        // Each word is appended least significant byte first, giving the eight bytes that follow
        // the marker in the record.
        for (quint32 w : { ms, ls })
            for (int b = 0; b < 4; ++b)
                words += char((w >> (8 * b)) & 0xff);
        // The marker is 16 bytes: 15 characters plus 0x01. The version words therefore span at+16
        // to at+23, and at+24 is the first byte after them.
        const qsizetype at = exe.indexOf("CorvFileVersion\x01" + words);
        QVERIFY(at >= 0);
        QByteArray damaged = exe;
        // Flipping bits in that byte must make the read fail, not return some other version.
        damaged[at + 16 + 8] = char(damaged[at + 16 + 8] ^ 0x55);
        QCOMPARE(FileVersion::read(write(QStringLiteral("danificado"), damaged)), std::nullopt);
    }

    void noVersion_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("text file") << write(QStringLiteral("texto.txt"), "nada aqui\n");
        QTest::newRow("empty file") << write(QStringLiteral("vazio"), QByteArray());
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("nao-existe"));
        // A system program carries no such record.
        QTest::newRow("system program") << QStringLiteral("/bin/sh");
    }
    void noVersion()
    {
        QFETCH(QString, path);
        QCOMPARE(FileVersion::read(path), std::nullopt);
    }

    void osVersionText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QString kernel = QSysInfo::kernelVersion();
        // Expected text is NAME, VERSION_ID and the running kernel version, joined by " - ";
        // PRETTY_NAME and ID play no part.
        QTest::newRow("debian") << QByteArray(
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
            "VERSION_ID=\"12\"\nID=debian\n")
                                << QStringLiteral("Debian GNU/Linux - 12 - ") + kernel;
        // Unquoted and single-quoted values are both read, and the commented line is skipped, so
        // VERSION_ID comes out as rolling, not 9.
        QTest::newRow("unquoted and single quotes")
            << QByteArray("NAME=Arch\n# VERSION_ID=9\nVERSION_ID='rolling'\n")
            << QStringLiteral("Arch - rolling - ") + kernel;
        // Escaped quotes inside a double-quoted value are unescaped; the missing key leaves an
        // empty field between the separators.
        QTest::newRow("missing version")
            << QByteArray("NAME=\"Distro \\\"X\\\"\"\n") << QStringLiteral("Distro \"X\" -  - ") + kernel;
        QTest::newRow("empty file") << QByteArray() << QStringLiteral(" -  - ") + kernel;
    }
    void osVersionText()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QCOMPARE(OsVersion::text(write(QStringLiteral("os-release"), content)), expected);
    }

    void osVersionUnreadableRaises()
    {
        // A path that does not exist raises an exception instead of giving empty text.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 OsVersion::text(m_dir.filePath(QStringLiteral("sem-os-release"))));
        // The machine's own file is there on any Debian.
        QVERIFY(OsVersion::text().contains(QStringLiteral(" - ")));
    }

    void resourceWrittenOnlyWhenMissing()
    {
        const QString target = m_dir.filePath(QStringLiteral("amostra.txt"));
        // Removed first, so the first call finds the target missing, writes it and returns true.
        QFile::remove(target);
        QVERIFY(ResourceFile::writeIfMissing(QStringLiteral(":/teste/amostra.txt"), target));
        QCOMPARE(readAll(target), readAll(QStringLiteral(":/teste/amostra.txt")));
        // Non-ASCII bytes of the resource must come through unchanged.
        QVERIFY(readAll(target).contains("ação"));

        QVERIFY(write(QStringLiteral("amostra.txt"), "editado pelo usuario").size());
        // Once the file exists, even with other contents, the call returns false and leaves it as
        // it is.
        QVERIFY(!ResourceFile::writeIfMissing(QStringLiteral(":/teste/amostra.txt"), target));
        QCOMPARE(readAll(target), QByteArray("editado pelo usuario"));

        // Unlike writeIfMissing, write raises both for a missing resource and for a target whose
        // folder does not exist.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 ResourceFile::write(QStringLiteral(":/teste/nao-existe"), target));
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 ResourceFile::write(QStringLiteral(":/teste/amostra.txt"),
                                                     m_dir.filePath(QStringLiteral("sem/pasta/x.txt"))));
    }

    // The process ends with code 0 at once: no exit handlers, no destructors.
    void endNowEndsTheProcessAtOnce()
    {
        // Merged channels let the child's lines arrive through one readAll.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORV_TST_ENDNOW"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Runs this test program again; main sees the variable and takes the endNow branch instead
        // of running the tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray out = child.readAll();
        QVERIFY2(out.contains("before end"), out.constData());
        // Neither line may appear: the atexit handler and the local object's destructor must not
        // have run.
        QVERIFY2(!out.contains("exit handler"), out.constData());
        QVERIFY2(!out.contains("destructor"), out.constData());
    }
};

namespace {
// Prints when destroyed; endNow must stop that from happening.
struct Noisy
{
    ~Noisy() { std::puts("destructor"); }
};
} // namespace

int main(int argc, char **argv)
{
    // Checked before any application object is created, so the child never runs the tests.
    if (qEnvironmentVariableIsSet("CORV_TST_ENDNOW")) {
        Noisy noisy;
        std::atexit([] { std::puts("exit handler"); });
        std::printf("before end\n");
        Process::endNow(0);
    }
    QGuiApplication app(argc, argv);
    TstOs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_os.moc"
