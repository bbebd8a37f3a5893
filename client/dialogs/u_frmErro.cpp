#include "u_frmErro.h"

#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "platform/net/smtpclient.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/windowdrag.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Wait cursor for the length of one operation, whatever way it ends.
class CursorEspera
{
public:
    CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { QApplication::restoreOverrideCursor(); }
    CursorEspera(const CursorEspera &) = delete;
    CursorEspera &operator=(const CursorEspera &) = delete;
};

QString comQuebrasCrLf(const QString &texto)
{
    QString t = texto;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return t.replace(u'\n', QStringLiteral("\r\n"));
}

} // namespace

TfrmErro::TfrmErro(const QString &Erro, QWidget *parent)
    : QDialog(parent)
    , msgErro(Erro)
{
    criaControles();
    FormCreate();
}

TfrmErro::~TfrmErro() = default;

void TfrmErro::criaControles()
{
    QVBoxLayout *body = createFrame();
    body->addWidget(createTitleBar());
    auto *content = new QVBoxLayout;
    content->setContentsMargins(8, 8, 8, 8);
    createMessageArea(content);
    createButtons(content);
    body->addLayout(content, 1);
    createConnections();

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// The grey frame and the white body inside it; returns the body's layout.
QVBoxLayout *TfrmErro::createFrame()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Erro"));
    setFixedSize(452, 343);
    setAutoFillBackground(true);
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Window, QColor(131, 131, 131));
    setPalette(framePalette);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    outer->addWidget(Panel1);

    auto *body = new QVBoxLayout(Panel1);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    return body;
}

QFrame *TfrmErro::createTitleBar()
{
    panelBarra = new QFrame(Panel1);
    panelBarra->setObjectName(QStringLiteral("panelBarra"));
    panelBarra->setFixedHeight(32);
    panelBarra->setAutoFillBackground(true);
    panelBarra->setPalette(palette());
    auto *bar = new QHBoxLayout(panelBarra);
    bar->setContentsMargins(7, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("Erro"), panelBarra);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont(QStringLiteral("Tahoma"));
    titleFont.setPixelSize(16);
    Label1->setFont(titleFont);
    Label1->setStyleSheet(QStringLiteral("color: silver;"));
    bar->addWidget(Label1);
    bar->addStretch();
    butSair = new QToolButton(panelBarra);
    butSair->setObjectName(QStringLiteral("butSair"));
    butSair->setFixedSize(30, 30);
    butSair->setAutoRaise(true);
    butSair->setFocusPolicy(Qt::NoFocus);
    butSair->setCursor(Qt::PointingHandCursor);
    butSair->setIcon(resourcePicture(QStringLiteral("close_bar")));
    butSair->setIconSize(QSize(24, 24));
    bar->addWidget(butSair);
    return panelBarra;
}

// The picture with the title, and the message below it.
void TfrmErro::createMessageArea(QVBoxLayout *content)
{
    auto *titleRow = new QHBoxLayout;
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(41, 42);
    Image1->setPixmap(imgLarge().value(LargeImage::ErroAplicacao).pixmap(32, 32));
    Image1->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(Image1);
    lblErro = new QLabel(Panel1);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(15);
    bold.setBold(true);
    lblErro->setFont(bold);
    lblErro->setWordWrap(true);
    titleRow->addWidget(lblErro, 1);
    content->addLayout(titleRow);

    memError = new QPlainTextEdit(Panel1);
    memError->setObjectName(QStringLiteral("memError"));
    memError->setReadOnly(true);
    memError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    memError->setFont(mono);
    QPalette memoPalette = memError->palette();
    memoPalette.setColor(QPalette::Text, QColor(255, 72, 72));
    memError->setPalette(memoPalette);
    content->addWidget(memError, 1);
}

void TfrmErro::createButtons(QVBoxLayout *content)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Button2 = new QPushButton(QStringLiteral("Reportar"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setIcon(imgSmall().value(SmallImage::Reportar));
    Button2->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("&Sair"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setIcon(imgSmall().value(SmallImage::Sair));
    Button1->setAutoDefault(false);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    content->addLayout(buttons);

    // "&Sair" first in the tab order, so it has the focus when the window opens.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, memError);
    Button1->setFocus();
}

void TfrmErro::createConnections()
{
    connect(Button1, &QPushButton::clicked, this, showingErrors([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, showingErrors([this] { Button2Click(); }));
    connect(butSair, &QToolButton::clicked, this, showingErrors([this] { butSairClick(); }));
    Button1->installEventFilter(this);
    // Presses on the title text or the close button are not presses on the bar.
    m_drag = new WindowDrag(panelBarra, false);
    connect(m_drag, &WindowDrag::pressed, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint &pos) {
                if (button == Qt::LeftButton)
                    panelBarraMouseDown(panelBarra->mapToGlobal(QPointF(pos)));
            });
}

QString TfrmErro::NomeArquivoErro(const QDateTime &momento)
{
    return QStringLiteral("erro_") + FormatDateTime(QStringLiteral("ddmmyyyy_hhmmzz"), momento)
        + QStringLiteral(".jpg");
}

QString TfrmErro::ArquivoConfiguracao()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ErroReport.ini"));
}

QString TfrmErro::caminhoArquivoErro() const
{
    return QDir(m_pastaArquivo).filePath(ArquivoErro);
}

void TfrmErro::FormCreate()
{
    memError->setPlainText(
        QString(msgErro).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    ArquivoErro = NomeArquivoErro(QDateTime::currentDateTime());
    m_pastaArquivo = QDir::currentPath();

    // A failure here goes to the default error box; the window opens all the
    // same.
    runShowingErrors([this] {
        if (QFile::exists(ArquivoErro) && !QFile::remove(ArquivoErro))
            throw Exception(QStringLiteral("Não foi possível apagar o arquivo %1").arg(ArquivoErro));

        QImage tela = CapturaTela();
        {
            // One line at (5, 5): line breaks show as blanks; the text box keeps
            // them.
            QPainter painter(&tela);
            QFont fonte(QStringLiteral("Tahoma"));
            fonte.setPointSize(8);
            painter.setFont(fonte);
            const QString linha = memError->toPlainText();
            const QRect area = painter.fontMetrics().boundingRect(
                QRect(5, 5, tela.width(), tela.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                linha);
            painter.fillRect(area, Qt::white);
            painter.setPen(QColor(255, 0, 0));
            painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, linha);
        }
        const auto jpeg = ConverteBitmapJpeg(tela, 100);
        jpeg->saveToFile(ArquivoErro);

        RedimensionaImagem(ArquivoErro, 1200, 1200);
        QFile::remove(ArquivoErro);
        QFile::rename(QStringLiteral("TEMP_REDIM.JPG"), ArquivoErro);
    });
}

QStringList TfrmErro::LinhasRelatorio() const
{
    const QString executavel = QCoreApplication::applicationFilePath();
    return {
        QStringLiteral("Empresa : ") + m_empresa,
        QStringLiteral("OS : ") + ObtemVersaoWindows(),
        QStringLiteral("Aplicativo : ") + QDir::toNativeSeparators(executavel),
        QStringLiteral("Versão : ") + DateTimeToStr(QFileInfo(executavel).lastModified()),
        QString(),
        QStringLiteral("Tipo Erro : ") + lblErro->text(),
        comQuebrasCrLf(memError->toPlainText()),
    };
}

void TfrmErro::Button1Click()
{
    close();
}

void TfrmErro::butSairClick()
{
    close();
}

void TfrmErro::Button2Click()
{
    CursorEspera cursor;

    const QString config = ArquivoConfiguracao();
    if (!QFile::exists(config))
        throw Exception(
            QStringLiteral("Arquivo de configuração do envio de erros não encontrado: %1").arg(config));
    const IniFile ini(config);
    const QString secao = QStringLiteral("SMTP");
    SmtpClient::Settings smtp;
    smtp.host = ini.ReadString(secao, QStringLiteral("Servidor"));
    smtp.port = ini.ReadInteger(secao, QStringLiteral("Porta"), 587);
    smtp.user = ini.ReadString(secao, QStringLiteral("Usuario"));
    smtp.password = ini.ReadString(secao, QStringLiteral("Senha"));
    smtp.caFile = ini.ReadString(secao, QStringLiteral("CertificadoCA"));
    if (!smtp.caFile.isEmpty() && QFileInfo(smtp.caFile).isRelative())
        smtp.caFile = QDir(QCoreApplication::applicationDirPath()).filePath(smtp.caFile);
    smtp.attempts = 3;

    MailMessage mail;
    mail.from.address = ini.ReadString(secao, QStringLiteral("Remetente"), smtp.user);
    mail.from.name = ini.ReadString(secao, QStringLiteral("NomeRemetente"));
    mail.attachFile(caminhoArquivoErro(), true);
    mail.to.append({ ini.ReadString(secao, QStringLiteral("Destinatario")),
                     ini.ReadString(secao, QStringLiteral("NomeDestinatario")) });
    if (mail.to.first().address.trimmed().isEmpty())
        throw Exception(QStringLiteral("Destinatário do envio de erros não configurado em %1").arg(config));
    mail.subject = QStringLiteral("Erro Tolvani Corvastela");
    mail.body = LinhasRelatorio().join(QStringLiteral("\r\n"));

    SmtpClient(smtp).send(mail);

    if (m_alertaSucesso)
        m_alertaSucesso(QStringLiteral("Sucesso"), QStringLiteral("Erro reportado com sucesso!"));
}

void TfrmErro::panelBarraMouseDown(const QPointF &globalPos)
{
    m_drag->startMove(globalPos);
}

bool TfrmErro::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Button1 && event->type() == QEvent::KeyPress) {
        // Any key that types something (Enter and Esc included) closes the window;
        // Tab still moves the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool focusKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!key->text().isEmpty() && !focusKey) {
            Button1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmErro::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Button1->setFocus(Qt::ActiveWindowFocusReason);
}
