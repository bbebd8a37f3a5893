#pragma once

#include "dataaware.h"

#include <QPlainTextEdit>

// A multi-line edit bound to a field, with an optional maximum length in characters.
class DBMemo : public DataAware<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length) { m_maxLength = length; } // 0: no limit

private:
    void showField();
    void textTyped();

    int m_maxLength = 0;
    bool m_showing = false;
};
