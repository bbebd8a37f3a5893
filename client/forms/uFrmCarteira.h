#pragma once

#include "uFrmAnaliseVendedor.h"

#include <QColor>

class GridLevel;

// A salesperson's customer portfolio: each customer with the last CRM contact and the last
// 365 days of purchases, coloured by contact and purchase; a customer's sales with their items
// on "Vendas".
class TFrmCarteira : public TFrmAnaliseVendedor
{
    Q_OBJECT
public:
    explicit TFrmCarteira(QWidget *owner = nullptr);
    ~TFrmCarteira() override;

    void FiltraCarteira();
    void FiltraVendedor() override { FiltraCarteira(); }
    void FiltraVendas() override;

    // Text colour of a portfolio row not selected: red never contacted, blue contacted with
    // purchases, black otherwise.
    static QColor corDaLinha(const QVariant &ultimoCrm, const QVariant &total);

    DataSource *dsCarteira = nullptr;
    GridLevel *cxGrid1Level2 = nullptr; // the sale items under each sale

protected:
    RestQuery *masterQuery() const override;
    void bindViews() override;
    void detachViews() override;

private:
    void buildCarteira();
    void buildVendas();
};
