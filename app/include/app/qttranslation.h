// Qt's own texts (standard buttons, the file dialog, context menus) in
// Italian, like the rest of the program.
#pragma once

#include <QString>

// Installs Qt's Italian catalogue, qtbase_it.qm, from `folder` (by default
// the folder of Qt's installed catalogues) into the application, which must
// exist and owns the translator from then on. False when the catalogue is
// missing or unreadable: Qt's texts then stay in English, nothing else changes.
bool installQtTranslation(const QString& folder = QString());

// Installs the program's own Italian catalogue, built into the program, for
// the few texts of its code that are English; searched before Qt's. False
// when it cannot be loaded.
bool installProgramTranslation();
