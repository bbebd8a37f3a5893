/*
 * Checks LocalZone, which fills in TZ so that the local zone is resolved once per process. One
 * test restarts this executable in a print mode under chosen TZ values and reads what TZ holds
 * after a date has been formatted. The other compares UTC offsets and the system zone id before
 * and after pin().
 */
#include "platform/rtl/formatting.h"
#include "platform/rtl/localzone.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// The local zone resolved once per process.
class TestLocalZone : public QObject
{
    Q_OBJECT

private slots:
    void pinnedAtLoadWhenUnset_data();
    void pinnedAtLoadWhenUnset();
    void pinKeepsTheSameZone();
};

void TestLocalZone::pinnedAtLoadWhenUnset_data()
{
    QTest::addColumn<QByteArray>("given"); // "-": TZ unset
    QTest::addColumn<QByteArray>("seen");

    // When TZ is unset, the child must find pinnedValue. A zone the user chose and an empty TZ are
    // kept exactly as given.
    QTest::newRow("unset") << QByteArray("-") << QByteArray(LocalZone::pinnedValue());
    QTest::newRow("a zone the user chose") << QByteArray("America/Manaus") << QByteArray("America/Manaus");
    QTest::newRow("empty (UTC to the C library)") << QByteArray("") << QByteArray("");
}

// What main() of a program that shows dates finds in TZ: this program, started again.
void TestLocalZone::pinnedAtLoadWhenUnset()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, seen);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TZ"));
    // '-' marks an unset TZ, because an empty TZ is a separate case that must stay empty.
    if (given != "-")
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(given));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--print-tz") });
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.readAllStandardOutput(), "02/01/2026 TZ=" + seen);
}

// Pinning changes how often the zone is read, never which zone it is.
void TestLocalZone::pinKeepsTheSameZone()
{
    const QByteArray saved = qgetenv("TZ");
    qunsetenv("TZ");
    // tzset makes the C library read TZ again now that it is unset.
    tzset();
    QList<int> before;
    // Mid-January and mid-July fall on opposite sides of any daylight-saving rule, and the 2015
    // date checks that the zone's older rules still apply after pinning.
    const QList<QDateTime> moments { QDateTime(QDate(2026, 1, 15), QTime(12, 0)),
                                     QDateTime(QDate(2026, 7, 15), QTime(12, 0)),
                                     QDateTime(QDate(2015, 1, 15), QTime(12, 0)) };
    for (const QDateTime &m : moments)
        before.append(QDateTime(m.date(), m.time()).offsetFromUtc());
    const QString zoneBefore = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    LocalZone::pin();
    const QByteArray pinned = qgetenv("TZ");
    QList<int> after;
    for (const QDateTime &m : moments)
        after.append(QDateTime(m.date(), m.time()).offsetFromUtc());
    const QString zoneAfter = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    // TZ is restored before any comparison, because a failing QCOMPARE returns at once and would
    // leave TZ pinned for later tests.
    qputenv("TZ", saved);
    tzset();
    QCOMPARE(pinned, QByteArray(LocalZone::pinnedValue()));
    QCOMPARE(after, before);
    QCOMPARE(zoneAfter, zoneBefore);
}

int main(int argc, char *argv[])
{
    // The child mode is handled before QCoreApplication and QTest start. It prints no newline, so
    // the parent can compare the output exactly.
    if (argc == 2 && qstrcmp(argv[1], "--print-tz") == 0) {
        // A program that shows a date, as the client does.
        const char *tz = std::getenv("TZ");
        std::printf("%s TZ=%s", qPrintable(DateToStr(QDate(2026, 1, 2))), tz ? tz : "(unset)");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalZone test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localzone.moc"
