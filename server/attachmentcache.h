#pragma once

#include "db/fbclient/fbclient.h"

#include <QString>

// One Firebird attachment per worker thread and database, opened on first use and kept for the
// thread's life, with the statements prepared on it; an attachment that failed is dropped (with
// its statements) so that the next request opens a fresh one.
class AttachmentCache
{
public:
    // "host|path": an empty host opens the file embedded, otherwise host:path through a server.
    static QString connectionString(const QString &selector);

    static fb::Attachment &get(const QString &selector, const QString &user, const QString &password);
    // The statement prepared once on this thread's attachment of `selector` (get() first) and
    // reused by every later request with the same text.
    static fb::Statement &statement(const QString &selector, fb::Transaction &tr, const QString &sql);
    static void drop(const QString &selector);
    static void clear(); // this thread's attachments
};
