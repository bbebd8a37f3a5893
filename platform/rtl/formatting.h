#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The number and date settings that the formatting routines use: the system's separators,
// date and time patterns and names (patterns written the Delphi way: "dd/mm/yyyy", "hh:nn:ss").
struct FormatSettings
{
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");
    QStringList shortMonthNames; // 12 entries
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 entries, Sunday first
    QStringList longDayNames;

    // The settings of QLocale::system(), read again only when its name changes.
    static FormatSettings system();
};

// Delphi-style number pattern: "0" and "#" digit places, "." decimal point, "," thousands
// grouping (any number of commas anywhere in the integer part only switches grouping on),
// quoted or plain literal text, up to three sections "positive;negative;zero".
// The last shown digit is rounded half away from zero.
QString FormatFloat(const QString &pattern, double value);
QString FormatFloat(const QString &pattern, double value, const FormatSettings &settings);

// Delphi-style date-time pattern: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right
// after h/hh), yy yyyy, h hh, n nn, s ss, z (milliseconds, no padding) zz (at least two
// digits) zzz (three digits), t tt, c, am/pm a/p ampm, "/" and ":" as the system's separators,
// quoted literals.
QString FormatDateTime(const QString &pattern, const QDateTime &value);
QString FormatDateTime(const QString &pattern, const QDateTime &value, const FormatSettings &settings);

// General number text: up to 15 significant digits, the system's decimal separator, no grouping.
QString FloatToStr(double value);
QString FloatToStr(double value, const FormatSettings &settings);

// Short date, then long time; the time is left out when it is exactly midnight.
QString DateTimeToStr(const QDateTime &value);
QString DateTimeToStr(const QDateTime &value, const FormatSettings &settings);
QString DateToStr(const QDate &value);
QString TimeToStr(const QTime &value);
