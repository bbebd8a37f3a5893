#pragma once

// Ending the process on the spot, without destructors, atexit handlers or event loop teardown.
class Process
{
public:
    [[noreturn]] static void endNow(int exitCode = 0);
};
