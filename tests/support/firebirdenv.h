#pragma once

#include <QString>

// The Firebird set-up every test process (and the data server it starts) shares.
//
// Two processes may open one database file embedded at the same time only when both run the
// engine as SuperClassic with the same lock directory. useSharedFirebirdConfig() prepares, once
// per process, a private Firebird root folder holding
//   firebird.conf   ServerMode = SuperClassic, Providers = Remote,Engine12
//   intl/           real copies of libfbintl.so and fbintl.conf (UTF8 and the other charsets)
//   firebird.msg    a copy of the message file (Firebird's own error texts)
// and sets FIREBIRD=<that folder> and FIREBIRD_LOCK=/tmp/firebird (kept when already set) in the
// process environment, so that child processes inherit it. It returns the folder. It must run
// before the first Firebird call of the process (the client library reads its configuration
// once). Throws Exception when the folder cannot be prepared.
QString useSharedFirebirdConfig();

// The lock directory in use (FIREBIRD_LOCK, /tmp/firebird by default).
QString firebirdLockDir();
