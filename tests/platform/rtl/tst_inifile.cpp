/*
 * Exercises IniFile against real files in a fresh temporary folder. The tests cover reading a file
 * that does not exist, writing sections and keys, reading a file written by hand, editing a file
 * in place, and failing to write. Results are read back both through fileText, which compares the
 * exact text on disk, and through a second IniFile, so the written layout and the parser are each
 * checked.
 */
#include "platform/rtl/exception.h"
#include "platform/rtl/inifile.h"

#include <QTemporaryDir>
#include <QtTest>

// Settings files: what is read, what is written, and that nothing is escaped.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void missingFileReadsDefaults();
    void writesPlainTextInOrder();
    void base64ValuesKeepTheirEqualsSigns();
    void readsForeignFile();
    void updateKeepsPlaceAndOtherLines();
    void unwritableFileRaises();

private:
    QString fileText() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// QtTest calls init before every test slot, so each test gets its own empty folder, and replacing
// the pointer destroys the previous QTemporaryDir along with its files.
void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("Param.cfg"));
}

QString TestIniFile::fileText() const
{
    QFile f(m_path);
    // A missing or unreadable file yields an empty string here instead of failing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void TestIniFile::missingFileReadsDefaults()
{
    IniFile ini(m_path);
    // Without a default, a missing key reads as an empty string, and ReadInteger returns the
    // default it is given.
    QCOMPARE(ini.ReadString(QStringLiteral("CONEXAO"), QStringLiteral("IP")), QString());
    QCOMPARE(ini.ReadString(QStringLiteral("CONEXAO"), QStringLiteral("IP"), QStringLiteral("x")),
             QStringLiteral("x"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("B"), 7), 7);
    QVERIFY(!ini.SectionExists(QStringLiteral("CONEXAO")));
    QVERIFY(!QFile::exists(m_path)); // reading creates nothing
}

void TestIniFile::writesPlainTextInOrder()
{
    {
        IniFile ini(m_path);
        ini.WriteString(QStringLiteral("CONEXAO"), QStringLiteral("IP"), QStringLiteral("MTI3LjAuMC4x"));
        ini.WriteString(QStringLiteral("CONEXAO"), QStringLiteral("BASE"),
                        QStringLiteral("fC9zcnYvdmVuZGFzLmZkYg=="));
        ini.WriteString(QStringLiteral("CONEXAO"), QStringLiteral("USUARIO"), QString());
        ini.WriteString(QStringLiteral("CONEXAO"), QStringLiteral("SENHA"), QString());
        ini.WriteString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"),
                        QStringLiteral("Confecções São João; \"Matriz\" = 1"));
    }
    // Keys stay in the order they were written, and empty values are written as 'KEY='. Quotes,
    // semicolons, equals signs and accents go out unchanged in UTF-8.
    QCOMPARE(fileText(),
             QStringLiteral("[CONEXAO]\nIP=MTI3LjAuMC4x\nBASE=fC9zcnYvdmVuZGFzLmZkYg==\nUSUARIO=\nSENHA=\n"
                            "[EMPRESA]\nEMPRESA=Confecções São João; \"Matriz\" = 1\n"));
    IniFile again(m_path);
    // Section and key lookup ignores case.
    QCOMPARE(again.ReadString(QStringLiteral("conexao"), QStringLiteral("ip")),
             QStringLiteral("MTI3LjAuMC4x"));
    QCOMPARE(again.ReadString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA")),
             QStringLiteral("Confecções São João; \"Matriz\" = 1"));
    QVERIFY(again.ValueExists(QStringLiteral("CONEXAO"), QStringLiteral("SENHA")));
    QCOMPARE(again.ReadSection(QStringLiteral("CONEXAO")),
             QStringList({ QStringLiteral("IP"), QStringLiteral("BASE"), QStringLiteral("USUARIO"),
                           QStringLiteral("SENHA") }));
}

void TestIniFile::base64ValuesKeepTheirEqualsSigns()
{
    IniFile ini(m_path);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("YQ=="));
    QCOMPARE(IniFile(m_path).ReadString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("YQ=="));
}

void TestIniFile::readsForeignFile()
{
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This file has CRLF line ends, a comment line, spaces around a key and its value, a blank
    // line and a double-quoted value. The 'porta' key in another section must not be confused with
    // the 'Porta' key under PosPrinter.
    f.write("; written by hand\r\n[PosPrinter]\r\n  Porta =  COM1  \r\nModelo=1\r\n\r\n[Logo]\r\nNome=\"  "
            "espaços  \"\r\nporta=second\r\n");
    f.close();
    IniFile ini(m_path);
    // Spaces around an unquoted value are trimmed, while the quotes are removed and the spaces
    // inside them are kept.
    QCOMPARE(ini.ReadString(QStringLiteral("PosPrinter"), QStringLiteral("Porta")), QStringLiteral("COM1"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("PosPrinter"), QStringLiteral("Modelo")), 1);
    QCOMPARE(ini.ReadString(QStringLiteral("Logo"), QStringLiteral("Nome")), QStringLiteral("  espaços  "));
    QCOMPARE(ini.ReadSections(), QStringList({ QStringLiteral("PosPrinter"), QStringLiteral("Logo") }));
}

void TestIniFile::updateKeepsPlaceAndOtherLines()
{
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("; comment\n[A]\nX=1\nY=2\n\n[B]\nZ=3\n");
    f.close();
    IniFile ini(m_path);
    // 'a' and 'x' match case-insensitively, so the existing X line is rewritten in place with its
    // original spelling. The new key W goes after the section's last key, before the blank line.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("10"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("W"), QStringLiteral("new"));
    QCOMPARE(fileText(), QStringLiteral("; comment\n[A]\nX=10\nY=2\nW=new\n\n[B]\nZ=3\n"));
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("Y"));
    // DeleteKey removes only the Y line. EraseSection removes the [B] header and its key, but the
    // blank line before it stays.
    ini.EraseSection(QStringLiteral("B"));
    QCOMPARE(fileText(), QStringLiteral("; comment\n[A]\nX=10\nW=new\n\n"));
}

void TestIniFile::unwritableFileRaises()
{
    // The parent folder does not exist, so the write cannot succeed and must raise Exception.
    IniFile ini(m_dir->filePath(QStringLiteral("missing-folder/Param.cfg")));
    QVERIFY_THROWS_EXCEPTION(Exception,
                             ini.WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
