#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WindowDrag;

// The error window: a title and a message, a screenshot of the moment kept as a
// 1200 x 1200 JPEG in the current folder, and "Reportar", which mails that
// picture with a short report.
class TfrmErro : public QDialog
{
    Q_OBJECT
public:
    // Stores the message, then builds the window; FormCreate runs before the
    // constructor returns.
    explicit TfrmErro(const QString &Erro, QWidget *parent = nullptr);
    ~TfrmErro() override;

    // The data module's services the report needs: the company name and the
    // success alert.
    void setEmpresa(const QString &empresa) { m_empresa = empresa; }
    void setAlertaSucesso(std::function<void(const QString &Caption, const QString &Msg)> alerta)
    {
        m_alertaSucesso = std::move(alerta);
    }

    // The screenshot's file name (no folder) and its full path in the folder it
    // was written to.
    const QString &arquivoErro() const { return ArquivoErro; }
    QString caminhoArquivoErro() const;

    // "erro_" + ddmmyyyy_hhmmzz + ".jpg"
    static QString NomeArquivoErro(const QDateTime &momento);
    // The report's settings file beside the executable.
    static QString ArquivoConfiguracao();
    // The report's text, one entry per line.
    QStringList LinhasRelatorio() const;

    void Button1Click();
    void butSairClick();
    void Button2Click();

    QFrame *Panel1 = nullptr;
    QFrame *panelBarra = nullptr;
    QLabel *Label1 = nullptr;
    QToolButton *butSair = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lblErro = nullptr;
    QPlainTextEdit *memError = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void criaControles();
    QVBoxLayout *createFrame();
    QFrame *createTitleBar();
    void createMessageArea(QVBoxLayout *content);
    void createButtons(QVBoxLayout *content);
    void createConnections();
    void panelBarraMouseDown(const QPointF &globalPos);

    WindowDrag *m_drag = nullptr;
    QString msgErro;
    QString ArquivoErro;
    QString m_pastaArquivo;
    QString m_empresa;
    std::function<void(const QString &, const QString &)> m_alertaSucesso;
};
