#include "formatting.h"

#include "localzone.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

void pinLocalZone()
{
    LocalZone::pin();
}

} // namespace

// Whatever shows dates and times links this file: the zone is resolved here, before main().
Q_CONSTRUCTOR_FUNCTION(pinLocalZone)

namespace {

// Qt's date-time pattern written the Delphi way: M -> m (month), m -> n (minute), H -> h,
// "AP" -> "ampm"; time-zone letters dropped.
QString delphiPattern(const QString &qt)
{
    QString out;
    for (int i = 0; i < qt.size(); ++i) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            const int end = qt.indexOf(QLatin1Char('\''), i + 1);
            const int stop = end < 0 ? qt.size() : end;
            out += QLatin1Char('"') + qt.mid(i + 1, stop - i - 1) + QLatin1Char('"');
            i = stop;
        } else if (c == QLatin1Char('M'))
            out += QLatin1Char('m');
        else if (c == QLatin1Char('m'))
            out += QLatin1Char('n');
        else if (c == QLatin1Char('H'))
            out += QLatin1Char('h');
        else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            if (i + 1 < qt.size() && qt.at(i + 1).toLower() == QLatin1Char('p'))
                ++i;
            out += QStringLiteral("ampm");
        } else if (c == QLatin1Char('t'))
            continue;
        else
            out += c;
    }
    return out.trimmed();
}

// Splits "pos;neg;zero" outside quotes.
QStringList splitSections(const QString &pattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
        } else
            current += c;
    }
    sections << current;
    return sections;
}

struct NumberLayout
{
    int intPlaces = 0; // '0' and '#' before the decimal point
    int minIntDigits = 0; // places from the first '0' to the decimal point
    int decPlaces = 0; // '0' and '#' after the decimal point
    int minDecDigits = 0; // up to the last '0' after the decimal point
    bool hasPoint = false;
    bool thousands = false;
};

NumberLayout scanLayout(const QString &section)
{
    NumberLayout l;
    QChar quote;
    int firstZero = -1;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('.'))
            l.hasPoint = true;
        else if (c == QLatin1Char(','))
            l.thousands = true;
        else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!l.hasPoint) {
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = l.intPlaces;
                ++l.intPlaces;
            } else {
                ++l.decPlaces;
                if (c == QLatin1Char('0'))
                    l.minDecDigits = l.decPlaces;
            }
        }
    }
    l.minIntDigits = firstZero < 0 ? 0 : l.intPlaces - firstZero;
    return l;
}

// |value| rounded to `decimals` places, half away from zero, on its 15-significant-digit
// decimal form (so 2.675 rounds to 2.68, as the value reads). Returns the integer digits
// (no leading zeros, "" for zero) and exactly `decimals` fraction digits.
void roundDigits(double value, int decimals, QString &intDigits, QString &fracDigits)
{
    const QString sci = QString::number(std::fabs(value), 'e', 14); // d.dddddddddddddde±x
    const int ePos = sci.indexOf(QLatin1Char('e'));
    QString mantissa = sci.left(ePos);
    mantissa.remove(QLatin1Char('.'));
    const int exponent = sci.mid(ePos + 1).toInt();
    // Digits as a fixed string with the point after `pointPos` digits.
    QString digits = mantissa;
    int pointPos = exponent + 1;
    if (pointPos <= 0) {
        digits = QString(-pointPos, QLatin1Char('0')) + digits;
        pointPos = 0;
    }
    if (digits.size() < pointPos + decimals + 1)
        digits += QString(pointPos + decimals + 1 - digits.size(), QLatin1Char('0'));
    QString kept = digits.left(pointPos + decimals);
    const bool roundUp = digits.at(pointPos + decimals) >= QLatin1Char('5');
    if (roundUp) {
        int i = kept.size() - 1;
        for (; i >= 0; --i) {
            if (kept[i] == QLatin1Char('9'))
                kept[i] = QLatin1Char('0');
            else {
                kept[i] = QChar(kept[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            kept.prepend(QLatin1Char('1'));
            ++pointPos;
        }
    }
    intDigits = kept.left(pointPos);
    fracDigits = kept.mid(pointPos);
    while (intDigits.startsWith(QLatin1Char('0')))
        intDigits.remove(0, 1);
}

QString formatSection(const QString &section, double value, bool withSign, const FormatSettings &fs)
{
    const NumberLayout l = scanLayout(section);
    QString intDigits, fracDigits;
    roundDigits(value, l.decPlaces, intDigits, fracDigits);
    while (fracDigits.size() > l.minDecDigits && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    if (intDigits.size() < l.minIntDigits)
        intDigits = QString(l.minIntDigits - intDigits.size(), QLatin1Char('0')) + intDigits;
    if (l.thousands && !fs.thousandSeparator.isNull()) {
        QString grouped;
        for (int i = 0; i < intDigits.size(); ++i) {
            if (i > 0 && (intDigits.size() - i) % 3 == 0)
                grouped += fs.thousandSeparator;
            grouped += intDigits[i];
        }
        intDigits = grouped;
    }

    QString out;
    if (withSign)
        out += QLatin1Char('-');
    QChar quote;
    bool intDone = false;
    bool pointSeen = false;
    int fracIndex = 0;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!pointSeen) {
                if (!intDone) {
                    out += intDigits;
                    intDone = true;
                }
            } else {
                if (fracIndex < fracDigits.size())
                    out += fracDigits.at(fracIndex);
                ++fracIndex;
            }
        } else if (c == QLatin1Char(',')) {
            continue;
        } else if (c == QLatin1Char('.')) {
            if (pointSeen)
                continue;
            if (!intDone) {
                out += intDigits;
                intDone = true;
            }
            pointSeen = true;
            if (!fracDigits.isEmpty())
                out += fs.decimalSeparator;
        } else {
            out += c;
        }
    }
    return out;
}

QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

} // namespace

namespace {

FormatSettings readSettings(const QLocale &loc)
{
    FormatSettings fs;
    fs.decimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char(',') : loc.decimalPoint().at(0);
    fs.thousandSeparator = loc.groupSeparator().isEmpty() ? QChar() : loc.groupSeparator().at(0);
    fs.shortDateFormat = delphiPattern(loc.dateFormat(QLocale::ShortFormat));
    fs.longDateFormat = delphiPattern(loc.dateFormat(QLocale::LongFormat));
    fs.shortTimeFormat = delphiPattern(loc.timeFormat(QLocale::ShortFormat));
    QString longTime = delphiPattern(loc.timeFormat(QLocale::LongFormat));
    if (!longTime.contains(QLatin1Char('s')))
        longTime = fs.shortTimeFormat + QStringLiteral(":ss");
    fs.longTimeFormat = longTime;
    // Short dates are shown with a four-digit year, as the system's settings do.
    if (!fs.shortDateFormat.contains(QStringLiteral("yyyy")))
        fs.shortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    for (const QChar c : fs.shortDateFormat)
        if (!c.isLetter()) {
            fs.dateSeparator = c;
            break;
        }
    for (const QChar c : fs.longTimeFormat)
        if (!c.isLetter()) {
            fs.timeSeparator = c;
            break;
        }
    fs.timeAMString = loc.amText();
    fs.timePMString = loc.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.shortMonthNames << loc.monthName(m, QLocale::ShortFormat);
        fs.longMonthNames << loc.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt: Monday = 1 ... Sunday = 7
        fs.shortDayNames << loc.dayName(qtDay, QLocale::ShortFormat);
        fs.longDayNames << loc.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

} // namespace

FormatSettings FormatSettings::system()
{
    // Reading the names and patterns costs far more than the value being formatted, and lists
    // format every cell through here; the system locale changes only with the process's settings.
    static std::mutex mutex;
    static QString cachedName;
    static FormatSettings cached;
    const QLocale loc = QLocale::system();
    const QString name = loc.name();
    std::lock_guard lock(mutex);
    if (cachedName.isNull() || name != cachedName) {
        cached = readSettings(loc);
        cachedName = name;
    }
    return cached;
}

QString FormatFloat(const QString &pattern, double value)
{
    return FormatFloat(pattern, value, FormatSettings::system());
}

QString FormatFloat(const QString &pattern, double value, const FormatSettings &settings)
{
    if (pattern.isEmpty() || !std::isfinite(value) || std::fabs(value) >= 1e18)
        return FloatToStr(value, settings);
    const QStringList sections = splitSections(pattern);
    // Which section: by the sign of the value as it shows with the first section's decimals.
    const NumberLayout first = scanLayout(sections.at(0));
    QString intDigits, fracDigits;
    roundDigits(value, first.decPlaces, intDigits, fracDigits);
    const bool isZero = intDigits.isEmpty()
        && !std::any_of(fracDigits.cbegin(), fracDigits.cend(),
                        [](QChar c) { return c >= u'1' && c <= u'9'; });
    if (isZero && sections.size() >= 3 && !sections.at(2).isEmpty())
        return formatSection(sections.at(2), 0.0, false, settings);
    if (value < 0 && !isZero) {
        if (sections.size() >= 2 && !sections.at(1).isEmpty())
            return formatSection(sections.at(1), value, false, settings);
        return formatSection(sections.at(0), value, true, settings);
    }
    return formatSection(sections.at(0), value, false, settings);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings::system());
}

QString FloatToStr(double value, const FormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        // 1e+20 -> 1E20, 1e-07 -> 1E-7
        const int e = text.indexOf(QLatin1Char('e'));
        QString mant = text.left(e);
        int exp = text.mid(e + 1).toInt();
        text = mant + QLatin1Char('E') + QString::number(exp);
    }
    text.replace(QLatin1Char('.'), settings.decimalSeparator);
    return text;
}

QString FormatDateTime(const QString &pattern, const QDateTime &value)
{
    return FormatDateTime(pattern, value, FormatSettings::system());
}

namespace {

void appendDateTime(QString &out, const QString &fmt, const QDateTime &dt, const FormatSettings &fs,
                    int depth)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    bool ampm = false;
    {
        const QString lower = fmt.toLower();
        ampm = lower.contains(QStringLiteral("am/pm")) || lower.contains(QStringLiteral("a/p"))
            || lower.contains(QStringLiteral("ampm"));
    }
    QChar lastToken; // 'h' right before m/mm means minutes
    int i = 0;
    const int n = fmt.size();
    auto count = [&](QChar c) {
        int k = 0;
        while (i + k < n && fmt.at(i + k).toLower() == c)
            ++k;
        return k;
    };
    while (i < n) {
        const QChar raw = fmt.at(i);
        const QChar c = raw.toLower();
        if (raw == QLatin1Char('"') || raw == QLatin1Char('\'')) {
            const int end = fmt.indexOf(raw, i + 1);
            const int stop = end < 0 ? n : end;
            out += fmt.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('d')) {
            const int k = count(c);
            i += k;
            if (k == 1)
                out += QString::number(date.day());
            else if (k == 2)
                out += pad(date.day(), 2);
            else if (k == 3)
                out += fs.shortDayNames.value(date.dayOfWeek() % 7);
            else if (k == 4)
                out += fs.longDayNames.value(date.dayOfWeek() % 7);
            else if (k == 5 && depth < 2)
                appendDateTime(out, fs.shortDateFormat, dt, fs, depth + 1);
            else if (depth < 2)
                appendDateTime(out, fs.longDateFormat, dt, fs, depth + 1);
            lastToken = c;
        } else if (c == QLatin1Char('m')) {
            const int k = count(c);
            i += k;
            if (lastToken == QLatin1Char('h') && k <= 2)
                out += k == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            else if (k == 1)
                out += QString::number(date.month());
            else if (k == 2)
                out += pad(date.month(), 2);
            else if (k == 3)
                out += fs.shortMonthNames.value(date.month() - 1);
            else
                out += fs.longMonthNames.value(date.month() - 1);
            lastToken = c;
        } else if (c == QLatin1Char('y')) {
            const int k = count(c);
            i += k;
            out += k <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            lastToken = c;
        } else if (c == QLatin1Char('h')) {
            const int k = count(c);
            i += k;
            int hour = time.hour();
            if (ampm) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += k == 1 ? QString::number(hour) : pad(hour, 2);
            lastToken = c;
        } else if (c == QLatin1Char('n')) {
            const int k = count(c);
            i += k;
            out += k == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            lastToken = c;
        } else if (c == QLatin1Char('s')) {
            const int k = count(c);
            i += k;
            out += k == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            lastToken = c;
        } else if (c == QLatin1Char('z')) {
            const int k = count(c);
            i += k;
            out += pad(time.msec(), k >= 3 ? 3 : k);
            lastToken = c;
        } else if (c == QLatin1Char('t')) {
            const int k = count(c);
            i += k;
            if (depth < 2)
                appendDateTime(out, k == 1 ? fs.shortTimeFormat : fs.longTimeFormat, dt, fs, depth + 1);
            lastToken = c;
        } else if (c == QLatin1Char('c')) {
            ++i;
            if (depth < 2) {
                appendDateTime(out, fs.shortDateFormat, dt, fs, depth + 1);
                if (time != QTime(0, 0)) {
                    out += QLatin1Char(' ');
                    appendDateTime(out, fs.longTimeFormat, dt, fs, depth + 1);
                }
            }
            lastToken = c;
        } else if (c == QLatin1Char('a')) {
            const QString rest = fmt.mid(i);
            const bool pm = time.hour() >= 12;
            if (rest.startsWith(QStringLiteral("am/pm"), Qt::CaseInsensitive)) {
                const QString part = pm ? rest.mid(3, 2) : rest.left(2);
                out += part;
                i += 5;
            } else if (rest.startsWith(QStringLiteral("a/p"), Qt::CaseInsensitive)) {
                out += pm ? rest.mid(2, 1) : rest.left(1);
                i += 3;
            } else if (rest.startsWith(QStringLiteral("ampm"), Qt::CaseInsensitive)) {
                out += pm ? fs.timePMString : fs.timeAMString;
                i += 4;
            } else {
                out += raw;
                ++i;
            }
        } else if (raw == QLatin1Char('/')) {
            out += fs.dateSeparator;
            ++i;
        } else if (raw == QLatin1Char(':')) {
            out += fs.timeSeparator;
            ++i;
        } else {
            out += raw;
            ++i;
        }
    }
}

} // namespace

QString FormatDateTime(const QString &pattern, const QDateTime &value, const FormatSettings &settings)
{
    QString out;
    appendDateTime(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, settings, 0);
    return out;
}

QString DateTimeToStr(const QDateTime &value)
{
    return DateTimeToStr(value, FormatSettings::system());
}

QString DateTimeToStr(const QDateTime &value, const FormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateToStr(const QDate &value)
{
    const FormatSettings fs = FormatSettings::system();
    // In UTC: only the date and time are shown, and no zone needs looking up.
    return FormatDateTime(fs.shortDateFormat, QDateTime(value, QTime(0, 0), Qt::UTC), fs);
}

QString TimeToStr(const QTime &value)
{
    const FormatSettings fs = FormatSettings::system();
    return FormatDateTime(fs.longTimeFormat, QDateTime(QDate(2000, 1, 1), value, Qt::UTC), fs);
}
