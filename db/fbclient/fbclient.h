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

#include "platform/rtl/exception.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>

#include <memory>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace fb {

// A failure reported by Firebird (or by the wrapper around a Firebird call).
class Error : public Exception
{
public:
    explicit Error(const QString &message, int sqlCode = 0, qint64 gdsCode = 0, const QString &sqlState = {});

    int sqlCode() const noexcept { return m_sqlCode; } // e.g. -803 for a duplicate key
    qint64 gdsCode() const noexcept { return m_gdsCode; } // the first isc_ code, e.g. 335544665
    QString sqlState() const { return m_sqlState; } // five characters, e.g. "23000"

private:
    int m_sqlCode;
    qint64 m_gdsCode;
    QString m_sqlState;
};

enum class StatementType {
    Select,
    SelectForUpdate,
    Insert,
    Update,
    Delete,
    Ddl,
    ExecProcedure,
    SetGenerator,
    Other
};

enum class ColumnType {
    Char,
    VarChar,
    SmallInt,
    Integer,
    BigInt,
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Blob,
    Boolean,
    Null,
    Other
};

// One output column or input parameter as the statement describes it.
struct Column
{
    QString name; // the alias as the database returns it ("_tipo", "QTE", "LOJA")
    QString field; // the field name (empty for an expression)
    QString relation; // the table name (empty for an expression)
    ColumnType type = ColumnType::Other;
    unsigned sqlType = 0; // Firebird's SQL_xxx code, without the nullable bit
    int length = 0; // characters for CHAR/VARCHAR (bytes / bytes per character), else bytes
    int byteLength = 0; // bytes in the message buffer
    int scale = 0; // 0, or negative for NUMERIC/DECIMAL
    int subType = 0; // blob sub_type: 1 text, 0 binary
    int charSet = 0; // character set id (4 = UTF8, 1 = OCTETS, 0 = NONE)
    bool nullable = true;

    bool isTextBlob() const { return type == ColumnType::Blob && subType == 1; }
    bool isBinaryBlob() const { return type == ColumnType::Blob && subType != 1; }
    bool isText() const { return type == ColumnType::Char || type == ColumnType::VarChar; }
    bool isScaled() const
    {
        return scale < 0
            && (type == ColumnType::SmallInt || type == ColumnType::Integer || type == ColumnType::BigInt);
    }
};

// Field names made unique the way the client's datasets name them: the second "LOJA" becomes
// "LOJA_1", a third "LOJA_2", ...
QStringList uniqueFieldNames(const QList<Column> &columns);

// ---- named parameters ------------------------------------------------------------------

// A statement with ":name" parameters turned into positional "?" ones.
struct NamedSql
{
    QString sql; // the text with every ":name" replaced by "?"
    QStringList names; // the name of each "?" in order, as written (a name may repeat)

    // The distinct names, in order of first appearance, compared without letter case.
    QStringList distinctNames() const;
    // The positional values for `values` (keys matched without letter case). Throws Exception
    // naming the first parameter that has no value.
    QVariantList bind(const QVariantHash &values) const;
};

// ":name" ([A-Za-z_][A-Za-z0-9_$]*) outside '...' strings, "..." identifiers, -- and /* */
// comments becomes "?"; everything else is kept as it is.
NamedSql parseNamedParameters(const QString &sql);

// ---- scripts ---------------------------------------------------------------------------

// Splits an isql script into statements: ';' ends a statement (or the terminator chosen with
// "SET TERM x ;"), outside strings, quoted identifiers and comments. The SET TERM lines
// themselves are not returned; comments outside statements are dropped.
QStringList splitSqlScript(const QString &script);

// ---- transactions ----------------------------------------------------------------------

enum class Access { ReadWrite, ReadOnly };
enum class Isolation { ReadCommitted, Snapshot };

struct TransactionOptions
{
    Access access = Access::ReadWrite;
    Isolation isolation = Isolation::ReadCommitted; // read committed is record-version
    int lockTimeoutSeconds = 30; // 0: no wait; -1: wait for ever
};

class Attachment;

class Transaction
{
public:
    Transaction() = default;
    Transaction(Transaction &&other) noexcept;
    Transaction &operator=(Transaction &&other) noexcept;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction(); // rolls back when still active (errors ignored)

    bool isActive() const { return m_tra != nullptr; }
    void commit();
    void rollback();
    void commitRetaining(); // commits and keeps the transaction open with a fresh context

    Firebird::ITransaction *handle() const { return m_tra; }
    Firebird::IAttachment *attachmentHandle() const { return m_att; }

private:
    friend class Attachment;
    Transaction(Firebird::IAttachment *att, Firebird::ITransaction *tra)
        : m_att(att)
        , m_tra(tra)
    { }
    void reset() noexcept;

    Firebird::IAttachment *m_att = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
};

// ---- cursors and statements ------------------------------------------------------------

class Cursor
{
public:
    Cursor();
    Cursor(Cursor &&other) noexcept;
    Cursor &operator=(Cursor &&other) noexcept;
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    ~Cursor();

    const QList<Column> &columns() const;
    // Fetches the next row; false at the end (the cursor then closes itself).
    bool next();
    // The current row (after next() returned true), one value per column.
    const QVariantList &row() const;
    QVariant value(int column) const;
    // Every remaining row.
    QList<QVariantList> fetchAll();

    // The current row without decoding, for writers that format values themselves: fetches
    // the next row into the message buffer (false at the end; the cursor then closes).
    bool fetchRaw();
    // Where column `i` lies in the buffer (looked up once per cursor), whether it is null, and
    // a blob's bytes.
    const unsigned char *buffer() const;
    unsigned offset(int column) const;
    bool isNull(int column) const;
    QByteArray blob(int column) const;
    bool isOpen() const;
    void close();

private:
    friend class Statement;
    struct Data;
    std::unique_ptr<Data> d;
};

class Statement
{
public:
    Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    bool isValid() const;
    QString sql() const;
    StatementType type() const;
    bool isSelect() const; // SELECT or SELECT ... FOR UPDATE (IStatement::getType)
    const QList<Column> &columns() const; // output columns
    const QList<Column> &parameters() const; // input parameters as prepared
    int parameterCount() const;

    // Runs a statement that opens no cursor; returns the number of rows it changed. A statement
    // with output (INSERT ... RETURNING, EXECUTE PROCEDURE) leaves its row in returnedRow().
    qint64 execute(Transaction &tr, const QVariantList &params = {});
    const QVariantList &returnedRow() const;
    // Opens a cursor over a SELECT.
    Cursor open(Transaction &tr, const QVariantList &params = {});

    Firebird::IStatement *handle() const;

private:
    friend class Attachment;
    struct Data;
    std::unique_ptr<Data> d;
};

// ---- attachments -----------------------------------------------------------------------

class Attachment
{
public:
    Attachment() = default;
    Attachment(Attachment &&other) noexcept;
    Attachment &operator=(Attachment &&other) noexcept;
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;
    ~Attachment(); // detaches (errors ignored)

    // Opens `database` (a plain path: embedded; "host:path": through a server).
    static Attachment attach(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                             const QString &password = QStringLiteral("masterkey"));
    // Creates a new database: UTF8 default character set, dialect 3, forced writes off.
    static Attachment create(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                             const QString &password = QStringLiteral("masterkey"), int pageSize = 8192);

    bool isAttached() const { return m_att != nullptr; }
    QString database() const { return m_database; }
    void detach();
    void dropDatabase(); // deletes the file; the attachment ends

    Transaction begin(const TransactionOptions &options = {});
    Statement prepare(Transaction &tr, const QString &sql);

    // prepare + execute; returns the rows changed.
    qint64 execute(Transaction &tr, const QString &sql, const QVariantList &params = {});
    // prepare + open + fetch every row.
    QList<QVariantList> query(Transaction &tr, const QString &sql, const QVariantList &params = {});
    // The first column of the first row (a null QVariant when there is no row).
    QVariant scalar(Transaction &tr, const QString &sql, const QVariantList &params = {});

    // Runs an isql script (splitSqlScript) statement by statement, each in its own committed
    // read-write transaction. COMMIT, ROLLBACK, SET SQL DIALECT, SET NAMES and SET AUTODDL
    // statements are skipped. A failure names the statement that failed after Firebird's text.
    void executeScript(const QString &script);

    Firebird::IAttachment *handle() const { return m_att; }

private:
    Attachment(Firebird::IAttachment *att, QString database)
        : m_att(att)
        , m_database(std::move(database))
    { }

    Firebird::IAttachment *m_att = nullptr;
    QString m_database;
};

} // namespace fb
