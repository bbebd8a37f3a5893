#pragma once

#include "client/base/u_frmPadraoDialog.h"
#include "platform/zip/zipextractor.h"

#include <QElapsedTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// What the download reports, as the update window's status event receives it.
enum class DownloadStatus { Connected, TransferStarted, ConnectionClosed };
enum class DownloadState { Stopped, Paused, Running };

// The offer of a new version: downloads the archive beside the executable, checks that it holds
// a new executable, then moves the running executable aside and the archive's files in, all or
// none, and restarts; every failure closes the window with a message and its cause, and the old
// version goes on untouched.
class TfrmAtualizacao : public TfrmPadraoDialog
{
    Q_OBJECT
public:
    explicit TfrmAtualizacao(QWidget *parent = nullptr);
    ~TfrmAtualizacao() override;

    QString linkDownload;

    QLabel *Label2 = nullptr;
    QPushButton *butAtualizar = nullptr;
    QLabel *lConnectionInfo = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    void butAtualizarClick();
    void fACBrDownloadHookStatus(DownloadStatus reason, qint64 bytesToDownload, qint64 bytesDownloaded,
                                 DownloadState state = DownloadState::Stopped);
    void fACBrDownloadHookMonitor(qint64 bytesTotal, qint64 bytesReceived, double averageSpeedKBs,
                                  qint64 remainingSeconds);
    void fACBrDownloadAfterDownload();

    // The progress line: "A / B KB  -  C KB/s  -  hh:mm:ss".
    static QString progressText(qint64 bytesTotal, qint64 bytesReceived, double averageSpeedKBs,
                                qint64 remainingSeconds);

    // Starts the executable again and ends this process; tests replace it.
    static std::function<void(const QString &executable)> restart;
    // Seconds without a byte after which the download gives up.
    static inline int downloadStallTimeout = 90;
    // Seconds the whole download may take, unless "Param.cfg" sets [ATUALIZACAO] TEMPOLIMITE: a
    // server that trickles bytes never stalls, and nobody can close this window.
    static inline int downloadTotalTimeout = 600;
    // What an archive may unpack to.
    static inline ZipLimits archiveLimits;

    static QString archiveName() { return QStringLiteral("TEMP_CORVASTELA.ZIP"); }
    static QString executableName();
    static QString oldExecutableName();
    // The workstation's own files, which an archive never replaces: its settings and the
    // previous executable.
    static bool isWorkstationFile(const QString &relativePath);

protected:
    void butSairClick() override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void encerra(); // the outcomes' own close
    QString pasta() const;
    bool download();

    bool m_falhaInicio = false; // the failed-start flag of the last download
    QString m_motivo; // why the last transfer brought no archive
    bool m_podeFechar = false;
    QString m_executavel; // the running executable's path, taken before anything is moved
    QElapsedTimer m_clock;
};

// Installs the archive into the folder: its root must hold the new executable, which takes the
// place of the old one (kept as old_...); every other entry but the workstation's settings
// lands too, or nothing does. True when done, raises otherwise.
bool DescompactaZip(const QString &arquivo, const QString &pasta);
