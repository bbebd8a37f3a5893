#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <sys/types.h>

// The whole content of a file, empty when it cannot be read.
QByteArray readTestFile(const QString &path);
bool writeTestFile(const QString &path, const QByteArray &bytes);

// File systems mounted for one test and unmounted with it. Mounting needs root (or the right
// to mount); a test that cannot mount skips.
class Mounts
{
public:
    Mounts() = default;
    Mounts(const Mounts &) = delete;
    Mounts &operator=(const Mounts &) = delete;
    ~Mounts();

    bool tmpfs(const QString &at, int kib);

private:
    QStringList m_points;
};

// Root acting as an ordinary user (nobody) until the end of the scope, so that permissions
// hold; root stays the saved user to come back to.
class AsOrdinaryUser
{
public:
    static constexpr uid_t nobody = 65534;
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// A file kept from before in a folder where a new copy of it cannot be written whole: a small
// disk left with a few kB, or a folder that takes no new files while the file itself may still
// be changed (as an ordinary user sees it; root writes as nobody).
class FailingFolder
{
public:
    enum class Cause { DiskFull, ReadOnlyFolder };
    static inline const QString noSmallDisk = QStringLiteral("cannot mount a small disk here");

    explicit FailingFolder(Cause cause);
    ~FailingFolder();
    FailingFolder(const FailingFolder &) = delete;
    FailingFolder &operator=(const FailingFolder &) = delete;

    // Puts the file `name` holding `old` in place; empty when ready, else what went wrong
    // (noSmallDisk: the test should skip).
    QString prepare(const QString &name, const QByteArray &old, qint64 leftOnDisk = 3 * 4096);
    QString filePath() const { return m_file; }
    // Runs the write as the user who meets the failure; the message of the Exception it threw,
    // empty when it threw none.
    QString write(const std::function<void()> &run);
    // The kept file byte for byte as before, and nothing left beside it.
    bool keptAsBefore() const;

private:
    Cause m_cause;
    QTemporaryDir m_dir;
    Mounts m_mounts;
    QString m_folder;
    QString m_file;
    QByteArray m_old;
    QStringList m_before;
    bool m_locked = false;
};
