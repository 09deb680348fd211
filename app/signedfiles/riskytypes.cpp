#include "signedfiles/riskytypes.h"

#include <QMimeDatabase>
#include <QStringList>

namespace {

// Suffixes a desktop or a shell would run, whatever the MIME database on
// this machine knows of them.
const QStringList& runnableSuffixes()
{
    static const QStringList suffixes = {
        "desktop",  "kdelnk",   "directory",  "sh",          "bash",     "csh",     "zsh",
        "ksh",      "fish",     "tcsh",       "exe",         "com",      "scr",     "msi",
        "msp",      "bat",      "cmd",        "jar",         "jnlp",     "class",   "war",
        "ear",      "py",       "pyc",        "pyo",         "pyw",      "pyz",     "pyzw",
        "pl",       "pm",       "rb",         "php",         "phar",     "js",      "jse",
        "mjs",      "cjs",      "lua",        "tcl",         "awk",      "vbs",     "vbe",
        "wsf",      "wsh",      "ps1",        "psm1",        "lnk",      "url",     "hta",
        "cpl",      "appimage", "run",        "bin",         "elf",      "so",      "ko",
        "deb",      "rpm",      "apk",        "dll",         "reg",      "command", "action",
        "workflow", "flatpak",  "flatpakref", "flatpakrepo", "snap",     "x86_64",  "pif",
        "gadget",   "msc",      "service",    "theme",       "xpi",      "crx",     "applescript",
        "scpt",     "inf",      "ins",        "isp",         "appref-ms"};
    return suffixes;
}

// What the desktop acts on: the name without the blanks and dots it would
// drop at the end ("x.sh ", "x.desktop."), in one case.
QString normalisedName(const QString& name)
{
    QString plain = name.section(QLatin1Char('/'), -1).toCaseFolded();
    while (!plain.isEmpty() && (plain.back().isSpace() || plain.back() == QLatin1Char('.')))
        plain.chop(1);
    return plain;
}

bool mimeRunsCode(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    // JSON is JavaScript's subtype in the database, but only data.
    if (type.inherits(QStringLiteral("application/json")))
        return false;
    static const QStringList runnable = {"application/x-executable",
                                         "application/x-sharedlib",
                                         "application/x-shellscript",
                                         "text/x-script",
                                         "application/x-desktop",
                                         "application/x-ms-dos-executable",
                                         "application/x-msdownload",
                                         "application/x-msi",
                                         "application/vnd.microsoft.portable-executable",
                                         "application/x-java-archive",
                                         "application/java-archive",
                                         "application/x-java",
                                         "application/x-java-jnlp-file",
                                         "application/ecmascript",
                                         "application/javascript",
                                         "application/x-perl",
                                         "application/x-ruby",
                                         "application/x-php",
                                         "text/x-python",
                                         "text/x-python3",
                                         "application/x-python-bytecode",
                                         "text/x-lua",
                                         "text/vbscript",
                                         "application/x-deb",
                                         "application/vnd.debian.binary-package",
                                         "application/x-rpm",
                                         "application/vnd.android.package-archive",
                                         "application/vnd.appimage",
                                         "application/x-iso9660-appimage",
                                         "application/x-mswinurl",
                                         "application/x-ms-shortcut",
                                         "application/x-flatpak",
                                         "application/vnd.flatpak",
                                         "application/vnd.flatpak.ref",
                                         "application/vnd.snap",
                                         "application/x-core",
                                         "application/x-object"};
    for (const QString& parent : runnable)
        if (type.inherits(parent))
            return true;
    return false;
}

} // namespace

bool runsCode(const QString& name, const QByteArray& head, bool executable)
{
    if (executable)
        return true;
    const QString plain = normalisedName(name);
    // A name that is all blanks and dots, or hides its end, is not
    // something to hand to a desktop.
    if (plain.isEmpty() || plain.contains(QChar(0)))
        return true;
    // Every suffix counts, not only the last: a desktop that matches globs
    // its own way may act on an inner one ("x.sh.~1~"), and refusing is the
    // cheaper mistake.
    const QStringList parts = plain.split(QLatin1Char('.'));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (runnableSuffixes().contains(parts[i].trimmed()))
            return true;
    // A script or a program whatever its name says.
    if (head.startsWith("#!") ||
        head.startsWith("\x7f"
                        "ELF") ||
        head.startsWith("MZ"))
        return true;
    const QMimeDatabase mimes;
    for (const QMimeType& type : mimes.mimeTypesForFileName(plain))
        if (mimeRunsCode(type))
            return true;
    return mimeRunsCode(mimes.mimeTypeForData(head));
}
