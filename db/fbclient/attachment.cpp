/*
 * Wraps a Firebird IAttachment as a move-only owner. attach and create build a DPB and open
 * through the master's dispatcher, begin turns TransactionOptions into a TPB, and prepare fills a
 * Statement's private data with the handle, its type and the described parameters and columns.
 * execute, query and scalar prepare a fresh statement on every call and drop it afterwards.
 * executeScript runs each statement of a split script in its own committed transaction. The handle
 * is given up on destruction, on move-assignment, by detach and by dropDatabase, and a moved-from
 * object holds a null handle.
 */
#include "db/fbclient/attachment.h"

#include "db/fbclient/ref_p.h"
#include "db/fbclient/sqlscript.h"
#include "db/fbclient/statement_p.h"
#include "db/fbclient/status_p.h"
#include "db/fbclient/valuecodec_p.h"
#include "db/fbclient/xpb_p.h"

#include <QFile>
#include <QRegularExpression>

using namespace Firebird;

namespace fb {

Attachment::Attachment(Attachment &&other) noexcept
    : m_att(other.m_att)
    , m_database(std::move(other.m_database))
{
    other.m_att = nullptr;
}

Attachment &Attachment::operator=(Attachment &&other) noexcept
{
    if (this != &other) {
        // The connection being replaced is detached first. When detach fails, the interface is
        // released instead, and the error is dropped because this operator is noexcept.
        if (m_att) {
            Status st;
            m_att->detach(st());
            if (st.failed())
                m_att->release();
        }
        m_att = other.m_att;
        m_database = std::move(other.m_database);
        other.m_att = nullptr;
    }
    return *this;
}

Attachment::~Attachment()
{
    if (m_att) {
        Status st;
        m_att->detach(st());
        if (st.failed())
            m_att->release();
        m_att = nullptr;
    }
}

namespace {

// An empty user or password adds no tag at all. Every connection gets UTF8 as its character set
// and SQL dialect 3.
void fillDpb(Xpb &dpb, const QString &user, const QString &password)
{
    if (!user.isEmpty())
        dpb.string(isc_dpb_user_name, user);
    if (!password.isEmpty())
        dpb.string(isc_dpb_password, password);
    dpb.string(isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    dpb.integer(isc_dpb_sql_dialect, 3);
}

} // namespace

Attachment Attachment::attach(const QString &database, const QString &user, const QString &password)
{
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, user, password);
    Status st;
    Ref<IProvider> prov(master()->getDispatcher());
    // QFile::encodeName gives the path in the local 8-bit file name encoding the client library
    // expects. check() raises a failure before a null handle can be wrapped.
    IAttachment *att
        = prov->attachDatabase(st(), QFile::encodeName(database).constData(), dpb.length(), dpb.buffer());
    st.check();
    return Attachment(att, database);
}

Attachment Attachment::create(const QString &database, const QString &user, const QString &password,
                              int pageSize)
{
    Xpb dpb(IXpbBuilder::DPB);
    fillDpb(dpb, user, password);
    dpb.string(isc_dpb_set_db_charset, QStringLiteral("UTF8"));
    dpb.integer(isc_dpb_page_size, pageSize);
    // Writes are not forced (0), which matches "forced writes off" in the header.
    dpb.integer(isc_dpb_force_write, 0);
    Status st;
    Ref<IProvider> prov(master()->getDispatcher());
    IAttachment *att
        = prov->createDatabase(st(), QFile::encodeName(database).constData(), dpb.length(), dpb.buffer());
    st.check();
    return Attachment(att, database);
}

void Attachment::detach()
{
    if (!m_att)
        return;
    Status st;
    m_att->detach(st());
    // On failure the handle is released and cleared before check() throws, so the object never
    // keeps a dead handle and its destructor will not detach it a second time.
    if (st.failed()) {
        m_att->release();
        m_att = nullptr;
        st.check();
    }
    m_att = nullptr;
}

void Attachment::dropDatabase()
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    Status st;
    m_att->dropDatabase(st());
    st.check();
    // The handle is cleared only after a successful drop. If the drop fails, check() throws and
    // the attachment stays usable.
    m_att = nullptr;
}

Transaction Attachment::begin(const TransactionOptions &options)
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    Xpb tpb(IXpbBuilder::TPB);
    tpb.tag(options.access == Access::ReadOnly ? isc_tpb_read : isc_tpb_write);
    // Snapshot maps to concurrency; any other isolation maps to read committed with record
    // versions.
    if (options.isolation == Isolation::Snapshot) {
        tpb.tag(isc_tpb_concurrency);
    } else {
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(isc_tpb_rec_version);
    }
    // A lock timeout of 0 means nowait and a positive value waits that many seconds. A negative
    // value waits with no timeout, e.g. -1 blocks until the lock is free, while 5 gives up after 5
    // seconds.
    if (options.lockTimeoutSeconds == 0) {
        tpb.tag(isc_tpb_nowait);
    } else {
        tpb.tag(isc_tpb_wait);
        if (options.lockTimeoutSeconds > 0)
            tpb.integer(isc_tpb_lock_timeout, options.lockTimeoutSeconds);
    }
    Status st;
    ITransaction *tra = m_att->startTransaction(st(), tpb.length(), tpb.buffer());
    st.check();
    return Transaction(m_att, tra);
}

Statement Attachment::prepare(Transaction &tr, const QString &sql)
{
    if (!m_att)
        throw Error(QStringLiteral("Not attached"));
    if (!tr.isActive())
        throw Error(QStringLiteral("The transaction is not active"));
    const QByteArray text = sql.toUtf8();
    Statement s;
    Status st;
    // The statement is prepared in dialect 3 with its metadata prefetched, so the type and
    // metadata calls below read what came back with the prepare.
    s.d->stmt.reset(m_att->prepare(st(), tr.handle(), unsigned(text.size()), text.constData(), 3,
                                   IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    s.d->sql = sql;
    s.d->att = m_att;
    s.d->type = statementTypeOf(s.d->stmt->getType(st()));
    st.check();
    s.d->inMeta.reset(s.d->stmt->getInputMetadata(st()));
    st.check();
    s.d->outMeta.reset(s.d->stmt->getOutputMetadata(st()));
    st.check();
    // describe() turns the input and output metadata into the Column lists that Statement and
    // Cursor use.
    s.d->params = describe(s.d->inMeta.get());
    s.d->columns = describe(s.d->outMeta.get());
    return s;
}

qint64 Attachment::execute(Transaction &tr, const QString &sql, const QVariantList &params)
{
    Statement s = prepare(tr, sql);
    return s.execute(tr, params);
}

QList<QVariantList> Attachment::query(Transaction &tr, const QString &sql, const QVariantList &params)
{
    Statement s = prepare(tr, sql);
    Cursor c = s.open(tr, params);
    return c.fetchAll();
}

QVariant Attachment::scalar(Transaction &tr, const QString &sql, const QVariantList &params)
{
    Statement s = prepare(tr, sql);
    Cursor c = s.open(tr, params);
    // With no row, fetchRaw has already closed the cursor. Otherwise the cursor is closed here so
    // the rest of the result set is not read.
    if (!c.next())
        return QVariant();
    QVariant v = c.value(0);
    c.close();
    return v;
}

void Attachment::executeScript(const QString &script)
{
    // The whole statement must match. "commit work" is skipped, but "COMMIT RETAIN" is not. \b
    // lets "SET NAMES UTF8" match.
    static const QRegularExpression skipped(
        QStringLiteral("^(COMMIT|ROLLBACK)(\\s+WORK)?$|^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &stmt : splitSqlScript(script)) {
        if (skipped.match(stmt).hasMatch())
            continue;
        try {
            Transaction tr = begin();
            execute(tr, stmt);
            tr.commit();
        } catch (const Error &e) {
            throw Error(e.message() + QStringLiteral("\nStatement: ") + stmt, e.sqlCode(), e.gdsCode(),
                        e.sqlState());
        }
    }
}

} // namespace fb
