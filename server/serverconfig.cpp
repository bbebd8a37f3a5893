#include "serverconfig.h"

#include "platform/rtl/exception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

namespace {

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QMap<QString, QStringList> defaultWriteList()
{
    return {
        { QStringLiteral("QZ_USUARIOS"), { QStringLiteral("*") } },
        { QStringLiteral("QZ_MOVORC"), { QStringLiteral("*") } },
        { QStringLiteral("CADORC"),
          { QStringLiteral("QZ_OBS_RAPIDA"), QStringLiteral("QZ_RASTREIO"),
            QStringLiteral("QZ_CORREIOS_STATUS"), QStringLiteral("QZ_XML"),
            QStringLiteral("QZ_CHAVE_NFE") } },
    };
}

[[noreturn]] void invalid(int line, const QString &why)
{
    throw Exception(QStringLiteral("server.ini, line %1: %2").arg(line).arg(why));
}

qint64 toNumber(const QString &value, int line, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < min || n > max)
        invalid(line, QStringLiteral("\"%1\" is not a number from %2 to %3").arg(value).arg(min).arg(max));
    return n;
}

} // namespace

ServerConfig ServerConfig::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    return parse(file.readAll());
}

ServerConfig ServerConfig::parse(const QByteArray &text)
{
    ServerConfig config;
    config.write = defaultWriteList();
    bool writeSectionSeen = false;
    QString section;
    int lineNo = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                invalid(lineNo, QStringLiteral("unclosed section name"));
            section = line.mid(1, line.size() - 2).trimmed();
            if (section.compare(u"write", Qt::CaseInsensitive) == 0 && !writeSectionSeen) {
                // A [write] section replaces the default list as a whole.
                writeSectionSeen = true;
                config.write.clear();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            invalid(lineNo, QStringLiteral("expected key = value"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const QString lowerSection = section.toLower();

        if (lowerSection == u"server") {
            if (key == u"address") {
                if (!config.address.setAddress(value))
                    invalid(lineNo, QStringLiteral("\"%1\" is not an IP address").arg(value));
            } else if (key == u"port") {
                config.port = quint16(toNumber(value, lineNo, 0, 65535)); // 0: any free port
            } else if (key == u"max_body") {
                config.maxBody = toNumber(value, lineNo, 1024, qint64(1) << 31);
            } else if (key == u"worker_threads") {
                config.workerThreads = int(toNumber(value, lineNo, 1, 256));
            } else if (key == u"idle_timeout") {
                config.idleTimeoutSeconds = int(toNumber(value, lineNo, 1, 86400));
            } else if (key == u"header_timeout") {
                config.headerTimeoutSeconds = int(toNumber(value, lineNo, 1, 3600));
            } else if (key == u"statement_timeout") {
                config.statementTimeoutSeconds = int(toNumber(value, lineNo, 0, 86400));
            } else if (key == u"login_requests") {
                config.loginRequests = int(toNumber(value, lineNo, 0, 256));
            } else if (key == u"connections_per_address") {
                config.connectionsPerAddress = int(toNumber(value, lineNo, 1, 100000));
            } else if (key == u"max_connections") {
                config.maxConnections = int(toNumber(value, lineNo, 1, 100000));
            } else if (key == u"deflate_level") {
                config.deflateLevel = int(toNumber(value, lineNo, 1, 9));
            } else if (key == u"stop_timeout") {
                config.stopTimeoutSeconds = int(toNumber(value, lineNo, 1, 86400));
            } else {
                invalid(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
            }
        } else if (lowerSection == u"firebird") {
            if (key == u"user")
                config.firebirdUser = value;
            else if (key == u"password")
                config.firebirdPassword = value;
            else
                invalid(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
        } else if (lowerSection == u"logins") {
            Login login;
            if (value.startsWith(u"sha256:")) {
                const QStringList parts = value.split(u':');
                if (parts.size() != 3)
                    invalid(lineNo, QStringLiteral("a hashed login is sha256:<salt hex>:<digest hex>"));
                login.salt = QByteArray::fromHex(parts[1].toLatin1());
                login.digest = QByteArray::fromHex(parts[2].toLatin1());
                if (login.digest.size() != 32)
                    invalid(lineNo, QStringLiteral("the digest must be 64 hex digits"));
            } else {
                const QString plain = value.startsWith(u"plain:") ? value.mid(6) : value;
                login.digest = sha256(plain.toUtf8());
            }
            config.logins.insert(key, login);
        } else if (lowerSection == u"databases") {
            if (!value.contains(u'|'))
                invalid(lineNo, QStringLiteral("a database is host|path (empty host: embedded)"));
            config.databases.append(value);
        } else if (lowerSection == u"write") {
            QStringList columns;
            for (const QString &c : value.split(u',', Qt::SkipEmptyParts))
                columns.append(c.trimmed().toUpper());
            if (columns.isEmpty())
                invalid(lineNo, QStringLiteral("list the columns of %1, or *").arg(key));
            config.write.insert(key.toUpper(), columns);
        } else if (lowerSection == u"delete") {
            const QString answer = value.toLower();
            if (answer != u"yes" && answer != u"no")
                invalid(lineNo, QStringLiteral("%1 = yes or no").arg(key));
            config.deletable.removeAll(key.toUpper());
            if (answer == u"yes")
                config.deletable.append(key.toUpper());
        } else if (lowerSection.startsWith(u"version ")) {
            Version &v = config.versions[section.mid(8).trimmed()];
            if (key == u"versao")
                v.versao = value;
            else if (key == u"link")
                v.link = value;
            else if (key == u"msg")
                v.msg = value;
            else
                invalid(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
        } else {
            invalid(lineNo, QStringLiteral("key outside a known section"));
        }
    }
    // Removing a row takes away every column of it.
    for (const QString &table : std::as_const(config.deletable)) {
        if (!config.write.value(table).contains(QStringLiteral("*")))
            throw Exception(
                QStringLiteral("server.ini: [delete] %1 needs every column writable (%1 = * in [write])")
                    .arg(table));
    }
    return config;
}

bool ServerConfig::checkLogin(const QString &user, const QString &password) const
{
    const auto it = logins.constFind(user);
    // An unknown name still costs one comparison, so timing tells nothing about the names.
    static const Login unknown { QByteArray("-"), QByteArray(32, '\0') };
    const Login &login = it == logins.constEnd() ? unknown : *it;
    const bool same = constantTimeEqual(sha256(login.salt + password.toUtf8()), login.digest);
    return same && it != logins.constEnd();
}

QString ServerConfig::hashPassword(const QString &password, const QByteArray &salt)
{
    QByteArray s = salt;
    if (s.isEmpty()) {
        s.resize(16);
        for (auto &c : s)
            c = char(QRandomGenerator::system()->bounded(256));
    }
    return QStringLiteral("sha256:%1:%2")
        .arg(QString::fromLatin1(s.toHex()), QString::fromLatin1(sha256(s + password.toUtf8()).toHex()));
}
