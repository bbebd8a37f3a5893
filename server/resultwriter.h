#pragma once

#include "db/fbclient/fbclient.h"

#include <QByteArray>

#include <functional>

class CancelToken;

// Writes an open cursor as a wire result set ({"columns": [...], "rows": [...]}) and returns
// the number of rows written. `spill`, when given, is called after each row and may take the
// text written so far out of `out` (to send it while the fetch goes on); past the first part of
// such a reply the rows are written (and `spill` called) on a thread of their own while this one
// fetches. A cancelled token stops the fetch between rows (RequestError with the token's answer).
class ResultWriter
{
public:
    static qint64 write(fb::Cursor &cursor, QByteArray &out,
                        const std::function<void(QByteArray &)> &spill = {},
                        const CancelToken *cancel = nullptr);
};
