#pragma once

#include "reportoutput.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The output options dialog: copies, collation, duplex, destination (preview, printer, file
// with its format), printer setup and preview setup.
class ReportOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReportOptionsDialog(const ReportOutput &output, const QString &title, QWidget *parent = nullptr);

    ReportOutput output() const;

    QButtonGroup *destinationGroup() const { return m_destination; }
    QLineEdit *fileEdit() const { return m_file; }
    QComboBox *formatBox() const { return m_format; }
    QSpinBox *copiesBox() const { return m_copies; }

private:
    void printerSetup();
    void previewSetup();
    void browse();
    void updateEnabled();
    void done(int result) override;

    ReportOutput m_output;
    QButtonGroup *m_destination = nullptr;
    QComboBox *m_format = nullptr;
    QLineEdit *m_file = nullptr;
    QSpinBox *m_copies = nullptr;
    QCheckBox *m_collate = nullptr;
    QComboBox *m_duplex = nullptr;
    QString m_confirmedFile; // replacing it was agreed in the file dialog
};
