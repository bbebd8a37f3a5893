#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

// Moves files into a folder so that either all of them land or none does: each file a move
// replaces is kept aside in a hidden folder beside them, and unless the swap is committed every
// move is undone, every kept file put back and every folder it made removed again.
class FolderSwap
{
public:
    explicit FolderSwap(QString folder);
    ~FolderSwap(); // rolls back what was not committed
    FolderSwap(const FolderSwap &) = delete;
    FolderSwap &operator=(const FolderSwap &) = delete;

    // Runs the moves as one: committed when they all succeed, otherwise rolled back and the
    // failure thrown again with whatever could not be put back.
    static void allOrNothing(const QString &folder, const std::function<void(FolderSwap &)> &moves);

    QString folder() const { return m_folder; }

    // Renames `from` (on the folder's file system) to `relative` inside the folder, keeping the
    // file it replaces. A folder or a file in the way of the path refuses it. Throws Exception.
    void moveIn(const QString &from, const QString &relative);
    // Makes the folder `relative` and those above it that are missing. Throws Exception.
    void makeFolder(const QString &relative);

    // The moves stay; the replaced files are deleted.
    void commit();
    // Undoes every move in reverse order. Returns what could not be put back, empty when the
    // folder is as it was; the kept files then stay where the text says.
    QString rollBack();

private:
    struct Step
    {
        QString from; // empty for a folder made
        QString to;
        QString kept; // where the file `to` replaced waits; empty when there was none
    };

    QString keepFolder();

    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_keep;
    QList<Step> m_steps;
    bool m_done = false;
};
