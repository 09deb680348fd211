#include "signedfiles/riskytypes.h"

#include <QFileInfo>
#include <QStringList>

bool runsCode(const QString& name, const QByteArray& head, bool executable)
{
    static const QStringList suffixes = {
        "desktop", "sh",       "bash",       "csh",  "zsh",    "ksh",      "exe",    "com",
        "scr",     "msi",      "bat",        "cmd",  "jar",    "py",       "pyc",    "pyw",
        "pl",      "rb",       "php",        "js",   "jse",    "mjs",      "vbs",    "vbe",
        "wsf",     "ps1",      "lnk",        "hta",  "cpl",    "appimage", "run",    "bin",
        "elf",     "so",       "deb",        "rpm",  "apk",    "dll",      "reg",    "command",
        "action",  "workflow", "flatpakref", "snap", "x86_64", "pif",      "gadget", "msc"};
    if (executable)
        return true;
    if (suffixes.contains(QFileInfo(name).suffix(), Qt::CaseInsensitive))
        return true;
    // A script or a program whatever its name says.
    return head.startsWith("#!") ||
           head.startsWith("\x7f"
                           "ELF") ||
           head.startsWith("MZ");
}
