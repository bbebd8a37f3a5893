#include "osversion.h"

#include "platform/rtl/exception.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

namespace {

// Shell-style value: optional single or double quotes, backslash escapes inside double quotes.
QString unquote(const QString &raw)
{
    const QString v = raw.trimmed();
    if (v.size() >= 2 && v.front() == u'\'' && v.back() == u'\'')
        return v.mid(1, v.size() - 2);
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') {
        QString out;
        for (qsizetype i = 1; i < v.size() - 1; ++i) {
            if (v[i] == u'\\' && i + 1 < v.size() - 1)
                ++i;
            out += v[i];
        }
        return out;
    }
    return v;
}

} // namespace

QString OsVersion::value(const QString &osReleaseText, const QString &key)
{
    const QStringList lines = osReleaseText.split(u'\n');
    for (const QString &line : lines) {
        const QString l = line.trimmed();
        if (l.startsWith(u'#'))
            continue;
        const qsizetype eq = l.indexOf(u'=');
        if (eq > 0 && l.left(eq) == key)
            return unquote(l.mid(eq + 1));
    }
    return QString();
}

QString OsVersion::text(const QString &osReleaseFile)
{
    const QStringList candidates = osReleaseFile.isEmpty()
        ? QStringList { QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release") }
        : QStringList { osReleaseFile };
    QString content;
    bool found = false;
    QString error;
    for (const QString &name : candidates) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            content = QString::fromUtf8(file.readAll());
            found = true;
            break;
        }
        error = QStringLiteral("%1: %2").arg(name, file.errorString());
    }
    if (!found)
        throw Exception(
            QStringLiteral("Não foi possível ler a versão do sistema operacional (%1)").arg(error));

    return value(content, QStringLiteral("NAME")) + QStringLiteral(" - ")
        + value(content, QStringLiteral("VERSION_ID")) + QStringLiteral(" - ") + QSysInfo::kernelVersion();
}
