#include "u_frmSplash.h"

#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "platform/rtl/formatting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfrmSplash *frmSplash = nullptr;

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(625, 154);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TfrmSplash { background: black; }"
                                 "#Panel1 { background: white; }"
                                 "QLabel { color: rgb(105, 105, 105); font-family: Tahoma; font-size: 11px; }"
                                 "#lblstatus { color: black; }"
                                 "#lblProduto { font-size: 48px; }"));

    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);
    auto panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(panel);

    auto layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 4, 8, 6);

    auto top = new QHBoxLayout;
    lblCompilacao = new QLabel(panel);
    lblCompilacao->setObjectName(QStringLiteral("lblCompilacao"));
    lblVersao = new QLabel(panel);
    lblVersao->setObjectName(QStringLiteral("lblVersao"));
    lblVersao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(lblCompilacao);
    top->addStretch();
    top->addWidget(lblVersao);
    layout->addLayout(top);

    auto middle = new QHBoxLayout;
    middle->addStretch();
    auto logo = new QLabel(panel);
    logo->setFixedSize(64, 64);
    logo->setPixmap(resourcePixmap(QStringLiteral("logo"), QSize(64, 64), devicePixelRatioF()));
    middle->addWidget(logo);
    auto product = new QLabel(QStringLiteral("Corvastela Win"), panel);
    product->setObjectName(QStringLiteral("lblProduto"));
    middle->addWidget(product);
    middle->addStretch();
    layout->addLayout(middle, 1);

    lblstatus = new QLabel(panel);
    lblstatus->setObjectName(QStringLiteral("lblstatus"));
    lblstatus->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblstatus);

    if (auto screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmSplash::~TfrmSplash()
{
    if (frmSplash == this)
        frmSplash = nullptr;
}

void TfrmSplash::setStatus(const QString &text)
{
    lblstatus->setText(text);
    QApplication::processEvents();
}

QString TfrmSplash::buildText(const QString &executable)
{
    const QDateTime stamp = QFileInfo(executable).lastModified();
    return QStringLiteral("Build ") + FormatDateTime(QStringLiteral("ddddd tt"), stamp);
}

QString TfrmSplash::versionText(const QString &executable)
{
    return QStringLiteral("Versão : ") + ObtemVersaoArquivo(executable);
}

void TfrmSplash::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfrmSplash::FormShow()
{
    const QString exe = QCoreApplication::applicationFilePath();
    lblVersao->setText(versionText(exe));
    lblCompilacao->setText(buildText(exe));
}

void TfrmSplash::closeEvent(QCloseEvent *event)
{
    if (frmSplash == this)
        frmSplash = nullptr;
    event->accept();
}
