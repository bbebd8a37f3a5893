#include "platform/net/mailmessage.h"
#include "platform/net/smtpclient.h"
#include "platform/net/smtptestserver.h"
#include "platform/rtl/exception.h"

#include <QJsonArray>
#include <QTest>

class TstSmtpClient : public QObject
{
    Q_OBJECT

private:
    SmtpTestServer m_server;

    SmtpClient::Settings settings() const
    {
        SmtpClient::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server.port();
        s.user = m_server.user;
        s.password = m_server.password;
        s.caFile = m_server.caFile();
        return s;
    }

    static MailMessage message(const QByteArray &attachmentBytes)
    {
        MailMessage m;
        m.from = { QStringLiteral("relatorio@corvastela.test"), QStringLiteral("Relatório de Erros") };
        m.to = { { QStringLiteral("suporte@corvastela.test"), QStringLiteral("Suporte Técnico \"TI\"") } };
        m.subject = QStringLiteral("Erro Tolvani Corvastela");
        m.body = QStringLiteral("Empresa : Confecções Ação\r\n.linha com ponto\r\n.\r\n\r\nfim");
        MailMessage::Attachment a;
        a.fileName = QStringLiteral("erro_09032026_140542.jpg");
        a.data = attachmentBytes;
        a.contentType = "image/jpeg";
        a.inlinePart = true;
        m.attachments << a;
        return m;
    }

    static QByteArray someBytes(int n)
    {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((i * 7919 + i / 13) & 0xff);
        return b;
    }

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

    // What the server's own e-mail parser reads back is what we sent.
    void sendsOverStartTlsWithLogin_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("attachmentSize");
        QTest::newRow("ascii subject") << QStringLiteral("Erro Tolvani Corvastela") << 70000;
        QTest::newRow("accented long subject") << QStringLiteral(
            "Relatório de erro — ação não concluída na sessão de faturação número 12345 ç ã õ é")
                                               << 1;
    }
    void sendsOverStartTlsWithLogin()
    {
        QFETCH(QString, subject);
        QFETCH(int, attachmentSize);
        const int before = m_server.messages().size();
        MailMessage m = message(someBytes(attachmentSize));
        m.subject = subject;
        m.body += QStringLiteral("\r\n") + QString(200, u'é') + QStringLiteral(" = 100%");
        SmtpClient(settings()).send(m);

        const QStringList received = m_server.messages();
        QCOMPARE(received.size(), before + 1);
        const QJsonObject info = SmtpTestServer::info(received.last());
        QCOMPARE(info[QStringLiteral("subject")].toString(), subject);
        QCOMPARE(info[QStringLiteral("mail_from")].toString(), QStringLiteral("relatorio@corvastela.test"));
        QCOMPARE(info[QStringLiteral("rcpt_tos")].toArray().first().toString(),
                 QStringLiteral("suporte@corvastela.test"));
        QCOMPARE(info[QStringLiteral("from")].toString(),
                 QStringLiteral("Relatório de Erros <relatorio@corvastela.test>"));
        QVERIFY(info[QStringLiteral("to")].toString().contains(QStringLiteral("Suporte Técnico")));
        QCOMPARE(info[QStringLiteral("body_charset")].toString(), QStringLiteral("utf-8"));
        QString expectedBody = m.body;
        expectedBody.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(info[QStringLiteral("body")].toString(), expectedBody);

        const QJsonArray attachments = info[QStringLiteral("attachments")].toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject a = attachments.first().toObject();
        QCOMPARE(a[QStringLiteral("filename")].toString(), QStringLiteral("erro_09032026_140542.jpg"));
        QCOMPARE(a[QStringLiteral("disposition")].toString(), QStringLiteral("inline"));
        QCOMPARE(a[QStringLiteral("content_type")].toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(SmtpTestServer::attachment(received.last(), a[QStringLiteral("filename")].toString()),
                 someBytes(attachmentSize));

        // Header lines stay within the 78-character limit.
        const QByteArray raw = SmtpTestServer::raw(received.last());
        const QByteArray headers = raw.left(raw.indexOf("\r\n\r\n"));
        for (const QByteArray &line : headers.split('\n'))
            QVERIFY2(line.size() <= 79, line.constData());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("wrong password") << QStringLiteral("password");
        QTest::newRow("server down") << QStringLiteral("down");
        QTest::newRow("certificate not trusted") << QStringLiteral("untrusted");
        QTest::newRow("no server configured") << QStringLiteral("nohost");
    }
    void failures()
    {
        QFETCH(QString, what);
        SmtpClient::Settings s = settings();
        if (what == u"password")
            s.password = QStringLiteral("errada");
        else if (what == u"down")
            s.port = SmtpTestServer::freePort();
        else if (what == u"untrusted")
            s.caFile.clear();
        else if (what == u"nohost")
            s.host.clear();
        const int before = m_server.messages().size();
        bool raised = false;
        try {
            SmtpClient(s).send(message("x"));
        } catch (const Exception &e) {
            raised = true;
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(raised);
        QCOMPARE(m_server.messages().size(), before);
    }

    // A server that offers no STARTTLS never gets the login or the message.
    void refusesServerWithoutStartTls()
    {
        SmtpTestServer plain;
        QVERIFY2(plain.start(false), qPrintable(plain.errorText()));
        SmtpClient::Settings s = settings();
        s.port = plain.port();
        QVERIFY_THROWS_EXCEPTION(Exception, SmtpClient(s).send(message("x")));
        QCOMPARE(plain.messages().size(), 0);
    }

    void encodedHeaderWordsAreShortAndWhole()
    {
        const QString text = QString(40, u'ç') + QStringLiteral("fim");
        const QByteArray encoded = MailMessage::encodeHeaderText(text);
        QVERIFY(encoded.startsWith("=?UTF-8?B?"));
        for (const QByteArray &word : encoded.split('\n')) {
            const QByteArray w = word.trimmed();
            QVERIFY(w.size() <= 75);
            // Each word decodes to whole UTF-8 characters on its own.
            const QByteArray payload = w.mid(10, w.size() - 12);
            const QByteArray bytes = QByteArray::fromBase64(payload);
            QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
            QVERIFY(!QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
        }
        QCOMPARE(MailMessage::encodeHeaderText(QStringLiteral("Erro Tolvani Corvastela")),
                 QByteArray("Erro Tolvani Corvastela"));
    }
};

QTEST_GUILESS_MAIN(TstSmtpClient)
#include "tst_smtpclient.moc"
