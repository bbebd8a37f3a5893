/*
 * Gives a folder all-or-nothing file replacement by keeping a journal of steps. moveIn() renames
 * any file already at the destination into a hidden keep folder made inside the target folder,
 * then renames the new file in. makeFolder() records each folder it creates. commit() drops the
 * journal and deletes the keep folder, while rollBack() walks the journal backwards. The
 * destructor rolls back when neither ran, and allOrNothing() turns a thrown Exception into a
 * rollback.
 */
#include "folderswap.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

namespace {

// A plain rename: atomic within one file system, never a copy, and it moves a symbolic link
// itself rather than what it points at.
QString renamePath(const QString &from, const QString &to)
{
    // Returns empty on success, otherwise the system's text for errno.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return qt_error_string(errno);
}

bool present(const QFileInfo &info)
{
    // exists() follows links, so a link to nothing reads as absent; isSymLink() counts it as
    // present.
    return info.exists() || info.isSymLink();
}

} // namespace

FolderSwap::FolderSwap(QString folder)
    : m_folder(std::move(folder))
{ }

void FolderSwap::allOrNothing(const QString &folder, const std::function<void(FolderSwap &)> &moves)
{
    FolderSwap swap(folder);
    try {
        moves(swap);
    } catch (const Exception &e) {
        const QString undone = swap.rollBack();
        throw Exception(undone.isEmpty() ? e.message() : e.message() + QStringLiteral(". ") + undone);
    }
    swap.commit();
}

FolderSwap::~FolderSwap()
{
    if (!m_done)
        rollBack();
}

QString FolderSwap::keepFolder()
{
    if (!m_keep) {
        // The keep folder is made on the first replacement and inside the target folder, so the
        // renames into it stay on one file system.
        auto keep
            = std::make_unique<QTemporaryDir>(QDir(m_folder).filePath(QStringLiteral(".anterior-XXXXXX")));
        if (!keep->isValid())
            throw Exception(QStringLiteral("Não foi possível criar uma pasta temporária em ") + m_folder
                            + QStringLiteral(": ") + keep->errorString());
        // Auto-removal is off so that the kept files outlive this object; commit() and a clean
        // rollBack() delete them explicitly.
        keep->setAutoRemove(false);
        m_keep = std::move(keep);
    }
    return m_keep->path();
}

void FolderSwap::makeFolder(const QString &relative)
{
    QString path = m_folder;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = QDir(path).filePath(part);
        const QFileInfo info(path);
        // Folders that already exist are not recorded, so a rollback never removes them.
        if (info.isDir())
            continue;
        if (present(info))
            throw Exception(QStringLiteral("Já existe um arquivo com o nome da pasta ")
                            + QDir(m_folder).relativeFilePath(path));
        // mkdir works one level at a time so each new level is recorded. For "a/b/c" with a
        // present, b and then c are recorded, and the reverse rollback removes c before b.
        if (!QDir().mkdir(path))
            throw Exception(QStringLiteral("Não foi possível criar a pasta ")
                            + QDir(m_folder).relativeFilePath(path));
        m_steps.append({ {}, path, {} });
    }
}

void FolderSwap::moveIn(const QString &from, const QString &relative)
{
    const QString dest = QDir(m_folder).filePath(relative);
    const QFileInfo info(dest);
    // A symbolic link to a folder is not refused; it is replaced like a file.
    if (info.isDir() && !info.isSymLink())
        throw Exception(QStringLiteral("Já existe uma pasta com o nome ") + relative);
    const QString parent = QFileInfo(relative).path();
    if (parent != QLatin1String("."))
        makeFolder(parent);

    Step step { from, dest, {} };
    if (present(info)) {
        step.kept = QDir(keepFolder()).filePath(relative);
        if (!QDir().mkpath(QFileInfo(step.kept).path()))
            throw Exception(QStringLiteral("Não foi possível guardar ") + relative);
        if (const QString error = renamePath(dest, step.kept); !error.isEmpty())
            throw Exception(QStringLiteral("Não foi possível substituir ") + relative + QStringLiteral(": ")
                            + error);
    }
    if (const QString error = renamePath(from, dest); !error.isEmpty()) {
        // This step is not yet in the journal, so the replaced file must be put back here.
        if (!step.kept.isEmpty())
            renamePath(step.kept, dest);
        throw Exception(QStringLiteral("Não foi possível mover ") + relative + QStringLiteral(": ") + error);
    }
    m_steps.append(step);
}

void FolderSwap::commit()
{
    m_done = true;
    m_steps.clear();
    if (m_keep)
        QDir(m_keep->path()).removeRecursively();
}

QString FolderSwap::rollBack()
{
    // The swap is marked done first, so the destructor does not undo again.
    m_done = true;
    QStringList problems;
    for (auto step = m_steps.crbegin(); step != m_steps.crend(); ++step) {
        const QString name = QDir(m_folder).relativeFilePath(step->to);
        if (step->from.isEmpty()) {
            if (!QDir().rmdir(step->to))
                problems << QStringLiteral("a pasta ") + name + QStringLiteral(" ficou");
            continue;
        }
        if (const QString error = renamePath(step->to, step->from); !error.isEmpty()) {
            problems << name + QStringLiteral(": ") + error;
            // When the new file cannot go back, the kept file is not restored over it.
            continue;
        }
        if (!step->kept.isEmpty()) {
            if (const QString error = renamePath(step->kept, step->to); !error.isEmpty())
                problems << name + QStringLiteral(": ") + error;
        }
    }
    m_steps.clear();
    if (problems.isEmpty()) {
        if (m_keep)
            QDir(m_keep->path()).removeRecursively();
        return {};
    }
    QString text = QStringLiteral("Não foi possível desfazer tudo (") + problems.join(QStringLiteral("; "))
        + QLatin1Char(')');
    if (m_keep)
        text += QStringLiteral("; os arquivos substituídos estão em ") + m_keep->path();
    return text;
}
