// The error object's messages and the library log's line format.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib/kverrors.h"
#include "cardlib/utility.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "tests/support/temphome.h"

namespace {

// What the process writes to its standard output while `run` runs.
template <typename Run> QByteArray standardOutputOf(Run run)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "(no capture file)";
    // Text buffered earlier goes to the real output before the descriptor is swapped; otherwise it
    // would end up in the capture.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    run();
    // Buffered output of run is pushed out while descriptor 1 still leads to the capture file.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file offset with the capture, and the writes left it at
    // the end.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

// Three things are tested: the text an Exception builds from code and detail, the text
// caughtErrorText() gives inside a handler, and the lines logit() writes. The log tests make a
// TempHome each, so they start without a log.
class ErrorsTest : public QObject
{
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
    void otherThrows_data();
    void otherThrows();
    void detail_data();
    void detail();
    void logLines_data();
    void logLines();
    void logAppendsAndStaysPrivate();
    void logCannotBeOpened_data();
    void logCannotBeOpened();
};

void ErrorsTest::messages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("OK") << 0 << "OK: ";
    QTest::newRow("GENERIC") << 1 << "generico: ";
    QTest::newRow("INI_READ_ERROR") << 2 << "Errore nella lettura del file di inizializzazione";
    QTest::newRow("INI_NOT_SET") << 3 << "Errore nella lettura del file di inizializzazione";
    QTest::newRow("DEVICE_CONNECTION_ERROR")
        << 4 << "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA";
    QTest::newRow("FIREFOX_CONFIG_ERROR")
        << 5 << "Errore nell'accesso al file di configurazione del browser Firefox";
    QTest::newRow("PASSWORD_CRYPT_ERROR")
        << 6 << "Errore nell'operazione di cifratura/decifratura della password";
    QTest::newRow("TEMP_FILE_OPEN_ERROR") << 7 << "Errore nell'apertura del file temporaneo";
    QTest::newRow("ATR_READ_ERROR")
        << 8 << "Errore nella lettura del codice ATR del Dispositivo di Firma";
    QTest::newRow("PKCS11_LOAD_ERROR") << 9 << "Errore nel caricamento della libreria PKCS#11";
    QTest::newRow("CERT_READ_ERROR")
        << 10 << "Errore nella lettura dei certificati dal Dispositivo di Firma";
    QTest::newRow("VERIFY_LIB_INIT_ERROR")
        << 11 << "Errore nell'inizializzazione della libreria di verifica";
    QTest::newRow("VERIFY_RESULT_READ_ERROR")
        << 12 << "Errore nella lettura dell'esito della verifica";
    QTest::newRow("NO_SIGNATURE_CERT")
        << 13 << "Nessun certificato di firma presente sul Dispositivo di Firma";
    QTest::newRow("SLOT_READ_ERROR") << 14 << "Errore nella lettura dello slot";
    QTest::newRow("CLAMWIN_INI_READ_ERROR")
        << 15 << "Errore nella lettura del file di inizializzazione di ClamWin";
    QTest::newRow("PROGRAM_EXEC_ERROR") << 16 << "Errore nell'esecuzione del programma";
    QTest::newRow("INTERNET_CONNECTION_ERROR") << 17 << "Errore nella connessione internet";
    QTest::newRow("TEMP_FILE_ACCESS_ERROR") << 18 << "Errore nell'accesso a un file temporaneo";
    QTest::newRow("BASE64_DECODE_ERROR") << 19 << "Errore nella decodifica del file da base 64";
    QTest::newRow("NO_READER_SET") << 20 << "Nessun lettore impostato";
    // 20 is the highest code with a text, so 21 and -1 probe both ends of the range.
    QTest::newRow("past the table") << 21 << "undefined exception ";
    QTest::newRow("negative") << -1 << "undefined exception ";
}

void ErrorsTest::messages()
{
    QFETCH(int, code);
    QFETCH(QString, message);

    // The cast lets values outside the enumeration's names through, and getCode() has to hand them
    // back unchanged. The null detail adds nothing to the text.
    const Exception error(static_cast<Exception::Code>(code), QString());
    QCOMPARE(error.getMessage(), message);
    QCOMPARE(static_cast<int>(error.getCode()), code);

    // Thrown and caught by value, as the handlers do.
    try {
        // Throwing a named object copies it, so the message has to survive the copy.
        throw error;
    } catch (Exception const& caught) {
        QCOMPARE(caught.getMessage(), message);
    }
    // The commands' one handler shows the same text.
    try {
        throw error;
    } catch (...) {
        // Takes no argument: it depends on the exception being handled right now, so it belongs
        // inside a catch block.
        QCOMPARE(caughtErrorText(), message);
    }
}

// Anything else thrown out of a command is shown with the generic text,
// whatever it carries.
void ErrorsTest::otherThrows_data()
{
    QTest::addColumn<std::function<void()>>("thrower");
    QTest::newRow("standard exception with a text")
        << std::function<void()>([] { throw std::runtime_error("dettaglio interno"); });
    QTest::newRow("allocation failure") << std::function<void()>([] { throw std::bad_alloc(); });
    QTest::newRow("a plain value") << std::function<void()>([] { throw 7; });
}

void ErrorsTest::otherThrows()
{
    QFETCH(std::function<void()>, thrower);
    // Stays null when the thrower doesn't throw, and the comparison then fails.
    QString text;
    try {
        thrower();
    } catch (...) {
        text = caughtErrorText();
    }
    QCOMPARE(text, QString("Errore generico nell'esecuzione dell'applicazione"));
}

void ErrorsTest::detail_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");

    // A null detail leaves the message as it is, while a non-null one, even if empty, adds a line
    // feed first: code 20 gives the bare text here and the same text with a closing line feed in
    // the next row.
    QTest::newRow("no detail") << 20 << QString() << "Nessun lettore impostato";
    QTest::newRow("empty detail still breaks the line")
        << 20 << QString("") << "Nessun lettore impostato\n";
    QTest::newRow("detail on its own line")
        << 10 << "x"
        << "Errore nella lettura dei certificati dal Dispositivo di Firma\nx";
    QTest::newRow("unknown code with detail") << 99 << "y"
                                              << "undefined exception \ny";
}

void ErrorsTest::detail()
{
    QFETCH(int, code);
    QFETCH(QString, detail);
    QFETCH(QString, message);

    QCOMPARE(Exception(static_cast<Exception::Code>(code), detail).getMessage(), message);
}

void ErrorsTest::logLines_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");

    QTest::newRow("place and text") << "kvLogin"
                                    << "C_Login, retcode: 0x0a0"
                                    << " : kvLogin C_Login, retcode: 0x0a0\n";
    // Separator, empty place, blank, empty text, line end: the two empty fields leave two blanks
    // after the colon.
    QTest::newRow("both empty") << QString() << QString() << " :  \n";
    // Needs the text to be written as UTF-8, because the test decodes the log as such.
    QTest::newRow("accented text") << "tvInit_2"
                                   << "perché: 0"
                                   << " : tvInit_2 perché: 0\n";
}

// A new user's first line creates ~/.vaki; the line starts with the date and
// the 24-hour time.
void ErrorsTest::logLines()
{
    QFETCH(QString, place);
    QFETCH(QString, text);
    QFETCH(QString, tail);

    TempHome home;
    QVERIFY(!QFile::exists(home.vakiFolder()));
    logit(place, text);

    const QString line = QString::fromUtf8(home.log());
    // The lookahead leaves the separator out of the match. A stamp has 10 characters of date, a
    // blank and 8 of time, so capturedLength() is 19 and mid(19) starts at the separator, as the
    // tail column does.
    static const QRegularExpression stamp("^(0[1-9]|[12][0-9]|3[01])/(0[1-9]|1[0-2])/[0-9]{4} "
                                          "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"
                                          "(?= : )");
    const QRegularExpressionMatch match = stamp.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(line.mid(match.capturedLength()), tail);
}

void ErrorsTest::logAppendsAndStaysPrivate()
{
    TempHome home;
    logit("kvOpenSession", "first");
    logit("kvFinalize", "second");

    const QList<QByteArray> lines = home.log().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last line end
    // Compared by their ends, since the stamp in front changes with the clock.
    QVERIFY(lines[0].endsWith(" : kvOpenSession first"));
    QVERIFY(lines[1].endsWith(" : kvFinalize second"));
    QVERIFY(lines[2].isEmpty());

    // Masking leaves the group and other bits that must be clear; the owner's bits are not judged.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile(home.vakiFolder() + "/kvcrypto.log").permissions() & others,
             QFileDevice::Permissions());
}

void ErrorsTest::logCannotBeOpened_data()
{
    QTest::addColumn<QString>("obstacle");

    QTest::newRow("log writable") << QString();
    QTest::newRow("a plain file named .vaki") << ".vaki";
    QTest::newRow("a folder named kvcrypto.log") << ".vaki/kvcrypto.log";
}

// A log that cannot be opened is said on standard output; the library
// function that logged goes on and fails for its own reason as usual.
void ErrorsTest::logCannotBeOpened()
{
    QFETCH(QString, obstacle);

    TempHome home;
    // A plain file in the folder's place stops the folder from being made. In the other row mkpath
    // makes .vaki and, inside it, a folder with the log's name, so the folder exists but the log
    // can't be opened as a file.
    if (obstacle == ".vaki") {
        QFile file(home.vakiFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!obstacle.isEmpty()) {
        QVERIFY(QDir().mkpath(home.path() + "/" + obstacle));
    }

    int result = 0;
    unsigned long error = 0;
    const QByteArray printed = standardOutputOf([&] {
        result = kvOpenSessionLite("/nonexistent/zezodi4voruv.so", 0);
        error = kvGetErrNum();
        kvFinalize();
    });

    // Checked after the capture has ended: a failure report printed inside would land in the
    // capture file, and QCOMPARE would return from the lambda alone.
    QCOMPARE(result, -1);
    QCOMPARE(error, static_cast<unsigned long>(KVERR_DLOPEN));
    if (obstacle.isEmpty()) {
        QVERIFY(printed.isEmpty());
        QVERIFY(home.log().contains(" : kvOpenSessionLite dlopen, error: "));
    } else {
        // The whole output is compared, so the notice may appear once only, although several
        // library calls run inside the capture.
        QCOMPARE(printed, QByteArray("Errore nell'apertura del file kvcrypto.log\n"));
    }
}

// Has the signature of the run argument of vakiTestMain(), which turns a nonzero count of failures
// into exit status 1.
int runErrorsTest(int argc, char** argv)
{
    ErrorsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errors.moc"
