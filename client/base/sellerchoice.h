#pragma once

#include <QComboBox>

// The seller choice of the CRM, portfolio and credit screens: an editable box filled from the
// shared seller list. A box left without its sellers (the data server was down when the screen
// read them) asks for them again when it is used: before it opens, and after a choice (an item
// picked, Enter), which then goes on as chosen.
class SellerChoice : public QComboBox
{
    Q_OBJECT
public:
    explicit SellerChoice(QWidget *parent = nullptr);

    // Reads the list for the screen and fills the box, keeping the text shown and choosing its
    // item when it is still offered. A failure is shown as at the screen's start ("Erro ao buscar
    // vendedores : ..."); false then.
    bool fill(QObject *screen);

    void showPopup() override;

signals:
    // The box is about to open without its sellers: the screen fills it now, when it may read.
    void sellersWanted();
    // A choice was made without the sellers: once per choice, after the event that made it. The
    // screen fills the box and, when that worked, loads the choice.
    void chosenUnread();

private:
    void chosen();

    bool m_queued = false;
};
