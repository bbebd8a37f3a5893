#include "testdisk.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include <unistd.h>

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

Mounts::~Mounts()
{
    for (auto it = m_points.crbegin(); it != m_points.crend(); ++it)
        QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), *it });
}

bool Mounts::tmpfs(const QString &at, int kib)
{
    QProcess p;
    p.start(QStringLiteral("mount"),
            { "-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib), "tmpfs", at });
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    m_points << at;
    return true;
}

AsOrdinaryUser::AsOrdinaryUser()
    : m_ok(setresuid(nobody, nobody, 0) == 0)
{ }

AsOrdinaryUser::~AsOrdinaryUser()
{
    if (m_ok)
        setresuid(0, 0, 0);
}

FailingFolder::FailingFolder(Cause cause)
    : m_cause(cause)
    , m_folder(m_dir.filePath(QStringLiteral("real")))
{ }

FailingFolder::~FailingFolder()
{
    if (m_locked && geteuid() != 0)
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString FailingFolder::prepare(const QString &name, const QByteArray &old, qint64 leftOnDisk)
{
    m_file = m_folder + QLatin1Char('/') + name;
    m_old = old;
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("cannot make %1").arg(m_folder);
    if (m_cause == Cause::DiskFull) {
        if (!m_mounts.tmpfs(m_folder, 256))
            return noSmallDisk;
        if (!writeTestFile(m_file, old))
            return QStringLiteral("cannot write %1").arg(m_file);
        QFile filler(m_folder + QStringLiteral("/enche"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return QStringLiteral("cannot fill the disk");
        const QByteArray block(4096, 'z');
        while (filler.write(block) == block.size()) { }
        if (!filler.resize(qMax<qint64>(0, filler.size() - leftOnDisk)))
            return QStringLiteral("cannot leave room on the disk");
    } else {
        if (!writeTestFile(m_file, old))
            return QStringLiteral("cannot write %1").arg(m_file);
        if (geteuid() == 0) {
            const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
            if (!QFile::setPermissions(m_dir.path(), open) || !QFile::setPermissions(m_folder, open)
                || chown(QFile::encodeName(m_file).constData(), AsOrdinaryUser::nobody, gid_t(-1)) != 0)
                return QStringLiteral("cannot hand %1 to nobody").arg(m_file);
        } else if (!QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner)) {
            return QStringLiteral("cannot make %1 read-only").arg(m_folder);
        }
        m_locked = true;
    }
    m_before = entries(m_folder);
    return {};
}

QString FailingFolder::write(const std::function<void()> &run)
{
    std::unique_ptr<AsOrdinaryUser> user;
    if (m_locked && geteuid() == 0) {
        user = std::make_unique<AsOrdinaryUser>();
        if (!user->ok())
            return QStringLiteral("(cannot act as nobody)");
        if (!QFileInfo(m_file).isWritable() || QFileInfo(m_folder).isWritable())
            return QStringLiteral("(the folder's permissions do not hold)");
    }
    try {
        run();
    } catch (const Exception &e) {
        return e.message();
    }
    return {};
}

bool FailingFolder::keptAsBefore() const
{
    return readTestFile(m_file) == m_old && entries(m_folder) == m_before;
}
