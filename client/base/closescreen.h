#pragma once

class QWidget;

// Closes a business screen together with the window frame the main window gave it, so that
// the frame does not stay behind empty; a screen shown on its own just closes.
void closeScreen(QWidget *screen);
