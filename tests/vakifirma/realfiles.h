// The signed files of other producers kept in realfiles/ (their sources in
// realfiles/SOURCES), what the openssl command and vakifirma say of each,
// and why the two differ where they do.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// What a verifier says of a file: every signature verifies, one does not,
// the file needs its detached content, it is not a signed object it can
// read, or (vakifirma only) its signatures verify but use a digest no
// longer trusted.
enum class Verdict { Verifies, Fails, NeedsContent, Unreadable, WeakDigest };

struct RealFile
{
    const char* path;    // under realfiles/
    const char* content; // the detached content under realfiles/, or nullptr
    Verdict openssl;     // `openssl cms -verify -noverify -binary`
    int exitCode;        // `vakifirma verify`
    const char* line;    // a line vakifirma prints (stdout or stderr), or nullptr
    const char* differs; // why vakifirma's verdict is not openssl's; nullptr when they agree
};

const std::vector<RealFile>& realFiles();
QString realFilePath(const char* path);

// vakifirma verify's exit status as a verdict.
Verdict verdictOfExit(int exitCode);
const char* verdictName(Verdict verdict);

// How a signed file is written: binary (DER or BER), base 64 without
// framing, or PEM.
enum class Form { Binary, Base64, Pem };
Form formOf(const QByteArray& bytes);
const char* formName(Form form);
// The binary encoding of a file in any of the three forms.
QByteArray binaryOf(const QByteArray& bytes);

QByteArray readAll(const QString& path);

// The openssl command's verdict on a signed file, `content` (a path, or
// empty) for a detached one; what it said in `said`.
Verdict opensslVerdict(const QString& signedFile, const QString& content, QByteArray* said);
