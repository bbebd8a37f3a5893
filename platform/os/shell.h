#pragma once

#include <QString>

// The desktop's "open" action: a file with its associated program, an address in the browser.
class Shell
{
public:
    // A local path or an URL with a scheme; false when the desktop refused it.
    static bool open(const QString &target);
    // As open(); a refusal throws Exception saying there is no program for it.
    static void openOrThrow(const QString &target);
};
