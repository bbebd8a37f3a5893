/*
 * Runs prepared Firebird statements inside a caller's Transaction. execute and open both check the
 * statement and the transaction first, then build the input message with buildInput, which reuses
 * the statement's InputCache across calls. execute runs the statement at once, decodes a single
 * output row when the statement has columns and returns the affected record count. open instead
 * returns a Cursor that shares the output metadata and keeps the attachment and transaction
 * handles.
 */
#include "db/fbclient/statement.h"

#include "db/fbclient/cursor_p.h"
#include "db/fbclient/statement_p.h"
#include "db/fbclient/status_p.h"
#include "db/fbclient/transaction.h"
#include "db/fbclient/valuecodec_p.h"

using namespace Firebird;

namespace fb {

// Info codes not listed here map to Other rather than raising an error.
StatementType statementTypeOf(unsigned t)
{
    switch (t) {
    case isc_info_sql_stmt_select:
        return StatementType::Select;
    case isc_info_sql_stmt_select_for_upd:
        return StatementType::SelectForUpdate;
    case isc_info_sql_stmt_insert:
        return StatementType::Insert;
    case isc_info_sql_stmt_update:
        return StatementType::Update;
    case isc_info_sql_stmt_delete:
        return StatementType::Delete;
    case isc_info_sql_stmt_ddl:
        return StatementType::Ddl;
    case isc_info_sql_stmt_exec_procedure:
        return StatementType::ExecProcedure;
    case isc_info_sql_stmt_set_generator:
        return StatementType::SetGenerator;
    default:
        return StatementType::Other;
    }
}

Statement::Statement()
    : d(std::make_unique<Data>())
{ }
Statement::Statement(Statement &&other) noexcept = default;
Statement &Statement::operator=(Statement &&other) noexcept = default;
Statement::~Statement() = default;

bool Statement::isValid() const
{
    // d is null in an object that has been moved from, so it is tested before d->stmt.
    return d && d->stmt;
}

QString Statement::sql() const
{
    return d->sql;
}

StatementType Statement::type() const
{
    return d->type;
}

bool Statement::isSelect() const
{
    return d->type == StatementType::Select || d->type == StatementType::SelectForUpdate;
}

const QList<Column> &Statement::columns() const
{
    return d->columns;
}

const QList<Column> &Statement::parameters() const
{
    return d->params;
}

int Statement::parameterCount() const
{
    return int(d->params.size());
}

const QVariantList &Statement::returnedRow() const
{
    return d->returned;
}

IStatement *Statement::handle() const
{
    return d->stmt.get();
}

qint64 Statement::execute(Transaction &tr, const QVariantList &params)
{
    if (!isValid())
        throw Error(QStringLiteral("The statement is not prepared"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    InputMessage in = buildInput(d->inMeta.get(), d->params, params, d->att, tr.handle(), d->inputCache);
    // Cleared before executing, so after a throw returnedRow() is empty rather than holding the
    // previous call's row.
    d->returned.clear();
    QByteArray outBuf;
    IMessageMetadata *outMeta = nullptr;
    Status st;
    // An output buffer is passed only when the statement has output columns; otherwise both output
    // pointers are null.
    if (!d->columns.isEmpty()) {
        outMeta = d->outMeta.get();
        outBuf = QByteArray(int(outMeta->getMessageLength(st())), '\0');
        st.check();
    }
    // An empty buffer means there are no parameters, so null is passed along with in.meta, which
    // buildInput also left null.
    d->stmt->execute(st(), tr.handle(), in.meta, in.buffer.isEmpty() ? nullptr : in.buffer.data(), outMeta,
                     outMeta ? outBuf.data() : nullptr);
    st.check();
    if (outMeta)
        d->returned
            = decodeRow(d->columns, outMeta, reinterpret_cast<const unsigned char *>(outBuf.constData()),
                        d->att, tr.handle());
    // Read only after a successful execute, for the statement just run.
    const ISC_UINT64 n = d->stmt->getAffectedRecords(st());
    st.check();
    return qint64(n);
}

Cursor Statement::open(Transaction &tr, const QVariantList &params)
{
    if (!isValid())
        throw Error(QStringLiteral("The statement is not prepared"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    InputMessage in = buildInput(d->inMeta.get(), d->params, params, d->att, tr.handle(), d->inputCache);
    Cursor cur;
    Status st;
    cur.d->columns = d->columns;
    // Ref::reset adopts the pointer without adding a reference, so this addRef gives the cursor
    // its own reference beside the statement's.
    d->outMeta->addRef();
    cur.d->meta.reset(d->outMeta.get());
    cur.d->buffer = QByteArray(int(d->outMeta->getMessageLength(st())), '\0');
    st.check();
    cur.d->att = d->att;
    cur.d->tra = tr.handle();
    // Each column's offset and null offset are read once here, so the cursor does not have to
    // query the metadata for them again.
    for (unsigned i = 0; i < unsigned(d->columns.size()); ++i) {
        cur.d->offsets.push_back(d->outMeta->getOffset(st(), i));
        cur.d->nullOffsets.push_back(d->outMeta->getNullOffset(st(), i));
    }
    st.check();
    // The cursor keeps tr.handle() without owning it, so the Transaction must stay active while
    // the cursor is in use.
    cur.d->rs.reset(d->stmt->openCursor(
        st(), tr.handle(), in.meta, in.buffer.isEmpty() ? nullptr : in.buffer.data(), d->outMeta.get(), 0));
    st.check();
    return cur;
}

} // namespace fb
