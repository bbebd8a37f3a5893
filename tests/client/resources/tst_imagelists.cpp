/*
 * Tests the client's shared icon lists and embedded resources: list counts and pixel sizes, that
 * chosen small icons show the expected colour, that SmallImage values stay at fixed positions,
 * that named pictures render, and that the translation resource parses as UTF-8 text. Colour
 * checks go through dominant, which averages the opaque pixels, and looksLike, which compares
 * channel differences loosely enough to survive anti-aliasing.
 */
#include "client/resources/imagelists.h"
#include "platform/ui/localizer.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

namespace {

// The average colour of the opaque pixels.
QColor dominant(const QImage &img)
{
    double r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Anti-aliased edges and transparent background fall under 200 and are left out; a
            // picture with none left gives an invalid QColor, which the callers treat as empty.
            if (c.alpha() < 200)
                continue;
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

enum class Hue { Green, Red, Blue, Grey, Cyan, Teal };

// Each hue is a margin between channels, e.g. Teal needs green over red by 60 and blue over red by
// 40, and Grey needs the channels within 25 to 40 of each other.
bool looksLike(const QColor &c, Hue hue)
{
    const int r = c.red(), g = c.green(), b = c.blue();
    switch (hue) {
    case Hue::Green:
        return g > r + 40 && g > b + 30;
    case Hue::Red:
        return r > g + 60 && r > b + 60;
    case Hue::Blue:
        return b > r + 60 && b > g + 10;
    case Hue::Grey:
        return qAbs(r - g) < 25 && qAbs(g - b) < 30 && qAbs(r - b) < 40;
    case Hue::Cyan:
        return b > r + 60 && g > r + 60;
    case Hue::Teal:
        return g > r + 60 && b > r + 40;
    }
    return false;
}

} // namespace

class TestImageLists : public QObject
{
    Q_OBJECT

private slots:
    void countsAndSizes_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("side");
        QTest::newRow("imgSmall") << false << 31 << 16;
        QTest::newRow("imgLarge") << true << 42 << 32;
    }

    void countsAndSizes()
    {
        QFETCH(bool, large);
        QFETCH(int, count);
        QFETCH(int, side);
        const QList<QIcon> &list = large ? imgLarge() : imgSmall();
        QCOMPARE(list.size(), count);
        for (int i = 0; i < list.size(); ++i) {
            QVERIFY2(!list.at(i).isNull(), qPrintable(QString::number(i)));
            // Device pixel ratio 1.0 makes the pixmap's pixel size equal the requested side
            // whatever the screen scaling.
            const QPixmap pm = list.at(i).pixmap(QSize(side, side), 1.0);
            QCOMPARE(pm.size(), QSize(side, side));
            QVERIFY2(dominant(pm.toImage()).isValid(), qPrintable(QStringLiteral("empty picture %1").arg(i)));
        }
        // Same list every call: the forms share it.
        QCOMPARE(&(large ? imgLarge() : imgSmall()), &list);
    }

    void meanings_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Hue>("hue");
        // Indexes come from SmallImage, so a wrong enum value shows up here as a wrong colour too.
        QTest::newRow("3 blue magnifier") << int(SmallImage::LupaAzul) << Hue::Blue;
        QTest::newRow("4 green check") << int(SmallImage::Confirmado) << Hue::Green;
        QTest::newRow("5 red cross") << int(SmallImage::Erro) << Hue::Red;
        QTest::newRow("7 grey magnifier") << int(SmallImage::LupaCinza) << Hue::Grey;
        QTest::newRow("21 green chat bubble") << int(SmallImage::CrmWhatsapp) << Hue::Green;
        QTest::newRow("22 teal speech bubble") << int(SmallImage::CrmMensagem) << Hue::Teal;
        QTest::newRow("24 cyan handset") << int(SmallImage::CrmLigacao) << Hue::Cyan;
    }

    void meanings()
    {
        QFETCH(int, index);
        QFETCH(Hue, hue);
        // The icon is rendered at 16 by 16, the small list's side, before averaging.
        const QColor c = dominant(imgSmall().at(index).pixmap(QSize(16, 16), 1.0).toImage());
        QVERIFY2(looksLike(c, hue), qPrintable(c.name()));
    }

    // The enum values are used as positions in imgSmall(), so they are pinned; the status entries
    // take 25 to 30 in a different order from their listing.
    void fixedIndexes()
    {
        QCOMPARE(int(SmallImage::LupaAzul), 3);
        QCOMPARE(int(SmallImage::Confirmado), 4);
        QCOMPARE(int(SmallImage::Erro), 5);
        QCOMPARE(int(SmallImage::LupaCinza), 7);
        QCOMPARE(int(SmallImage::Movimentar), 9);
        QCOMPARE(int(SmallImage::CarregarXML), 11);
        QCOMPARE(int(SmallImage::Imprimir), 13);
        QCOMPARE(int(SmallImage::Reportar), 14);
        QCOMPARE(int(SmallImage::Sair), 15);
        QCOMPARE(int(SmallImage::ImprimirNFe), 18);
        QCOMPARE(int(SmallImage::CrmWhatsapp), 21);
        QCOMPARE(int(SmallImage::CrmMensagem), 22);
        QCOMPARE(int(SmallImage::CrmInstagram), 23);
        QCOMPARE(int(SmallImage::CrmLigacao), 24);
        const int status[]
            = { SmallImage::StatusEfetuado, SmallImage::StatusPago,    SmallImage::StatusSeparado,
                SmallImage::StatusFaturado, SmallImage::StatusEnviado, SmallImage::StatusFinalizado };
        const int expected[] = { 30, 29, 28, 26, 27, 25 };
        for (int s = 0; s < 6; ++s)
            QCOMPARE(status[s], expected[s]);
    }

    void singlePictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("close_bar") << "close_bar";
        QTest::newRow("close_status") << "close_status";
        QTest::newRow("status_sync") << "status_sync";
        QTest::newRow("logo") << "logo";
    }

    void singlePictures()
    {
        QFETCH(QString, name);
        QVERIFY(!resourcePicture(name).isNull());
        const QPixmap pm = resourcePixmap(name, QSize(40, 40));
        QCOMPARE(pm.size(), QSize(40, 40));
        QVERIFY(dominant(pm.toImage()).isValid());
        // An unknown name must give a null picture rather than some default.
        QVERIFY(resourcePicture(QStringLiteral("no_such_picture")).isNull());
    }

    void translationResource()
    {
        const QByteArray bytes = resourceDevTraducao();
        QVERIFY(!bytes.isEmpty());
        const auto sections = Localizer::parse(bytes);
        // The "1046" section must exist and map AlertWindow.Close to Fechar.
        QVERIFY(sections.contains(QStringLiteral("1046")));
        QCOMPARE(sections.value(QStringLiteral("1046")).value(QStringLiteral("AlertWindow.Close")),
                 QStringLiteral("Fechar"));
        // Readable as text in UTF-8.
        QVERIFY(QString::fromUtf8(bytes).contains(QStringLiteral("Traduções")));
    }
};

QTEST_MAIN(TestImageLists)
#include "tst_imagelists.moc"
