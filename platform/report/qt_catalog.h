#pragma once

// Qt's own dialogs (the print dialog, the file dialog) speak the interface
// language through Qt's translation catalogs, installed from Qt's
// translations folder; English needs none.
void UseQtTranslations(int language);
