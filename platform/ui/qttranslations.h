#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons, file dialogs, context menus) in Brazilian Portuguese, from
// the translations installed with Qt. Returns false when they are not installed; the texts then
// stay in English.
bool installQtTranslations(QCoreApplication *app);
