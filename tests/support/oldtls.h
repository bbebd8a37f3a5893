#pragma once

#include <QString>

// An OpenSSL configuration that accepts TLS 1.0. The system's own refuses it whatever a program
// asks, so under it a test with a TLS 1.0-only server cannot tell whether the program's own
// minimum version holds; under this one only the program's setting can refuse.
class OldTls
{
public:
    // Points OPENSSL_CONF of this process (and of those it starts) at the configuration, written
    // once into a temporary folder of its own. OpenSSL reads its configuration at its first use in
    // the process: call this before any TLS connection.
    static void allow();
    // A GET over libcurl itself, allowing exactly TLS 1.0 and trusting the CA: the body when it
    // went through, "erro: ..." otherwise. It goes through only when allow() took effect.
    static QString tls10Get(const QString &url, const QString &caFile);
};
