// vakifirma as a user or a script meets it: its command line, and verify on
// files signed by the openssl command (good, changed, from an unlisted
// authority, without the signing-certificate attribute, detached with and
// without the content, DER and base 64) and on one whose signing-certificate
// attribute names another certificate.
#include <QtTest>

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/pem.h>

#include "signing/verification.h"
#include "tests/support/temphome.h"
#include "trevel.h"
#include "vakifirmarun.h"

namespace {

// The freeing function is a template argument, so the deleter holds no state and each owner below
// is a distinct type. unique_ptr skips the deleter for a null pointer, and every early return in
// the builder below frees what was made so far.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using EssPtr =
    std::unique_ptr<ESS_SIGNING_CERT_V2, Deleter<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>>;

// Null when the file cannot be opened or holds no PEM certificate; the caller has to test the
// result, since nothing is reported here.
X509Ptr readCert(const QString& name)
{
    BioPtr bio(BIO_new_file(qPrintable(fixture(name + ".pem")), "r"));
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Like readCert, null on failure. No passphrase callback is given, so OpenSSL's default one would
// ask on the terminal for an encrypted key: the fixture keys must be stored without a passphrase.
KeyPtr readKey(const QString& name)
{
    BioPtr bio(BIO_new_file(qPrintable(fixture(name + ".key")), "r"));
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// mario's signature, good in every way but that its signing-certificate-v2
// attribute names giulia's certificate.
QByteArray signedNamingAnotherCertificate()
{
    X509Ptr mario = readCert("mario");
    X509Ptr giulia = readCert("giulia");
    KeyPtr key = readKey("mario");
    // Length -1 makes OpenSSL measure the text up to its zero byte. The BIO reads the literal in
    // place without copying it, which is fine because a literal outlives the BIO.
    BioPtr content(BIO_new_mem_buf("Contenuto di prova di VaKi Util\n", -1));
    if (!mario || !giulia || !key || !content)
        return {};
    // CMS_PARTIAL leaves the structure open, so that an attribute can still be added before
    // anything is signed. CMS_BINARY keeps the line end as it is instead of turning it into CRLF,
    // and CMS_NOSMIMECAP leaves out the S/MIME capabilities. Without CMS_DETACHED the content ends
    // up inside the file.
    const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    // The signer belongs to the CMS structure: it must not be freed here and is valid only while
    // `cms` lives. The call also puts mario's certificate into the file, so a verifier finds the
    // true signer and only the reference disagrees.
    CMS_SignerInfo* signer =
        cms ? CMS_add1_signer(cms.get(), mario.get(), key.get(), EVP_sha256(), flags) : nullptr;
    // The deliberate mismatch: the hash, and through the final 1 also the issuer and serial
    // number, are taken from giulia's certificate while mario's key signs.
    EssPtr ess(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), giulia.get(), nullptr, 1));
    unsigned char* der = nullptr;
    // With `der` null, i2d allocates the buffer and returns its length, so the buffer has to be
    // released with OPENSSL_free. A missing `ess` becomes -1, which the size test below turns into
    // a failure.
    const int size = ess ? i2d_ESS_SIGNING_CERT_V2(ess.get(), &der) : -1;
    // The order of the chain matters: the attribute has to be in place before CMS_final, which
    // digests the content and signs the attributes. Thus the wrong reference is covered by a
    // signature that verifies. V_ASN1_SEQUENCE hands the bytes over as a value already encoded,
    // tag and length included.
    const bool built = signer != nullptr && size > 0 &&
                       CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2,
                                                   V_ASN1_SEQUENCE, der, size) == 1 &&
                       CMS_final(cms.get(), content.get(), nullptr, flags) == 1;
    // Freed before the result is looked at, so that failure leaks nothing; the attribute holds its
    // own copy, and freeing null does nothing.
    OPENSSL_free(der);
    if (!built)
        return {};
    BioPtr out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {};
    char* data = nullptr;
    // `data` points into the memory BIO, which keeps owning it. The QByteArray copies the bytes
    // before `out` is destroyed on return.
    const long length = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, int(length));
}

} // namespace

// Each test runs vakifirma through runVakifirma and compares its exit status and its output with a
// table; the slots ending in _data fill the table for the test of the same name, one row per run.
// One test also calls the engine directly and expects the verdict that matches the exit status. Qt
// Test creates a fresh temporary home before every row and drops it afterwards, so no log or
// setting passes from one row to the next.
class TestVakifirma : public QObject
{
    Q_OBJECT

private slots:
    // The engine's C interface, called here in-process, checks no
    // revocation: these files are about their signatures (the revocation
    // tests are tests/revocation).
    void initTestCase() { setCheckCRL(0); }
    // Called by Qt Test before every data row, not just once for each test function. commandLine()
    // relies on this: its check that the log is empty would otherwise see what earlier rows left.
    void init() { home = std::make_unique<TempHome>(); }
    // Called after a failed row as well, so the temporary home goes away in either case.
    void cleanup() { home.reset(); }

    void commandLine_data();
    void commandLine();
    void helpListsEveryExitStatus();
    void refusesFilesBeforeTheDevice_data();
    void refusesFilesBeforeTheDevice();
    void verify_data();
    void verify();
    void verifyFindsAReferenceToAnotherCertificate();
    void verifyTrustsTheInstallationListByDefault();
    void verifyFormsOpensslDoesNotWrite_data();
    void verifyFormsOpensslDoesNotWrite();
    void engineGivesVerifysVerdict_data();
    void engineGivesVerifysVerdict();
    void verifyRealFiles_data();
    void verifyRealFiles();

private:
    // Set only between init() and cleanup(); still null while initTestCase() runs.
    std::unique_ptr<TempHome> home;
};

// Lines refused for their wording alone. Every row has to end with exit status 2, so the table
// carries only the arguments and a part of the message.
void TestVakifirma::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // A file that exists, so that a refusal must come from the fault the row is about and not from
    // a missing file.
    const QString file = fixture("content.txt");
    QTest::newRow("nothing") << QStringList{} << "Comando mancante";
    QTest::newRow("unknown command") << QStringList{"firma", file} << "Comando sconosciuto: firma";
    QTest::newRow("sign without file") << QStringList{"sign"} << "File mancante";
    // sign takes an input and at most an output, so "c" is the one too many. Neither "b" nor "c"
    // exists as a fixture, and the count is refused first.
    QTest::newRow("sign with three files")
        << QStringList{"sign", file, "b", "c"} << "Troppi argomenti";
    QTest::newRow("verify with two files")
        << QStringList{"verify", file, file} << "Troppi argomenti";
    // A known option in the wrong place: --content is accepted by verify and add-signer, as the
    // tables below show, but not by sign.
    QTest::newRow("option of another command") << QStringList{"sign", "--content", file, file}
                                               << "Opzione non prevista per sign: --content";
    QTest::newRow("verify needs no PIN") << QStringList{"verify", "--pin-fd", "0", file}
                                         << "Opzione non prevista per verify: --pin-fd";
    QTest::newRow("verify has no final try") << QStringList{"verify", "--final-try", file}
                                             << "Opzione non prevista per verify: --final-try";
    // --pin is no option of sign; the PIN comes through a descriptor with --pin-fd. This row and
    // the next cover the two ways to write a value, in the next argument and after an equals sign.
    QTest::newRow("no PIN on the command line")
        << QStringList{"sign", "--pin", "12345678", file} << "Opzione non prevista per sign: --pin";
    QTest::newRow("no PIN on the command line, joined")
        << QStringList{"sign", "--pin=12345678", file} << "Opzione non prevista per sign: --pin";
    // Options may follow the file name, so the line itself is well formed up to --pin-fd, after
    // which nothing is left to serve as its value.
    QTest::newRow("value missing")
        << QStringList{"sign", file, "--pin-fd"} << "L'opzione --pin-fd richiede un valore";
    QTest::newRow("descriptor not a number")
        << QStringList{"sign", "--pin-fd", "tre", file} << "Descrittore di file non valido";
    // "-1" looks like an option but directly follows one that needs a value, so it is read as that
    // value and refused as a descriptor, not as an unknown option.
    QTest::newRow("negative descriptor")
        << QStringList{"sign", "--pin-fd", "-1", file} << "Descrittore di file non valido";
    // 99999999999 is made of digits only but is larger than 2147483647, the greatest 32-bit int:
    // it must be refused, not cut down to some other descriptor.
    QTest::newRow("descriptor out of range")
        << QStringList{"sign", "--pin-fd=99999999999", file} << "Descrittore di file non valido";
    // Three digits make one byte and a half. The next row has an even count, so there it is the
    // digits themselves that are refused.
    QTest::newRow("odd hex identifier")
        << QStringList{"sign", "--id", "hex:123", file} << "Identificativo della chiave non valido";
    QTest::newRow("bad hex identifier")
        << QStringList{"sign", "--id", "hex:zz", file} << "Identificativo della chiave non valido";
    // Valid hexadecimal, read as the bytes 01 and 00; the second one is what gets it refused, with
    // a message of its own.
    QTest::newRow("identifier with a zero byte")
        << QStringList{"sign", "--id", "hex:0100", file} << "byte zero";
    // A value that is given but empty differs from one left out: the message says it is empty, not
    // that one is required. The next row does the same with an empty separate argument.
    QTest::newRow("empty identifier") << QStringList{"sign", "--id=", file} << "è vuoto";
    QTest::newRow("empty reader") << QStringList{"add-signer", "--reader", "", file} << "è vuoto";
    QTest::newRow("switch with a value")
        << QStringList{"sign", "--detached=yes", file} << "L'opzione --detached non prende valori";
    // The two spellings count as one option, and the second is refused even though its value
    // differs: neither the first nor the last silently wins.
    QTest::newRow("repeated option")
        << QStringList{"sign", "--reader", "a", "--reader=b", file} << "Opzione ripetuta: --reader";
    // Signers are counted from 1, as in the "Firma 1" of the report, so 0 can be refused without
    // reading the file.
    QTest::newRow("signer zero") << QStringList{"countersign", "--signer", "0", file}
                                 << "Numero di firmatario non valido";
    QTest::newRow("empty file name") << QStringList{"verify", ""} << "Nome di file vuoto";
}

// Runs one refused line. The message is looked for anywhere in stderr, so words around it may
// change; stdout has to stay empty, so a script reading it gets nothing from a refusal.
void TestVakifirma::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.finished, describe(run));
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), describe(run));
    QVERIFY(run.out.isEmpty());
    // A refused line touches nothing: no device, no log.
    QVERIFY(home->log().isEmpty());
}

// The general help and the help of one command go through the same checks, so each must describe
// all exit statuses and name all the options listed, even those of other commands.
void TestVakifirma::helpListsEveryExitStatus()
{
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"sign", "--help"}}) {
        const VakifirmaRun run = runVakifirma(arguments);
        QCOMPARE(run.exitCode, 0);
        const QString text = QString::fromUtf8(run.out);
        // Looks for a line of two blanks, the number, two blanks and some text. Because two blanks
        // must follow the number, the line of status 10 cannot pass for that of status 1. A new
        // exit status needs this upper limit raised.
        for (int status = 0; status <= 10; ++status)
            QVERIFY2(text.contains(QRegularExpression(QString("\\n  %1  \\S").arg(status))),
                     qPrintable(QString("exit status %1 not described").arg(status)));
        for (const char* option :
             {"--detached", "--reader", "--id", "--pin-fd", "--final-try", "--content", "--signer",
              "--ca-dir", "add-signer", "countersign"})
            QVERIFY2(text.contains(option), option);
    }
}

// The statuses tell two kinds of refusal apart: 4 when a file is missing, unreadable or in the
// way, 2 when the files are fine but the command line does not suit them, such as a detached
// signature without --content.
void TestVakifirma::refusesFilesBeforeTheDevice_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for an existing file of the test
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString content = fixture("content.txt");
    QTest::newRow("input missing")
        << QStringList{"sign", fixture("nothing.txt")} << 4 << "non esiste o non è accessibile";
    QTest::newRow("input a folder")
        << QStringList{"sign", fixture("trusted")} << 4 << "non è un file regolare";
    QTest::newRow("output exists")
        << QStringList{"sign", content, "@"} << 4 << "esiste già: per sostituirlo usare --force";
    // --force lifts the refusal of the row above but not this one: writing over the input would
    // destroy what is being signed.
    QTest::newRow("output is the input, even forced")
        << QStringList{"sign", "--force", "@", "@"} << 4
        << "Il file firmato non può sostituire il file da firmare";
    QTest::newRow("add-signer, content missing")
        << QStringList{"add-signer", "--content", fixture("none.txt"), fixture("detached.p7s")} << 4
        << "Il file del contenuto";
    // The existing file holds only the text "keep me", which is no signed object.
    QTest::newRow("add-signer, not a signed file")
        << QStringList{"add-signer", "@"} << 4 << "non è un file firmato leggibile";
    QTest::newRow("add-signer, detached without content")
        << QStringList{"add-signer", fixture("detached.p7s")} << 2
        << "La firma è separata dal contenuto: indicare il file del contenuto con --content";
    QTest::newRow("add-signer, attached with content")
        << QStringList{"add-signer", "--content", content, fixture("attached.b64")} << 2
        << "Il file firmato contiene già il contenuto: --content non serve";
    QTest::newRow("countersign, not a signed file")
        << QStringList{"countersign", "@"} << 4 << "non è un file firmato leggibile";
    // The number 3 is well formed, unlike the 0 of the command line table, so it can be refused
    // only after the file has been read and its two signatures counted. Both cases end with status
    // 2.
    QTest::newRow("countersign, no such signer")
        << QStringList{"countersign", "--signer", "3", fixture("two.p7m")} << 2
        << "Il file ha 2 firme: non esiste la firma 3";
}

// Files that cannot be signed are refused before any device is opened (no
// reader is stored here, and none is needed to be told) and stay as they were.
void TestVakifirma::refusesFilesBeforeTheDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString existing = dir.filePath("existing.p7m");
    // The file stands for something of the user's that must survive. The 7 is the length of "keep
    // me", so a short write fails here and not in the comparison at the end.
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep me") == 7);
    // Closing writes the buffered bytes out; the program would otherwise find an empty file.
    file.close();
    // The path is known only once the temporary folder exists, so the table uses "@" for it. The
    // anchors replace an argument that is exactly "@" and leave paths containing that character
    // alone.
    arguments.replaceInStrings(QRegularExpression("^@$"), existing);

    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.exitCode == exitCode, describe(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(message), describe(run));
    // Read again after the run: even the rows with --force or with "@" as the output must leave
    // the old bytes in place.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestVakifirma::verify_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // expected in stdout, or stderr on failure

    const QString trusted = fixture("trusted");
    // What a good signature by mario prints, shared by many rows. The lines are looked for one by
    // one and in no fixed order, so rows can append their own. The leading blanks count: verify()
    // compares indented lines whole.
    const QStringList marioValid = {"Firme: 1",
                                    "Firma 1: VALIDA",
                                    "  Firmatario: MARIO ROSSI",
                                    "  Codice fiscale: RSSMRA80A01H501U",
                                    "  Emittente: VaKi Firma Test CA (fidato)",
                                    "  Firma: verificata",
                                    "  Impronta del contenuto: verificata",
                                    "  Certificato di firma: signing-certificate-v2 corrisponde "
                                    "al certificato",
                                    "Esito: tutte le firme sono valide e gli emittenti fidati"};
    // Puts extra options before the file name. Revocation is off and the tests' own authority list
    // is used, so a row depends only on the fixture and not on the list installed.
    auto verify = [&](const QString& file, const QStringList& more = {}) {
        return QStringList{"verify", "--no-revocation", "--ca-dir", trusted} + more +
               QStringList{fixture(file)};
    };

    QTest::newRow("attached") << verify("attached.p7m") << 0
                              << (marioValid + QStringList{"Contenuto: incluso nel file"});
    QTest::newRow("attached, base 64") << verify("attached.b64") << 0 << marioValid;
    QTest::newRow("attached, PEM") << verify("attached.pem") << 0 << marioValid;
    QTest::newRow("attached, base 64 with CRLF lines")
        << verify("attached-crlf.b64") << 0 << marioValid;
    QTest::newRow("detached with its content")
        << verify("detached.p7s", {"--content", fixture("content.txt")}) << 0
        << (marioValid + QStringList{"Contenuto: separato"});
    // Only lines specific to giulia are given for the second signer; the lines common to both
    // would be satisfied by mario's alone.
    QTest::newRow("two signers, the second with a 4096-bit key")
        << verify("two.p7m") << 0
        << QStringList{"Firme: 2", "Firma 1: VALIDA", "Firma 2: VALIDA",
                       "  Firmatario: GIULIA BIANCHI", "  Codice fiscale: BNCGLI85B41F205X"};
    // The signature covers the attributes, which hold the digest of the content. A change to the
    // content therefore shows in the digest line, which is the one expected here.
    QTest::newRow("content changed inside the file")
        << verify("tampered.p7m") << 1
        << QStringList{"Firma 1: NON VALIDA", "  Impronta del contenuto: NON VALIDA",
                       "Esito: il file contiene firme NON VALIDE"};
    QTest::newRow("detached with other content")
        << verify("detached.p7s", {"--content", fixture("changed.txt")}) << 1
        << QStringList{"Firma 1: NON VALIDA", "  Impronta del contenuto: NON VALIDA"};
    // Status 3 keeps an unknown issuer apart from a bad signature (1): the signature is still
    // reported as valid.
    QTest::newRow("unlisted authority")
        << verify("otherca.p7m") << 3
        << QStringList{"Firma 1: VALIDA",
                       "  Emittente: Altra CA di prova (NON fra le autorità "
                       "fidate)",
                       "Esito: tutte le firme sono valide, ma non tutti gli emittenti sono fidati"};
    // A valid PKCS#7 signature that is not CAdES-BES is no false signature.
    QTest::newRow("no signing-certificate attribute")
        << verify("nocades.p7m") << 9
        << QStringList{"Firma 1: VALIDA come firma PKCS#7, ma non CAdES-BES", "  Firma: verificata",
                       "  Impronta del contenuto: verificata",
                       "  Certificato di firma: attributo signing-certificate-v2 assente",
                       "Esito: le firme sono valide come PKCS#7, ma non tutte sono CAdES-BES "
                       "(manca l'attributo signing-certificate)"};
    // Status 10 and not 1: signature and content do match, and the report says so, but the digest
    // algorithm was no longer acceptable at the date of signing.
    QTest::newRow("SHA-1, signed after it stopped being acceptable")
        << verify("sha1.p7m") << 10
        << QStringList{"Firma 1: NON AFFIDABILE per l'algoritmo di impronta", "  Firma: verificata",
                       "  Algoritmo di impronta: SHA-1, non più ammesso per le firme dal 1° "
                       "luglio 2011",
                       "Esito: le firme corrispondono al contenuto, ma non tutte sono affidabili: "
                       "algoritmo di impronta non più ammesso"};
    // Padding after the signed object is told and ignored; other bytes there
    // make it no signed file.
    QTest::newRow("one zero byte after the signed object")
        << verify("attached-nul.p7m") << 0
        << (marioValid +
            QStringList{"Dopo i dati firmati: 1 byte di riempimento (zeri o fine riga), ignorati"});
    // The count is of bytes: CR and LF make 2.
    QTest::newRow("a line end after the signed object")
        << verify("attached-crlf.p7m") << 0
        << (marioValid +
            QStringList{"Dopo i dati firmati: 2 byte di riempimento (zeri o fine riga), ignorati"});
    QTest::newRow("zeros after a detached signature")
        << verify("detached-zeros.p7s", {"--content", fixture("content.txt")}) << 0
        << (marioValid + QStringList{"Dopo i dati firmati: 64 byte di riempimento (zeri o fine "
                                     "riga), ignorati"});
    // Extra bytes other than zeros and line ends turn the whole file down with status 4 and a
    // message on stderr, although the signed object before them is the same kind as in the rows
    // above.
    QTest::newRow("other bytes after the signed object")
        << verify("attached-junk.p7m") << 4 << QStringList{"non è un file firmato leggibile"};
    // Without the certificate there is no key to check with. This counts as a signature not valid
    // (1), not as an unreadable file (4), so a report with the signing date is still printed.
    QTest::newRow("signer's certificate left out")
        << verify("nocerts.p7m") << 1
        << QStringList{"Firma 1: NON VALIDA",
                       "  Problema: certificato del firmatario assente nel file"};
    QTest::newRow("detached without its content")
        << verify("detached.p7s") << 2 << QStringList{"La firma è separata dal contenuto"};
    // Refused rather than ignored: the user names one content while the file carries another, and
    // a verdict would leave open which of them it is about.
    QTest::newRow("attached with a content")
        << verify("attached.p7m", {"--content", fixture("content.txt")}) << 2
        << QStringList{"contiene già il contenuto"};
    QTest::newRow("content file missing")
        << verify("detached.p7s", {"--content", fixture("nothing.txt")}) << 4
        << QStringList{"Impossibile aprire il file del contenuto"};
    QTest::newRow("not a signed file")
        << verify("content.txt") << 4 << QStringList{"non è un file firmato leggibile"};
    // Well-formed DER, yet of another type: being decodable is not enough to be taken for a signed
    // file.
    QTest::newRow("a certificate, not a signed file")
        << verify("mario.der") << 4 << QStringList{"non è un file firmato leggibile"};
    QTest::newRow("missing file") << verify("nothing.p7m") << 4
                                  << QStringList{"Impossibile aprire il file"};
}

// Runs one row and picks the stream to read from the expected exit status. Shares its matching
// rules with no other test: the ones below compare whole lines only.
void TestVakifirma::verify()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.finished, describe(run));
    QVERIFY2(run.exitCode == exitCode, describe(run));
    // A report on stdout, or a refusal on stderr.
    const bool report = exitCode == 0 || exitCode == 1 || exitCode == 3 || exitCode >= 9;
    // Statuses 2 and 4 are refusals and speak on stderr; 0, 1, 3 and from 9 up come with a report
    // on stdout.
    const QStringList said = QString::fromUtf8(report ? run.out : run.err).split('\n');
    // An indented line must equal a printed line entirely, so "  Firma: verificata" is not
    // satisfied by the deeper indented one of a counter-signature. A line without indent may be a
    // part, as with messages that also name the file. "Firma 1: VALIDA" is thus also found in
    // "Firma 1: VALIDA come firma PKCS#7, ma non CAdES-BES"; the exit status separates those two.
    for (const QString& line : lines) {
        const bool found = std::any_of(said.begin(), said.end(), [&](const QString& s) {
            return s == line || (!line.startsWith(' ') && s.contains(line));
        });
        QVERIFY2(found, qPrintable("missing: " + line + "\n" + describe(run)));
    }
    // Every report here must show a signing date, even when the signature is not valid, so a
    // fixture added to this table needs a signing time. A signer without one is covered by
    // verifyFormsOpensslDoesNotWrite().
    if (report)
        QVERIFY2(QString::fromUtf8(run.out).contains(QRegularExpression(
                     "\\n  Data di firma: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d UTC\\n")),
                 describe(run));
}

// Writes the file built above to disk and expects status 1: a verifier that looked only at
// signature and digest would answer 0.
void TestVakifirma::verifyFindsAReferenceToAnotherCertificate()
{
    const QByteArray signedFile = signedNamingAnotherCertificate();
    QVERIFY(!signedFile.isEmpty());
    QTemporaryDir dir;
    QFile file(dir.filePath("wrongref.p7m"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(signedFile) == signedFile.size());
    // The program opens the file by name, so the bytes have to be out of the buffer by then.
    file.close();

    const VakifirmaRun run = runVakifirma(
        {"verify", "--no-revocation", "--ca-dir", fixture("trusted"), file.fileName()});
    QVERIFY2(run.exitCode == 1, describe(run));
    // The signature itself is sound: only the reference gives it away.
    const QString out = QString::fromUtf8(run.out);
    // The first two texts end with a line end, so nothing may follow "verificata"; together with
    // the third they show that the reference is the sole ground for the refusal.
    QVERIFY2(out.contains("  Firma: verificata\n") &&
                 out.contains("  Impronta del contenuto: verificata\n") &&
                 out.contains("signing-certificate-v2 NON corrisponde al certificato"),
             describe(run));
}

void TestVakifirma::verifyTrustsTheInstallationListByDefault()
{
    // The shipped caCertsList does not hold the tests' authority.
    VakifirmaRun run = runVakifirma({"verify", "--no-revocation", fixture("attached.p7m")});
    QVERIFY2(run.exitCode == 3, describe(run));
    QVERIFY2(run.err.isEmpty(), describe(run));

    // A folder without the list trusts no one, and says so.
    QTemporaryDir empty;
    // Status 3 again, as with the installed list, so the exit status cannot tell a missing list
    // from an issuer not on it. Stderr does: empty in the first run, a warning in this one.
    run = runVakifirma(
        {"verify", "--no-revocation", "--ca-dir", empty.path(), fixture("attached.p7m")});
    QVERIFY2(run.exitCode == 3, describe(run));
    // The text stops just before the accented letter of "autorità", so the comparison is of plain
    // ASCII.
    QVERIFY2(run.err.contains("elenco delle autorit"), describe(run));
}

// The main function of the test, with an application object that needs no display. It can stand
// before the remaining definitions because the class is already declared in full.
QTEST_GUILESS_MAIN(TestVakifirma)
// Files of other producers, made by the tests' fixture tool: signed
// attributes out of DER order, indefinite lengths, SHA-384, two signers of
// one certificate, a signer without signing time, a counter-signature
// changed after signing. Each signer is judged on its own.
void TestVakifirma::verifyFormsOpensslDoesNotWrite_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    // Here every line is compared whole, so "Firma 1: VALIDA" does not match a verdict that goes
    // on with "come firma PKCS#7".
    const QStringList marioValid{"Firma 1: VALIDA", "  Firmatario: MARIO ROSSI",
                                 "  Firma: verificata", "  Impronta del contenuto: verificata"};
    const QStringList twoValid = marioValid + QStringList{"Firme: 2", "Firma 2: VALIDA"};
    // Each form is made twice, with the content inside and beside the signature, and must get the
    // same status and lines both ways.
    for (bool detached : {false, true}) {
        const char* mode = detached ? "detached" : "attached";
        QTest::newRow(qPrintable(QString("unordered attributes, ") + mode))
            << "unordered" << detached << 0 << marioValid;
        QTest::newRow(qPrintable(QString("indefinite lengths, ") + mode))
            << "ber" << detached << 0 << marioValid;
        QTest::newRow(qPrintable(QString("SHA-384 signer, ") + mode))
            << "sha384" << detached << 0
            << (twoValid + QStringList{"  Firmatario: GIULIA BIANCHI"});
        // Two signers pointing to the same certificate must still give two results; the lines do
        // not name giulia, as she does not sign here.
        QTest::newRow(qPrintable(QString("shared certificate, ") + mode))
            << "sharedcert" << detached << 0 << twoValid;
        QTest::newRow(qPrintable(QString("no signing time, ") + mode))
            << "notime" << detached << 0
            << (marioValid + QStringList{"  Data di firma: non indicata"});
        // mario's own signature stays valid, and the digest of it held by the counter-signature
        // still matches; only the signature of the counter-signature fails. That is enough to
        // bring the whole file to status 1.
        QTest::newRow(qPrintable(QString("changed counter-signature, ") + mode))
            << "badcounter" << detached << 1
            << (marioValid + QStringList{"  Controfirma 1.1: NON VALIDA",
                                         "    Firmatario: GIULIA BIANCHI", "    Firma: NON VALIDA",
                                         "    Impronta della firma: verificata",
                                         "Esito: il file contiene firme NON VALIDE"});
        // Qualified providers list their CA after the signer's certificate,
        // which the file need not carry; an entry that names a certificate
        // of the file must hash to it.
        QTest::newRow(qPrintable(QString("signing-certificate-v2 listing a CA, ") + mode))
            << "essextra" << detached << 0
            << (marioValid + QStringList{"  Certificato di firma: signing-certificate-v2 "
                                         "corrisponde al certificato"});
        // The older attribute is accepted in place of version 2: status 0 and not the 9 of a file
        // that has neither.
        QTest::newRow(qPrintable(QString("signing-certificate v1 listing a CA, ") + mode))
            << "essextrav1" << detached << 0
            << (marioValid + QStringList{"  Certificato di firma: signing-certificate (versione "
                                         "1) corrisponde al certificato"});
        // The signature itself verifies, but one wrong entry spoils the reference even though it
        // is not the first: checking only the first entry would let this through.
        QTest::newRow(qPrintable(QString("second entry of the list wrong, ") + mode))
            << "esswrongextra" << detached << 1
            << QStringList{"Firma 1: NON VALIDA", "  Firma: verificata",
                           "  Impronta del contenuto: verificata",
                           "  Certificato di firma: signing-certificate-v2 NON corrisponde al "
                           "certificato"};
        // The counter-signature's own lines are indented by four blanks, which keeps them apart
        // from the signer's lines with the same words at two.
        const QStringList counterValid{"  Controfirma 1.1: VALIDA",
                                       "    Firmatario: GIULIA BIANCHI", "    Firma: verificata",
                                       "    Impronta della firma: verificata"};
        QTest::newRow(qPrintable(QString("PSS signer and PSS counter-signature, ") + mode))
            << "psscounter" << detached << 0 << (marioValid + counterValid);
        QTest::newRow(qPrintable(QString("counter-signature in indefinite lengths, ") + mode))
            << "bercounter" << detached << 0 << (marioValid + counterValid);
        // Only the later bytes of the digest differ, so a comparison that stopped halfway would
        // accept it. The signature is made over the changed digest, hence "Firma: verificata".
        QTest::newRow(qPrintable(QString("digest changed in its second half, ") + mode))
            << "halfdigest" << detached << 1
            << QStringList{"Firma 1: NON VALIDA", "  Firma: verificata",
                           "  Impronta del contenuto: NON VALIDA"};
        // SHA-1 until 30 June 2011, MD5 never; the signature still verifies.
        QTest::newRow(qPrintable(QString("SHA-1 in 2010, ") + mode))
            << "sha1" << detached << 0
            << (marioValid + QStringList{"  Data di firma: 01/06/2010 09:30:00 UTC"});
        const QStringList weak{"Firma 1: NON AFFIDABILE per l'algoritmo di impronta",
                               "  Firma: verificata", "  Impronta del contenuto: verificata"};
        // The same algorithm as in the row above with a later signing date: the date alone moves
        // the result from 0 to 10.
        QTest::newRow(qPrintable(QString("SHA-1 in 2012, ") + mode))
            << "sha1late" << detached << 10
            << (weak + QStringList{"  Algoritmo di impronta: SHA-1, non più ammesso per le firme "
                                   "dal 1° luglio 2011"});
        QTest::newRow(qPrintable(QString("MD5 in 2010, ") + mode))
            << "md5" << detached << 10
            << (weak + QStringList{"  Algoritmo di impronta: MD5, non ammesso per le firme"});
        // SHA-1 was still acceptable in 2010, so the missing attribute is the only thing left to
        // tell, and the status is 9.
        QTest::newRow(qPrintable(QString("PKCS#7 of 2010 with SHA-1, ") + mode))
            << "legacy" << detached << 9
            << QStringList{"Firma 1: VALIDA come firma PKCS#7, ma non CAdES-BES",
                           "  Certificato di firma: attributo signing-certificate-v2 assente"};
        // Of the two, the digest says more against the signature.
        QTest::newRow(qPrintable(QString("PKCS#7 of 2010 with MD5, ") + mode))
            << "legacymd5" << detached << 10 << weak;
    }
}

// Has the fixture tool make the file anew for each row, then verifies it. Every row expects a
// report, so only stdout is read.
void TestVakifirma::verifyFormsOpensslDoesNotWrite()
{
    QFETCH(QString, form);
    QFETCH(bool, detached);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString signedFile = dir.filePath("firmato.p7m");
    QProcess tool;
    // The tool gets the keys and certificates of both people whatever the form, since some forms
    // have a second signer or a counter-signature by giulia.
    tool.start(VAKI_CMSFIXTURE, {form, detached ? "detached" : "attached", fixture("content.txt"),
                                 signedFile, fixture("mario.key"), fixture("mario.pem"),
                                 fixture("giulia.key"), fixture("giulia.pem")});
    QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
    QStringList arguments{"verify", "--no-revocation", "--ca-dir", fixture("trusted"), signedFile};
    // Position 1 is just after "verify", so the file to check stays last.
    if (detached)
        arguments.insert(1, "--content=" + fixture("content.txt"));
    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.exitCode == exitCode, describe(run));
    const QStringList said = QString::fromUtf8(run.out).split('\n');
    for (const QString& line : lines)
        QVERIFY2(said.contains(line), qPrintable("missing: " + line + "\n" + describe(run)));
}

// The engine's C interface and verify tell every file the same: the verdict
// is one value, the exit status its translation. `form`: a form of the
// fixture tool, else a file of make-signed.sh.
void TestVakifirma::engineGivesVerifysVerdict_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("verdict"); // the engine's number, -1 when not verified at all
    QTest::addColumn<int>("exitCode");
    const QString content = fixture("content.txt");
    // Verdict and status pair up as 0 with 0, 1 with 3, 2 with 9, 3 with 10 and 4 with 1. The
    // engine's -1 covers two statuses: 4 for a file that cannot be read as signed, 2 for a content
    // that was not given.
    const struct
    {
        const char* file;
        bool detached;
        int verdict;
        int exitCode;
    } files[] = {{"attached.p7m", false, 0, 0},      {"attached.pem", false, 0, 0},
                 {"otherca.p7m", false, 1, 3},       {"nocades.p7m", false, 2, 9},
                 {"sha1.p7m", false, 3, 10},         {"tampered.p7m", false, 4, 1},
                 {"nocerts.p7m", false, 4, 1},       {"attached-nul.p7m", false, 0, 0},
                 {"detached-zeros.p7s", true, 0, 0}, {"attached-junk.p7m", false, -1, 4},
                 {"content.txt", false, -1, 4},      {"nothing.p7m", false, -1, 4}};
    for (const auto& f : files)
        QTest::newRow(f.file) << QString() << f.file << (f.detached ? content : QString())
                              << f.verdict << f.exitCode;
    // Written apart because the table above gives every detached file its content, and here it has
    // to be absent.
    QTest::newRow("detached without its content")
        << QString() << "detached.p7s" << QString() << -1 << 2;
    // These are made by the fixture tool, with the content inside only. The column `file` stays
    // empty for them, and a filled `form` is what makes the test run the tool.
    const struct
    {
        const char* form;
        int verdict;
        int exitCode;
    } forms[] = {{"essextra", 0, 0},   {"esswrongextra", 4, 1}, {"psscounter", 0, 0},
                 {"bercounter", 0, 0}, {"badcounter", 4, 1},    {"legacy", 2, 9},
                 {"md5", 3, 10},       {"legacymd5", 3, 10},    {"sha1", 0, 0}};
    for (const auto& f : forms)
        QTest::newRow(f.form) << f.form << QString() << QString() << f.verdict << f.exitCode;
}

// Puts the same file, content and authority folder first to the engine and then to the command.
// Both checks skip revocation, the engine through initTestCase() and the command through its
// option, so a difference between them comes from the verdict itself.
void TestVakifirma::engineGivesVerifysVerdict()
{
    QFETCH(QString, form);
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(int, verdict);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QString path = fixture(file);
    if (!form.isEmpty()) {
        path = dir.filePath(form + ".p7m");
        QProcess tool;
        tool.start(VAKI_CMSFIXTURE,
                   {form, "attached", fixture("content.txt"), path, fixture("mario.key"),
                    fixture("mario.pem"), fixture("giulia.key"), fixture("giulia.pem")});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
    }
    // Named variables keep the UTF-8 bytes alive while the engine reads them through plain
    // pointers.
    const QByteArray signedFile = path.toUtf8();
    const QByteArray contentFile = content.toUtf8();
    const QByteArray trusted = fixture("trusted").toUtf8();
    // Absent content is passed as a null pointer, not as an empty path.
    QCOMPARE(kvVerifySignedFile(signedFile.constData(),
                                content.isEmpty() ? nullptr : contentFile.constData(),
                                trusted.constData()),
             verdict);
    QStringList arguments{"verify", "--no-revocation", "--ca-dir", fixture("trusted"), path};
    if (!content.isEmpty())
        arguments.insert(1, "--content=" + content);
    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.exitCode == exitCode, describe(run));
}

// Real files of other producers, one per fault verify once had with them
// (among tests/vakifirma/realfiles/, their sources in its SOURCES): verify accepts each signature,
// as the openssl command does. Their authorities are not trusted here.
void TestVakifirma::verifyRealFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    // 3 where the issuer is the only reservation. The file signed with SHA-1 has an issuer not
    // trusted here either, yet expects 10: the weak digest is told ahead of the issuer.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("signing-certificate-v2 listing the CA")
        << "dss/Signature-C-B-LTA-10.p7m" << QString() << 3
        << QStringList{"Firma 1: VALIDA",
                       "  Certificato di firma: signing-certificate-v2 corrisponde al certificato"};
    QTest::newRow("PSS counter-signature")
        << "dss/wrongContentHints.p7m" << QString() << 3
        << QStringList{"Firma 1: VALIDA", "  Controfirma 1.1: VALIDA", "    Firma: verificata"};
    // Signed with SHA-1 after 2011 too: not trustworthy, but read and checked.
    QTest::newRow("zeros after a detached signature")
        << "dss/dss-1188/Test.bin.sig"
        << "dss/dss-1188/Test.bin" << 10
        << QStringList{"Dopo i dati firmati: 15859 byte di riempimento (zeri o fine riga), "
                       "ignorati",
                       "  Firma: verificata", "  Impronta del contenuto: verificata"};
}

// Checks each file twice, with vakifirma and with the openssl command found on the PATH, which
// acts as a second opinion on the signature.
void TestVakifirma::verifyRealFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    const QString real = VAKIFIRMA_REAL;
    QStringList arguments{"verify", "--no-revocation", "--ca-dir", fixture("trusted"),
                          real + "/" + file};
    // -noverify skips the check of the signer's certificate chain, not that of the signature, so
    // the unknown authorities do not matter to openssl. -binary keeps it from converting line
    // ends, and the extracted content is thrown away.
    QStringList peer{"cms", "-verify", "-noverify",       "-binary", "-inform",
                     "DER", "-in",     real + "/" + file, "-out",    "/dev/null"};
    if (!content.isEmpty()) {
        arguments.insert(1, "--content=" + real + "/" + content);
        peer << "-content" << real + "/" + content;
    }
    const VakifirmaRun run = runVakifirma(arguments);
    QVERIFY2(run.exitCode == exitCode, describe(run));
    const QStringList said = QString::fromUtf8(run.out).split('\n');
    for (const QString& line : lines)
        QVERIFY2(said.contains(line), qPrintable("missing: " + line + "\n" + describe(run)));
    QProcess openssl;
    openssl.start("openssl", peer);
    // Also false when the command could not be started, so a machine without openssl fails here
    // instead of passing unchecked.
    QVERIFY(openssl.waitForFinished(60000));
    // Zero for every row, whatever vakifirma's own status: openssl is asked only whether the
    // signature verifies, while 3 and 10 add a judgement on issuer and digest.
    QCOMPARE(openssl.exitCode(), 0);
}

#include "tst_vakifirma.moc"
