#pragma once

// Hands the data module the windows it shows (error window, status window, connection dialog,
// confirmation): client/app is the one layer that knows both.
void installDataModuleWindows();
