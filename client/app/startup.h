#pragma once

class TfrmPrincipal;

// The main program's start-up, up to the message loop: splash, main window (with the data module
// inside it), version and build texts, splash closed. Returns the main window, not yet shown.
TfrmPrincipal *IniciaAplicacao();
