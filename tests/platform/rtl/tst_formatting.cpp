/*
 * Drives FormatFloat, FloatToStr, FormatDateTime and the date and time string helpers through
 * data-driven rows, each pairing a pattern and a value with the exact text expected under the
 * settings that FormatSettings::system() reports. systemSettings is declared first, so QtTest runs
 * it first and pins those separators and formats before any row depends on them. The float rows
 * cover rounding, grouping, padding, optional digits, sections and literals. The date rows cover
 * tokens whose meaning depends on their neighbours.
 */
#include "platform/rtl/formatting.h"

#include <QtTest>

// Number and date-time patterns under the Brazilian settings the tests run with.
class TestFormatting : public QObject
{
    Q_OBJECT

private slots:
    void systemSettings();
    void formatFloat_data();
    void formatFloat();
    void floatToStr_data();
    void floatToStr();
    void formatDateTime_data();
    void formatDateTime();
    void dateTimeToStrLeavesMidnightOut();
};

void TestFormatting::systemSettings()
{
    const FormatSettings fs = FormatSettings::system();
    QCOMPARE(fs.decimalSeparator, QChar(','));
    QCOMPARE(fs.thousandSeparator, QChar('.'));
    QCOMPARE(fs.dateSeparator, QChar('/'));
    QCOMPARE(fs.timeSeparator, QChar(':'));
    QCOMPARE(fs.shortDateFormat, QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(fs.longTimeFormat, QStringLiteral("hh:nn:ss"));
}

void TestFormatting::formatFloat_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // Pattern rules as these rows use them: a ',' in the integer part turns on grouping every
    // three digits, '0' is a required digit, '#' is an optional one, and '.' starts the decimals.
    // In the output the decimal and thousand separators come from the settings.
    QTest::newRow("money") << "#,##0.00" << 1234.5 << "1.234,50";
    QTest::newRow("money zero") << "#,##0.00" << 0.0 << "0,00";
    QTest::newRow("money negative") << "#,##0.00" << -1234.567 << "-1.234,57";
    QTest::newRow("money below one negative") << "#,##0.00" << -0.5 << "-0,50";
    QTest::newRow("money millions") << "#,##0.00" << 1234567.891 << "1.234.567,89";
    // The double nearest 2.675 lies slightly below it, as does the one nearest 1.005. Rounding the
    // binary value would give 2,67 and 1,00, so the expected text requires rounding the decimal
    // number the value reads as.
    QTest::newRow("rounds as the value reads 2.675") << "#,##0.00" << 2.675 << "2,68";
    QTest::newRow("rounds as the value reads 1.005") << "#,##0.00" << 1.005 << "1,01";
    // 0.125 is exact in binary, so this is a true tie, and ties go away from zero for both signs.
    QTest::newRow("half away from zero 0.125") << "0.00" << 0.125 << "0,13";
    QTest::newRow("half away from zero -0.125") << "0.00" << -0.125 << "-0,13";
    // -0.004 rounds to zero, and a zero result prints without a minus sign.
    QTest::newRow("negative rounding to zero has no sign") << "#,##0.00" << -0.004 << "0,00";
    // 999.995 rounds up to 1000, which adds both a digit and a group separator.
    QTest::newRow("carry into a new digit") << "#,##0.00" << 999.995 << "1.000,00";
    // Two '0' before the point force at least two integer digits: 7.25 rounds to 7 and pads to 07.
    QTest::newRow("two digits at least") << "#,#00" << 7.25 << "07";
    QTest::newRow("two digits zero") << "#,#00" << 0.0 << "00";
    QTest::newRow("two digits grouped") << "#,#00" << 1234567.0 << "1.234.567";
    QTest::newRow("two digits rounds half up") << "#,#00" << 12.5 << "13";
    QTest::newRow("count with text") << "#,#00 registros" << 25.0 << "25 registros";
    QTest::newRow("count with text small") << "#,#00 registros" << 3.0 << "03 registros";
    QTest::newRow("count with text grouped") << "#,#00 registros" << 1500.0 << "1.500 registros";
    QTest::newRow("three decimals") << "##,##0.000" << 1234.5 << "1.234,500";
    // 0.0005 sits at the half of the third decimal and rounds up to 0,001.
    QTest::newRow("three decimals small") << "##,##0.000" << 0.0005 << "0,001";
    QTest::newRow("kilobytes") << "###,###,##0" << 1234567.5 << "1.234.568";
    QTest::newRow("kilobytes below one") << "###,###,##0" << 0.4 << "0";
    QTest::newRow("speed") << "0.00 KB/s" << 123.456 << "123,46 KB/s";
    // There is no ',' in this pattern, so 12345 is not grouped.
    QTest::newRow("speed grouping off") << "0.00 KB/s" << 12345.0 << "12345,00 KB/s";
    // A second ',' changes nothing, and grouping stays every three digits.
    QTest::newRow("extra comma only asks for grouping") << "#,,##0.00" << 1234567.891 << "1.234.567,89";
    QTest::newRow("extra comma small value") << "#,,##0.00" << 12.3 << "12,30";
    QTest::newRow("optional decimals") << "0.0#" << 1.5 << "1,5";
    QTest::newRow("optional decimals used") << "0.0#" << 1.256 << "1,26";
    // With only '#' before the point, a zero integer part prints nothing. With value 0 the
    // optional decimals vanish too, which leaves an empty string.
    QTest::newRow("no integer digit") << "#.##" << 0.5 << ",5";
    QTest::newRow("nothing left") << "#.##" << 0.0 << "";
    // ';' splits the pattern into positive, negative and zero sections. The negative section
    // formats the absolute value and supplies its own parentheses, and the third section applies
    // only to exactly zero.
    QTest::newRow("negative section") << "0.00;(0.00)" << -5.0 << "(5,00)";
    QTest::newRow("zero section") << "0.00;(0.00);'zero'" << 0.0 << "zero";
    // Text in double or single quotes is copied literally.
    QTest::newRow("quoted literal") << "\"R$ \"#,##0.00" << 10.0 << "R$ 10,00";
}

void TestFormatting::formatFloat()
{
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(pattern, value), expected);
}

void TestFormatting::floatToStr_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fraction") << 1234.5 << "1234,5";
    QTest::newRow("whole") << 7.0 << "7";
    QTest::newRow("negative") << -0.25 << "-0,25";
    // 0.1 + 0.2 is 0.30000000000000004 in binary. FloatToStr rounds to fifteen significant digits,
    // which gives 0,3.
    QTest::newRow("fifteen digits") << 0.1 + 0.2 << "0,3";
}

void TestFormatting::floatToStr()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FloatToStr(value), expected);
}

void TestFormatting::formatDateTime_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");

    const QDateTime t(QDate(2026, 3, 5), QTime(7, 8, 9, 45));
    // 'zz' prints milliseconds with at least two digits: 45 stays 45, 5 becomes 05, and 123 keeps
    // all three digits, so the name grows by a character.
    QTest::newRow("error file name") << "ddmmyyyy_hhmmzz" << t << "05032026_070845";
    QTest::newRow("error file name, ms below ten")
        << "ddmmyyyy_hhmmzz" << QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 5)) << "05032026_070805";
    QTest::newRow("error file name, ms from one hundred")
        << "ddmmyyyy_hhmmzz" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 1, 123)) << "31122026_2359123";
    // 'mm' means minutes right after an hour token and the month anywhere else, while 'nn' always
    // means minutes.
    QTest::newRow("mm after hh is minutes") << "hh:mm" << t << "07:08";
    QTest::newRow("mm elsewhere is the month") << "mm" << t << "03";
    QTest::newRow("date") << "dd/mm/yyyy" << t << "05/03/2026";
    QTest::newRow("time") << "hh:nn:ss" << t << "07:08:09";
    // Single letters drop the zero padding, and 'yy' keeps the last two digits of the year.
    QTest::newRow("short forms") << "d/m/yy h:n:s" << t << "5/3/26 7:8:9";
    QTest::newRow("z") << "z" << t << "45";
    QTest::newRow("zzz") << "zzz" << t << "045";
    // 'c' is the short date plus the long time, with the time left out at exactly midnight.
    // 'ddddd' and 'tt' give the two halves on their own.
    QTest::newRow("c with time") << "c" << t << "05/03/2026 07:08:09";
    QTest::newRow("c at midnight") << "c" << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << "05/03/2026";
    QTest::newRow("short date and long time") << "ddddd tt" << t << "05/03/2026 07:08:09";
    QTest::newRow("quoted text") << "dd 'de' yyyy" << t << "05 de 2026";
    // 'am/pm' switches 'h' to a twelve-hour clock, so 15:04 prints as 3:04, and the marker comes
    // out in the lower case written in the pattern.
    QTest::newRow("am/pm") << "h:nn am/pm" << QDateTime(QDate(2026, 3, 5), QTime(15, 4)) << "3:04 pm";
}

void TestFormatting::formatDateTime()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTime(pattern, value), expected);
}

void TestFormatting::dateTimeToStrLeavesMidnightOut()
{
    // Only a time of exactly 00:00:00 is dropped; one second later the full time appears.
    QCOMPARE(DateTimeToStr(QDateTime(QDate(2026, 1, 2), QTime(0, 0))), QStringLiteral("02/01/2026"));
    QCOMPARE(DateTimeToStr(QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1))),
             QStringLiteral("02/01/2026 00:00:01"));
    QCOMPARE(DateToStr(QDate(2026, 1, 2)), QStringLiteral("02/01/2026"));
    QCOMPARE(TimeToStr(QTime(13, 5, 0)), QStringLiteral("13:05:00"));
}

QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
