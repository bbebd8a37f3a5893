#pragma once

// corv_fbclient: a small C++ wrapper over the Firebird OO API (firebird/Interface.h).
//
// - A plain path opens the database embedded (in this process); "host:path" goes through a
//   Firebird server. The connection character set is always UTF8, statements are dialect 3.
// - Every failure is an fb::Error (an Exception of platform/rtl) whose text is Firebird's own
//   message as IUtil::formatStatus writes it; the SQL code, the GDS code and the SQLSTATE are
//   available beside it.
// - RAII everywhere: every class is move-only and releases its Firebird interfaces when it
//   goes. Lifetimes nest: an Attachment outlives its Transactions and Statements; a Cursor
//   needs its Statement and its Transaction while it is open.
// - One Attachment (with everything made from it) is used by one thread at a time.
//
// Values are QVariants:
// - input (bound by position): a null QVariant is NULL; QString, int/qint64 (and the other
//   integer types), double, bool, QDate, QTime, QDateTime, QByteArray. Any value can be bound
//   whatever type the statement's parameter was prepared with (the input metadata is rebuilt
//   from the values, and Firebird converts): an integer for `qz_status like ?`, a string for an
//   integer column. A parameter prepared as a blob gets a blob written from the value (QString as
//   UTF-8, QByteArray as it is).
// - output: CHAR/VARCHAR -> QString (CHAR with its trailing blanks removed; charset OCTETS ->
//   QByteArray); SMALLINT/INTEGER/BIGINT -> qint64 (int for SMALLINT and INTEGER); scaled
//   NUMERIC/DECIMAL -> double; FLOAT -> float; DOUBLE PRECISION -> double; DATE -> QDate;
//   TIME -> QTime; TIMESTAMP -> QDateTime (local, with milliseconds); BOOLEAN -> bool;
//   text blob -> QString; binary blob -> QByteArray; NULL -> a null QVariant of that type.

#include "db/fbclient/attachment.h"
#include "db/fbclient/column.h"
#include "db/fbclient/cursor.h"
#include "db/fbclient/error.h"
#include "db/fbclient/namedsql.h"
#include "db/fbclient/sqlscript.h"
#include "db/fbclient/statement.h"
#include "db/fbclient/transaction.h"
