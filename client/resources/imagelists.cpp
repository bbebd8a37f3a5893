/*
 * Builds the program's icons and pixmaps from the SVG files bundled as Qt resources. The two
 * shared lists are filled once, on first use, from files named by index under ":/imgSmall" and
 * ":/imgLarge", so a list position matches the enum in the header. Every look-up first makes sure
 * the resource is registered, and each image is drawn at both 1x and 2x.
 */
#include "imagelists.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The static initializer runs its lambda only once, even when several threads ask at the same
// time.
static void initResources()
{
    // The resource lives in a static library: register it before the first look-up.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QPixmap render(const QString &path, const QSize &size, qreal dpr)
{
    // The pixmap has size times dpr physical pixels, and setting the ratio afterwards makes it
    // paint at its logical size. A missing or invalid SVG leaves it fully transparent.
    QPixmap pixmap(size * dpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Rendered here rather than through the icon engine plugin, so the pictures come out the
// same wherever the program runs; 2x copies serve high-density screens.
QIcon iconFrom(const QString &path, int side)
{
    QIcon icon;
    icon.addPixmap(render(path, QSize(side, side), 1.0));
    icon.addPixmap(render(path, QSize(side, side), 2.0));
    return icon;
}

QList<QIcon> buildList(const QString &folder, int count, int side)
{
    initResources();
    QList<QIcon> list;
    list.reserve(count);
    // File i of the folder becomes entry i, so the files must be numbered 0..count-1 in the same
    // order as the enum.
    for (int i = 0; i < count; ++i)
        list.append(iconFrom(QStringLiteral(":/%1/%2.svg").arg(folder).arg(i), side));
    return list;
}

} // namespace

const QList<QIcon> &imgSmall()
{
    static const QList<QIcon> list = buildList(QStringLiteral("imgSmall"), SmallImage::Count, 16);
    return list;
}

const QList<QIcon> &imgLarge()
{
    static const QList<QIcon> list = buildList(QStringLiteral("imgLarge"), LargeImage::Count, 32);
    return list;
}

QPixmap resourcePixmap(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    initResources();
    return render(QStringLiteral(":/images/%1.svg").arg(name), size, devicePixelRatio);
}

QIcon resourcePicture(const QString &name)
{
    initResources();
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    const QSize natural = QSvgRenderer(path).defaultSize();
    QIcon icon;
    // A missing or unreadable SVG has no natural size, so it yields an empty icon instead of a
    // blank picture.
    if (natural.isEmpty())
        return icon;
    icon.addPixmap(render(path, natural, 1.0));
    icon.addPixmap(render(path, natural, 2.0));
    return icon;
}

QString resourcePath(const QString &name)
{
    initResources();
    return QStringLiteral(":/") + name;
}

QByteArray resourceDevTraducao()
{
    QFile file(resourcePath(QStringLiteral("DEV_TRADUCAO")));
    // When the resource cannot be opened, the caller gets empty bytes instead of an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
