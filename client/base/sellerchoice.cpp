#include "client/base/sellerchoice.h"

#include "client/base/sellerlist.h"
#include "client/data/u_DM.h"
#include "platform/rtl/exception.h"

#include <QLineEdit>
#include <QSignalBlocker>

SellerChoice::SellerChoice(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, &SellerChoice::chosen);
    // A name typed into an empty box matches no item: Enter is its only sign.
    connect(lineEdit(), &QLineEdit::returnPressed, this, &SellerChoice::chosen);
}

bool SellerChoice::fill(QObject *screen)
{
    QString failure;
    bool read = false;
    {
        const QSignalBlocker blocker(this);
        const QString text = currentText();
        try {
            SellerList::fill(screen, this);
            read = true;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            failure = exceptionText(e);
        }
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        setEditText(text);
    }
    if (!read)
        DM->ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro ao buscar vendedores : ") + failure);
    return read;
}

void SellerChoice::showPopup()
{
    if (SellerList::needsReading(this)) {
        emit sellersWanted();
        // Not read (the failure has been said): opening on nothing would say nothing.
        if (SellerList::needsReading(this))
            return;
    }
    QComboBox::showPopup();
}

void SellerChoice::chosen()
{
    if (m_queued || !SellerList::needsReading(this))
        return;
    // Enter brings both returnPressed and activated: one read, and no message between the two.
    m_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            if (SellerList::needsReading(this))
                emit chosenUnread();
        },
        Qt::QueuedConnection);
}
