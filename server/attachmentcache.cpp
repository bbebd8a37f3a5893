#include "attachmentcache.h"

#include <map>

namespace {
thread_local std::map<QString, fb::Attachment> t_attachments;
}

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
                 .emplace(selector, fb::Attachment::attach(connectionString(selector), user, password))
                 .first;
    return it->second;
}

void AttachmentCache::drop(const QString &selector)
{
    t_attachments.erase(selector);
}

void AttachmentCache::clear()
{
    t_attachments.clear();
}
