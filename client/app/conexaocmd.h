#pragma once

#include <QStringList>

class QTextStream;

// The site administrator's way to set up a workstation without the program's windows:
//
//     Corvastela --conexao [--ip HOST] [--base "host|path"] [--usuario LOGIN]
//                [--senha SENHA | --senha-stdin]
//
// writes the four "CONEXAO" keys of "Param.cfg" beside the executable (a key not given keeps
// the value the file already holds) and ends without opening a window.
namespace ConexaoCmd {
// Whether the command line asks for it (the first argument after the program is "--conexao").
bool requested(int argc, char **argv);
// Runs it on the arguments (the program's name first); input is read for --senha-stdin.
// Returns the process's exit code: 0 written, 1 the file could not be written, 2 a bad command line.
int run(const QStringList &arguments, const QString &paramFile, QTextStream &input, QTextStream &out,
        QTextStream &err);
} // namespace ConexaoCmd
