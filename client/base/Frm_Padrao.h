#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DBButton;
class DBText;
class DataSource;
class Dataset;
class GridView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class RestQuery;
class TfrmLoading;

// The base of the register screens: a "Consulta" tab whose search runs in the background over
// every column of the template's tables, a "Cadastro" tab where the chosen row is edited with
// the data buttons, function keys for every action, and export of the result grid. A
// descendant sets the fields below, then calls FormCreate, and implements CarregaCadastro.
class TFrmPadrao : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmPadrao(QWidget *owner = nullptr);
    ~TFrmPadrao() override;

    RestQuery *qryFiredac = nullptr; // unused; the column lookup uses the data module's
    RestQuery *datasetCRUD = nullptr;
    DataSource *datasourceCRUD = nullptr;
    QString Tabela;
    QString chave;
    QString campoBusca;
    QString sqlPadrao;
    QString oldValue;
    QString cxGridAtual;
    bool inativos = false;
    // Columns ("TABLE.COLUMN") the search leaves out, such as a password.
    QStringList camposForaDaPesquisa;
    bool Master = false;

    // Loads the row selected in the result grid into the CRUD query.
    virtual void CarregaCadastro() = 0;

    void SetaFocus();
    void LimpaCamposTAG1();
    void FuncaoTecladoFiledoBoi(const QString &Key, Dataset *DataSet, const QString &FieldFocus);

    // The search button (F6, Enter in the box); descendants set Whereadicional and call the base.
    virtual void butPesquisaClick();
    void butLimparClick();
    void butSairClick();
    void butExportarClick();
    void TabSheet1Exit();

    // The statement of a search; opens DataSet on it. Raises on a failing statement. The text is
    // looked for in every column but those of foraDaPesquisa ("TABLE.COLUMN").
    static void PesquisaSql(const QString &Texto, const QString &Tabela, const QString &InstrucaoSQL,
                            const QString &whereAdicional, bool Contenha, RestQuery *DataSet,
                            const QStringList &foraDaPesquisa = {});
    // A column of the search as text of the connection's character set, whatever its type.
    static QString comoTexto(const QString &coluna);
    // Columns ("TABLE.COLUMN", upper case) of the tables of the statement's FROM part, from the
    // database's system tables; reports its own failures.
    static void GetCamposTabelaS(const QString &InstrucaoSql, QStringList &Lista);
    // The statement GetCamposTabelaS runs on the system tables.
    static QString sqlCampos(const QString &InstrucaoSql);
    // The exported file's name, or empty when cancelled.
    static QString ExportaGrid(GridView *grid);
    // Both the main window and the screen wider than 1024 pixels: the layout follows the window.
    static bool layoutAmplo(int larguraPrincipal, int larguraTela);

    // The search query and its data source (the result grid's).
    RestQuery *qryConsulta() const { return m_qryConsulta.get(); }
    DataSource *dsConsulta = nullptr;
    bool pesquisando() const { return m_pesquisando; }
    // The click action of "Imprimir [Ctrl+P]", when the screen binds one.
    std::function<void()> imprimir;

    QScrollArea *ScrollPadrao = nullptr;
    QWidget *panelBarra = nullptr;
    QLabel *Label9 = nullptr;
    DBText *DBText5 = nullptr;
    DBText *DBText6 = nullptr;
    DBButton *butPadraoNOVO = nullptr;
    QPushButton *AdvGlowButton3 = nullptr;
    QPushButton *AdvGlowButton2 = nullptr;
    QPushButton *butExportar = nullptr;
    QPushButton *butSair = nullptr;
    QTabWidget *pg01 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label20 = nullptr;
    QLineEdit *EdtPesquisa = nullptr;
    QRadioButton *RBContenha = nullptr;
    QRadioButton *RBComeca = nullptr;
    QPushButton *butPesquisa = nullptr;
    QPushButton *butLimpar = nullptr;
    QCheckBox *CbListarInativos = nullptr;
    GridView *cxGrid = nullptr;
    QTabWidget *pg02 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QLabel *labelINFO = nullptr;
    QWidget *Panel1 = nullptr;
    DBButton *butPadraoIncluir = nullptr;
    DBButton *butPadraoSalvar = nullptr;
    DBButton *butPadraoCancelar = nullptr;
    DBButton *butPadraoExcluir = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusBar1Panels[2] = {};

signals:
    // The search's completion step has run (tests and benchmarks wait for it).
    void pesquisaConcluida();

protected:
    // Run by the descendant's creation, after it has set the fields.
    void FormCreate();
    // The base close: the search query closed, the CRUD query closed with its key cleared.
    void FormClose();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    QString Whereadicional;

private:
    void buildTopBar(QWidget *content);
    void buildPages(QWidget *content);
    void buildSearchPage();
    void buildEditPage();
    void applyLayout();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    bool FormKeyPress(); // Enter; true when the key was taken
    void EdtPesquisaKeyDown();
    void cxGridDBTableView1CellDblClick();
    void pg01Change(int index);
    void LimpaPesquisa();
    void GuardaValorAnterior(QWidget *control);
    void DefineDataSourceBotoes(DataSource *source);
    void reabreConsulta();
    void ErroPesquisa(const QString &message);
    void ConcluiPesquisa();
    void fechaOverlay();

    std::shared_ptr<RestQuery> m_qryConsulta;
    QWidget *m_content = nullptr;
    QPointer<TfrmLoading> m_overlay;
    bool m_pesquisando = false;
    bool m_created = false;
    int m_lastPage = 0;
};

// True when the focus is in a grid (its rows or an editor inside them).
bool GridComFoco();
// The text before the first blank, upper-cased.
QString PrimeiraPalavra(const QString &texto);
