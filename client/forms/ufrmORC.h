#pragma once

#include <QDateTime>
#include <QWidget>

class DBMemo;
class GridLevel;
class FloatingPanel;
class GridView;
class QAction;
class QButtonGroup;
class QGroupBox;
class QMenu;
class QPushButton;

// The orders follow-up: the orders of one status with their movements, coloured by age, from
// which an order moves to its next step.
class TfrmORC : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmORC(QWidget *owner = nullptr);
    ~TfrmORC() override;

    void FiltraOrcamento(int status);
    void Movimentar1Click();
    void Observaes1Click();
    void butSalvarObsClick();
    void butExportarClick();
    void butSairClick();
    void PopupMenu2Popup();

    // Parcel tracking of the listed orders.
    void RastrearObjetosCorreios();
    // The text to keep for one code; failed is set when the request itself failed.
    QString RastreiaObjetoCorreios(const QString &objeto, bool *failed = nullptr);
    static QDateTime JSONDate_To_Datetime(const QString &JSONDate);
    // Seconds a tracking request waits to connect, and then for each piece of the answer.
    static inline int trackingConnectTimeout = 10;
    static inline int trackingReadTimeout = 20;
    // Seconds one tracking request may take in all, unless "Param.cfg" sets [RASTREIO] TEMPOLIMITE.
    static inline int trackingTotalTimeout = 60;

    // The colour of an order row: green when finished, red when its last movement is older
    // than the start of yesterday, black otherwise.
    static QColor corDaLinha(const QVariant &qzStatus, const QVariant &qzDataHora, const QVariant &data,
                             const QDate &today);

    QPushButton *butExportar = nullptr;
    QPushButton *butSair = nullptr;
    QGroupBox *rgpStatusBox = nullptr;
    QButtonGroup *rgpStatus = nullptr;
    QPushButton *butRastreioCorreios = nullptr;
    GridView *cxGrid2 = nullptr;
    GridLevel *cxGrid2Level2 = nullptr;
    FloatingPanel *dxDockPanel1 = nullptr;
    DBMemo *DBMemo1 = nullptr;
    QPushButton *butSalvarObs = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Movimentar1 = nullptr;
    QAction *Observaes1 = nullptr;
    QAction *Imprimir1 = nullptr;
    QAction *ImprimirBobina1 = nullptr;
    QAction *CarregarXML1 = nullptr;
    QAction *ImprimirNFe1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *createTitleBar();
    QGroupBox *createStatusSelection();
    void createGrid();
    void createPopupMenu();
    void createNotePanel();
    void createShortcuts();
    bool hasOrder() const;
    // Asks before unsaved notes of the lists are dropped; true when there are none or the user
    // lets them go.
    bool descartaPendentes();

    bool m_shown = false;
    int m_status = 0; // the status choice the lists were loaded for
};
