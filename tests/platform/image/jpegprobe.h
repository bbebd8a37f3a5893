#pragma once

// Reads what a JPEG file says about itself, independently of the encoder under test.

#include <QByteArray>

namespace JpegProbe {

// The first entry (DC) of quantization table 0 as written in the first DQT segment; libjpeg
// derives it from the IJG quality: 16 * scale / 100 rounded, scale 5000/q below 50, else 200 - 2q.
inline int firstLuminanceQuant(const QByteArray &jpeg)
{
    for (qsizetype i = 2; i + 5 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return -1;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker == 0xDB) {
            const uchar pq = uchar(jpeg[i + 4]) >> 4;
            return pq == 0 ? uchar(jpeg[i + 5]) : (uchar(jpeg[i + 5]) << 8) | uchar(jpeg[i + 6]);
        }
        if (marker == 0xDA)
            return -1;
        i += 2 + length;
    }
    return -1;
}

inline int expectedQuant(int quality)
{
    quality = quality <= 0 ? 1 : (quality > 100 ? 100 : quality);
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const int q = (16 * scale + 50) / 100;
    return q < 1 ? 1 : (q > 255 ? 255 : q);
}

} // namespace JpegProbe
