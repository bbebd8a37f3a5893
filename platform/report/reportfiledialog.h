#pragma once

#include <QString>

#include <optional>

class QWidget;

// The save dialog for a report file: the renderers as file types, the chosen type's extension
// given to a name typed without one, and a question before replacing the file that is written
// with that extension, which a file dialog that checks only the typed name would not ask.
class ReportFileDialog
{
public:
    struct Choice
    {
        QString path; // with the renderer's extension when the name had none
        int renderer = 0;
    };

    // Empty when the dialog is cancelled or replacing the file is refused.
    static std::optional<Choice> getFile(QWidget *parent, const QString &title, const QString &proposed,
                                         int renderer);

    // True when the file does not exist or the user agrees to replace it.
    static bool mayReplace(QWidget *parent, const QString &title, const QString &path);
};
