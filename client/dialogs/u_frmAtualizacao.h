#pragma once

#include "client/forms/base/u_frmPadraoDialog.h"

#include <QElapsedTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// What the download reports, as the update window's status event receives it.
enum class DownloadStatus { Connected, TransferStarted, ConnectionClosed };
enum class DownloadState { Stopped, Paused, Running };

// The offer of a new version: downloads the archive beside the executable, moves the running
// executable aside, extracts the archive and restarts; every failure closes the window with a
// message and the old version goes on.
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

    static QString archiveName() { return QStringLiteral("TEMP_CORVASTELA.ZIP"); }
    static QString executableName();
    static QString oldExecutableName();

protected:
    void butSairClick() override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void encerra(); // the outcomes' own close
    QString pasta() const;
    bool download();

    bool m_falhaInicio = false; // the failed-start flag of the last download
    bool m_podeFechar = false;
    QString m_executavel; // the running executable's path, taken before anything is moved
    QElapsedTimer m_clock;
};

// Extracts the whole archive into the folder; true when done, raises otherwise.
bool DescompactaZip(const QString &arquivo, const QString &pasta);
