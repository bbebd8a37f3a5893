#pragma once

#include <QWidget>

class QLabel;

// The start-up window that reports each step while the main window is being created.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    ~TfrmSplash() override;

    QLabel *lblCompilacao = nullptr;
    QLabel *lblVersao = nullptr;
    QLabel *lblstatus = nullptr;

    // Writes a start-up step and lets the window paint it.
    void setStatus(const QString &text);

    // "Build " + the executable's date and time, with the system's short date and long time.
    static QString buildText(const QString &executable);
    static QString versionText(const QString &executable);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
};

extern TfrmSplash *frmSplash;
