#pragma once

#include <QDialog>

class QPlainTextEdit;

// The small window in which a detail cell is edited: one multi-line field and OK/Cancel.
class GridEditForm : public QDialog
{
    Q_OBJECT
public:
    GridEditForm(const QString &caption, const QString &text, QSize size, QWidget *parent = nullptr);

    QString text() const;
    QPlainTextEdit *editor() const { return m_editor; }

private:
    QPlainTextEdit *m_editor = nullptr;
};
