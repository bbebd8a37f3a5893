#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;

// The loading overlay: a borderless, translucent window over almost the whole primary screen
// that plays "ajax-loader.gif" while a screen's background read runs. Each read creates its
// own, owned by the screen (it goes with the screen), shows it and closes it once; closing
// destroys it and clears frmLoading.
class TfrmLoading : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmLoading(QWidget *owner);
    ~TfrmLoading() override;

    // "ajax-loader.gif" in the executable's folder.
    static QString gifPath();

    QLabel *ACBrGIF1 = nullptr;
    QMovie *movie() const { return m_movie; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();

    QMovie *m_movie = nullptr;
};

// The newest overlay, or null.
extern QPointer<TfrmLoading> frmLoading;
