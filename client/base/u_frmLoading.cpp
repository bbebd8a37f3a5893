#include "u_frmLoading.h"

#include "client/data/u_DM.h"
#include "client/resources/imagelists.h"
#include "platform/os/resourcefile.h"
#include "platform/rtl/exception.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QScreen>

QPointer<TfrmLoading> frmLoading;

namespace {
const QSize kAnimationSize(218, 149);
} // namespace

TfrmLoading::TfrmLoading(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("frmLoading"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowOpacity(99.0 / 255.0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(213, 225, 242));
    setPalette(pal);
    move(0, 0);
    resize(233, 159);

    ACBrGIF1 = new QLabel(this);
    ACBrGIF1->setObjectName(QStringLiteral("ACBrGIF1"));
    ACBrGIF1->setGeometry(QRect(QPoint(7, 5), kAnimationSize));
    ACBrGIF1->setAlignment(Qt::AlignCenter);

    FormCreate();
}

TfrmLoading::~TfrmLoading() = default;

QString TfrmLoading::gifPath()
{
    return QDir(TDM::applicationFolder()).filePath(QStringLiteral("ajax-loader.gif"));
}

void TfrmLoading::FormCreate()
{
    const QString path = gifPath();
    const QString resourceName = resourcePath(QStringLiteral("GIF_LOADING"));
    if (QFile::exists(path)) {
        m_movie = new QMovie(path, QByteArray(), this);
    } else {
        QFile resource(resourceName);
        resource.open(QIODevice::ReadOnly);
        const QByteArray bytes = resource.readAll();
        // A folder we may not write to still gets its animation, from the resource itself.
        try {
            ResourceFile::write(resourceName, path);
        } catch (const Exception &e) {
            qWarning("%s", qPrintable(e.message()));
        }
        auto *buffer = new QBuffer(this);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        m_movie = new QMovie(buffer, QByteArray(), this);
    }
    m_movie->setCacheMode(QMovie::CacheAll);
    ACBrGIF1->setMovie(m_movie);
}

void TfrmLoading::FormShow()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    setGeometry(area.x(), area.y(), area.width() - 5, area.height() - 5);
    m_movie->start();
}

void TfrmLoading::FormClose()
{
    m_movie->stop();
    if (frmLoading == this)
        frmLoading = nullptr;
}

void TfrmLoading::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmLoading::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmLoading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Anchored to no side: the animation stays in the middle however large the window gets.
    ACBrGIF1->move((width() - kAnimationSize.width()) / 2, (height() - kAnimationSize.height()) / 2);
}
