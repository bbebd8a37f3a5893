/*
 * Tests the error window TfrmErro: the screenshot file it names and writes when built, the message
 * painted on that picture and shown in its text box, how keys and buttons close it, its look, and
 * mailing the report through a local SMTP test server. A subclass of the program's application
 * routes default error-box texts into a list, so failures can be counted instead of shown. main
 * fixes a 1366 x 768 offscreen screen before the application exists. Each test then runs in a
 * fresh temporary current folder over a black full-screen widget, so the picture's background is
 * known.
 */
#include "client/app/application.h"
#include "client/dialogs/u_frmErro.h"
#include "client/lib/u_Biblioteca.h"
#include "platform/image/jpegimage.h"
#include "platform/net/smtptestserver.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <cmath>

// The program's application object: an exception that reaches the event loop goes to the
// default error box, whose texts the test collects.
class AppRegistraErros : public CorvastelaApplication
{
public:
    // The hook replaces the default error box for the whole process, so every error text lands in
    // erros.
    AppRegistraErros(int &argc, char **argv)
        : CorvastelaApplication(argc, argv)
    {
        ErrorBox::setHook([this](const QString &texto) { erros << texto; });
    }
    QStringList erros;
};

// Valid only because main builds an AppRegistraErros as the application object.
static AppRegistraErros *app()
{
    return static_cast<AppRegistraErros *>(qApp);
}

namespace {

// The text is written on an opaque white strip over the (black) screen picture: the
// strip's bounds are the text's, and its pixels lean to red where the strokes are.
QRect textStrip(const QImage &img, int top)
{
    // Rows: the run of light rows at x = 8 just below the top edge; columns: the run of light
    // pixels from the left along the strip's middle row (red strokes are light in red too).
    auto light = [&](int x, int y) {
        // The threshold 120 on red alone treats both the white strip and the red strokes as light,
        // while the black screen is dark.
        return qRed(img.pixel(x, y)) > 120;
    };
    // Searches the rows just below top, at most 39 of them, at x = 8 for the first light one. The
    // run of light rows that follows gives the strip's height.
    int y0 = top + 1;
    while (y0 < top + 40 && !light(8, y0))
        ++y0;
    int y1 = y0;
    while (y1 + 1 < img.height() && light(8, y1 + 1))
        ++y1;
    // No light row near the top means there is no strip, and the empty rect makes the caller's
    // check fail.
    if (y0 >= top + 40)
        return QRect();
    const int mid = (y0 + y1) / 2;
    int x1 = 8;
    while (x1 + 1 < img.width() && light(x1 + 1, mid))
        ++x1;
    // The strip is taken to start at x = 0. Its right edge is where the light run along the middle
    // row ends.
    return QRect(QPoint(0, y0), QPoint(x1, y1));
}

// Average of red minus the mean of green and blue over the area. White and black give 0 and pure
// red gives 255, so a small positive value shows red strokes on the white.
double redness(const QImage &img, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            sum += qRed(c) - (qGreen(c) + qBlue(c)) / 2.0;
        }
    return area.isEmpty() ? 0 : sum / (area.width() * area.height());
}

// The picture is 1200 square with the screen scaled so its longer side fits and centred
// vertically. For the 1366 x 768 screen set in main: 768 * 1200 / 1366 = 674.67, rounded to 675,
// and (1200 - 675) / 2 = 262 rows above the screen image.
int screenTop()
{
    const QSize tela = QGuiApplication::primaryScreen()->geometry().size();
    return (1200 - int(std::nearbyint(tela.height() * 1200.0 / qMax(tela.width(), tela.height())))) / 2;
}

QImage decodeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? JpegImage::decode(f.readAll()) : QImage();
}

} // namespace

class TstFrmErro : public QObject
{
    Q_OBJECT

private:
    // A new temporary current folder for each test. It is replaced in init and deleted in cleanup
    // after the old folder is restored.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
    // Started once for all tests. Its port, user, password and CA file go into the settings file.
    SmtpTestServer m_server;
    // The black full-screen window the screenshots are taken over.
    std::unique_ptr<QWidget> m_fundo;

    // Rewrites the whole SMTP settings file, truncating any earlier one. Port and password vary so
    // the failure cases can point at a closed port or use a wrong password.
    void writeSettings(const QString &password, int port) const
    {
        QFile ini(TfrmErro::ArquivoConfiguracao());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first arg() fills %1 with the port. The three-string arg() then fills %2, %3 and %4
        // in order.
        ini.write(QStringLiteral("[SMTP]\nServidor=127.0.0.1\nPorta=%1\nUsuario=%2\nSenha=%3\n"
                                 "NomeRemetente=Corvastela Win\nDestinatario=erros@corvastela.test\n"
                                 "NomeDestinatario=Suporte\nCertificadoCA=%4\n")
                      .arg(port)
                      .arg(m_server.user, password, m_server.caFile())
                      .toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        // A black desktop under everything, so the screenshots have a known background.
        m_fundo = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        m_fundo->setGeometry(QGuiApplication::primaryScreen()->geometry());
        QPalette preto = m_fundo->palette();
        preto.setColor(QPalette::Window, Qt::black);
        m_fundo->setPalette(preto);
        m_fundo->setAutoFillBackground(true);
        m_fundo->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fundo.get()));
    }
    // Removes the settings file so that it does not stay behind after the run.
    void cleanupTestCase() { QFile::remove(TfrmErro::ArquivoConfiguracao()); }
    void init()
    {
        m_oldCurrent = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        app()->erros.clear();
    }
    void cleanup()
    {
        QDir::setCurrent(m_oldCurrent);
        m_dir.reset();
        // A busy cursor left set by a test would show up here as a failure.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The file name is "erro_", the day, month and year, "_", the hour and minute, then the
    // milliseconds with at least two digits. Seconds never appear: 42 ms gives "42", 7 gives "07",
    // 345 gives "345", and 0 gives "00".
    void nomeArquivo_data()
    {
        QTest::addColumn<QDateTime>("momento");
        QTest::addColumn<QString>("nome");
        const QDate d(2026, 3, 9);
        QTest::newRow("42 ms, two digits") << QDateTime(d, QTime(14, 5, 7, 42)) << "erro_09032026_140542.jpg";
        QTest::newRow("345 ms, three digits")
            << QDateTime(d, QTime(14, 5, 7, 345)) << "erro_09032026_1405345.jpg";
        QTest::newRow("7 ms, padded to two")
            << QDateTime(d, QTime(14, 5, 7, 7)) << "erro_09032026_140507.jpg";
        QTest::newRow("0 ms") << QDateTime(d, QTime(0, 0, 59, 0)) << "erro_09032026_000000.jpg";
        QTest::newRow("100 ms") << QDateTime(d, QTime(9, 30, 0, 100)) << "erro_09032026_0930100.jpg";
        QTest::newRow("99 ms, no seconds")
            << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 99)) << "erro_31122025_235999.jpg";
    }
    void nomeArquivo()
    {
        QFETCH(QDateTime, momento);
        QFETCH(QString, nome);
        QCOMPARE(TfrmErro::NomeArquivoErro(momento), nome);
    }

    // Creation leaves the 1200 x 1200 screenshot, at quality 60, under its name; thumb.JPG stays.
    void creationKeepsTheScreenshot()
    {
        // The name is built between these two moments. Its first 16 characters ("erro_" 5, date 8,
        // "_" 1, hour 2) must match one of them, which allows for an hour change during the
        // constructor.
        const QDateTime antes = QDateTime::currentDateTime();
        TfrmErro frm(QStringLiteral("Falha de teste"));
        const QDateTime depois = QDateTime::currentDateTime();

        QVERIFY(app()->erros.isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^erro_\\d{8}_\\d{6,7}\\.jpg$"))
                    .match(frm.arquivoErro())
                    .hasMatch());
        QVERIFY(frm.arquivoErro().left(16) == TfrmErro::NomeArquivoErro(antes).left(16)
                || frm.arquivoErro().left(16) == TfrmErro::NomeArquivoErro(depois).left(16));
        QCOMPARE(QFileInfo(frm.caminhoArquivoErro()).absolutePath(), QDir::currentPath());
        QVERIFY(QFile::exists(frm.arquivoErro()));
        QVERIFY(QFile::exists(QStringLiteral("thumb.JPG")));
        // The resizing temporary must be gone once construction ends.
        QVERIFY(!QFile::exists(QStringLiteral("TEMP_REDIM.JPG")));

        QFile f(frm.arquivoErro());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QImage img = JpegImage::decode(f.readAll());
        QCOMPARE(img.size(), QSize(1200, 1200));

        // The message is written in red at the top-left corner of the screen picture.
        const QRect strip = textStrip(img, screenTop());
        QVERIFY(!strip.isEmpty());
        QVERIFY2(
            strip.top() - screenTop() < 10 && strip.left() < 10,
            qPrintable(QStringLiteral("text at %1,%2").arg(strip.left()).arg(strip.top() - screenTop())));
        QVERIFY2(redness(img, strip) > 8, qPrintable(QString::number(redness(img, strip))));
        QCOMPARE(frm.memError->toPlainText(), QStringLiteral("Falha de teste"));
    }

    // Several lines: one line on the picture, the line breaks kept in the text box and the mail.
    void messageWithLineBreaks()
    {
        // CRLF and LF both split the text box into three blocks. The report line joins them with
        // CRLF throughout.
        TfrmErro frm(QStringLiteral("Primeira linha\r\nSegunda linha\nTerceira linha"));
        QCOMPARE(frm.memError->toPlainText(),
                 QStringLiteral("Primeira linha\nSegunda linha\nTerceira linha"));
        QCOMPARE(frm.memError->document()->blockCount(), 3);
        QCOMPARE(frm.LinhasRelatorio().last(),
                 QStringLiteral("Primeira linha\r\nSegunda linha\r\nTerceira linha"));

        // The picture of the three-line message is compared with that of a one-line message: the
        // same height within 2 px and more than twice as wide, so the lines run on one row.
        TfrmErro umaLinha(QStringLiteral("Primeira linha"));
        const QRect tres = textStrip(decodeFile(frm.caminhoArquivoErro()), screenTop());
        const QRect uma = textStrip(decodeFile(umaLinha.caminhoArquivoErro()), screenTop());
        QVERIFY(!tres.isEmpty() && !uma.isEmpty());
        // One text line high, as the single line; the other lines follow on the same line.
        QVERIFY2(qAbs(tres.height() - uma.height()) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(tres.height()).arg(uma.height())));
        QVERIFY2(tres.width() > uma.width() * 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(tres.width()).arg(uma.width())));
    }

    // Each key that types a character closes the window, Enter and Esc included. The texto column
    // documents that character and is not used.
    void closesOnAnyTypedKey_data()
    {
        QTest::addColumn<int>("tecla");
        QTest::addColumn<QString>("texto");
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b";
        QTest::newRow("letter") << int(Qt::Key_A) << "a";
        QTest::newRow("blank") << int(Qt::Key_Space) << " ";
    }
    void closesOnAnyTypedKey()
    {
        QFETCH(int, tecla);
        QFETCH(QString, texto);
        TfrmErro frm(QStringLiteral("Mensagem"));
        frm.lblErro->setText(QStringLiteral("Erro"));
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // Focus starts on the "Sair" button, which receives the key presses.
        QCOMPARE(frm.focusWidget(), frm.Button1);
        QTest::keyClick(frm.Button1, Qt::Key(tecla), Qt::NoModifier);
        QVERIFY(!frm.isVisible());
        Q_UNUSED(texto);
    }

    // Keys that type nothing leave it open; Tab reaches "Reportar".
    void otherKeysKeepItOpen()
    {
        TfrmErro frm(QStringLiteral("Mensagem"));
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTest::keyClick(frm.Button1, Qt::Key_F5);
        QTest::keyClick(frm.Button1, Qt::Key_Shift);
        QVERIFY(frm.isVisible());
        frm.Button1->setFocus();
        QTest::keyClick(frm.Button1, Qt::Key_Tab);
        QVERIFY(frm.isVisible());
        QCOMPARE(frm.focusWidget(), frm.Button2);
    }

    void closedByButtonsAndModalRunEnds()
    {
        TfrmErro frm(QStringLiteral("Mensagem"));
        // The zero timer fires once exec() runs its own event loop. Clicking "Sair" then ends that
        // loop with Rejected.
        QTimer::singleShot(0, &frm, [&] { QTest::mouseClick(frm.Button1, Qt::LeftButton); });
        QCOMPARE(frm.exec(), int(QDialog::Rejected));

        TfrmErro outra(QStringLiteral("Mensagem"));
        outra.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outra));
        QTest::mouseClick(outra.butSair, Qt::LeftButton);
        QVERIFY(!outra.isVisible());
    }

    void windowLook()
    {
        TfrmErro frm(QStringLiteral("Mensagem"));
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QCOMPARE(frm.size(), QSize(452, 343));
        QVERIFY(frm.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(frm.Label1->text(), QStringLiteral("Erro"));
        QCOMPARE(frm.Button1->text(), QStringLiteral("&Sair"));
        QCOMPARE(frm.Button2->text(), QStringLiteral("Reportar"));
        QVERIFY(frm.memError->isReadOnly());
        QCOMPARE(frm.memError->palette().color(QPalette::Text), QColor(255, 72, 72));
        // "Reportar" sits entirely to the left of "Sair".
        QVERIFY(frm.Button2->geometry().right() < frm.Button1->geometry().left());
    }

    // "Reportar" mails the report to a real STARTTLS server with login.
    void reportarSendsTheReport()
    {
        // The settings hold the correct password and port for this case.
        writeSettings(m_server.password, m_server.port());
        TfrmErro frm(QStringLiteral("Erro : conexão recusada\r\nSocket Error # 10061"));
        frm.lblErro->setText(QStringLiteral("Erro ao conectar na NUVEM"));
        frm.setEmpresa(QStringLiteral("Confecções Tolvani Ltda"));
        QStringList alertas;
        frm.setAlertaSucesso([&](const QString &c, const QString &m) { alertas << c << m; });
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // The screenshot bytes are read while the current folder is still the one it was written
        // in.
        const QByteArray screenshot = [&] {
            QFile f(frm.caminhoArquivoErro());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!screenshot.isEmpty());

        // The report attaches the file from where it was written, wherever the process is now.
        QTemporaryDir outra;
        // Moving to another folder proves the report attaches the file by its stored full path and
        // not by a relative name.
        QVERIFY(QDir::setCurrent(outra.path()));

        const int antes = m_server.messages().size();
        QTest::mouseClick(frm.Button2, Qt::LeftButton);
        // An empty error list shows the send went through without reaching the default error box.
        QVERIFY2(app()->erros.isEmpty(), qPrintable(app()->erros.join(u'\n')));
        QCOMPARE(alertas,
                 QStringList({ QStringLiteral("Sucesso"), QStringLiteral("Erro reportado com sucesso!") }));
        QVERIFY(frm.isVisible());

        const QStringList recebidas = m_server.messages();
        QCOMPARE(recebidas.size(), antes + 1);
        const QJsonObject info = SmtpTestServer::info(recebidas.last());
        QCOMPARE(info[QStringLiteral("subject")].toString(), QStringLiteral("Erro Tolvani Corvastela"));
        QCOMPARE(info[QStringLiteral("rcpt_tos")].toArray().first().toString(),
                 QStringLiteral("erros@corvastela.test"));
        // The sender is the SMTP login user.
        QCOMPARE(info[QStringLiteral("mail_from")].toString(), m_server.user);

        const QString exe = QCoreApplication::applicationFilePath();
        // The body opens with company, OS, executable path and its modification time, then a blank
        // line, the error type, and the message one line at a time.
        const QStringList linhas = info[QStringLiteral("body")].toString().split(u'\n');
        QCOMPARE(linhas.value(0), QStringLiteral("Empresa : Confecções Tolvani Ltda"));
        QCOMPARE(linhas.value(1), QStringLiteral("OS : ") + ObtemVersaoWindows());
        QCOMPARE(linhas.value(2), QStringLiteral("Aplicativo : ") + exe);
        QVERIFY(linhas.value(3).startsWith(
            QStringLiteral("Versão : ")
            + QFileInfo(exe).lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        QCOMPARE(linhas.value(4), QString());
        QCOMPARE(linhas.value(5), QStringLiteral("Tipo Erro : Erro ao conectar na NUVEM"));
        QCOMPARE(linhas.value(6), QStringLiteral("Erro : conexão recusada"));
        QCOMPARE(linhas.value(7), QStringLiteral("Socket Error # 10061"));

        const QJsonArray anexos = info[QStringLiteral("attachments")].toArray();
        QCOMPARE(anexos.size(), 1);
        QCOMPARE(anexos.first()[QStringLiteral("filename")].toString(), frm.arquivoErro());
        QCOMPARE(anexos.first()[QStringLiteral("disposition")].toString(), QStringLiteral("inline"));
        QCOMPARE(SmtpTestServer::attachment(recebidas.last(), frm.arquivoErro()), screenshot);

        // Each press builds a new mail.
        QTest::mouseClick(frm.Button2, Qt::LeftButton);
        QCOMPARE(m_server.messages().size(), antes + 2);
        // Each successful send adds two strings, title and message, so two sends give 4.
        QCOMPARE(alertas.size(), 4);
    }

    // A failed report reaches the default error box; no alert; the window stays for another try.
    void reportarFailures_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::newRow("wrong password") << "senha";
        QTest::newRow("server down") << "fora";
        QTest::newRow("screenshot missing") << "arquivo";
        QTest::newRow("no settings file") << "config";
    }
    // Each case breaks one thing: a wrong password, a port with no listener, a deleted screenshot,
    // or no settings file. The press must then give one error-box text, no alert, no mail and no
    // busy cursor left behind, with the window still open.
    void reportarFailures()
    {
        QFETCH(QString, caso);
        writeSettings(caso == u"senha" ? QStringLiteral("errada") : m_server.password,
                      caso == u"fora" ? SmtpTestServer::freePort() : m_server.port());
        if (caso == u"config")
            QFile::remove(TfrmErro::ArquivoConfiguracao());
        TfrmErro frm(QStringLiteral("Mensagem"));
        frm.lblErro->setText(QStringLiteral("Erro"));
        if (caso == u"arquivo")
            QVERIFY(QFile::remove(frm.caminhoArquivoErro()));
        bool alertou = false;
        frm.setAlertaSucesso([&](const QString &, const QString &) { alertou = true; });
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        const int antes = m_server.messages().size();

        QTest::mouseClick(frm.Button2, Qt::LeftButton);
        QCOMPARE(app()->erros.size(), 1);
        QVERIFY(!alertou);
        QVERIFY(frm.isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(m_server.messages().size(), antes);

        // Another try once the cause is gone.
        if (caso != u"arquivo") {
            writeSettings(m_server.password, m_server.port());
            QTest::mouseClick(frm.Button2, Qt::LeftButton);
            // Still one error text: the retry adds none, sends one mail and alerts.
            QCOMPARE(app()->erros.size(), 1);
            QVERIFY(alertou);
            QCOMPARE(m_server.messages().size(), antes + 1);
        }
    }

    // A folder that cannot be written: the default error box, and the window still opens.
    void screenshotFailureStillOpensTheWindow()
    {
        // The folder is made current and then removed, so the current folder no longer exists and
        // the screenshot cannot be written there.
        const QString pasta = QDir::currentPath() + QStringLiteral("/sumiu");
        QVERIFY(QDir().mkdir(pasta));
        QVERIFY(QDir::setCurrent(pasta));
        QVERIFY(QDir().rmdir(pasta));

        TfrmErro frm(QStringLiteral("Mensagem"));
        // The failed screenshot gives exactly one error-box text during construction, yet the
        // window still opens with its message.
        QCOMPARE(app()->erros.size(), 1);
        frm.lblErro->setText(QStringLiteral("Título"));
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QCOMPARE(frm.memError->toPlainText(), QStringLiteral("Mensagem"));
        QVERIFY(!QFile::exists(frm.caminhoArquivoErro()));
    }
};

// QT_QPA_PLATFORM must be set before the application object is created to take effect. If the
// config file cannot be written, the default platform is used.
int main(int argc, char **argv)
{
    // A screen of an ordinary desktop size for the screenshots.
    QTemporaryDir config;
    // The temporary folder lives until main returns, so the screen file exists for as long as the
    // application does.
    QFile json(config.filePath(QStringLiteral("screens.json")));
    if (json.open(QIODevice::WriteOnly)) {
        // A single 1366 x 768 screen at 96 dpi and pixel ratio 1. Its size is what screenTop()
        // uses to locate the screen image in the screenshot.
        json.write(
            R"({"screens":[{"name":"tela","x":0,"y":0,"width":1366,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        json.close();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + json.fileName().toLocal8Bit());
    }
    AppRegistraErros a(argc, argv);
    TstFrmErro test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmerro.moc"
