#pragma once

#include "client/base/sellerchoice.h"

#include <QWidget>

class DataSource;
class FloatingPanel;
class GridView;
class QAction;
class QDateEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The CRM contacts of one seller or of all over a period: the detailed list, the counts per
// seller and kind, a contact's conversation, the printed list and its export.
class TfrmCRM : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmCRM(QWidget *owner = nullptr);
    ~TfrmCRM() override;

    void FormShow();
    void FiltraCrm();
    void periodo(int dias); // the "5 dias" ... "60 dias" buttons
    void Excluir1Click();
    void AdvGlowButton2Click();
    void butExportarClick();
    void butSairClick();

    QPushButton *butSair = nullptr;
    QPushButton *butExportar = nullptr;
    QPushButton *AdvGlowButton2 = nullptr;
    SellerChoice *cmbVendedor = nullptr;
    QPushButton *but5 = nullptr;
    QPushButton *but15 = nullptr;
    QPushButton *but30 = nullptr;
    QPushButton *but60 = nullptr;
    QDateEdit *dtIni = nullptr;
    QDateEdit *dtFim = nullptr;
    QTabWidget *PageControl1 = nullptr;
    GridView *cxGrid2 = nullptr; // "Detalhe"
    GridView *cxGrid1 = nullptr; // "Resumo"
    DataSource *dsCRM = nullptr;
    DataSource *dsCRM_Resumo = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Excluir1 = nullptr;
    FloatingPanel *dxDockPanel1 = nullptr;
    QPlainTextEdit *memConversa = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createTitleBar();
    void createSelection();
    void createGrids();
    void createConversation();

    bool m_shown = false;
};
