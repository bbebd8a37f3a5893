/*
 * Tests the client library's free functions with Qt Test: text padding, date and number parsing,
 * text and SQL table extraction, lenient Base64, version lookups, screen capture and JPEG
 * handling. Each test runs with a fresh temporary directory as the current directory, because the
 * JPEG functions read and write work files such as thumb.JPG and TEMP_REDIM.JPG by relative name.
 * Most tests pair a _data slot that adds rows with a slot of the same name that fetches them, and
 * each row's name states the rule it pins. The number test also relaunches this executable under a
 * locale with a point as decimal separator, so both separator branches get checked.
 */
#include "client/lib/u_Biblioteca.h"
#include "platform/image/jpegprobe.h"
#include "platform/os/fileversion.h"
#include "platform/os/osversion.h"
#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array when the file can't be opened, so a missing output shows up as a failed
// comparison rather than an error.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bands leave room for JPEG noise: white margins and the 40-grey fill both drift a little
// after lossy encoding, and these limits still tell margin from picture.
bool isWhite(QRgb c)
{
    return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225;
}

bool isDark(QRgb c)
{
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

} // namespace

class TstBiblioteca : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so init can create a new directory for each test and cleanup can delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Working directory from before init, put back in cleanup.
    QString m_oldCurrent;

private slots:
    void init()
    {
        m_oldCurrent = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        // Fails at once if the directory can't be entered, since every relative file name below
        // would then land somewhere else.
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup()
    {
        // The old directory is made current again before the temporary one is removed, so the
        // removal doesn't target the directory in use.
        QDir::setCurrent(m_oldCurrent);
        m_dir.reset();
    }

    // Rows pin the padding rule: fill on the left up to tamanho, never shorten, leave the text as
    // is when tamanho is at or below its length (negative too), and count in QChars, so "ção" (3)
    // gets two stars to reach 5.
    void preencheEsquerda_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QChar>("caractere");
        QTest::addColumn<int>("tamanho");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("longer text is never cut") << "12345" << QChar(u'0') << 3 << "12345";
        QTest::newRow("filled") << "7" << QChar(u'0') << 3 << "007";
        QTest::newRow("exact length") << "ab" << QChar(u'x') << 2 << "ab";
        QTest::newRow("empty text") << "" << QChar(u' ') << 2 << "  ";
        QTest::newRow("negative length") << "ab" << QChar(u' ') << -4 << "ab";
        QTest::newRow("accented") << "ção" << QChar(u'*') << 5 << "**ção";
    }
    void preencheEsquerda()
    {
        QFETCH(QString, texto);
        QFETCH(QChar, caractere);
        QFETCH(int, tamanho);
        QFETCH(QString, esperado);
        QCOMPARE(PreencheEsquerda(texto, caractere, tamanho), esperado);
    }

    // Rows pin ValidaData: day/month/year with '/' only, blanks around the parts allowed, real
    // calendar checks (29/02 only in a leap year), two-digit years expanding as 24 to 2024 and 80
    // to 1980, four digits kept as written, and a missing year taken from today.
    void validaData_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QDate>("esperado"); // null: not a date
        QTest::newRow("day month year") << "05/01/2024" << QDate(2024, 1, 5);
        QTest::newRow("single digits") << "5/1/2024" << QDate(2024, 1, 5);
        QTest::newRow("blanks around") << " 05 / 01 /2024 " << QDate(2024, 1, 5);
        QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << "29/02/2023" << QDate();
        QTest::newRow("day 31 of February") << "31/02/2024" << QDate();
        QTest::newRow("month 13") << "05/13/2024" << QDate();
        QTest::newRow("day 0") << "00/01/2024" << QDate();
        QTest::newRow("two-digit year, recent") << "05/01/24" << QDate(2024, 1, 5);
        QTest::newRow("two-digit year, last century") << "05/01/80" << QDate(1980, 1, 5);
        QTest::newRow("four digits keep a small year") << "05/01/0024" << QDate(24, 1, 5);
        QTest::newRow("day and month only") << "05/01" << QDate(QDate::currentDate().year(), 1, 5);
        QTest::newRow("other separator") << "05-01-2024" << QDate();
        QTest::newRow("iso text") << "2024-01-05" << QDate();
        QTest::newRow("with a time") << "05/01/2024 10:00" << QDate();
        QTest::newRow("five-digit year") << "05/01/20245" << QDate();
        QTest::newRow("trailing separator") << "05/01/" << QDate();
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("word") << "hoje" << QDate();
        QTest::newRow("number") << "123" << QDate();
    }
    void validaData()
    {
        QFETCH(QString, texto);
        QFETCH(QDate, esperado);
        // ValidaData and ConverteData must agree: the bool matches whether the optional holds a
        // value, and a held value must equal the expected date.
        QCOMPARE(ValidaData(texto), esperado.isValid());
        const auto convertida = ConverteData(texto);
        QCOMPARE(convertida.has_value(), esperado.isValid());
        if (convertida)
            QCOMPARE(*convertida, esperado);
    }

    // The decimal separator is the system's: run once here and once in a child with a point.
    void validaNumero_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<double>("valor");
        // virgula decides which separator is the valid one, so the same table passes under either
        // locale: on a comma system "1,5" is valid and "1.5" is not, and the reverse on a point
        // system. Grouped thousands are rejected either way.
        const bool virgula = QLocale::system().decimalPoint() == QStringLiteral(",");
        QTest::newRow("comma decimal") << "1,5" << virgula << 1.5;
        QTest::newRow("point decimal") << "1.5" << !virgula << 1.5;
        QTest::newRow("grouped") << (virgula ? "1.234,5" : "1,234.5") << false << 0.0;
        QTest::newRow("negative integer") << "-3" << true << -3.0;
        QTest::newRow("exponent") << (virgula ? "+2,5e3" : "+2.5e3") << true << 2500.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("leading separator") << (virgula ? ",5" : ".5") << true << 0.5;
        QTest::newRow("trailing separator") << (virgula ? "5," : "5.") << true << 5.0;
        QTest::newRow("blanks around") << " 7 " << true << 7.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        // 1e999 is beyond the range of double, so it must be rejected rather than read as
        // infinity.
        QTest::newRow("out of range") << "1e999" << false << 0.0;
    }
    void validaNumero()
    {
        QFETCH(QString, texto);
        QFETCH(bool, valido);
        QFETCH(double, valor);
        // ConverteNumero is dereferenced only for rows that ValidaNumero accepts, so invalid rows
        // never touch an empty optional.
        QCOMPARE(ValidaNumero(texto), valido);
        if (valido)
            QCOMPARE(*ConverteNumero(texto), valor);
    }

    void validaNumeroWithAPointSystem()
    {
        // The child has CORV_TST_FILHO set, so it skips this slot instead of spawning yet another
        // process.
        if (qEnvironmentVariableIsSet("CORV_TST_FILHO"))
            QSKIP("already the child");
        QProcess child;
        // Output and errors come back as one stream, which is what the failure message prints.
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // en_US makes the system decimal point a '.', so the child runs the other branch of
        // virgula in validaNumero_data.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("CORV_TST_FILHO"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Passing a slot name makes the child run only validaNumero.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("validaNumero") });
        // Fails if the child hasn't finished within 60 seconds.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitCode() == 0, out.constData());
        // Requires the pass line of the "point decimal" row, which is only valid when the point is
        // the decimal separator.
        QVERIFY2(out.contains("PASS   : TstBiblioteca::validaNumero(point decimal)"), out.constData());
    }

    // Rows pin ExtraiTextoEntre: the end marker is searched only after the start, a missing start
    // means from the beginning and a missing end means to the end (so "x]y[z" gives "z"), first
    // occurrences win, nothing is trimmed, empty markers cut nothing, and a case-insensitive
    // search also folds accented letters (ÇÃO matches ção).
    void extraiTextoEntre_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("fim");
        QTest::addColumn<bool>("sensivel");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("both markers") << "a[b]c"
                                      << "["
                                      << "]" << true << "b";
        QTest::newRow("start missing") << "ab]c"
                                       << "["
                                       << "]" << true << "ab";
        QTest::newRow("end missing") << "a[bc"
                                     << "["
                                     << "]" << true << "bc";
        QTest::newRow("neither") << "abc"
                                 << "["
                                 << "]" << true << "abc";
        QTest::newRow("end only before start") << "x]y[z"
                                               << "["
                                               << "]" << true << "z";
        QTest::newRow("first occurrences") << "a[b]c[d]e"
                                           << "["
                                           << "]" << true << "b";
        QTest::newRow("untrimmed") << "FROM  A , B WHERE"
                                   << "FROM"
                                   << "WHERE" << true << "  A , B ";
        QTest::newRow("empty markers cut nothing") << "a[b]c"
                                                   << ""
                                                   << "" << true << "a[b]c";
        QTest::newRow("case matters") << "xFROMyWHEREz"
                                      << "from"
                                      << "where" << true << "xFROMyWHEREz";
        QTest::newRow("case ignored") << "xFROMyWHEREz"
                                      << "from"
                                      << "where" << false << "y";
        QTest::newRow("accents ignored in case") << "açãoXyZFim"
                                                 << "AÇÃO"
                                                 << "fim" << false << "XyZ";
    }
    void extraiTextoEntre()
    {
        QFETCH(QString, texto);
        QFETCH(QString, inicio);
        QFETCH(QString, fim);
        QFETCH(bool, sensivel);
        QFETCH(QString, esperado);
        QCOMPARE(ExtraiTextoEntre(texto, inicio, fim, sensivel), esperado);
    }

    // Rows pin ExtraiTabelasSQL: it takes the words between the first FROM (even inside FROMAGE)
    // and WHERE, to the end when there is no WHERE, or the whole text when there is no FROM,
    // upper-cased, split on blanks, tabs and line breaks, sorted and without duplicates. JOIN,
    // LEFT and INNER (even inside TABINNER) go, OUTER stays, the ON condition and dotted names add
    // nothing, a comma stays on its word and a quoted name keeps its blank.
    void extraiTabelasSQL_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("esperado");
        QTest::newRow("join with aliases")
            << "select * from CADORC O inner join CADCLI C on C.CODIGO = O.CLIENTE where O.ID = 1"
            << QStringList { "C", "CADCLI", "CADORC", "O" };
        QTest::newRow("comma stays on the word")
            << "select * from A, B where X = 1" << QStringList { "A,", "B" };
        QTest::newRow("left outer join keeps OUTER")
            << "SELECT * FROM T1 LEFT OUTER JOIN T2 ON T1.A = T2.A" << QStringList { "OUTER", "T1", "T2" };
        QTest::newRow("name ending in INNER")
            << "select * from TABINNER T where 1=1" << QStringList { "T", "TAB" };
        QTest::newRow("lower case and duplicates")
            << "select x from cadorc a, cadorc A where a.x <> 1" << QStringList { "A", "A,", "CADORC" };
        QTest::newRow("no where: rest of the text")
            << "select * from\tCADPRO\r\nP\norder by P.X" << QStringList { "BY", "CADPRO", "ORDER", "P" };
        QTest::newRow("no from: whole statement")
            << "select 1 as X where 1 = 1" << QStringList { "1", "AS", "SELECT", "X" };
        QTest::newRow("FROM inside a word") << "select FROMAGE from X" << QStringList { "AGE", "FROM", "X" };
        QTest::newRow("quoted name") << "select * from \"Minha Tabela\" M, \"A.B\" where"
                                     << QStringList { "M,", "MINHA TABELA" };
        QTest::newRow("empty") << "" << QStringList();
    }
    void extraiTabelasSQL()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, esperado);
        // The list starts with a stale entry, which must be gone afterwards: the function replaces
        // the content rather than appending to it.
        QStringList lista { QStringLiteral("antigo") };
        ExtraiTabelasSQL(sql, lista);
        QCOMPARE(lista, esperado);
    }

    // Rows cover standard padding for 3, 2 and 1 input bytes, empty to empty, bytes above 0x7F
    // including a zero byte, and 100 bytes encoded on one line exactly as Qt's toBase64 does.
    void base64_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("base64");
        QTest::newRow("three letters") << QByteArray("abc") << QByteArray("YWJj");
        QTest::newRow("two letters") << QByteArray("ab") << QByteArray("YWI=");
        QTest::newRow("one letter") << QByteArray("a") << QByteArray("YQ==");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("8-bit") << QByteArray("a\xe7\xe3o\xff\x00|", 7) << QByteArray("Yefjb/8AfA==");
        QTest::newRow("long, no line breaks") << QByteArray(100, 'x') << QByteArray(100, 'x').toBase64();
    }
    void base64()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, base64);
        QCOMPARE(CodificaBase64(texto), base64);
        QCOMPARE(DecodificaBase64(base64), texto);
        // Padding is optional when decoding: with every '=' stripped, "YWI=" becomes "YWI" and
        // must still give "ab".
        QByteArray semIgual = base64;
        while (semIgual.endsWith('='))
            semIgual.chop(1);
        QCOMPARE(DecodificaBase64(semIgual), texto);
    }

    void decodificaBase64Malformed_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("esperado");
        // YWI is 011000 010110 001000: two whole bytes "ab" and two zero bits, which are dropped.
        QTest::newRow("YWI= and YWI") << QByteArray("YWI") << QByteArray("ab");
        QTest::newRow("only equals signs") << QByteArray("====") << QByteArray();
        QTest::newRow("many trailing equals") << QByteArray("YQ=======") << QByteArray("a");
        // Outside the alphabet counts as A: a blank inside gives zero bits, nothing is skipped.
        QTest::newRow("blank inside") << QByteArray("YW J") << QByteArray("a`\t");
        QTest::newRow("equals inside") << QByteArray("YW=j") << QByteArray("a`#");
        // '-' and '_' are outside the standard alphabet, so all four count as zero: 24 zero bits,
        // three zero bytes.
        QTest::newRow("url alphabet") << QByteArray("-_-_") << QByteArray(3, '\0');
        // The newline counts as A, so "YWAJ" gives a`\t; then j (35, 100011) alone becomes
        // 10001100 = 0x8C.
        QTest::newRow("line break") << QByteArray("YW\nJj") << QByteArray("a`\t\x8c");
        // Leftover bits of a short group are kept as one more byte when not all zero.
        QTest::newRow("one character, zero bits") << QByteArray("A") << QByteArray();
        // B is 1, so its six bits 000001 left-aligned in a byte give 00000100 = 0x04.
        QTest::newRow("one character, bits left") << QByteArray("B") << QByteArray("\x04");
        // Y = 24 and R = 17 give 011000 010001: 'a' (01100001), then 0001 padded to 00010000 =
        // 0x10.
        QTest::newRow("two characters, bits left") << QByteArray("YR") << QByteArray("a\x10");
        // Y, W, K give 'a' and 'b', then the two bits 10 padded to 10000000 = 0x80.
        QTest::newRow("three characters, bits left") << QByteArray("YWK") << QByteArray("ab\x80");
        // With the padding present only the one byte it allows is kept; the extra bits of R are
        // discarded.
        QTest::newRow("dropped equals keep it standard") << QByteArray("YR==") << QByteArray("a");
    }
    void decodificaBase64Malformed()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, esperado);
        QCOMPARE(DecodificaBase64(texto), esperado);
    }

    void obtemVersaoArquivo()
    {
        // The running executable's version must match what FileVersion reports for itself.
        QCOMPARE(ObtemVersaoArquivo(QCoreApplication::applicationFilePath()), FileVersion::own().toString());
        QFile f(QStringLiteral("sem_versao.exe"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("MZ sem recurso de versao");
        f.close();
        // A file without version data, a missing file and an empty path all fall back to "1.0.0".
        QCOMPARE(ObtemVersaoArquivo(f.fileName()), QStringLiteral("1.0.0"));
        QCOMPARE(ObtemVersaoArquivo(QStringLiteral("nao_existe.exe")), QStringLiteral("1.0.0"));
        QCOMPARE(ObtemVersaoArquivo(QString()), QStringLiteral("1.0.0"));
    }

    void obtemVersaoWindows()
    {
        // The text must have three parts joined by " - ": first the NAME entry of /etc/os-release,
        // last the kernel version; the middle part isn't checked.
        const QString texto = ObtemVersaoWindows();
        const QStringList partes = texto.split(QStringLiteral(" - "));
        QCOMPARE(partes.size(), 3);
        QCOMPARE(partes.last(), QSysInfo::kernelVersion());
        QCOMPARE(partes.first(),
                 OsVersion::value(QString::fromUtf8(readAll(QStringLiteral("/etc/os-release"))),
                                  QStringLiteral("NAME")));
    }

    void capturaTelaHasTheScreenSize()
    {
        const QImage tela = CapturaTela();
        // The capture must match the primary screen's geometry exactly, at its logical size.
        QCOMPARE(tela.size(), QGuiApplication::primaryScreen()->geometry().size());
    }

    void converteBitmapJpeg()
    {
        QImage bitmap(30, 20, QImage::Format_RGB32);
        bitmap.fill(Qt::red);
        const auto jpeg = ConverteBitmapJpeg(bitmap, 100);
        QCOMPARE(jpeg->quality(), 100);
        QCOMPARE(jpeg->image().size(), QSize(30, 20));
        // Quality 100 must be kept on the object and appear in the encoded bytes as a first
        // luminance quantizer of 1, with the size unchanged.
        QCOMPARE(JpegProbe::firstLuminanceQuant(jpeg->encode()), 1);
    }

    // Rows pin ComprimeJpeg's quality rule: a negative value is made positive, then the result is
    // kept within 1 to 100, e.g. -60 gives 60, 0 gives 1, 500 gives 100. The most negative int,
    // which has no positive int counterpart, must still come out as 100.
    void comprimeJpeg_data()
    {
        QTest::addColumn<int>("qualidade");
        QTest::addColumn<int>("efetiva");
        QTest::newRow("plain") << 75 << 75;
        QTest::newRow("negative made absolute") << -60 << 60;
        QTest::newRow("zero becomes 1") << 0 << 1;
        QTest::newRow("above 100") << 500 << 100;
        QTest::newRow("most negative") << std::numeric_limits<int>::min() << 100;
    }
    void comprimeJpeg()
    {
        QFETCH(int, qualidade);
        QFETCH(int, efetiva);
        QImage bitmap(64, 64, QImage::Format_RGB32);
        bitmap.fill(QColor(10, 120, 200));
        // The source is saved at quality 100, so the quantizer in the destination reflects only
        // the quality given to ComprimeJpeg.
        JpegImage(bitmap, 100).saveToFile(QStringLiteral("origem.jpg"));
        // A stale destination is written first; the checks read destino.jpg afterwards, so it must
        // have been overwritten.
        QFile old(QStringLiteral("destino.jpg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("arquivo antigo");
        old.close();
        ComprimeJpeg(qualidade, QStringLiteral("origem.jpg"), QStringLiteral("destino.jpg"));
        const QByteArray data = readAll(QStringLiteral("destino.jpg"));
        QCOMPARE(JpegProbe::firstLuminanceQuant(data), JpegProbe::expectedQuant(efetiva));
        QCOMPARE(JpegImage::decode(data).size(), QSize(64, 64));
    }

    void comprimeJpegMissingSourceRaises()
    {
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 ComprimeJpeg(60, QStringLiteral("nao_existe.jpg"), QStringLiteral("d.jpg")));
        // A missing source throws Exception and leaves no destination file behind.
        QVERIFY(!QFile::exists(QStringLiteral("d.jpg")));
    }

    // Screens of each shape through the 1200 x 1200 box: size, placement and white margins.
    void redimensionaImagem_data()
    {
        QTest::addColumn<QSize>("tela");
        QTest::addColumn<QRect>("area");
        // 1080 * 1200 / 1920 = 675 exactly; y = (1200 - 675) / 2 = 262 with the half dropped. The
        // tall row is the same with the axes swapped.
        QTest::newRow("wide 1920x1080") << QSize(1920, 1080) << QRect(0, 262, 1200, 675);
        QTest::newRow("tall 1080x1920") << QSize(1080, 1920) << QRect(262, 0, 675, 1200);
        // Both sides already fit, so the picture keeps its size and is centred: (1200 - 1024) / 2
        // = 88 and (1200 - 768) / 2 = 216.
        QTest::newRow("small 1024x768 not scaled") << QSize(1024, 768) << QRect(88, 216, 1024, 768);
        QTest::newRow("square 1200x1200") << QSize(1200, 1200) << QRect(0, 0, 1200, 1200);
        // 1366 * 1200 / 1366 and 768 * 1200 / 1366 = 674.67 -> 675; (1200 - 675) / 2 truncated.
        QTest::newRow("1366x768") << QSize(1366, 768) << QRect(0, 262, 1200, 675);
        // A square larger than the box: the height rule applies.
        QTest::newRow("square 2400x2400") << QSize(2400, 2400) << QRect(0, 0, 1200, 1200);
        // 1600 x 1000 -> 1200 x 750 at (0, 225).
        QTest::newRow("1600x1000") << QSize(1600, 1000) << QRect(0, 225, 1200, 750);
        // 446 * 0.75 = 334.5 goes to the even 334 (not 335), so y = 866 / 2 = 433.
        QTest::newRow("1600x446 rounds half to even") << QSize(1600, 446) << QRect(0, 433, 1200, 334);
    }
    void redimensionaImagem()
    {
        QFETCH(QSize, tela);
        QFETCH(QRect, area);
        QImage fonte(tela, QImage::Format_RGB32);
        // A flat dark fill makes every picture pixel pass isDark, and the margins are expected to
        // pass isWhite.
        fonte.fill(QColor(40, 40, 40));
        JpegImage(fonte, 100).saveToFile(QStringLiteral("tela.jpg"));
        // The results land in the current directory under fixed names, which are read back next.
        RedimensionaImagem(QStringLiteral("tela.jpg"), 1200, 1200);

        const QImage thumb = JpegImage::loadFromFile(QStringLiteral("thumb.JPG")).image();
        const QImage final = JpegImage::loadFromFile(QStringLiteral("TEMP_REDIM.JPG")).image();
        // Both files are the full box, margins included, whatever the shape of the source.
        QCOMPARE(thumb.size(), QSize(1200, 1200));
        QCOMPARE(final.size(), QSize(1200, 1200));

        const QRect box(0, 0, 1200, 1200);
        // The exact edges on the quality-90 file, a safe band on the quality-60 one.
        const int xs[] = { area.left(), area.center().x(), area.right() };
        const int ys[] = { area.top(), area.center().y(), area.bottom() };
        // A QRect's right and bottom are its last inside pixels, so one step beyond is the first
        // margin pixel; box.contains skips that check where the picture touches the canvas edge.
        for (int x : xs) {
            QVERIFY2(isDark(thumb.pixel(x, area.top())),
                     qPrintable(QStringLiteral("top edge at x=%1").arg(x)));
            QVERIFY(isDark(thumb.pixel(x, area.bottom())));
            if (box.contains(x, area.top() - 1))
                QVERIFY2(isWhite(thumb.pixel(x, area.top() - 1)),
                         qPrintable(QStringLiteral("above at x=%1").arg(x)));
            if (box.contains(x, area.bottom() + 1))
                QVERIFY(isWhite(thumb.pixel(x, area.bottom() + 1)));
            // The quality-60 file blurs edges, so it is sampled 3 pixels in and 4 out; the
            // fallback keeps the sample inside an area too thin for top + 3.
            QVERIFY(isDark(final.pixel(x, area.top() + 3 < area.bottom() ? area.top() + 3 : area.top())));
            if (box.contains(x, area.top() - 4))
                QVERIFY(isWhite(final.pixel(x, area.top() - 4)));
        }
        for (int y : ys) {
            QVERIFY(isDark(thumb.pixel(area.left(), y)));
            QVERIFY(isDark(thumb.pixel(area.right(), y)));
            if (box.contains(area.left() - 1, y))
                QVERIFY(isWhite(thumb.pixel(area.left() - 1, y)));
            if (box.contains(area.right() + 1, y))
                QVERIFY(isWhite(thumb.pixel(area.right() + 1, y)));
        }
        // White margins all the way: corners of the box outside the picture.
        for (const QPoint p : { QPoint(2, 2), QPoint(1197, 2), QPoint(2, 1197), QPoint(1197, 1197) })
            QCOMPARE(isWhite(final.pixel(p)), !area.contains(p));
    }

    // The work files: thumb.JPG at quality 90, TEMP_REDIM.JPG at 60 and smaller.
    void qualityChain()
    {
        // A varied pattern, unlike a flat fill, gives the two qualities clearly different file
        // sizes to compare.
        QImage fonte(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < fonte.height(); ++y)
            for (int x = 0; x < fonte.width(); ++x)
                fonte.setPixel(x, y, qRgb((x * 13 + y * 7) & 0xff, (x * y) & 0xff, ((x ^ y) * 5) & 0xff));
        JpegImage(fonte, 100).saveToFile(QStringLiteral("tela.jpg"));
        // A leftover TEMP_REDIM.JPG that isn't a JPEG must be replaced, or the quantizer and size
        // checks fail.
        QFile lixo(QStringLiteral("TEMP_REDIM.JPG"));
        QVERIFY(lixo.open(QIODevice::WriteOnly));
        lixo.write("sobra de uma execução anterior");
        lixo.close();

        RedimensionaImagem(QStringLiteral("tela.jpg"), 1200, 1200);
        const QByteArray thumb = readAll(QStringLiteral("thumb.JPG"));
        const QByteArray redim = readAll(QStringLiteral("TEMP_REDIM.JPG"));
        QCOMPARE(JpegProbe::firstLuminanceQuant(thumb), JpegProbe::expectedQuant(90));
        QCOMPARE(JpegProbe::firstLuminanceQuant(redim), JpegProbe::expectedQuant(60));
        QCOMPARE(JpegImage::decode(thumb).size(), QSize(1200, 1200));
        QCOMPARE(JpegImage::decode(redim).size(), QSize(1200, 1200));
        QVERIFY2(redim.size() < thumb.size(),
                 qPrintable(QStringLiteral("%1 >= %2").arg(redim.size()).arg(thumb.size())));
        // Resizing must leave the source file in place.
        QVERIFY(QFile::exists(QStringLiteral("tela.jpg")));
    }

    void redimensionaImagemMissingSourceRaises()
    {
        // A missing source throws Exception.
        QVERIFY_THROWS_EXCEPTION(Exception, RedimensionaImagem(QStringLiteral("nao_existe.jpg"), 1200, 1200));
    }
};

// QTEST_MAIN provides main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TstBiblioteca)
#include "tst_biblioteca.moc"
