#pragma once

#include "platform/dataset/resultset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Reads the result sets of a read or multi-read reply straight into row stores while the reply
// arrives (simdjson on demand over each batch of complete rows): only the text of a row not yet
// whole is kept, no document tree and no value objects in between.
class ResultReader
{
public:
    // Bounds of what is kept while the reply comes: the text of one row not yet whole, and the
    // text outside the rows (the reply's frame and columns). Past either the reply is refused.
    static constexpr qsizetype maxRowBytes = 64 * 1024 * 1024;
    static constexpr qsizetype maxFrameBytes = 8 * 1024 * 1024;

    ResultReader();
    ~ResultReader();
    ResultReader(const ResultReader &) = delete;
    ResultReader &operator=(const ResultReader &) = delete;

    // The most memory the rows read may take, as stored (with what a dataset adds a row), in
    // bytes; past it the reply is refused. 0: no bound.
    void setMaxMemory(qint64 bytes);

    // The next piece of the reply, cut anywhere. Never throws for a bad reply: that is told by
    // finish().
    void feed(const char *data, qsizetype size);

    // The reply has ended. Its "result" (one set) or "results" (a list); false when the reply
    // is not a success ("ok" not true, the server's text in errorText()). Throws Exception for
    // a reply that is no valid result (unreadableText), also one that lacks its closing
    // "complete" member (cut short) or holds a cell that does not fit its column's type, and
    // with the server's own text for a reply that the server ended with an error line. Nothing
    // is handed out unless the whole reply was read.
    bool finish(QList<ResultSet> &results);
    QString errorText() const;
    // Not empty once a bound was passed: nothing more of the reply is of use (the transfer may
    // stop); finish() raises the same text.
    QString overLimitText() const;

    // A whole reply at once.
    static bool read(const QByteArray &body, QList<ResultSet> &results);

    // The refusal of a reply that is no valid result: a sentence for the user with the reason,
    // then the technical detail, if any.
    static QString unreadableText(const QString &why, const QString &detail = {});

private:
    struct Scan;
    std::unique_ptr<Scan> m_scan;
};
