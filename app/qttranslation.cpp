#include "app/qttranslation.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslation(const QString& folder)
{
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Italian whatever the user's locale: every text of the program is.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_it"), from))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    // The application keeps it as long as it lives.
    translator.release()->setParent(QCoreApplication::instance());
    return true;
}

bool installProgramTranslation()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/vakiutil_it.qm")) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(QCoreApplication::instance());
    return true;
}
