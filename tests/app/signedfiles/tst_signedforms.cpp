// The window on every form of signed file it meets: each row of the table
// opens one file through the real window and checks the signers' rows (the
// outcome in words with an icon, name, tax code, issuer, signing time,
// "qualificata") against the certificates' own fields and against what
// `openssl cms -verify` says of the same file.
#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include "windowbed.h"

namespace {

// These words are compared whole with the outcome column of a signer's row, accents included, so a
// change in the window's wording must be repeated here.
const char kValid[] = "Firma valida";
const char kUntrusted[] = "Firma valida, emittente non fidato";
const char kInvalid[] = "Firma non valida";
const char kUnchecked[] = "Non verificata: manca il documento";
const char kNotCades[] = "Firma PKCS#7 valida, non CAdES-BES";
const char kWeak[] = "Algoritmo non più accettabile";

// What a certificate says of its holder, as the window must show it.
struct Holder
{
    // Filled by holderOf() from a signer's fixture certificate, and compared by signers() with the
    // row's columns 0, 2, 3 and 6.
    QString name, taxCode, issuer;
    bool qualified = false;
};

// Reads the signer's own PEM rather than the signed file, so what the test expects does not come
// from the code under test. `who` must name a fixture: "-" has none, and signers() leaves its loop
// before calling this.
Holder holderOf(const WindowBed& bed, const QString& who)
{
    const QString pem = bed.fixture(who + ".pem");
    Holder holder;
    holder.name = certificateField(pem, "GN") + " " + certificateField(pem, "SN");
    // The prefix decides how much is cut: six characters for "TINIT-", otherwise three, as for
    // "IT:". A serial with some other prefix would lose its first three characters too.
    QString serial = certificateField(pem, "serialNumber");
    // "TINIT-" or the older "IT:" before the sixteen characters.
    holder.taxCode = serial.startsWith("TINIT-") ? serial.mid(6) : serial.mid(3);
    QProcess openssl;
    // sep_multiline puts each field of the issuer's name on a line of its own, indented, and utf8
    // leaves accented letters unescaped; the loop below relies on both to find "CN=". If openssl
    // gives no output, the issuer stays empty and the holder counts as not qualified.
    openssl.start("openssl",
                  {"x509", "-in", pem, "-noout", "-issuer", "-nameopt", "sep_multiline,utf8"});
    openssl.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(openssl.readAllStandardOutput()).split('\n'))
        if (line.trimmed().startsWith("CN="))
            holder.issuer = line.trimmed().mid(3);
    // The issuer's name alone decides: a holder certified by another authority is expected to have
    // an empty "qualificata" column.
    holder.qualified = holder.issuer == "VaKi Firma Test CA";
    return holder;
}

// "mario:Firma valida" at depth 1, ">giulia:..." at depth 2 (a
// counter-signer or the signer of an inner envelope), "-:..." a signer whose
// certificate is not in the file.
struct Expected
{
    // The depth as the tree counts it: the file's own row is 0, its signers are 1.
    int depth;
    QString who;
    QString words;
};

// Turns the table's short specs into records, in the same order. ">giulia:Firma valida" loses one
// ">" and gives depth 2, who "giulia", words "Firma valida".
QList<Expected> parse(const QStringList& specs)
{
    QList<Expected> out;
    // Taken by value, since the loop below eats the leading ">" characters and the caller's list
    // is const.
    for (QString spec : specs) {
        int depth = 1;
        while (spec.startsWith('>')) {
            ++depth;
            spec.remove(0, 1);
        }
        // Only the first colon separates, so the words may hold others. A spec with no colon would
        // give its whole text as both name and words.
        const int colon = spec.indexOf(':');
        out << Expected{depth, spec.left(colon), spec.mid(colon + 1)};
    }
    return out;
}

} // namespace

// A signed file signed again as plain bytes by another signer (giulia
// outside, mario inside); empty when openssl failed.
QString makeNested(WindowBed& bed)
{
    // QFile::copy does not overwrite, so a second call on the same bed returns an empty string.
    // The ".p7m" added once per layer is what signers() later strips to find the document's name.
    if (!QFile::copy(bed.fixture("attached.p7m"), bed.work("content.txt.p7m")))
        return QString();
    const QString file = bed.work("content.txt.p7m.p7m");
    QProcess openssl;
    // -binary keeps openssl from translating line ends, so the inner envelope is signed byte for
    // byte; -nodetach puts it inside the outer one. -cades adds the signing-certificate attribute,
    // without which giulia's row would read as kNotCades instead of kValid.
    openssl.start("openssl",
                  {"cms", "-sign", "-binary", "-cades", "-nodetach", "-in",
                   bed.work("content.txt.p7m"), "-signer", bed.fixture("giulia.pem"), "-inkey",
                   bed.fixture("giulia.key"), "-outform", "DER", "-out", file});
    // A start that failed or a timeout shows in waitForFinished, a refusal by openssl in the exit
    // code. Both become the empty path that callers check with QVERIFY.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return QString();
    return file;
}

// QTest runs each private slot as a test on this one object; a slot ending in _data fills the
// table for the slot of the same name. The tests share no members: each builds its own WindowBed.
class SignedFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void signers_data();
    void signers();
    void notSignedFilesAreRefusedByName_data();
    void notSignedFilesAreRefusedByName();
    void detachedAskedForItsDocument();
    void trustedListNamedInTheStatusLine();
    void counterSignTellsWhyNot();
};

void SignedFormsTest::signers_data()
{
    // The column names and types must match the QFETCH lines of signers(), and each row must give
    // its values in this order.
    QTest::addColumn<QString>("make");     // a fixture of make-signed.sh, or "form:NAME[:detached]"
    QTest::addColumn<QStringList>("rows"); // expected signer rows, in order
    // Counter-signers count in both numbers, signers of an inner envelope in neither. Untrusted
    // issuers and PKCS#7 signatures without the CAdES attribute count as valid; a signature with a
    // weak algorithm does not.
    QTest::addColumn<QString>("summary");  // the file row's summary, its start
    // False only for the expired certificate: the window calls that signature not valid, while a
    // check of the signature alone has no reason to refuse it, so the two answers cannot be
    // compared.
    QTest::addColumn<bool>("peerChecksTime"); // openssl judges the signer's certificate alone

    const QString valid = QString("mario:") + kValid;
    QTest::newRow("CAdES by openssl")
        << "attached.p7m" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("base 64") << "attached.b64" << QStringList{valid} << "1 firme valide su 1"
                             << true;
    QTest::newRow("base 64, CR LF")
        << "attached-crlf.b64" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("PEM") << "attached.pem" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("reverse attribute order")
        << "form:unordered" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("BER indefinite lengths")
        << "form:ber" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("SHA-384 second signer")
        << "form:sha384" << QStringList{valid, QString("giulia:") + kValid} << "2 firme valide su 2"
        << true;
    // One certificate serves two signers: the rows follow the signers, and must not be merged by
    // certificate.
    QTest::newRow("two signers, one certificate")
        << "form:sharedcert" << QStringList{valid, valid} << "2 firme valide su 2" << true;
    QTest::newRow("second signer by openssl")
        << "two.p7m" << QStringList{valid, QString("giulia:") + kValid} << "2 firme valide su 2"
        << true;
    QTest::newRow("counter-signature")
        << "form:counter" << QStringList{valid, QString(">giulia:") + kValid}
        << "2 firme valide su 2" << true;
    // The expected order is that of the tree read from the top: a counter-signer comes straight
    // after the signer it belongs to, before the next signer of the file.
    QTest::newRow("two signers, the first counter-signed")
        << "form:twocounter"
        << QStringList{valid, QString(">giulia:") + kValid, QString("giulia:") + kValid}
        << "3 firme valide su 3" << true;
    QTest::newRow("no signing time")
        << "form:notime" << QStringList{valid} << "1 firme valide su 1" << true;
    // With no certificate in the file there is nothing to check the signature with: the row says
    // not valid, and openssl is expected to refuse the file in both of its checks.
    QTest::newRow("no certificates field")
        << "form:nocerts" << QStringList{QString("-:") + kInvalid} << "0 firme valide su 1" << true;
    QTest::newRow("tampered content") << "tampered.p7m" << QStringList{QString("mario:") + kInvalid}
                                      << "0 firme valide su 1" << true;
    // The broken signature is at depth 2, which is left out of the comparison with openssl. The
    // file is therefore expected to pass there, though the window counts 1 valid out of 2.
    QTest::newRow("tampered counter-signature")
        << "form:badcounter" << QStringList{valid, QString(">giulia:") + kInvalid}
        << "1 firme valide su 2" << true;
    // Trailing zeros are tolerated, other trailing bytes are not: see the last row of
    // notSignedFilesAreRefusedByName_data().
    QTest::newRow("zero bytes after the signed object")
        << "attached-nul.p7m" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("PKCS#7 without signing-certificate attribute")
        << "nocades.p7m" << QStringList{QString("mario:") + kNotCades} << "1 firme valide su 1"
        << true;
    QTest::newRow("SHA-1 after the cut-off")
        << "sha1.p7m" << QStringList{QString("mario:") + kWeak} << "0 firme valide su 1" << true;
    // The one row where the two openssl checks must differ: refused when only the test authority
    // is trusted, accepted when the signature alone is judged.
    QTest::newRow("issuer not trusted")
        << "otherca.p7m" << QStringList{QString("altro:") + kUntrusted} << "1 firme valide su 1"
        << true;
    QTest::newRow("detached, document beside")
        << "beside" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("detached by the fixture tool, document beside")
        << "form:ber:detached" << QStringList{valid} << "1 firme valide su 1" << true;
    QTest::newRow("nested envelope")
        << "nested" << QStringList{QString("giulia:") + kValid, QString(">mario:") + kValid}
        << "1 firme valide su 1" << true;
    // openssl checks the certificate's validity now, the window at the
    // signing time: both refuse a certificate that had expired.
    QTest::newRow("certificate expired at signing")
        << "expired" << QStringList{QString("expired:") + kInvalid} << "0 firme valide su 1"
        << false;
}

void SignedFormsTest::signers()
{
    QFETCH(QString, make);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(bool, peerChecksTime);

    WindowBed bed;
    QString file;
    QString content; // for openssl, beside a detached signature
    // "form:ber" splits into two parts and makes an attached firmato.p7m. "form:ber:detached" has
    // a third part and makes content.txt.p7s, a name that leads to the content.txt copied beside
    // it.
    if (make.startsWith("form:")) {
        const QStringList parts = make.split(':');
        const bool detached = parts.size() > 2;
        const QString name = detached ? "content.txt.p7s" : "firmato.p7m";
        file = bed.makeForm(parts[1], detached, name);
        if (detached) {
            QVERIFY(QFile::copy(bed.fixture("content.txt"), bed.work("content.txt")));
            content = bed.work("content.txt");
        }
    } else if (make == "beside") {
        QVERIFY(QFile::copy(bed.fixture("detached.p7s"), bed.work("content.txt.p7s")));
        QVERIFY(QFile::copy(bed.fixture("content.txt"), bed.work("content.txt")));
        file = bed.work("content.txt.p7s");
        content = bed.work("content.txt");
    } else if (make == "nested") {
        file = makeNested(bed);
    } else if (make == "expired") {
        // Signed during the test, so the signing time openssl records is the present, when this
        // certificate has already run out.
        file = bed.work("scaduto.p7m");
        QProcess openssl;
        openssl.start("openssl",
                      {"cms", "-sign", "-binary", "-cades", "-nodetach", "-in",
                       bed.fixture("content.txt"), "-signer", bed.fixture("expired.pem"), "-inkey",
                       bed.fixture("expired.key"), "-outform", "DER", "-out", file});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    } else {
        file = bed.fixture(make);
    }
    // Stops here when makeNested() failed, rather than letting the window open an empty path.
    QVERIFY(!file.isEmpty());

    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));
    // No row of this table may raise a message box. value(0) gives a default box on an empty list,
    // which matters because the message can be evaluated even when the check passes.
    QVERIFY2(bed.boxes.boxes().isEmpty(), qPrintable(bed.boxes.boxes().value(0).text));

    const QList<TreeRow> shown = bed.rows(window);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first().depth, 0);
    QCOMPARE(shown.first().columns[0], QFileInfo(file).fileName());
    QVERIFY2(shown.first().columns[1].startsWith(summary), qPrintable(shown.first().columns[1]));
    // The document inside: the innermost name without ".p7m"/".p7s", and
    // its size.
    QString document = QFileInfo(file).fileName();
    // Strips every layer: "content.txt.p7m.p7m" becomes "content.txt" and "firmato.p7m" becomes
    // "firmato", while "attached.b64" stays whole.
    while (document.endsWith(".p7m") || document.endsWith(".p7s"))
        document.chop(4);
    // The != works as an exclusive or: "(32 byte)" must appear in the ordinary rows and must not
    // in the nested one. There the outer envelope holds another signed file, so the name expected
    // is "content.txt.p7m", with a different size.
    QVERIFY2(shown.first().columns[1].contains(make == "nested" ? document + ".p7m" : document) &&
                 shown.first().columns[1].contains("(32 byte)") != (make == "nested"),
             qPrintable(shown.first().columns[1]));

    // The signers' rows in order; an inner envelope's own row is skipped
    // here (its signers sit one level deeper).
    QList<TreeRow> signerRows;
    for (const TreeRow& row : shown.mid(1))
        if (!row.columns[0].startsWith("Busta interna"))
            signerRows << row;
    const QList<Expected> expected = parse(rows);
    // QCOMPARE leaves the function on a mismatch, so the loop below can index both lists with the
    // same i.
    QCOMPARE(signerRows.size(), expected.size());
    // What openssl should answer, gathered from the depth 1 rows: allValid for the check against
    // the test authority, noneBroken for the check of the signatures alone. kUntrusted clears only
    // the first, kInvalid clears both.
    bool allValid = true;
    bool noneBroken = true;
    for (int i = 0; i < expected.size(); ++i) {
        const TreeRow& row = signerRows[i];
        const Expected& want = expected[i];
        QCOMPARE(row.depth, want.depth);
        QCOMPARE(row.columns[1], want.words);
        // Never colour alone: the words come with an icon, and the row
        // reads out the outcome.
        QVERIFY(row.hasIcon);
        QVERIFY2(row.accessibleName.contains(want.words), qPrintable(row.accessibleName));
        // Depth 2 has two meanings: in the "form:" files it is a counter-signer, in the nested
        // file an ordinary signer of the inner envelope, still read out as "Firma".
        QVERIFY2(row.accessibleName.startsWith(
                     want.depth == 2 && make.startsWith("form:") ? "Controfirma " : "Firma "),
                 qPrintable(row.accessibleName));
        // openssl judges neither a digest's age nor the CAdES attribute.
        if (want.depth == 1) {
            allValid = allValid &&
                       (want.words == kValid || want.words == kNotCades || want.words == kWeak);
            noneBroken = noneBroken && want.words != kInvalid;
        }
        // Comes after the two flags are updated, so that a signer without a certificate still
        // weighs in the comparison with openssl. The holder's columns are skipped, having no
        // fixture to compare with.
        if (want.who == "-") {
            QCOMPARE(row.columns[0], QString("(certificato assente)"));
            continue;
        }
        const Holder holder = holderOf(bed, want.who);
        QCOMPARE(row.columns[0], holder.name);
        QCOMPARE(row.columns[2], holder.taxCode);
        QCOMPARE(row.columns[3], holder.issuer);
        QCOMPARE(row.columns[6], holder.qualified ? QString("qualificata") : QString());
        // A missing signing time does not spoil the signature, but leaves no moment at which to
        // judge the certificate's validity, so column 5 says neither "sì" nor "no".
        if (make == "form:notime") {
            QCOMPARE(row.columns[4], QString("non indicata"));
            QCOMPARE(row.columns[5], QString("non verificabile"));
        } else {
            // Only the format is checked, as the time itself depends on when the file was signed.
            QVERIFY2(QDateTime::fromString(row.columns[4], "dd/MM/yyyy hh:mm:ss").isValid(),
                     qPrintable(row.columns[4]));
            QCOMPARE(row.columns[5], want.who == "expired" ? QString("no") : QString("sì"));
        }
    }

    // The peer on the same bytes: the outermost signers, trusting the test
    // authority only, and their signatures alone.
    QString outer = file;
    if (make == "nested")
        outer = file; // openssl verifies the outer layer only
    // openssl cms reads DER or PEM, not bare base 64, so the peer gets a decoded copy in the work
    // folder while the window opened the encoded file.
    if (make.endsWith(".b64")) {
        outer = bed.work("decoded.p7m");
        QProcess decode;
        decode.start("openssl", {"base64", "-d", "-in", file, "-out", outer});
        QVERIFY(decode.waitForFinished(30000) && decode.exitCode() == 0);
    }
    // An equality, so it fails both ways: when openssl refuses what the window accepts and when it
    // accepts what the window refuses.
    QCOMPARE(opensslVerify(outer, content, bed.fixture("ca.pem")) == 0, allValid);
    if (peerChecksTime)
        QCOMPARE(opensslVerify(outer, content, QString()) == 0, noneBroken);
}

void SignedFormsTest::notSignedFilesAreRefusedByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Needed only to read the fixtures; the rows keep their own copies of the bytes, which the
    // test writes into a fresh bed.
    WindowBed bed;
    const QByteArray whole = readAll(bed.fixture("attached.p7m"));
    QTest::newRow("plain text") << "lettera.txt.p7m" << QByteArray("Gentile ufficio,\n");
    // Cut in half, the file still begins like a signed one, but its outer length promises more
    // bytes than follow.
    QTest::newRow("truncated") << "troncato.p7m" << whole.left(whole.size() / 2);
    QTest::newRow("empty") << "vuoto.p7m" << QByteArray();
    QTest::newRow("other bytes after the signed object")
        << "coda.p7m" << readAll(bed.fixture("attached-junk.p7m"));
}

void SignedFormsTest::notSignedFilesAreRefusedByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    WindowBed bed;
    QFile out(bed.work(name));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    // Queued before opening, because the warning comes up while openAndWait() is still running.
    bed.boxes.queueAccept();
    QVERIFY(bed.openAndWait(window, {bed.work(name)}));
    QCOMPARE(bed.boxes.boxes().size(), 1);
    const RecordedBox& box = bed.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(name), qPrintable(box.text));
    QVERIFY2(box.text.contains("non è un file firmato"), qPrintable(box.text));
    QVERIFY(bed.rows(window).isEmpty());
    // A refused file must leave nothing behind, neither a row in the tree nor a file in the
    // window's private folder.
    QVERIFY(QDir(window.privateFolderPath())
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                .isEmpty());
}

// A detached signature with no document beside it: its signers first show
// as not checked, then the window asks for the document and checks them.
void SignedFormsTest::detachedAskedForItsDocument()
{
    WindowBed bed;
    const QString file = bed.work("firma.p7s");
    QVERIFY(QFile::copy(bed.fixture("detached.p7s"), file));
    QStringList asked;
    // Empty stands for a refused request. The chooser reads it by reference, so the loop further
    // down changes the reply without setting a new chooser.
    QString answer;
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString& proposed) {
        asked << proposed;
        return choice == SignedFilesWindow::Choice::Content ? answer : QString();
    });
    window.show();

    // Refused: the signers stay unchecked.
    QVERIFY(bed.openAndWait(window, {file}));
    // Asked exactly once, proposing the signature's path without ".p7s"; no file of that name
    // exists here, which is why the window has to ask.
    QCOMPARE(asked, QStringList{bed.work("firma")});
    QList<TreeRow> rows = bed.rows(window);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].columns[1], QString(kUnchecked));
    QCOMPARE(rows[1].columns[0], holderOf(bed, "mario").name);
    QVERIFY(rows[0].columns[1].contains("documento non indicato"));

    // Given: checked against it, the wrong one then the right one.
    for (const auto& [document, words] : {std::pair{bed.fixture("changed.txt"), kInvalid},
                                          std::pair{bed.fixture("content.txt"), kValid}}) {
        answer = document;
        // Created before openFiles() so that no signal is missed, and anew for each document so
        // that the count starts from zero.
        QSignalSpy done(&window, &SignedFilesWindow::fileDone);
        window.openFiles({file});
        // Two signals for one file: the first pass leaves the signers unchecked, the second
        // follows the check against the document given.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
        QTRY_VERIFY(!window.busy());
        rows = bed.rows(window);
        // Still two: opening the same file again replaces its rows instead of adding to them.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].columns[1], QString(words));
        QCOMPARE(opensslVerify(file, document, bed.fixture("ca.pem")) == 0,
                 QString(words) == kValid);
    }
}

void SignedFormsTest::trustedListNamedInTheStatusLine()
{
    WindowBed bed;
    {
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        const QString text = window.findChild<QLabel*>("trustListLabel")->text();
        QVERIFY2(text.contains("una sola autorità"), qPrintable(text));
    }
    // Written only after the first window is gone; the second one, built after close() has flushed
    // the file, is what must read it.
    QFile list(bed.home.vakiFolder() + "/caCertsList");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("# caCertsList - autorità di certificazione fidate dalla libreria di verifica\n"
               "# Scritto da vaki-trustlist dalla lista di fiducia dei servizi qualificati:\n"
               "#   lista: IT_TL\n#   territorio: IT\n#   numero di sequenza: 42\n"
               "#   data di emissione: 2020-01-01T00:00:00Z\n"
               "#   prossimo aggiornamento: 2020-07-01T00:00:00Z\n");
    list.close();
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    const QString text = window.findChild<QLabel*>("trustListLabel")->text();
    QVERIFY2(text.contains("IT_TL") && text.contains("42") && text.contains("2020-01-01"),
             qPrintable(text));
    // The next update in the header is long past, so the status line must carry a warning and name
    // that date.
    QVERIFY2(text.contains("ATTENZIONE") && text.contains("2020-07-01T00:00:00Z"),
             qPrintable(text));
}

// "Controfirma" is offered on the signers of the file's own envelope only;
// on a counter-signer or a signer of an inner envelope it stays disabled
// and its tip says why.
void SignedFormsTest::counterSignTellsWhyNot()
{
    WindowBed bed;
    const QString nested = makeNested(bed);
    QVERIFY(!nested.isEmpty());
    const QStringList files{bed.makeForm("twocounter", false, "firmato.p7m"), nested};
    QMap<QString, int> seen; // kind of row -> rows of that kind
    for (const QString& file : files) {
        // A new window for each file, so that the rows of the first are not counted again with the
        // second.
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        window.show();
        QVERIFY(bed.openAndWait(window, {file}));
        auto* tree = window.findChild<QTreeWidget*>("signersTree");
        auto* act = window.findChild<QAction*>("counterSignAct");
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            QTreeWidgetItem* item = *it;
            QTreeWidgetItem* parent = item->parent();
            if (parent == nullptr || item->text(0).startsWith("Busta interna"))
                continue; // a file's or an envelope's own row
            QString kind = "outer signer";
            // This test must come before the one on the grandparent: an envelope's row also has a
            // parent, and its signers would otherwise pass for counter-signers.
            if (parent->text(0).startsWith("Busta interna"))
                kind = "inner signer";
            else if (parent->parent() != nullptr)
                kind = "counter-signer";
            ++seen[kind];
            // The action's state and tip follow the current row, so the selection has to come
            // before they are read.
            tree->setCurrentItem(item);
            const QString tip = act->toolTip();
            QCOMPARE(act->statusTip(), tip);
            QCOMPARE(act->isEnabled(), kind == "outer signer");
            if (kind == "outer signer")
                QCOMPARE(tip, QString("Controfirma il firmatario selezionato con il dispositivo "
                                      "di firma"));
            else
                QVERIFY2(tip.startsWith(kind == "inner signer" ? "Il firmatario di una busta "
                                                                 "interna non si può controfirmare"
                                                               : "Una controfirma non si può "
                                                                 "controfirmare") &&
                             tip.endsWith("soltanto i firmatari della busta esterna"),
                         qPrintable(kind + ": " + tip));
        }
    }
    // The twocounter file gives two outer signers and one counter-signer, the nested file one
    // outer and one inner. Without this count the test would also pass on an empty tree, where the
    // loop checks nothing.
    QCOMPARE(seen,
             (QMap<QString, int>{{"outer signer", 3}, {"counter-signer", 1}, {"inner signer", 1}}));
}

// Lets a main function elsewhere run this class along with others; the result is 0 when every test
// passed.
int runSignedFormsTest(int argc, char** argv)
{
    SignedFormsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signedforms.moc"
