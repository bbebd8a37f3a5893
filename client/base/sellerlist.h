#pragma once

#include <QString>

#include <optional>

class QComboBox;
class QObject;

// The seller list shared by the CRM, portfolio and credit screens (DM.qryListaVendedor): fills
// a screen's seller choice and turns the chosen text into the seller value of the screen's
// query. The list stays open while any screen that filled a choice from it is open, so closing
// one of those screens does not leave the others loading nothing.
namespace SellerList {

// Clears the choice, adds "Todos" first for a user without a seller code, reads the list again
// (narrowed to the user's own seller when there is one) and adds each seller's name in the
// list's order. The screen counts as a user of the list until release(). Throws when the list
// cannot be read, leaving it closed.
void fill(QObject *screen, QComboBox *choice);

// The seller value for a choice: "%" for exactly "Todos" when the list was filled for a user
// without a seller code, else the code of the seller whose name is exactly the text. Nothing
// when no item is selected, the list is not open or no seller has that name.
std::optional<QString> value(int index, const QString &text);

// The item the choice shows: the selected one, or, with none selected, the item whose text is
// exactly the one typed (as when the box completed a typed name); -1 when there is none.
int chosenIndex(const QComboBox *choice);

// Whether the choice lacks the sellers: the list is not open, or its last read for this choice
// failed (another screen may have read it since, but this choice holds none of it).
bool needsReading(const QComboBox *choice);

// A screen that closes: the list is closed when no other screen uses it any more.
void release(QObject *screen);

// Screens that use the list now (for tests).
int users();

} // namespace SellerList
