#pragma once

class QWidget;

// Exports a business screen's list grid (the one named "cxGrid2", whichever page is in front)
// through the data module's export and opens the file written; a cancelled export opens nothing.
void exportScreenGrid(QWidget *screen);
