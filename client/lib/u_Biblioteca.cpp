/*
 * Free helpers for the client: file and system version text, left padding, parsing of dates and
 * numbers in the system's format, cutting text between two markers, pulling table names out of a
 * SQL statement, Base64, and saving JPEG files. ConverteData and ConverteNumero do the parsing and
 * return no value on any text they reject; ValidaData and ValidaNumero only report whether that
 * happened. RedimensionaImagem goes through ComprimeJpeg, and both write over files in place, so
 * the files they name must be writable.
 */
#include "u_Biblioteca.h"

#include "platform/image/screencapture.h"
#include "platform/os/fileversion.h"
#include "platform/os/osversion.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <limits>

QString ObtemVersaoArquivo(const QString &Arquivo)
{
    if (const auto v = FileVersion::read(Arquivo))
        return v->toString();
    return QStringLiteral("1.0.0");
}

QString ObtemVersaoWindows()
{
    return OsVersion::text();
}

// Pads only and never truncates: ("7", '0', 3) gives "007", while a text already Tamanho long or
// longer comes back unchanged, since n is then below 1.
QString PreencheEsquerda(const QString &Texto, QChar Caractere, int Tamanho)
{
    const qsizetype n = Tamanho - Texto.size();
    if (n < 1)
        return Texto;
    return QString(n, Caractere) + Texto;
}

namespace {

// A run of blanks (any character up to the space) is skipped before numbers and separators.
void skipBlanks(const QString &s, qsizetype &pos)
{
    while (pos < s.size() && s[pos].unicode() <= u' ')
        ++pos;
}

// Up to four digits; returns the number of digits read.
int scanNumber(const QString &s, qsizetype &pos, int &value)
{
    skipBlanks(s, pos);
    value = 0;
    int digits = 0;
    // The check runs before each digit, so reading stops once four significant digits are in:
    // "12345" reads 1234 and leaves the 5, which then fails the separator or end-of-text test in
    // ConverteData.
    while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9' && value < 1000) {
        value = value * 10 + (s[pos].unicode() - u'0');
        ++digits;
        ++pos;
    }
    return digits;
}

bool scanChar(const QString &s, qsizetype &pos, QChar c)
{
    skipBlanks(s, pos);
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

// Accepts "d/m/y" or "d/m" in the system's field order and separator, with blanks allowed around
// each part. Any other leftover text, a zero or out-of-range field, or an impossible day such as
// 31/02 gives no value instead of an exception.
std::optional<QDate> ConverteData(const QString &Texto)
{
    // The order of day, month and year and the separator come from the system's short date format.
    const FormatSettings settings = FormatSettings::system();
    const QString &format = settings.shortDateFormat;
    const QChar separator = settings.dateSeparator;
    QString order;
    // Only the first D, M and Y in the format count, so "dd/MM/yyyy" gives "DMY" and "yyyy-MM-dd"
    // gives "YMD".
    for (QChar c : format) {
        const QChar u = c.toUpper();
        if ((u == u'D' || u == u'M' || u == u'Y') && !order.contains(u))
            order += u;
    }
    // Formats that lack one of the three letters fall back to day, month, year.
    if (order.size() != 3)
        order = QStringLiteral("DMY");

    qsizetype pos = 0;
    int n[3] = {};
    int digits[3] = {};
    bool yearGiven = true;
    // The first two numbers are required. The third, which is the year in a three-part date, is
    // read only if a second separator follows, so "12/03" parses with the year left out.
    digits[0] = scanNumber(Texto, pos, n[0]);
    if (!digits[0] || !scanChar(Texto, pos, separator))
        return std::nullopt;
    digits[1] = scanNumber(Texto, pos, n[1]);
    if (!digits[1])
        return std::nullopt;
    if (scanChar(Texto, pos, separator)) {
        digits[2] = scanNumber(Texto, pos, n[2]);
        if (!digits[2])
            return std::nullopt;
    } else {
        yearGiven = false;
    }
    // Trailing blanks are allowed, but any other leftover text, such as "12/03/2020x", rejects the
    // whole input.
    skipBlanks(Texto, pos);
    if (pos != Texto.size())
        return std::nullopt;

    int y = 0, m = 0, d = 0;
    if (yearGiven) {
        int yearDigits = 4;
        for (int i = 0; i < 3; ++i) {
            if (order[i] == u'D') {
                d = n[i];
            } else if (order[i] == u'M') {
                m = n[i];
            } else {
                y = n[i];
                yearDigits = digits[i];
            }
        }
        // A year typed with one or two digits falls in the 100 years around today.
        if (yearDigits <= 2) {
            // Worked case: if the current year minus 50 were 1990, the base is 1900, so "95"
            // becomes 1995, and "12" becomes 1912, which is below 1990, so it becomes 2012.
            const int century = QDate::currentDate().year() - 50;
            y += century / 100 * 100;
            if (y < century)
                y += 100;
        }
    } else {
        y = QDate::currentDate().year();
        // Two numbers: day and month in the order the format gives them.
        if (order.indexOf(u'M') < order.indexOf(u'D')) {
            m = n[0];
            d = n[1];
        } else {
            d = n[0];
            m = n[1];
        }
    }
    // QDate::isValid rejects month 0, day 0 and days past the month's end, and the year is kept
    // within four digits.
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

bool ValidaData(const QString &Texto)
{
    // The catch-all also covers any exception from reading the system's format settings, so the
    // check only ever answers true or false.
    try {
        return ConverteData(Texto).has_value();
    } catch (...) {
        return false;
    }
}

// Example with ',' as the system decimal separator: " -1,5e3 " is rebuilt as "-1.5e3" and gives
// -1500. "1.000,5" is rejected because there is no grouping, ",5" is accepted, and "1e" or "1e999"
// give no value.
std::optional<double> ConverteNumero(const QString &Texto)
{
    // Blanks, sign, digits with the system's decimal separator, optional exponent; no grouping.
    const QString decimal = FormatSettings::system().decimalSeparator;
    const QString s = Texto.trimmed();
    QByteArray plain;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        plain += char(s[i++].unicode());
    int mantissaDigits = 0;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        plain += char(s[i++].unicode());
        ++mantissaDigits;
    }
    // The separator may be longer than one character, so it is compared as a whole substring at
    // the current position.
    if (!decimal.isEmpty() && s.mid(i, decimal.size()) == decimal) {
        i += decimal.size();
        plain += '.';
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            plain += char(s[i++].unicode());
            ++mantissaDigits;
        }
    }
    // A lone sign or a lone separator has no digits and is refused before the exponent is even
    // looked at.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            plain += char(s[i++].unicode());
        int expDigits = 0;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            plain += char(s[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    // Anything left over, including a second separator or letters, makes the whole text invalid
    // instead of being ignored.
    if (i != s.size())
        return std::nullopt;
    // The C locale's reader: strtod would follow the process locale's decimal point.
    bool ok = false;
    const double value = QLocale::c().toDouble(QLatin1String(plain), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool ValidaNumero(const QString &Texto)
{
    return ConverteNumero(Texto).has_value();
}

namespace {

// Character by character, so positions in the upper-cased text are positions in the original.
QString upperSameLength(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

qsizetype findMarker(const QString &text, const QString &marker, bool caseSensitive)
{
    if (marker.isEmpty())
        return -1;
    if (caseSensitive)
        return text.indexOf(marker);
    return upperSameLength(text).indexOf(upperSameLength(marker));
}

} // namespace

// A missing start marker keeps the text from its beginning and a missing end marker keeps it to
// its end. The end marker is searched only after the start marker, so ("a]b[c]d", "[", "]") gives
// "c".
QString ExtraiTextoEntre(const QString &Texto, const QString &Inicio, const QString &Fim, bool CaseSensitive)
{
    QString work = Texto;
    const qsizetype start = findMarker(work, Inicio, CaseSensitive);
    if (start >= 0)
        work = work.mid(start + Inicio.size());
    const qsizetype end = findMarker(work, Fim, CaseSensitive);
    if (end >= 0)
        work.truncate(end);
    return work;
}

// Trace for "select * from b inner join a on a.id=b.id where x": the FROM..WHERE part becomes " B
// A A.ID B.ID ", which splits into four words; the dotted ones are dropped, and the result is
// ["A", "B"].
void ExtraiTabelasSQL(const QString &SQL, QStringList &Lista)
{
    QString s = SQL;
    for (QChar &c : s) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    // Both markers are upper case and the search is case sensitive, which is why the text was
    // upper-cased first. Only ASCII letters are shifted by 32; accented letters are left as they
    // are.
    s = ExtraiTextoEntre(s, QStringLiteral("FROM"), QStringLiteral("WHERE"), true);
    // Join keywords and comparison operators become blanks, so only table names, aliases and
    // qualified column references are left as words.
    const char *const replaced[] = { "inner ", " left ", " join ", " on ", "=", "<>" };
    for (const char *from : replaced)
        s.replace(QLatin1String(from), QStringLiteral(" "), Qt::CaseInsensitive);

    QStringList words;
    qsizetype i = 0;
    auto blank = [&](qsizetype at) {
        return s[at].unicode() <= u' ';
    };
    while (i < s.size() && blank(i))
        ++i;
    while (i < s.size()) {
        QString word;
        if (s[i] == u'"') {
            // Quoted: up to the closing quote, a doubled quote standing for one.
            ++i;
            while (i < s.size()) {
                if (s[i] == u'"') {
                    if (i + 1 < s.size() && s[i + 1] == u'"') {
                        word += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += s[i++];
            }
        } else {
            const qsizetype from = i;
            while (i < s.size() && !blank(i))
                ++i;
            word = s.mid(from, i - from);
        }
        words.append(word);
        while (i < s.size() && blank(i))
            ++i;
    }

    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted;
    for (const QString &word : std::as_const(words)) {
        // Words with a dot are column references from ON conditions such as A.ID, and they are not
        // tables.
        if (word.contains(u'.'))
            continue;
        // Binary insertion keeps the list sorted by the system locale's collation as it grows; a
        // word equal to one already present, ignoring case, is skipped, so each table appears
        // once.
        const auto at
            = std::lower_bound(sorted.begin(), sorted.end(), word, [&](const QString &a, const QString &b) {
                  return collator.compare(a, b) < 0;
              });
        if (at != sorted.end() && collator.compare(*at, word) == 0)
            continue;
        sorted.insert(at, word);
    }
    Lista = sorted;
}

QByteArray CodificaBase64(const QByteArray &Texto)
{
    return Texto.toBase64();
}

// Example: "QQ" without padding decodes to "A". After the two 6-bit values the accumulator holds
// 12 bits, one byte is emitted, and the 4 bits left are zero, so nothing more is added.
QByteArray DecodificaBase64(const QByteArray &Texto)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text = Texto;
    bool dropped = false;
    // Trailing '=' are only stripped. Their presence is remembered so that the leftover bits are
    // not turned into an extra byte further down.
    while (text.endsWith('=')) {
        text.chop(1);
        dropped = true;
    }
    if (text.isEmpty())
        return QByteArray();

    // Characters outside the alphabet count as zero: nothing is skipped, nothing raises.
    QByteArray out;
    out.reserve(text.size() * 3 / 4 + 1);
    quint32 bits = 0;
    int bitCount = 0;
    for (char ch : std::as_const(text)) {
        const qsizetype v = alphabet.indexOf(ch);
        // Bits are accumulated 6 at a time, and a byte leaves from the top as soon as 8 or more
        // are held.
        bits = (bits << 6) | quint32(v < 0 ? 0 : v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out += char((bits >> bitCount) & 0xff);
        }
        // Only the bits not yet emitted are kept, so the accumulator never holds more than 13 bits
        // and cannot overflow.
        bits &= (1u << bitCount) - 1;
    }
    // For unpadded input whose length is not a multiple of 4, leftover bits that are not all zero
    // are left-aligned into one more byte.
    if (!dropped && text.size() % 4 != 0 && bitCount > 0) {
        const quint32 rest = (bits << (8 - bitCount)) & 0xff;
        if (rest != 0)
            out += char(rest);
    }
    return out;
}

QImage CapturaTela()
{
    return ScreenCapture::grabPrimaryScreen();
}

std::unique_ptr<JpegImage> ConverteBitmapJpeg(const QImage &Bitmap, int Qualidade)
{
    return std::make_unique<JpegImage>(Bitmap, Qualidade);
}

void ComprimeJpeg(int Qualidade, const QString &Origem, const QString &Destino)
{
    // The quality is the absolute value clamped to 1..100, so -80 gives 80, 0 gives 1 and 150
    // gives 100. The 64-bit abs avoids overflow on the smallest int.
    long long quality = std::llabs(static_cast<long long>(Qualidade));
    if (quality == 0)
        quality = 1;
    if (quality > 100)
        quality = 100;
    JpegImage image = JpegImage::loadFromFile(Origem);
    image.setQuality(int(quality));
    if (QFile::exists(Destino) && !QFile::remove(Destino))
        throw Exception(QStringLiteral("Não foi possível substituir o arquivo %1").arg(Destino));
    image.saveToFile(Destino);
}

void RedimensionaImagem(const QString &Origem, int Largura, int Altura)
{
    const QImage source = JpegImage::loadFromFile(Origem).image();
    const int w = source.width();
    const int h = source.height();

    // The scale comes from the longer side when it reaches the box's matching side. Example:
    // 800x600 into 200x150 gives a factor of 0.25, a 200x150 picture at (0, 0). A picture smaller
    // than the box keeps its size and is centred.
    double factor = 0;
    if (h >= w && h >= Altura)
        factor = double(Altura) / h;
    else if (w >= h && w >= Largura)
        factor = double(Largura) / w;

    QImage box(Largura, Altura, QImage::Format_RGB32);
    box.fill(Qt::white);
    {
        QPainter painter(&box);
        if (factor > 0) {
            // Half-way sizes round to even; the offsets are truncated toward zero.
            const int sw = int(std::nearbyint(w * factor));
            const int sh = int(std::nearbyint(h * factor));
            const int x = (Largura - sw) / 2;
            const int y = (Altura - sh) / 2;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(x, y, sw, sh),
                              source.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            painter.drawImage(QPoint((Largura - w) / 2, (Altura - h) / 2), source);
        }
    }

    // Fixed names in the current folder: both files are deleted first, the boxed picture is saved
    // as "thumb.JPG", and it is then recompressed at quality 60 into "TEMP_REDIM.JPG".
    const QString thumb = QStringLiteral("thumb.JPG");
    const QString redim = QStringLiteral("TEMP_REDIM.JPG");
    QFile::remove(thumb);
    QFile::remove(redim);
    JpegImage(box).saveToFile(thumb);
    ComprimeJpeg(60, thumb, redim);
}
