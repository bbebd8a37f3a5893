#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolButton;
class Ribbon;
class TDM;

// The MDI main window: ribbon, permission checks, status bar; owns the data module.
class TfrmPrincipal : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget *parent = nullptr);
    ~TfrmPrincipal() override;

    Ribbon *dxRibbon1 = nullptr;
    QMdiArea *mdiArea = nullptr;
    QLabel *StatusBar1Panels[4] = {};

    void setStatusPanel(int panel, const QString &text);
    QString statusPanel(int panel) const;

    // Opens (or brings to the front) the screen of a ribbon button after checking the flag;
    // a button whose screen is not part of this version has no factory and opens nothing.
    using ScreenFactory = std::function<QWidget *(TfrmPrincipal *owner)>;
    void openScreen(const QString &flag, QPointer<QWidget> &global, const ScreenFactory &factory);
    // Puts a screen into the MDI area, maximized, and shows it.
    QMdiSubWindow *showChild(QWidget *screen);

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();

    void dxBarLargeButton11Click(); // "Pedido Venda"
    void dxBarLargeButton48Click(); // "CRM"
    void dxBarLargeButton49Click(); // "Carteira Clientes"
    void dxBarLargeButton50Click(); // "Créditos"
    void dxBarLargeButton36Click(); // "Usuarios"
    void dxBarLargeButton37Click(); // "Trocar Usuario"

    static QString designCaption();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildRibbon();
    void showLoggedUser();
    bool m_shownOnce = false;
};

extern TfrmPrincipal *frmPrincipal;
extern QPointer<QWidget> frmORC;
extern QPointer<QWidget> frmCRM;
extern QPointer<QWidget> FrmCarteira;
extern QPointer<QWidget> FrmCreditos;
extern QPointer<QWidget> frmUsuarios;
