#include "tests/support/firebirdenv.h"

#include "platform/rtl/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

#include <unistd.h>

namespace {

const char *const kFirebirdLibDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

const char *const kConf
    = "# Written by the Corvastela tests: lets several processes open one file embedded.\n"
      "ServerMode = SuperClassic\n"
      "Providers = Remote,Engine12\n"
      "RemoteBindAddress = localhost\n"
      "UdfAccess = None\n";

// Writes `data` to `path` atomically unless the file already holds exactly that.
void writeIfDifferent(const QString &path, const QByteArray &data)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data)
        return;
    existing.close();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw Exception(QStringLiteral("Cannot write %1").arg(path));
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read %1 (is firebird3.0-server-core installed?)").arg(path));
    return f.readAll();
}

QString prepare()
{
    const QString lockDir = firebirdLockDir();
    QDir().mkpath(lockDir);
    if (!qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir));

    // One folder per user, shared by every test process: the content is always the same, and
    // each file is replaced atomically, so concurrent processes do not disturb each other.
    const QString root = QDir::tempPath() + QStringLiteral("/corvastela-firebird-%1").arg(getuid());
    const QString lib = QString::fromLatin1(kFirebirdLibDir);
    if (!QDir().mkpath(root + QStringLiteral("/intl")))
        throw Exception(QStringLiteral("Cannot create %1").arg(root));
    writeIfDifferent(root + QStringLiteral("/firebird.conf"), QByteArray(kConf));
    writeIfDifferent(root + QStringLiteral("/intl/libfbintl.so"),
                     readFile(lib + QStringLiteral("/intl/libfbintl.so")));
    writeIfDifferent(root + QStringLiteral("/intl/fbintl.conf"),
                     readFile(lib + QStringLiteral("/intl/fbintl.conf")));
    writeIfDifferent(root + QStringLiteral("/firebird.msg"), readFile(lib + QStringLiteral("/firebird.msg")));
    writeIfDifferent(root + QStringLiteral("/plugins.conf"), readFile(lib + QStringLiteral("/plugins.conf")));
    qputenv("FIREBIRD", QFile::encodeName(root));
    return root;
}

} // namespace

QString firebirdLockDir()
{
    const QString env = qEnvironmentVariable("FIREBIRD_LOCK");
    return env.isEmpty() ? QStringLiteral("/tmp/firebird") : env;
}

QString useSharedFirebirdConfig()
{
    static std::once_flag once;
    static QString root;
    std::call_once(once, [] { root = prepare(); });
    return root;
}
