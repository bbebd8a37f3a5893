#pragma once

#include "dataaware.h"

#include <QLabel>

// A label that shows a field's display text.
class DBText : public DataAware<QLabel>
{
    Q_OBJECT
public:
    explicit DBText(QWidget *parent = nullptr);

private:
    void showField();
};
