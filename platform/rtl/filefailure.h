#pragma once

#include <QString>

class QFileDevice;

// Why a file could not be created or written, in words a user can act on ("disco cheio", "sem
// permissão para gravar na pasta ...") rather than the system's terse or empty error text.
class FileFailure
{
public:
    // Asked right after the failure, while a file being written is still open: its free space
    // and its folder tell what went wrong.
    static QString reason(const QFileDevice &file);
};
