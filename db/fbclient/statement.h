#pragma once

#include "db/fbclient/column.h"
#include "db/fbclient/cursor.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace Firebird {
class IStatement;
}

namespace fb {

class Transaction;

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

// A prepared statement, run as many times as needed.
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

} // namespace fb
