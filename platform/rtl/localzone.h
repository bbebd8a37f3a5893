#pragma once

// The process's local time zone, resolved once. Without TZ the C library looks at
// /etc/localtime again (a stat) on every local time conversion, which every QDateTime in local
// time makes; pointing TZ at that same file lets it read the zone once and keep it.
class LocalZone
{
public:
    // Sets TZ to ":/etc/localtime" when it is unset; a zone the user chose is left alone. Meant to
    // run before any thread starts (the environment is not thread-safe): it runs at load time in
    // every program that formats values (see formatting.cpp).
    static void pin();
    // The value pin() gives TZ.
    static const char *pinnedValue() { return ":/etc/localtime"; }
};
