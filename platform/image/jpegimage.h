#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A picture with the IJG quality (1 to 100) it is written at; encoded and decoded by libjpeg.
class JpegImage
{
public:
    static constexpr int DefaultQuality = 90;

    JpegImage() = default;
    explicit JpegImage(QImage image, int quality = DefaultQuality);

    const QImage &image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    int quality() const { return m_quality; }
    void setQuality(int quality) { m_quality = quality; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    bool isNull() const { return m_image.isNull(); }

    QByteArray encode() const;
    void saveToFile(const QString &fileName) const;

    static QImage decode(const QByteArray &data);
    static JpegImage loadFromFile(const QString &fileName);

private:
    QImage m_image;
    int m_quality = DefaultQuality;
};
