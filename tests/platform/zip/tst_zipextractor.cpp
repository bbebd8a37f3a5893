#include "platform/rtl/exception.h"
#include "platform/rtl/filefailure.h"
#include "platform/zip/folderswap.h"
#include "platform/zip/zipextractor.h"
#include "support/testdisk.h"
#include "support/testzip.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject file(const QString &name, const QString &data, int mode = 0644)
{
    return { { "name", name }, { "data", data }, { "mode", mode } };
}

void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw Exception(QStringLiteral("cannot write ") + path);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's folder "app" in `dir` with the files a swap replaces: a.txt and sub/b.txt.
QString folderOfOldFiles(const QTemporaryDir &dir)
{
    const QString target = dir.filePath("app");
    write(target + "/a.txt", "a antigo");
    write(target + "/sub/b.txt", "b antigo");
    return target;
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

    // Each installed file carries the modification time its entry records, not the time it was
    // written (the program's build text is its file's time): the extended timestamp, UTC to the
    // second, where the entry has one, else its DOS date and time, local.
    void entriesKeepTheirTimes_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QDateTime>("expected");
        const QJsonArray dos { 2019, 3, 4, 5, 6, 8 };
        const QDateTime dosTime(QDate(2019, 3, 4), QTime(5, 6, 8));
        const qint64 utc = QDateTime(QDate(2024, 7, 8), QTime(9, 10, 11), Qt::UTC).toSecsSinceEpoch();
        QJsonObject plain = file("Corvastela", "novo", 0755);
        plain["time"] = dos;
        QTest::newRow("DOS date and time") << plain << dosTime;
        QJsonObject stamped = plain;
        stamped["utime"] = utc;
        QTest::newRow("extended timestamp over the DOS time")
            << stamped << QDateTime::fromSecsSinceEpoch(utc);
        QJsonObject deeper = file("lib/dados.txt", "olá");
        deeper["time"] = QJsonArray { 2021, 12, 31, 23, 59, 58 };
        deeper["stored"] = true;
        QTest::newRow("stored, in a sub-folder")
            << deeper << QDateTime(QDate(2021, 12, 31), QTime(23, 59, 58));
    }
    void entriesKeepTheirTimes()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QDateTime, expected);
        QTemporaryDir dir;
        const QString target = folderOfOldFiles(dir);
        const QString relative = entry["name"].toString();
        write(target + "/" + relative, "antigo"); // replaced, so the time is not the old file's
        const QString zip = dir.filePath("u.zip");
        writeTestZip(zip, { entry, file("outro.txt", "x") });
        ZipExtractor::extractAll(zip, target);
        QCOMPARE(read(target + "/" + relative), entry["data"].toString().toUtf8());
        QCOMPARE(QFileInfo(target + "/" + relative).lastModified(), expected);
        // The entry without a time of its own gets the DOS time every entry carries.
        QCOMPARE(QFileInfo(target + "/outro.txt").lastModified(),
                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
    }

    void refusedArchives_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("damage");
        const QJsonObject good = file("Corvastela", "novo", 0755);
        QTest::newRow("climbs out") << QJsonArray { good, file("../fora.txt", "x") } << false;
        QTest::newRow("climbs out in the middle")
            << QJsonArray { good, file("a/../../fora.txt", "x") } << false;
        // "<pasta>": the test's own folder, so that an escape stays inside what it watches.
        QTest::newRow("absolute") << QJsonArray { good, file("<pasta>/fora.txt", "x") } << false;
        QTest::newRow("drive letter") << QJsonArray { good, file("C:/fora.txt", "x") } << false;
        QTest::newRow("backslash climb") << QJsonArray { good, file("..\\fora.txt", "x") } << false;
        QTest::newRow("symbolic link")
            << QJsonArray { good, QJsonObject { { "name", "link" }, { "symlink", "/etc" } } } << false;
        QTest::newRow("damaged data")
            << QJsonArray { file("Corvastela", QString(5000, 'n'), 0755), file("b", "b") } << true;
        QJsonObject cifrado = file("b", "b");
        cifrado.insert("password", "segredo");
        QTest::newRow("encrypted") << QJsonArray { good, cifrado } << false;
    }

    // A refused archive changes nothing in the folder, not even its first, sound entries.
    void refusedArchives()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(bool, damage);
        QTemporaryDir dir;
        for (auto &&e : entries) {
            QJsonObject entry = e.toObject();
            entry["name"] = entry["name"].toString().replace("<pasta>", dir.path());
            e = entry;
        }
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
        const auto before = folderSnapshot(dir.path());

        QVERIFY_THROWS_EXCEPTION(Exception, ZipExtractor::extractAll(zip, target));
        QCOMPARE(folderSnapshot(dir.path()), before);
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
    void collisions_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        // The sound entries come first, so that they have landed when the bad one is reached.
        const QJsonArray first { file("Corvastela", "novo", 0755), file("a.txt", "a novo"),
                                 file("novas/b.txt", "b") };
        QTest::newRow("a folder where a file goes") << (QJsonArray(first) << file("plugins", "x"));
        QTest::newRow("a file where a folder goes") << (QJsonArray(first) << file("leiame.txt/c.txt", "x"));
        QTest::newRow("a file where a folder goes, deeper")
            << (QJsonArray(first) << file("plugins/p.so/d/e.txt", "x"));
    }

    // A move that cannot be made undoes the ones made before it.
    void collisions()
    {
        QFETCH(QJsonArray, entries);
        QTemporaryDir dir;
        const QString target = dir.filePath("app");
        write(target + "/Corvastela", "velho");
        write(target + "/a.txt", "a antigo");
        write(target + "/plugins/p.so", "p");
        write(target + "/leiame.txt", "leia");
        const QString zip = dir.filePath("u.zip");
        writeTestZip(zip, entries);
        const auto before = folderSnapshot(dir.path());

        QVERIFY_THROWS_EXCEPTION(Exception, ZipExtractor::extractAll(zip, target));
        QCOMPARE(folderSnapshot(dir.path()), before);
    }

    void limits_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<qint64>("maxTotal");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("error"); // empty: the archive installs
        const QJsonObject exe = file("Corvastela", QString(4096, 'e'), 0755);
        const QJsonObject lib = file("lib.so", QString(4096, 'l'));
        const qint64 standard = ZipLimits().maxTotalBytes;
        QTest::newRow("exactly the limit") << QJsonArray { exe, lib } << qint64(8192) << qint64(-1) << "";
        QTest::newRow("a byte over the limit")
            << QJsonArray { exe, lib } << qint64(8191) << qint64(-1) << "se expande a mais de";
        QTest::newRow("exactly the free space") << QJsonArray { exe, lib } << standard << qint64(8192) << "";
        QTest::newRow("more than the free space")
            << QJsonArray { exe, lib } << standard << qint64(8191) << "(disco cheio)";
        QTest::newRow("a gibibyte of zeros beside the program")
            << QJsonArray { exe, QJsonObject { { "name", "bomba.bin" }, { "zeros", 1 << 30 } } } << standard
            << qint64(-1) << "se expande a mais de 512 MB";
        QTest::newRow("an entry longer than it says") << QJsonArray {
            exe, QJsonObject { { "name", "lib.so" }, { "data", QString(100000, 'x') }, { "declare", 10 } }
        } << standard << qint64(-1) << "ZIP";
    }

    // What the entries unpack to is weighed before a byte is written.
    void limits()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(qint64, maxTotal);
        QFETCH(qint64, available);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString target = dir.filePath("app");
        write(target + "/Corvastela", "velho");
        const QString zip = dir.filePath("u.zip");
        writeTestZip(zip, entries);
        const auto before = folderSnapshot(dir.path());
        ZipLimits limits;
        limits.maxTotalBytes = maxTotal;
        limits.availableBytes = available;
        try {
            ZipExtractor::extractAll(zip, target, limits);
            QVERIFY2(error.isEmpty(), "the archive was installed");
            QCOMPARE(QFileInfo(target + "/lib.so").size(), 4096);
        } catch (const Exception &e) {
            QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
            QCOMPARE(folderSnapshot(dir.path()), before);
        }
    }

    void fullDiskIsNamed()
    {
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        const QByteArray block(65536, 'x');
        QVERIFY(full.write(block) != block.size() || !full.flush());
        QCOMPARE(FileFailure::reason(full), QStringLiteral("disco cheio"));
    }

    void folderSwapPutsBack_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("the new file is gone") << "missing";
        QTest::newRow("the new file on another disk") << "other disk";
    }

    // The new file cannot take the place of an old one that was already moved aside: the old one
    // comes back, and so does every file moved in before it.
    void folderSwapPutsBack()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        const QString target = folderOfOldFiles(dir);
        write(dir.filePath("novos/1"), "novo 1");
        QString from = dir.filePath("novos/sumiu");
        Mounts mounts;
        if (source == "other disk") {
            // A rename cannot cross file systems.
            if (!QDir().mkpath(dir.filePath("disco")) || !mounts.tmpfs(dir.filePath("disco"), 64))
                QSKIP("cannot mount a small disk here");
            from = dir.filePath("disco/2");
            write(from, "novo 2");
        }
        const auto before = folderSnapshot(target);

        try {
            FolderSwap::allOrNothing(target, [&](FolderSwap &swap) {
                swap.moveIn(dir.filePath("novos/1"), "sub/b.txt");
                swap.moveIn(from, "a.txt");
            });
            QFAIL("the swap went through");
        } catch (const Exception &e) {
            QVERIFY2(e.message().startsWith("Não foi possível mover a.txt: ")
                         && !e.message().contains("desfazer"),
                     qPrintable(e.message()));
        }
        QCOMPARE(folderSnapshot(target), before);
        QCOMPARE(read(dir.filePath("novos/1")), QByteArray("novo 1"));
    }

    void folderSwap_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("rolled back") << "rollBack";
        QTest::newRow("dropped without a commit") << "none";
        QTest::newRow("committed") << "commit";
    }

    // Replaced files (a link among them) come back and made folders go, unless committed.
    void folderSwap()
    {
        QFETCH(QString, end);
        QTemporaryDir dir;
        const QString target = folderOfOldFiles(dir);
        QVERIFY(QFile::link("a.txt", target + "/link"));
        const QString incoming = dir.filePath("novos");
        for (const QString &name : QStringList { "1", "2", "3", "4" })
            write(incoming + "/" + name, "novo " + name.toUtf8());
        const auto before = folderSnapshot(dir.path());
        {
            FolderSwap swap(target);
            swap.moveIn(incoming + "/1", "a.txt");
            swap.moveIn(incoming + "/2", "link");
            swap.moveIn(incoming + "/3", "sub/b.txt");
            swap.moveIn(incoming + "/4", "x/y/z.txt");
            if (end == "rollBack")
                QCOMPARE(swap.rollBack(), QString());
            else if (end == "commit")
                swap.commit();
        }
        if (end != "commit") {
            QCOMPARE(folderSnapshot(dir.path()), before);
            return;
        }
        QCOMPARE(read(target + "/a.txt"), QByteArray("novo 1"));
        QVERIFY(!QFileInfo(target + "/link").isSymLink());
        QCOMPARE(read(target + "/link"), QByteArray("novo 2"));
        QCOMPARE(read(target + "/sub/b.txt"), QByteArray("novo 3"));
        QCOMPARE(read(target + "/x/y/z.txt"), QByteArray("novo 4"));
        QCOMPARE(QDir(incoming).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // Nothing of the replaced files is left behind.
        QCOMPARE(QDir(target).entryList(QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllEntries),
                 (QStringList { "a.txt", "link", "sub", "x" }));
    }
};

QTEST_GUILESS_MAIN(TestZipExtractor)
#include "tst_zipextractor.moc"
