#pragma once

#include "dataaware.h"

#include <QLineEdit>

// A line edit bound to a field: shows its text, and typing puts the row into edit.
class DBEdit : public DataAware<QLineEdit>
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

private:
    void showField();
};
