// Reader selection: the list of readers offered to the user, the start-up
// check that a reader is stored and the menu command that changes it.
#include "app/duraruvo.h"

#include "cardlib/device/location.h"
#include "cardlib/device/outcome.h"
#include "cardlib/kvP11.h"
#include "cardlib/storedreader.h"

#include <vector>

#include <QInputDialog>
#include <QSettings>

namespace {

const char kReaderKey[] = "Settings/reader";
// Room for the longest list pcsc-lite can report: at most 16 readers
// (PCSCLITE_MAX_READERS_CONTEXTS) whose names take at most 128 bytes each with
// their separator (MAX_READERNAME). Sized so, the first reading fits, and the
// library's "does not fit" log line stays a real surprise; a PC/SC
// implementation with other limits still gets a second reading at the size
// the library asks for.
constexpr long kReaderListBuffer = 16 * 128;

// Read as every device operation reads it, so the check and the menu see
// the reader that the operations will use.
QString storedReader(const VakiPaths& paths)
{
    return getReader(paths.settingsFile());
}

void storeReader(const VakiPaths& paths, const QString& name)
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue(kReaderKey, name);
}

// The reader names joined by "|", or an empty list when there is none or
// PC/SC cannot be reached.
QStringList pcscReaderNames()
{
    std::vector<char> buffer(kReaderListBuffer, '\0');
    long length = kReaderListBuffer;
    kv::device::Outcome listed = kv::device::outcomeOf(kvGetReaderName(buffer.data(), &length));
    if (listed.rc == 1 && listed.rv == KVERR_BUFFER_OVERFLOW && length > kReaderListBuffer) {
        buffer.assign(static_cast<std::size_t>(length), '\0');
        listed = kv::device::outcomeOf(kvGetReaderName(buffer.data(), &length));
    }
    if (!listed.ok())
        return {};
    return QString::fromLatin1(buffer.data())
        .split(QLatin1Char('|'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

} // namespace

QStringList duraruvo::readerChoices()
{
    QStringList choices = pcscReaderNames();
    // The maker's USB token, always offered, always last.
    choices << QString::fromLatin1(kv::device::kTokenReader);
    return choices;
}

void duraruvo::checkReader()
{
    const QStringList choices = readerChoices();
    reader = storedReader(paths);

    if (reader.isEmpty()) {
        // A user's first start (or every start until a reader is chosen)
        // opens with the About box.
        about();
        if (choices.size() == 1) {
            reader = choices.first();
            storeReader(paths, reader);
            return;
        }
        bool ok = false;
        const QString answer =
            QInputDialog::getItem(this, tr("Lettore SmartCard"),
                                  tr("\nSeleziona il lettore da usare:"), choices, 0, false, &ok);
        if (ok && !answer.isEmpty()) {
            reader = answer;
            storeReader(paths, reader);
        }
        return;
    }

    if (choices.contains(reader, Qt::CaseSensitive))
        return;

    bool ok = false;
    const QString answer =
        QInputDialog::getItem(this, tr("Lettore SmartCard"),
                              tr("\nIl Lettore settato non è presente nel sistema!\n\nSeleziona il "
                                 "nuovo lettore da usare:"),
                              choices, 0, false, &ok);
    if (ok && !answer.isEmpty()) {
        reader = answer;
        storeReader(paths, reader);
    }
}

void duraruvo::lettoreSmartCard()
{
    const QStringList choices = readerChoices();
    reader = storedReader(paths);

    int current = reader.isEmpty() ? -1 : choices.indexOf(reader);
    if (current < 0)
        current = 0;

    bool ok = false;
    const QString answer = QInputDialog::getItem(this, tr("Lettore SmartCard"),
                                                 tr("\nSeleziona il lettore da usare:\n"), choices,
                                                 current, false, &ok);
    if (ok && !answer.isEmpty()) {
        reader = answer;
        storeReader(paths, reader);
    }
}
