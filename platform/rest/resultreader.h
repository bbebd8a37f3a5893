#pragma once

#include "platform/dataset/resultset.h"

#include <QByteArray>
#include <QList>

// Reads the result sets of a read or multi-read reply straight into row stores, in one pass
// over the JSON text (simdjson on demand): no document tree and no value objects in between.
class ResultReader
{
public:
    // The reply's "result" (one set) or "results" (a list). False when the reply is not a
    // success ("ok" not true); throws Exception for a reply that is no valid result, also one
    // that lacks its closing "complete" member (cut short), and with the server's own text for
    // a reply that the server ended with an error line. The body is padded in place for the
    // parser.
    static bool read(QByteArray &body, QList<ResultSet> &results);
};
