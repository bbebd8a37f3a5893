#pragma once

#include "client/base/u_frmPadraoDialog.h"

#include <QPointer>

class ClickableImage;
class DBEdit;
class DBMemo;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;

// Records the next status step of the current order, with a note and, when shipping, the
// tracking code; also reopens an earlier step to read or amend its note.
class TfrmMovOrc : public TfrmPadraoDialog
{
    Q_OBJECT
public:
    TfrmMovOrc(QWidget *AOwner, int status);
    ~TfrmMovOrc() override;

    void CarregaMov(int AStatus);

    void imgPagoClick();
    void imgSeparadoClick();
    void imgFaturadoClick();
    void imgEnviadoClick();
    void imgFinalizadoClick();
    void btnAceitarClick();
    void butRastreioClick();

    // The public tracking page (followed by "/consulta/" and the code); a setting of "Param.cfg".
    static QString paginaRastreio();

    QLabel *lblStatus = nullptr;
    ClickableImage *img[6] = {}; // imgEfetuado .. imgFinalizado
    ClickableImage *imgGray[6] = {}; // imgEfetuadoGray .. imgFinalizadoGray
    DBEdit *DBEdit1 = nullptr; // order ID
    DBEdit *DBEdit2 = nullptr; // customer
    DBEdit *DBEdit3 = nullptr; // movement date and time
    DBMemo *DBMemo1 = nullptr; // movement note
    QLabel *lblRastreio = nullptr;
    DBEdit *dbEdtRastreio = nullptr;
    QToolButton *butRastreio = nullptr;

    int shownStep() const { return m_step; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createConnections();
    QLabel *createStatusLabel();
    QHBoxLayout *createStepImages();
    QGridLayout *createOrderFields();
    DBMemo *createNoteMemo();
    QHBoxLayout *createTrackingRow();
    void stepClicked(int step, const char *flag);
    bool stepStored() const;
    void keepNoteOnStoredStep(const QString &note);
    void rereadOrders();

    int m_step = -1;
    bool m_rereadOnClose = false; // a step was found recorded by another user meanwhile
};

extern QPointer<TfrmMovOrc> frmMovOrc;
