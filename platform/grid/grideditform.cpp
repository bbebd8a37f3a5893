#include "grideditform.h"

#include "gridtexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

GridEditForm::GridEditForm(const QString &caption, const QString &text, QSize size, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new QLabel(caption, this));
    m_editor = new QPlainTextEdit(this);
    m_editor->setPlainText(text);
    m_editor->setMinimumSize(size);
    layout->addWidget(m_editor);
    auto buttons = new QDialogButtonBox(this);
    buttons->addButton(GridTexts::ok(), QDialogButtonBox::AcceptRole);
    buttons->addButton(GridTexts::cancel(), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_editor->setFocus();
}

QString GridEditForm::text() const
{
    return m_editor->toPlainText();
}
