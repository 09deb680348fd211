// The signature device as every part of the program names it: the maker's
// USB token behind the reader entry "Marvok", with its own module on its
// first slot, or a card in a PC/SC reader, found by its ATR in atr.ini.
// Qt Core only, so the command-line signer can share it with the dialogs.
#pragma once

#include <QByteArray>
#include <QString>

namespace kv::device {

// The reader entry of the USB token, its module and its slot.
inline constexpr char kTokenReader[] = "Marvok";
inline constexpr char kTokenModule[] = "zezodi4voruv.so";
inline constexpr int kTokenSlot = 0;

bool isToken(const QByteArray& reader);

// The stored reader of the settings file at `path` as the library's C calls
// take it: the bytes of getReader(path) (Latin-1, ending at the first NUL).
QByteArray storedReaderBytes(const QString& path);

// The ATR table that applies: the user's own copy in `userFolder` (the
// program makes it at its first start and the user may extend it), else the
// installed one in `installedFolder`, for a program that never made the copy.
QString atrTable(const QString& userFolder, const QString& installedFolder);

// A file name as the library's C calls take it.
QByteArray nativePath(const QString& path);

} // namespace kv::device
