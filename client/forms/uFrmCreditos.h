#pragma once

#include "uFrmAnaliseVendedor.h"

// The store-credit balances of a salesperson's customers (zero balances left out), and a
// customer's credit entries on "Vendas".
class TFrmCreditos : public TFrmAnaliseVendedor
{
    Q_OBJECT
public:
    explicit TFrmCreditos(QWidget *owner = nullptr);
    ~TFrmCreditos() override;

    void FiltraCreditos();
    void FiltraVendedor() override { FiltraCreditos(); }
    void FiltraVendas() override;

    DataSource *dsCreditos = nullptr;
    DataSource *dsCreditos_Detalhe = nullptr;

protected:
    RestQuery *masterQuery() const override;
    void bindViews() override;
};
