#include "platform/rtl/exception.h"
#include "platform/zip/zipextractor.h"
#include "support/testzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject file(const QString &name, const QString &data, int mode = 0644)
{
    return { { "name", name }, { "data", data }, { "mode", mode } };
}

// Every file below the folder with its content, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : "<dir>");
    }
    return out;
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Extraction of update archives into the program's folder.
class TestZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void extractsOverTheFolder()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("app");
        QDir().mkpath(target + "/lib");
        QFile old(target + "/Corvastela");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("velho");
        old.close();
        QFile keep(target + "/Param.cfg");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("fica");
        keep.close();

        const QString zip = dir.filePath("u.zip");
        writeTestZip(
            zip,
            { file("Corvastela", "novo", 0755), file("lib/dados.txt", "olá"),
              QJsonObject { { "name", "vazia/" }, { "mode", 0755 } },
              QJsonObject { { "name", "armazenado.txt" }, { "data", "sem compressão" }, { "stored", true } },
              file("./sub\\win.txt", "barra invertida") });
        ZipExtractor::extractAll(zip, target);

        QCOMPARE(read(target + "/Corvastela"), QByteArray("novo"));
        QVERIFY(QFileInfo(target + "/Corvastela").isExecutable());
        QVERIFY(!QFileInfo(target + "/lib/dados.txt").isExecutable());
        QCOMPARE(QString::fromUtf8(read(target + "/lib/dados.txt")), QStringLiteral("olá"));
        QCOMPARE(QString::fromUtf8(read(target + "/armazenado.txt")), QStringLiteral("sem compressão"));
        QCOMPARE(read(target + "/sub/win.txt"), QByteArray("barra invertida"));
        QVERIFY(QFileInfo(target + "/vazia").isDir());
        QCOMPARE(read(target + "/Param.cfg"), QByteArray("fica"));
        // No staging folder is left behind.
        QCOMPARE(QDir(target)
                     .entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)
                     .filter(".extraindo")
                     .size(),
                 0);
    }

    void refusedArchives_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("damage");
        const QJsonObject good = file("Corvastela", "novo", 0755);
        QTest::newRow("climbs out") << QJsonArray { good, file("../fora.txt", "x") } << false;
        QTest::newRow("climbs out in the middle")
            << QJsonArray { good, file("a/../../fora.txt", "x") } << false;
        QTest::newRow("absolute") << QJsonArray { good, file("/tmp/fora.txt", "x") } << false;
        QTest::newRow("drive letter") << QJsonArray { good, file("C:/fora.txt", "x") } << false;
        QTest::newRow("backslash climb") << QJsonArray { good, file("..\\fora.txt", "x") } << false;
        QTest::newRow("symbolic link")
            << QJsonArray { good, QJsonObject { { "name", "link" }, { "symlink", "/etc" } } } << false;
        QTest::newRow("damaged data")
            << QJsonArray { file("Corvastela", QString(5000, 'n'), 0755), file("b", "b") } << true;
    }

    // A refused archive changes nothing in the folder, not even its first, sound entries.
    void refusedArchives()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(bool, damage);
        QTemporaryDir dir;
        const QString target = dir.filePath("app");
        QDir().mkpath(target);
        QFile old(target + "/Corvastela");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("velho");
        old.close();
        const QString zip = dir.filePath("u.zip");
        writeTestZip(zip, entries);
        if (damage)
            damageFirstEntry(zip);
        const auto before = snapshot(dir.path());

        QVERIFY_THROWS_EXCEPTION(Exception, ZipExtractor::extractAll(zip, target));
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(!QFile::exists("/tmp/fora.txt"));
    }

    void notAnArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("isto não é um zip");
        QTest::newRow("empty") << QByteArray();
    }

    void notAnArchive()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile f(dir.filePath("u.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QVERIFY_THROWS_EXCEPTION(Exception, ZipExtractor::extractAll(f.fileName(), dir.filePath("app")));
    }

    void truncatedArchive()
    {
        QTemporaryDir dir;
        const QString zip = dir.filePath("u.zip");
        writeTestZip(zip, { file("Corvastela", QString(20000, 'x')), file("b.txt", "b") });
        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 2);
        f.close();
        const QString target = dir.filePath("app");
        QVERIFY_THROWS_EXCEPTION(Exception, ZipExtractor::extractAll(zip, target));
        QVERIFY(!QFile::exists(target + "/Corvastela"));
    }
};

QTEST_GUILESS_MAIN(TestZipExtractor)
#include "tst_zipextractor.moc"
