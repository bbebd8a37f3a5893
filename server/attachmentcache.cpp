#include "attachmentcache.h"

#include <map>

namespace {

struct Cached
{
    fb::Attachment attachment;
    std::map<QString, fb::Statement> statements; // released before the attachment
    qsizetype keptChars = 0; // of the texts in `statements`
    fb::Statement oneOff; // a text too long to keep, until the next one
};

// Clients send a few fixed texts of a few KB: these bounds only stop a stranger from making every
// worker hold what it sent.
constexpr size_t maxStatements = 256;
constexpr qsizetype keptLength = 64 * 1024; // characters of one kept text
constexpr qsizetype keptBudget = 1024 * 1024; // characters of all the texts kept on one attachment

thread_local std::map<QString, Cached> t_attachments;

} // namespace

QString AttachmentCache::connectionString(const QString &selector)
{
    const qsizetype bar = selector.indexOf(u'|');
    const QString host = selector.left(bar).trimmed();
    const QString path = selector.mid(bar + 1).trimmed();
    return host.isEmpty() ? path : host + u':' + path;
}

fb::Attachment &AttachmentCache::get(const QString &selector, const QString &user, const QString &password)
{
    auto it = t_attachments.find(selector);
    if (it == t_attachments.end())
        it = t_attachments
                 .emplace(selector,
                          Cached { fb::Attachment::attach(connectionString(selector), user, password), {}, 0, {} })
                 .first;
    return it->second.attachment;
}

fb::Statement &AttachmentCache::statement(const QString &selector, fb::Transaction &tr, const QString &sql)
{
    Cached &cached = t_attachments.at(selector);
    auto it = cached.statements.find(sql);
    if (it != cached.statements.end())
        return it->second;
    if (sql.size() > keptLength) {
        cached.oneOff = fb::Statement(); // the last one goes before the next is prepared
        cached.oneOff = cached.attachment.prepare(tr, sql);
        return cached.oneOff;
    }
    if (cached.statements.size() >= maxStatements || cached.keptChars + sql.size() > keptBudget) {
        cached.statements.clear(); // anything else starts over
        cached.keptChars = 0;
    }
    fb::Statement st = cached.attachment.prepare(tr, sql);
    cached.keptChars += sql.size();
    return cached.statements.emplace(sql, std::move(st)).first->second;
}

void AttachmentCache::drop(const QString &selector)
{
    t_attachments.erase(selector);
}

void AttachmentCache::clear()
{
    t_attachments.clear();
}
