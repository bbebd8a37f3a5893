#include "client/base/sellerlist.h"

#include "client/data/u_DM.h"

#include <QComboBox>
#include <QList>
#include <QPointer>

namespace {

QList<QPointer<QObject>> &listUsers()
{
    static QList<QPointer<QObject>> users;
    users.removeAll(QPointer<QObject>());
    return users;
}

// Whether the list was last read for a user without a seller code: only then is "Todos" one of
// the choice's items, and only then does it mean every seller.
bool &everySellerOffered()
{
    static bool offered = false;
    return offered;
}

// Choices whose last read of the list failed.
QList<QPointer<const QComboBox>> &unreadChoices()
{
    static QList<QPointer<const QComboBox>> choices;
    choices.removeAll(QPointer<const QComboBox>());
    return choices;
}

} // namespace

namespace SellerList {

void fill(QObject *screen, QComboBox *choice)
{
    QList<QPointer<QObject>> &users = listUsers();
    if (!users.contains(QPointer<QObject>(screen)))
        users.append(screen);

    choice->clear();
    everySellerOffered()
        = DM->qryLogin->FieldByName(QStringLiteral("CODVENDEDOR")).AsString().trimmed().isEmpty();
    if (everySellerOffered())
        choice->addItem(QStringLiteral("Todos"));
    RestQuery *list = DM->qryListaVendedor;
    QList<QPointer<const QComboBox>> &unread = unreadChoices();
    if (!unread.contains(QPointer<const QComboBox>(choice)))
        unread.append(choice);
    list->Close();
    list->Open();
    const int nome = list->FieldByName(QStringLiteral("NOME")).Index();
    for (int row = 0; row < list->RecordCount(); ++row)
        choice->addItem(list->valueAt(row, nome).toString());
    unread.removeAll(QPointer<const QComboBox>(choice));
}

bool needsReading(const QComboBox *choice)
{
    return !DM->qryListaVendedor->Active() || unreadChoices().contains(QPointer<const QComboBox>(choice));
}

std::optional<QString> value(int index, const QString &text)
{
    RestQuery *list = DM->qryListaVendedor;
    if (index < 0 || !list->Active())
        return std::nullopt;
    // A salesperson who types "Todos" names no seller of the list: nothing loads.
    if (everySellerOffered() && text == QLatin1String("Todos"))
        return QStringLiteral("%");
    const int nome = list->FieldByName(QStringLiteral("NOME")).Index();
    const int vendedor = list->FieldByName(QStringLiteral("VENDEDOR")).Index();
    for (int row = 0; row < list->RecordCount(); ++row) {
        if (list->valueAt(row, nome).toString() == text)
            return list->valueAt(row, vendedor).toString();
    }
    return std::nullopt;
}

int chosenIndex(const QComboBox *choice)
{
    if (choice->currentIndex() >= 0)
        return choice->currentIndex();
    // Typing a name selects no item by itself, even once the box has completed it.
    return choice->findText(choice->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void release(QObject *screen)
{
    QList<QPointer<QObject>> &users = listUsers();
    users.removeAll(QPointer<QObject>(screen));
    if (users.isEmpty())
        DM->qryListaVendedor->Close();
}

int users()
{
    return int(listUsers().size());
}

} // namespace SellerList
