#include "u_frmPadraoDialog.h"

#include "client/resources/imagelists.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/windowdrag.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QColor frameGrey(131, 131, 131);
const QColor buttonBarBlue(213, 225, 242);

void paint(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QPushButton *makeButton(const QString &caption, const QIcon &icon, QWidget *parent)
{
    auto *button = new QPushButton(icon, caption, parent);
    button->setFixedSize(88, 36);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

DialogLook buildDialogLook(QDialog *dialog, int frameMargin, bool withButtonBar)
{
    DialogLook look;
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    paint(dialog, frameGrey);

    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(frameMargin, frameMargin, frameMargin, frameMargin);
    outer->setSpacing(0);

    look.Panel2 = new QFrame(dialog);
    look.Panel2->setObjectName(QStringLiteral("Panel2"));
    paint(look.Panel2, Qt::white);
    outer->addWidget(look.Panel2);

    auto *body = new QVBoxLayout(look.Panel2);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    look.panelBarra = new QFrame(look.Panel2);
    look.panelBarra->setObjectName(QStringLiteral("panelBarra"));
    look.panelBarra->setFixedHeight(32);
    paint(look.panelBarra, frameGrey);
    body->addWidget(look.panelBarra);

    auto *bar = new QHBoxLayout(look.panelBarra);
    bar->setContentsMargins(7, 0, 1, 0);
    bar->setSpacing(0);
    look.Label1 = new QLabel(QStringLiteral("Caption"), look.panelBarra);
    look.Label1->setObjectName(QStringLiteral("Label1"));
    look.Label1->setContentsMargins(0, 6, 0, 0);
    QFont titleFont(QStringLiteral("Tahoma"));
    titleFont.setPixelSize(16);
    look.Label1->setFont(titleFont);
    QPalette titlePal = look.Label1->palette();
    titlePal.setColor(QPalette::WindowText, QColor(192, 192, 192));
    look.Label1->setPalette(titlePal);
    bar->addWidget(look.Label1, 0, Qt::AlignTop);
    bar->addStretch(1);
    look.butSair = new ClickableImage(look.panelBarra);
    look.butSair->setObjectName(QStringLiteral("butSair"));
    look.butSair->setFixedSize(30, 30);
    look.butSair->setPixmap(
        resourcePixmap(QStringLiteral("close_bar"), QSize(30, 30), dialog->devicePixelRatioF()));
    bar->addWidget(look.butSair, 0, Qt::AlignVCenter);

    look.clientArea = new QWidget(look.Panel2);
    look.clientArea->setObjectName(QStringLiteral("clientArea"));
    body->addWidget(look.clientArea, 1);

    if (withButtonBar) {
        look.Panel1 = new QFrame(look.Panel2);
        look.Panel1->setObjectName(QStringLiteral("Panel1"));
        look.Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
        look.Panel1->setLineWidth(1);
        look.Panel1->setFixedHeight(41);
        paint(look.Panel1, buttonBarBlue);
        body->addWidget(look.Panel1);

        auto *buttons = new QHBoxLayout(look.Panel1);
        // The bevel is part of the bar: the buttons sit 3 pixels below its outer edge.
        const int bevel = look.Panel1->frameWidth();
        buttons->setContentsMargins(8 - bevel, 3 - bevel, 8 - bevel, 2 - bevel);
        buttons->setSpacing(6);
        buttons->addStretch(1);
        look.btnAceitar
            = makeButton(QStringLiteral("OK"), imgSmall().value(SmallImage::Confirmado), look.Panel1);
        look.btnAceitar->setObjectName(QStringLiteral("btnAceitar"));
        look.btnAceitar->setDefault(true);
        buttons->addWidget(look.btnAceitar, 0, Qt::AlignTop);
        look.BitBtn1 = makeButton(QStringLiteral("Cancel"), imgSmall().value(SmallImage::Erro), look.Panel1);
        look.BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
        buttons->addWidget(look.BitBtn1, 0, Qt::AlignTop);
    }

    look.drag = new WindowDrag(look.panelBarra, false);
    return look;
}

void moveByTitleBar(const DialogLook &look)
{
    WindowDrag *drag = look.drag;
    QWidget *bar = look.panelBarra;
    QObject::connect(drag, &WindowDrag::pressed, drag,
                     [drag, bar](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint &pos) {
                         if (button == Qt::LeftButton)
                             drag->startMove(bar->mapToGlobal(QPointF(pos)));
                     });
}

void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (QWidget *parent = window->parentWidget())
        screen = parent->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

TfrmPadraoDialog::TfrmPadraoDialog(QWidget *parent)
    : TfrmPadraoDialog(parent, 5)
{ }

TfrmPadraoDialog::TfrmPadraoDialog(QWidget *parent, int frameMargin)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPadraoDialog"));
    const DialogLook look = buildDialogLook(this, frameMargin);
    Panel2 = look.Panel2;
    panelBarra = look.panelBarra;
    Label1 = look.Label1;
    butSair = look.butSair;
    clientArea = look.clientArea;
    Panel1 = look.Panel1;
    btnAceitar = look.btnAceitar;
    BitBtn1 = look.BitBtn1;
    m_drag = look.drag;
    resize(519, 336);

    setModalResult(btnAceitar, ModalResult::Ok);
    setModalResult(BitBtn1, ModalResult::Cancel);
    for (QPushButton *button : { btnAceitar, BitBtn1 }) {
        connect(button, &QPushButton::clicked, this, [this, button] {
            switch (buttonModalResult(button)) {
            case ModalResult::Ok:
                done(QDialog::Accepted);
                break;
            case ModalResult::Cancel:
                done(QDialog::Rejected);
                break;
            case ModalResult::None:
                break;
            }
        });
    }
    // Virtual calls reach a descendant's replacement handlers.
    connect(butSair, &ClickableImage::clicked, this, showingErrors([this] { butSairClick(); }));
    connect(m_drag, &WindowDrag::pressed, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint &pos) {
                panelBarraMouseDown(button, shift, pos.x(), pos.y());
            });
    FormCreate();
}

void TfrmPadraoDialog::setModalResult(QAbstractButton *button, ModalResult result)
{
    if (button)
        button->setProperty("modalResult", static_cast<int>(result));
}

TfrmPadraoDialog::ModalResult TfrmPadraoDialog::buttonModalResult(const QAbstractButton *button) const
{
    return button ? static_cast<ModalResult>(button->property("modalResult").toInt()) : ModalResult::None;
}

TfrmPadraoDialog::ModalResult TfrmPadraoDialog::modalResult() const
{
    return result() == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
}

void TfrmPadraoDialog::FormCreate()
{ }

void TfrmPadraoDialog::butSairClick()
{
    close();
}

void TfrmPadraoDialog::panelBarraMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    Q_UNUSED(shift);
    if (button != Qt::LeftButton)
        return;
    m_drag->startMove(panelBarra->mapToGlobal(QPointF(x, y)));
}

void TfrmPadraoDialog::showEvent(QShowEvent *event)
{
    if (!m_centered) {
        m_centered = true;
        centerOnScreen(this);
    }
    QDialog::showEvent(event);
}

void TfrmPadraoDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc presses "Cancel" only while that button is there to press.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (BitBtn1 && BitBtn1->isVisible() && BitBtn1->isEnabled())
            BitBtn1->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
