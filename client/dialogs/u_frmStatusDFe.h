#pragma once

#include <QWidget>

class ClickableImage;
class QFrame;
class QLabel;
class ShadowLabel;

// The status window: a borderless blue box with a message that long operations show while
// they work; created once, then only shown and hidden.
class TfrmStatusDFe : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmStatusDFe(QWidget *parent = nullptr);
    ~TfrmStatusDFe() override;

    void setStatusText(const QString &text);
    QString statusText() const;

    QFrame *Panel1 = nullptr;
    ShadowLabel *lblStatus = nullptr;
    QLabel *Image2 = nullptr;
    ClickableImage *Image1 = nullptr;

protected:
    void FormShow();
    void Image1Click();

    void showEvent(QShowEvent *event) override;
};

// The window once the first status was shown; null before that.
extern TfrmStatusDFe *frmStatusDFe;
