/*
 * Checks JpegImage encoding and decoding and ScreenCapture. Encoded bytes are read with JpegProbe,
 * which takes the first quantization value straight from the file and compares it with the value
 * the IJG quality scale predicts. Round trips go through a temporary file and are also read back
 * with Qt's QImageReader. Bad or missing input must throw Exception. Captures are checked against
 * the primary screen's size and against a full-screen window's painted colours. The sample helper
 * gives every test the same gradient image.
 */
#include "platform/image/jpegimage.h"
#include "platform/image/jpegprobe.h"
#include "platform/image/screencapture.h"
#include "platform/rtl/exception.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TstJpegImage : public QObject
{
    Q_OBJECT

private:
    // All three channels follow a gradient, so compression has detail to lose; qMax(1, ...) keeps
    // a side of 1 pixel from dividing by zero.
    static QImage sample(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y,
                             qRgb((x * 255) / qMax(1, w - 1), (y * 255) / qMax(1, h - 1),
                                  ((x + y) * 255) / qMax(1, w + h - 2)));
        return img;
    }

private slots:
    void qualityIsWrittenOnTheIjgScale_data()
    {
        QTest::addColumn<int>("quality");
        // Worked values from expectedQuant: quality 25 gives scale 5000/25 = 200 and (3200 + 50) /
        // 100 = 32; quality 90 gives scale 20 and 370 / 100 = 3.
        for (int q : { 1, 25, 50, 60, 90, 100 })
            QTest::addRow("q%d", q) << q;
        // 0 is clamped to 1, which gives scale 5000 and 800, capped at 255. 150 is clamped to 100,
        // which gives scale 0 and is raised to the floor of 1. The encoder must clamp the same
        // way.
        QTest::newRow("zero taken as 1") << 0;
        QTest::newRow("above 100 taken as 100") << 150;
    }
    void qualityIsWrittenOnTheIjgScale()
    {
        QFETCH(int, quality);
        const QByteArray data = JpegImage(sample(64, 48), quality).encode();
        QCOMPARE(JpegProbe::firstLuminanceQuant(data), JpegProbe::expectedQuant(quality));
    }

    void newImageHasQuality90()
    {
        // Without a quality argument, the image reports 90 and writes the quantizer that goes with
        // 90.
        const JpegImage image(sample(8, 8));
        QCOMPARE(image.quality(), 90);
        QCOMPARE(JpegProbe::firstLuminanceQuant(image.encode()), JpegProbe::expectedQuant(90));
    }

    // Our decoder and Qt's own reader agree on what our encoder wrote.
    void roundTripThroughAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.jpg"));
        // Neither 333 nor 127 is a multiple of 8, and the size must still survive the round trip
        // unchanged.
        const QImage original = sample(333, 127);
        JpegImage(original, 100).saveToFile(file);

        const JpegImage loaded = JpegImage::loadFromFile(file);
        QCOMPARE(loaded.image().size(), original.size());
        const QImage other = QImageReader(file).read();
        QCOMPARE(other.size(), original.size());
        for (const QPoint p : { QPoint(0, 0), QPoint(100, 50), QPoint(332, 126), QPoint(200, 3) }) {
            const QRgb a = loaded.image().pixel(p), b = original.pixel(p), c = other.pixel(p);
            // Even at quality 100 the encoding is lossy, so each channel may differ from the
            // original by up to 23, while the two decoders must agree within 3.
            QVERIFY(qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24
                    && qAbs(qBlue(a) - qBlue(b)) < 24);
            QVERIFY(qAbs(qRed(a) - qRed(c)) < 4 && qAbs(qGreen(a) - qGreen(c)) < 4
                    && qAbs(qBlue(a) - qBlue(c)) < 4);
        }
    }

    void grayscaleFileDecodesToRgb()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("g.jpg"));
        QImage gray(40, 30, QImage::Format_Grayscale8);
        gray.fill(200);
        // Qt's writer saves a single-channel file, and the decoder must return RGB with red equal
        // to blue and close to 200.
        QVERIFY(gray.save(file, "JPG", 95));
        const QImage img = JpegImage::loadFromFile(file).image();
        QCOMPARE(img.size(), QSize(40, 30));
        QVERIFY(qAbs(qRed(img.pixel(20, 15)) - 200) < 3);
        QCOMPARE(qRed(img.pixel(20, 15)), qBlue(img.pixel(20, 15)));
    }

    void badInputRaises_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a jpeg") << QByteArray("GIF89a not a picture at all");
        QByteArray truncated = JpegImage(sample(50, 50)).encode();
        // Cutting the stream to 20 bytes keeps its start but leaves the headers incomplete.
        truncated.truncate(20);
        QTest::newRow("truncated header") << truncated;
    }
    void badInputRaises()
    {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(Exception, JpegImage::decode(data));
    }

    void missingFileRaises()
    {
        QVERIFY_THROWS_EXCEPTION(Exception, JpegImage::loadFromFile(QStringLiteral("/nonexistent/x.jpg")));
        // A default JpegImage has no picture, and encoding it throws too.
        QVERIFY_THROWS_EXCEPTION(Exception, JpegImage().encode());
    }

    void captureHasThePrimaryScreenSize()
    {
        const QImage shot = ScreenCapture::grabPrimaryScreen();
        QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
    }

    // What a window shows over the whole screen is what the capture holds.
    void captureHoldsWhatIsOnTheScreen()
    {
        struct Pattern : QRasterWindow
        {
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.fillRect(QRect(QPoint(0, 0), size()), QColor(0, 160, 0));
                p.fillRect(QRect(0, 0, 50, 50), QColor(0, 0, 255));
            }
        } window;
        window.setFlags(Qt::FramelessWindowHint);
        // The window is frameless and covers the whole primary screen, so the capture should show
        // blue at (10,10), inside the 50x50 square, and green at the centre.
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = ScreenCapture::grabPrimaryScreen();
        QCOMPARE(shot.pixel(10, 10), qRgb(0, 0, 255));
        QCOMPARE(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(0, 160, 0));
    }
};

QTEST_MAIN(TstJpegImage)
#include "tst_jpegimage.moc"
