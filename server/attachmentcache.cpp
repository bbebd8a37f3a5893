#include "attachmentcache.h"

#include <map>

namespace {

struct Cached
{
    fb::Attachment attachment;
    std::map<QString, fb::Statement> statements; // released before the attachment
};

constexpr size_t maxStatements = 256;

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
                          Cached { fb::Attachment::attach(connectionString(selector), user, password), {} })
                 .first;
    return it->second.attachment;
}

fb::Statement &AttachmentCache::statement(const QString &selector, fb::Transaction &tr, const QString &sql)
{
    Cached &cached = t_attachments.at(selector);
    auto it = cached.statements.find(sql);
    if (it != cached.statements.end())
        return it->second;
    if (cached.statements.size() >= maxStatements)
        cached.statements.clear(); // clients send a few fixed texts; anything else starts over
    fb::Statement st = cached.attachment.prepare(tr, sql);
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
