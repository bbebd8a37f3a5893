#include "screencapture.h"

#include "platform/rtl/exception.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage ScreenCapture::grabPrimaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw Exception(QStringLiteral("Nenhuma tela disponível para a captura"));
    const QSize size = screen->geometry().size();

    QImage image = screen->grabWindow(0).toImage();
    if (image.size() != size && !image.isNull())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) {
        // Platforms without a desktop to read (offscreen, some Wayland sessions) give nothing:
        // keep a dark picture of the screen's size so the error file is still written.
        image = QImage(size, QImage::Format_RGB32);
        image.fill(Qt::black);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}
