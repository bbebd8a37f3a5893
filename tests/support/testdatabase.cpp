#include "tests/support/testdatabase.h"

#include "db/demo/demodb.h"
#include "tests/support/firebirdenv.h"

#include <QDir>
#include <QFile>

TestDatabase::TestDatabase()
    : TestDatabase(Options {})
{ }

TestDatabase::TestDatabase(const Options &options)
    : m_options(options)
    , m_dir(QDir::tempPath() + QStringLiteral("/corvastela-testdb-XXXXXX"))
{
    useSharedFirebirdConfig();
    if (!m_dir.isValid())
        throw Exception(QStringLiteral("Cannot create a temporary folder: %1").arg(m_dir.errorString()));
    // The folder and the file stay readable to another user (a Firebird server runs as
    // "firebird"); the test fixture may hand the file over with chown.
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    m_path = m_dir.filePath(QStringLiteral("corvastela.fdb"));
    demo::Options o;
    o.seed = options.seed;
    o.orders = options.orders;
    o.today = options.today;
    o.timeNow = options.timeNow;
    fb::Attachment att = demo::createDatabase(m_path, options.demoData, o);
    att.detach();
}

TestDatabase::~TestDatabase()
{
    m_att.reset();
    QFile::remove(m_path);
}

fb::Attachment &TestDatabase::attachment()
{
    if (!m_att || !m_att->isAttached())
        m_att = fb::Attachment::attach(m_path);
    return *m_att;
}

void TestDatabase::detach()
{
    if (m_att)
        m_att->detach();
    m_att.reset();
}

QList<QVariantList> TestDatabase::query(const QString &sql, const QVariantList &params)
{
    fb::Attachment &att = attachment();
    fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
    return att.query(tr, sql, params);
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &params)
{
    fb::Attachment &att = attachment();
    fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
    return att.scalar(tr, sql, params);
}

qint64 TestDatabase::execute(const QString &sql, const QVariantList &params)
{
    fb::Attachment &att = attachment();
    fb::Transaction tr = att.begin();
    const qint64 n = att.execute(tr, sql, params);
    tr.commit();
    return n;
}
