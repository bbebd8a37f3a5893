#include "u_frmStatusDFe.h"

#include "client/resources/imagelists.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/shadowlabel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>

TfrmStatusDFe *frmStatusDFe = nullptr;

namespace {

void paint(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The application's main window, over which the status is centred.
QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TfrmStatusDFe::TfrmStatusDFe(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmStatusDFe"));
    paint(this, QColor(0, 120, 215));
    setFixedSize(461, 87);

    // Border width 2 inside the panel: the contents keep 2 pixels from its edge.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(5, 5, 451, 77);
    Panel1->setContentsMargins(2, 2, 2, 2);
    paint(Panel1, QColor(0, 28, 56));

    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(10, 13, 50, 51);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(resourcePixmap(QStringLiteral("status_sync"), QSize(46, 46), devicePixelRatioF()));

    lblStatus = new ShadowLabel(Panel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(68, 13, 338, 51);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(24);
    font.setItalic(true);
    lblStatus->setFont(font);
    QPalette pal = lblStatus->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    lblStatus->setPalette(pal);
    lblStatus->setShadowColor(QColor(0, 120, 215));
    lblStatus->setShadowDepth(1);

    Image1 = new ClickableImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(451 - 17 - 4, 4, 17, 17);
    Image1->setPixmap(resourcePixmap(QStringLiteral("close_status"), QSize(13, 13), devicePixelRatioF()));
    connect(Image1, &ClickableImage::clicked, this, [this] { Image1Click(); });
}

TfrmStatusDFe::~TfrmStatusDFe()
{
    if (frmStatusDFe == this)
        frmStatusDFe = nullptr;
}

void TfrmStatusDFe::setStatusText(const QString &text)
{
    lblStatus->setText(text);
}

QString TfrmStatusDFe::statusText() const
{
    return lblStatus->text();
}

void TfrmStatusDFe::FormShow()
{ }

void TfrmStatusDFe::Image1Click()
{
    hide();
}

void TfrmStatusDFe::showEvent(QShowEvent *event)
{
    QRect box = frameGeometry();
    if (QWidget *main = mainWindow())
        box.moveCenter(main->frameGeometry().center());
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        box.moveCenter(screen->availableGeometry().center());
    move(box.topLeft());
    QWidget::showEvent(event);
    FormShow();
}
