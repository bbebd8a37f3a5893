#pragma once

#include "client/base/sellerchoice.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class DataSource;
class GridView;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class RestQuery;
class TfrmLoading;

// What the portfolio and credit screens share: the seller choice over the shared seller list,
// the "Detalhe" grid of the chosen seller's customers, the "Vendas" grid of one customer, and
// the background reads behind the loading overlay with both grids detached meanwhile.
class TFrmAnaliseVendedor : public QWidget
{
    Q_OBJECT
public:
    ~TFrmAnaliseVendedor() override;

    void FormShow();
    void cmbVendedorChange();
    void cxGridDBTableView2CellDblClick();
    void PageControl1Change(int page);
    void butExportarClick();
    void butSairClick();

    // Loads the chosen seller's customers / the current customer's rows, in the background.
    virtual void FiltraVendedor() = 0;
    virtual void FiltraVendas() = 0;

    QPushButton *butExportar = nullptr;
    QPushButton *butSair = nullptr;
    QGroupBox *grpVendedor = nullptr;
    SellerChoice *cmbVendedor = nullptr;
    QTabWidget *PageControl1 = nullptr;
    // Each grid is its own table view: cxGrid2 on "Detalhe", cxGrid1 on "Vendas".
    GridView *cxGrid2 = nullptr;
    GridView *cxGrid1 = nullptr;

    // The page shown, changed from code without running the page-change handler.
    void setActivePage(int page);

protected:
    TFrmAnaliseVendedor(QWidget *owner, const QString &objectName, const QString &caption,
                        const QString &title);

    // The note under the seller choice (the portfolio has one).
    void addNote(const QString &text);
    // The settings both grids share: read-only rows, group-by box, navigator, footer, indicator,
    // separator, empty text and the selection's colours.
    static void applyCommonSettings(GridView *view);

    // The query listed on "Detalhe" (a customer must be listed to open "Vendas").
    virtual RestQuery *masterQuery() const = 0;
    // Binds both grids to their data again (completion of every read).
    virtual void bindViews() = 0;
    // Before a read: the overlay over the screen and every grid off the shared queries.
    virtual void detachViews();

    // While a read of this screen runs, the queries are the worker's: a starter called meanwhile
    // (a typed name changes the choice at each key) returns true here and runs again, once,
    // when that read has completed - the newest such call wins.
    bool deferWhileReading(std::function<void()> again);
    // Runs a read: the overlay and detached grids, the body on a worker, then the error step
    // (a failed read closes the overlay first) and the completion step, which binds the grids.
    void startRead(std::function<void()> body);
    // A read of the chosen seller's rows: the choice is read here, on this thread; apply runs
    // on the worker with the seller value, and not at all when the choice names no seller.
    void startSellerRead(std::function<void(const QString &vendedor)> apply);
    // The field of the focused row of the "Detalhe" query, or nothing when it lists no one.
    QString currentCustomer(const QString &field) const;
    // A sales read's failure reported by the request instead of an exception, shown over the
    // overlay from the worker.
    static void showNuvemError(const QPointer<QObject> &screen, const QString &errorText);
    void closeOverlay();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectDblClick();
    // A choice made while the choice lacked its sellers: read them, then load it.
    void readSellersAndLoad();

    QPointer<TfrmLoading> m_overlay;
    bool m_reading = false;
    std::function<void()> m_again;
    std::function<void()> m_readEnded; // set while a close waits for the read
    bool m_shown = false;
    bool m_settingPage = false;
    int m_textChanges = 0; // changes of the seller text, and their number at the last pick
    int m_textChangesAtPick = 0;
};
