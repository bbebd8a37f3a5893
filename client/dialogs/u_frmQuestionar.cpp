#include "u_frmQuestionar.h"

#include "platform/ui/windowdrag.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

TfrmQuestionar *frmQuestionar = nullptr;

TfrmQuestionar::TfrmQuestionar(QWidget *parent)
    : TfrmPadraoDialog(parent, 3)
{
    setObjectName(QStringLiteral("frmQuestionar"));

    setWindowTitle(QStringLiteral("Atenção"));
    Label1->setText(QStringLiteral("Confirmação"));
    resize(464, 238);

    auto *area = new QVBoxLayout(clientArea);
    area->setContentsMargins(6, 6, 6, 6);
    MemoAviso = new QTextEdit(clientArea);
    MemoAviso->setObjectName(QStringLiteral("MemoAviso"));
    MemoAviso->setReadOnly(true);
    MemoAviso->setFrameShape(QFrame::NoFrame);
    MemoAviso->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoAviso->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoAviso->setFocusPolicy(Qt::ClickFocus);
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setPixelSize(13);
    memoFont.setBold(true);
    MemoAviso->setFont(memoFont);
    area->addWidget(MemoAviso);

    // The form sees every key before the focused control.
    previewKeysOf(this);
    FormCreate();
}

TfrmQuestionar::~TfrmQuestionar()
{
    if (frmQuestionar == this)
        frmQuestionar = nullptr;
}

void TfrmQuestionar::previewKeysOf(QWidget *widget)
{
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void TfrmQuestionar::FormCreate()
{
    MemoAviso->clear();
    // The dialog frees itself once closed (exec() deletes it on return).
    setAttribute(Qt::WA_DeleteOnClose);
}

void TfrmQuestionar::FormShow()
{
    btnAceitar->setFocus(Qt::OtherFocusReason);
}

bool TfrmQuestionar::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    Q_UNUSED(shift);
    if (key == Qt::Key_Escape) {
        close();
        return true;
    }
    return false;
}

void TfrmQuestionar::panelBarraMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    Q_UNUSED(shift);
    if (button != Qt::LeftButton)
        return;
    // The window moved is the one held in the global: the dialog on screen.
    TfrmQuestionar *target = frmQuestionar ? frmQuestionar : this;
    target->m_drag->startMove(panelBarra->mapToGlobal(QPointF(x, y)));
}

void TfrmQuestionar::showEvent(QShowEvent *event)
{
    TfrmPadraoDialog::showEvent(event);
    FormShow();
}

bool TfrmQuestionar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return TfrmPadraoDialog::eventFilter(watched, event);
}

void TfrmQuestionar::keyPressEvent(QKeyEvent *event)
{
    if (FormKeyDown(event->key(), event->modifiers()))
        return;
    TfrmPadraoDialog::keyPressEvent(event);
}

bool Pergunta(const QString &Caption, const QString &Msg)
{
    auto *dialog = new TfrmQuestionar(nullptr);
    frmQuestionar = dialog;
    dialog->setWindowTitle(Caption);
    dialog->MemoAviso->setPlainText(Msg);
    // exec() deletes the dialog before returning (it closes itself with delete-on-close).
    return dialog->exec() == QDialog::Accepted;
}
