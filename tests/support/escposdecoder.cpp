#include "escposdecoder.h"

#include <iconv.h>

namespace {

QString fromCp850(const QByteArray &raw)
{
    QString out;
    iconv_t cd = iconv_open("UTF-8", "CP850");
    for (const char c : raw) {
        if (uchar(c) < 0x80) {
            out += QLatin1Char(c);
            continue;
        }
        char in[1] = { c };
        char buf[8];
        char *ip = in;
        size_t il = 1;
        char *op = buf;
        size_t ol = sizeof buf;
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1))
            out += QChar(0xFFFD);
        else
            out += QString::fromUtf8(buf, int(sizeof buf - ol));
    }
    iconv_close(cd);
    return out;
}

} // namespace

EscPosDecoded EscPosDecoded::decode(const QByteArray &b)
{
    EscPosDecoded d;
    quint8 mode = 0;
    int align = 0;
    Line cur;
    bool started = false;
    auto startLine = [&] {
        if (!started) {
            cur.bold = mode & 0x08;
            cur.expanded = mode & 0x20;
            cur.align = align;
            started = true;
        }
    };
    auto endLine = [&] {
        if (!started) {
            cur.bold = mode & 0x08;
            cur.expanded = mode & 0x20;
            cur.align = align;
        }
        cur.text = fromCp850(cur.raw);
        d.lines.append(cur);
        cur = Line();
        started = false;
    };
    for (qsizetype i = 0; i < b.size(); ++i) {
        const uchar c = uchar(b[i]);
        auto arg = [&](int k) {
            return i + k < b.size() ? uchar(b[i + k]) : 0;
        };
        if (c == 0x1B) {
            const uchar op = arg(1);
            if (op == '@') {
                ++d.resets;
                mode = 0;
                align = 0;
                i += 1;
            } else if (op == 't') {
                d.codePage = arg(2);
                i += 2;
            } else if (op == '!') {
                mode = arg(2);
                i += 2;
            } else if (op == 'a') {
                align = arg(2);
                i += 2;
            } else if (op == '2') {
                i += 1;
            } else if (op == '3') {
                i += 2;
            } else {
                d.unknown
                    += QString::number(c, 16) + QLatin1Char(' ') + QString::number(op, 16) + QLatin1Char(';');
                i += 1;
            }
        } else if (c == 0x1D) {
            const uchar op = arg(1);
            if (op == 'V') {
                if (d.cuts == 0) {
                    for (int k = int(d.lines.size()) - 1;
                         k >= 0 && d.lines[k].raw.isEmpty() && d.lines[k].barcode.isEmpty(); --k)
                        ++d.feedsBeforeCut;
                    if (started)
                        d.feedsBeforeCut = 0;
                }
                ++d.cuts;
                i += 2;
            } else if (op == 'h' || op == 'w' || op == 'H') {
                d.barcodeSettings += char(op);
                d.barcodeSettings += char(arg(2));
                i += 2;
            } else if (op == 'k') {
                const int m = arg(2);
                const int n = arg(3);
                startLine();
                if (m == 73)
                    cur.barcode = QString::fromLatin1(b.mid(i + 4, n));
                i += 3 + n;
            } else {
                d.unknown
                    += QString::number(c, 16) + QLatin1Char(' ') + QString::number(op, 16) + QLatin1Char(';');
                i += 1;
            }
        } else if (c == 0x10 && arg(1) == 0x04) {
            ++d.statusQueries;
            i += 2;
        } else if (c == 0x0A) {
            endLine();
        } else {
            startLine();
            cur.raw += char(c);
        }
    }
    if (started)
        endLine();
    return d;
}

QStringList EscPosDecoded::texts() const
{
    QStringList out;
    for (const Line &l : lines)
        out << l.text;
    return out;
}
