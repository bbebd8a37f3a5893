#include "jpegimage.h"

#include "platform/rtl/exception.h"

#include <QFile>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit; we jump back and turn them into exceptions.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr info)
{
    auto *err = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, err->text);
    std::longjmp(err->jump, 1);
}

void silentMessage(j_common_ptr)
{ }

// Kept free of C++ objects with destructors between setjmp and the libjpeg calls.
bool encodeRgb(const uchar *rgb, int width, int height, qsizetype stride, int quality, unsigned char **out,
               unsigned long *outSize, char *error)
{
    jpeg_compress_struct cinfo {};
    ErrorManager err {};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentMessage;
    if (setjmp(err.jump)) {
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", err.text);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + qsizetype(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct DecodeState
{
    int width = 0;
    int height = 0;
    int components = 0;
    bool cmyk = false;
    bool adobeInverted = false;
};

// First pass reads the header so the caller can allocate the target image outside the jump scope.
bool readHeader(const uchar *data, unsigned long size, DecodeState *state, char *error)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager err {};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentMessage;
    if (setjmp(err.jump)) {
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", err.text);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    state->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    state->adobeInverted = cinfo.saw_Adobe_marker;
    cinfo.out_color_space = state->cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    state->width = int(cinfo.output_width);
    state->height = int(cinfo.output_height);
    state->components = cinfo.output_components;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool decodePixels(const uchar *data, unsigned long size, const DecodeState &state, uchar *pixels,
                  qsizetype stride, char *error)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager err {};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentMessage;
    if (setjmp(err.jump)) {
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", err.text);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = state.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + qsizetype(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

JpegImage::JpegImage(QImage image, int quality)
    : m_image(std::move(image))
    , m_quality(quality)
{ }

QByteArray JpegImage::encode() const
{
    if (m_image.isNull())
        throw Exception(QStringLiteral("Imagem JPEG vazia"));
    const QImage rgb = m_image.convertToFormat(QImage::Format_RGB888);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    char error[JMSG_LENGTH_MAX] = {};
    const bool ok = encodeRgb(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), m_quality, &out,
                              &outSize, error);
    QByteArray result;
    if (ok)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    if (!ok)
        throw Exception(QStringLiteral("Erro JPEG: %1").arg(QString::fromLocal8Bit(error)));
    return result;
}

void JpegImage::saveToFile(const QString &fileName) const
{
    const QByteArray data = encode();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, file.errorString()));
}

QImage JpegImage::decode(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    DecodeState state;
    char error[JMSG_LENGTH_MAX] = {};
    if (data.isEmpty() || !readHeader(bytes, size, &state, error))
        throw Exception(
            QStringLiteral("Erro JPEG: %1")
                .arg(data.isEmpty() ? QStringLiteral("arquivo vazio") : QString::fromLocal8Bit(error)));

    QImage image(state.width, state.height, state.cmyk ? QImage::Format_RGB32 : QImage::Format_RGB888);
    if (image.isNull())
        throw Exception(QStringLiteral("Erro JPEG: imagem grande demais"));
    if (!state.cmyk) {
        if (!decodePixels(bytes, size, state, image.bits(), image.bytesPerLine(), error))
            throw Exception(QStringLiteral("Erro JPEG: %1").arg(QString::fromLocal8Bit(error)));
        return image;
    }

    // CMYK rows are four bytes a pixel, the same width as RGB32, so decode in place and convert.
    if (!decodePixels(bytes, size, state, image.bits(), image.bytesPerLine(), error))
        throw Exception(QStringLiteral("Erro JPEG: %1").arg(QString::fromLocal8Bit(error)));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uchar *p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            int c = p[4 * x], m = p[4 * x + 1], ye = p[4 * x + 2], k = p[4 * x + 3];
            if (!state.adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            line[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
        }
    }
    return image;
}

JpegImage JpegImage::loadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(fileName, file.errorString()));
    JpegImage result(decode(file.readAll()));
    return result;
}
