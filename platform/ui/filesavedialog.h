#pragma once

#include <QString>

class QWidget;

// The file save dialog: settings that its user sets before each run, and the name chosen last,
// which the next run proposes. Filters are written as "Description|*.ext|Description|*.ext".
class FileSaveDialog
{
public:
    QString title;
    QString filter;
    QString defaultExt; // without the dot; given to a typed name that has no extension
    QString fileName; // the name chosen, with its folder
    int filterIndex = 1; // the file type chosen, from 1

    // Shows the dialog; false when it is cancelled. An existing file is replaced without a
    // question. A name typed without an extension gets the chosen file type's extension.
    bool execute(QWidget *parent = nullptr);

    // The filter as the dialog lists it: "Description (*.ext)" per file type.
    QStringList nameFilters() const;
};
