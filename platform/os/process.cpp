#include "process.h"

#include <cstdio>
#include <cstdlib>

void Process::endNow(int exitCode)
{
    // Buffered output would otherwise be lost by _Exit.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
