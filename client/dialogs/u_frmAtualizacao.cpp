#include "u_frmAtualizacao.h"

#include "client/data/u_DM.h"
#include "platform/net/httpget.h"
#include "platform/os/process.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filefailure.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/errorbox.h"
#include "platform/zip/folderswap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// "Param.cfg" [ATUALIZACAO] TEMPOLIMITE, read at each download as tracking reads its own keys.
int downloadTimeLimit()
{
    const IniFile ini(TDM::paramFile());
    const int limit = ini.ReadInteger(QStringLiteral("ATUALIZACAO"), QStringLiteral("TEMPOLIMITE"),
                                      TfrmAtualizacao::downloadTotalTimeout);
    return limit > 0 ? limit : TfrmAtualizacao::downloadTotalTimeout;
}

// A proxy, a captive portal or a wrong link answers 200 with a web page, which is no archive: told
// by the file's first bytes, or by the answer's own Content-Type when those say nothing.
bool isWebPage(const QString &path, const QByteArray &contentType)
{
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(512) : QByteArray();
    const QMimeDatabase mimes;
    const QMimeType byData = mimes.mimeTypeForData(head);
    if (byData.inherits(QStringLiteral("application/zip")))
        return false;
    const QMimeType byHeader
        = mimes.mimeTypeForName(QString::fromLatin1(contentType.split(';').first().trimmed().toLower()));
    const auto page = [](const QMimeType &type) {
        return type.inherits(QStringLiteral("text/html"))
            || type.inherits(QStringLiteral("application/xhtml+xml"));
    };
    return page(byData) || page(byHeader);
}

} // namespace

std::function<void(const QString &)> TfrmAtualizacao::restart = [](const QString &executable) {
    // The new process inherits the current folder, as a shell "open" would give it.
    QProcess::startDetached(executable, {});
    Process::endNow(0);
};

bool DescompactaZip(const QString &arquivo, const QString &pasta)
{
    if (!QFile::exists(arquivo))
        throw Exception(QStringLiteral("Não encontrei: ") + arquivo);
    ZipExtractor zip(pasta, TfrmAtualizacao::archiveLimits);
    zip.stage(arquivo);

    // Without a new executable at the root the restart would find nothing to start.
    const QString nome = TfrmAtualizacao::executableName();
    const QFileInfo novo(zip.stagedPath(nome));
    if (!novo.isFile() || novo.isSymLink() || novo.size() == 0)
        throw Exception(QStringLiteral("O arquivo de atualização não traz o novo ") + nome
                        + QStringLiteral(" na sua raiz"));
    // An archive made without Unix modes must still leave a program that starts.
    QFileDevice::Permissions modo = novo.permissions();
    if (!(modo & QFileDevice::ExeOwner)) {
        modo |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (modo & QFileDevice::ReadGroup)
            modo |= QFileDevice::ExeGroup;
        if (modo & QFileDevice::ReadOther)
            modo |= QFileDevice::ExeOther;
        QFile::setPermissions(novo.filePath(), modo);
    }

    FolderSwap::allOrNothing(pasta, [&](FolderSwap &swap) {
        if (QFileInfo::exists(QDir(pasta).filePath(nome)))
            swap.moveIn(QDir(pasta).filePath(nome), TfrmAtualizacao::oldExecutableName());
        zip.install(swap, TfrmAtualizacao::isWorkstationFile);
    });
    return true;
}

QString TfrmAtualizacao::executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Corvastela.exe");
#else
    return QStringLiteral("Corvastela");
#endif
}

QString TfrmAtualizacao::oldExecutableName()
{
    return QStringLiteral("old_") + executableName();
}

bool TfrmAtualizacao::isWorkstationFile(const QString &relativePath)
{
    // The receipt printer's file is named after the executable, whatever it is called.
    const QStringList names { QStringLiteral("Param.cfg"),
                              QStringLiteral("TradDev.ini"),
                              QStringLiteral("ErroReport.ini"),
                              QStringLiteral("Corvastela.ini"),
                              QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                  + QStringLiteral(".ini"),
                              oldExecutableName() };
    return names.contains(relativePath, Qt::CaseInsensitive);
}

TfrmAtualizacao::TfrmAtualizacao(QWidget *parent)
    : TfrmPadraoDialog(parent)
{
    setObjectName(QStringLiteral("frmAtualizacao"));
    setWindowTitle(QStringLiteral("Atualização do Sistema"));
    Label1->setText(QStringLiteral("Atualização do Sistema"));
    btnAceitar->hide();
    BitBtn1->hide();
    Panel1->setFixedHeight(0);
    Panel1->hide();

    auto body = new QVBoxLayout(clientArea);
    body->setContentsMargins(0, 30, 0, 0);
    body->setSpacing(8);
    Label2 = new QLabel(QStringLiteral("Uma nova versão esta disponivel !"), clientArea);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(16);
    bold.setBold(true);
    Label2->setFont(bold);
    body->addWidget(Label2);

    butAtualizar = new QPushButton(QStringLiteral("Atualizar"), clientArea);
    butAtualizar->setObjectName(QStringLiteral("butAtualizar"));
    butAtualizar->setFixedSize(130, 41);
    butAtualizar->setCursor(Qt::PointingHandCursor);
    // Enter must not start the download: only a click does.
    butAtualizar->setAutoDefault(false);
    butAtualizar->setDefault(false);
    body->addWidget(butAtualizar, 0, Qt::AlignHCenter);
    body->addStretch(1);

    lConnectionInfo = new QLabel(clientArea);
    lConnectionInfo->setObjectName(QStringLiteral("lConnectionInfo"));
    lConnectionInfo->setAlignment(Qt::AlignCenter);
    body->addWidget(lConnectionInfo);

    ProgressBar1 = new QProgressBar(clientArea);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(9);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    body->addWidget(ProgressBar1);

    resize(519, 192);
    m_executavel = QCoreApplication::applicationFilePath();
    connect(butAtualizar, &QPushButton::clicked, this, showingErrors([this] { butAtualizarClick(); }));
}

TfrmAtualizacao::~TfrmAtualizacao() = default;

QString TfrmAtualizacao::pasta() const
{
    return TDM::applicationFolder();
}

void TfrmAtualizacao::butSairClick()
{
    // The close picture does nothing here: only an outcome closes the window.
}

void TfrmAtualizacao::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void TfrmAtualizacao::closeEvent(QCloseEvent *event)
{
    if (m_podeFechar)
        TfrmPadraoDialog::closeEvent(event);
    else
        event->ignore();
}

void TfrmAtualizacao::encerra()
{
    m_podeFechar = true;
    done(QDialog::Rejected);
}

QString TfrmAtualizacao::progressText(qint64 bytesTotal, qint64 bytesReceived, double averageSpeedKBs,
                                      qint64 remainingSeconds)
{
    const qint64 s = qMax<qint64>(0, remainingSeconds);
    return FormatFloat(QStringLiteral("###,###,##0"), double(bytesReceived) / 1024) + QStringLiteral(" / ")
        + FormatFloat(QStringLiteral("###,###,##0"), double(bytesTotal) / 1024) + QStringLiteral(" KB  -  ")
        + FormatFloat(QStringLiteral("0.00 KB/s"), averageSpeedKBs) + QStringLiteral("  -  ")
        + QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

void TfrmAtualizacao::fACBrDownloadHookStatus(DownloadStatus reason, qint64 bytesToDownload,
                                              qint64 bytesDownloaded, DownloadState state)
{
    switch (reason) {
    case DownloadStatus::Connected:
        ProgressBar1->setValue(0);
        butAtualizar->setEnabled(false);
        break;
    case DownloadStatus::TransferStarted:
        ProgressBar1->setMaximum(int(qMin<qint64>(bytesToDownload, std::numeric_limits<int>::max())));
        ProgressBar1->setValue(int(qMin<qint64>(bytesDownloaded, ProgressBar1->maximum())));
        break;
    case DownloadStatus::ConnectionClosed:
        if (state == DownloadState::Stopped) {
            ProgressBar1->setValue(0);
            lConnectionInfo->setText(QStringLiteral("Download Encerrado..."));
        } else if (state == DownloadState::Paused) {
            lConnectionInfo->setText(QStringLiteral("Download Pausado..."));
        }
        butAtualizar->setEnabled(true);
        break;
    }
}

void TfrmAtualizacao::fACBrDownloadHookMonitor(qint64 bytesTotal, qint64 bytesReceived,
                                               double averageSpeedKBs, qint64 remainingSeconds)
{
    ProgressBar1->setValue(int(qMin<qint64>(bytesReceived, ProgressBar1->maximum())));
    lConnectionInfo->setText(progressText(bytesTotal, bytesReceived, averageSpeedKBs, remainingSeconds));
}

// The transfer, on this thread: true when the archive arrived whole. A failure on the network
// or an error answer leaves no archive; a local file that cannot be written raises.
bool TfrmAtualizacao::download()
{
    const QString destino = QDir(pasta()).filePath(archiveName());
    QFile arquivo(destino);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Não foi possível criar ") + destino + QStringLiteral(": ")
                        + arquivo.errorString());

    HttpGetOptions options;
    options.connectTimeout = downloadStallTimeout;
    options.stallTimeout = downloadStallTimeout;
    options.totalTimeout = downloadTimeLimit();
    HttpGet get(linkDownload.toUtf8(), options);
    fACBrDownloadHookStatus(DownloadStatus::Connected, 0, 0);
    m_clock.start();
    bool started = false;
    qint64 lastPaint = -1000;
    const bool ok = get.toDevice(arquivo, [&](qint64 received, qint64 total) {
        if (received <= 0)
            return true;
        if (!started && total >= 0) {
            started = true;
            fACBrDownloadHookStatus(DownloadStatus::TransferStarted, total, received);
        }
        const qint64 elapsedMs = qMax<qint64>(1, m_clock.elapsed());
        const double speed = double(received) / 1024.0 / (double(elapsedMs) / 1000.0);
        const qint64 remaining
            = total > received && speed > 0 ? qint64((double(total - received) / 1024.0) / speed) : 0;
        fACBrDownloadHookMonitor(qMax<qint64>(total, 0), received, speed, remaining);
        // The window paints while this thread is busy in the transfer, a few times a second.
        if (m_clock.elapsed() - lastPaint >= 100) {
            lastPaint = m_clock.elapsed();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        return true;
    });
    const bool written = ok && arquivo.flush();
    const QString falhaLocal
        = arquivo.error() != QFileDevice::NoError ? FileFailure::reason(arquivo) : QString();
    arquivo.close();
    fACBrDownloadHookStatus(DownloadStatus::ConnectionClosed, 0, 0, DownloadState::Stopped);
    if (!written) {
        QFile::remove(destino);
        // A local file that cannot be completed is the start's own failure, not the network's.
        if (!falhaLocal.isEmpty())
            throw Exception(QStringLiteral("Não foi possível gravar ") + destino + QStringLiteral(": ")
                            + falhaLocal);
        m_motivo = get.errorText();
        if (get.overTime())
            m_motivo
                += QStringLiteral(". O limite é a chave TEMPOLIMITE da seção [ATUALIZACAO] do Param.cfg.");
        return false;
    }
    if (isWebPage(destino, get.contentType())) {
        QFile::remove(destino);
        m_motivo = QStringLiteral("o endereço ") + linkDownload
            + QStringLiteral(" devolveu uma página da web (HTML) em vez do arquivo ZIP");
        return false;
    }
    return true;
}

void TfrmAtualizacao::butAtualizarClick()
{
    const QString arquivo = QDir(pasta()).filePath(archiveName());
    if (QFile::exists(arquivo))
        QFile::remove(arquivo);
    m_falhaInicio = false;
    m_motivo.clear();
    try {
        download();
    } catch (const std::exception &e) {
        m_falhaInicio = true;
        DM->ExibeMsgErro(QStringLiteral("Erro download"),
                         QStringLiteral("Erro ao atualizar o sistema : ") + exceptionText(e));
        encerra();
        return;
    }
    fACBrDownloadAfterDownload();
}

void TfrmAtualizacao::fACBrDownloadAfterDownload()
{
    if (m_falhaInicio)
        return;
    const QDir dir(pasta());
    const QString arquivo = dir.filePath(archiveName());
    if (!QFile::exists(arquivo)) {
        DM->ExibeMsgErro(QStringLiteral("Erro download"),
                         QStringLiteral("No momento não foi possivel baixar uma atualização.\r\n"
                                        "Tentarei novamente da proxima vez.")
                             + (m_motivo.isEmpty() ? QString() : QStringLiteral("\r\nMotivo: ") + m_motivo));
        encerra();
        return;
    }
    // The executable is moved aside and put back inside DescompactaZip, with the other files.
    try {
        DescompactaZip(arquivo, dir.path() + QLatin1Char('/'));
    } catch (const std::exception &e) {
        DM->ExibeMsgErro(QStringLiteral("Erro download"),
                         QStringLiteral("Erro ao extrair nova versao : ") + exceptionText(e));
        encerra();
        return;
    }
    restart(m_executavel);
    encerra(); // reached only when the restart did not end the process
}
