// vaki-trustlist, run as a program on a trusted list made by the tests: what
// it keeps, what it refuses (leaving caCertsList as it was), what it warns
// about, that the verification library reads what it writes, and that
// vakifirma then trusts a signer issued by the listed authority.
#include <csignal>
#include <optional>

#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "calist.h"
#include "trustlistrun.h"

namespace {

constexpr const char* untouched = "# caCertsList che non deve cambiare\n";

trevel::CaList caListIn(const QString& folder)
{
    return trevel::loadCaList(QFile::encodeName(folder + "/caCertsList").toStdString());
}

QByteArray derOf(X509* cert)
{
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(cert, &bytes);
    QByteArray der(reinterpret_cast<const char*>(bytes), length > 0 ? length : 0);
    OPENSSL_free(bytes);
    return der;
}

QList<QByteArray> authoritiesIn(const QString& folder, int* damaged = nullptr)
{
    const trevel::CaList list = caListIn(folder);
    if (damaged != nullptr)
        *damaged = list.damaged;
    QList<QByteArray> ders;
    for (const trevel::X509Ptr& cert : list.authorities)
        ders << derOf(cert.get());
    return ders;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTrustList : public QObject
{
    Q_OBJECT

private:
    std::optional<TrustListFixtures> fixtures;
    QTemporaryDir inputs;

    QString fx(const QString& name) const { return fixtures->path(name); }
    // Every certificate of the granted service, each once, in list order.
    QList<QByteArray> grantedAuthorities() const
    {
        return {fixtures->der("granted"), fixtures->der("renewed")};
    }

private slots:
    void initTestCase()
    {
        fixtures.emplace();
        QVERIFY2(fixtures->ok(), qPrintable(fixtures->error));
        // The list with every service withdrawn, and XML that is no list.
        QByteArray noAuthority = readAll(fx("unsigned.xml"));
        noAuthority.replace("Svcstatus/granted", "Svcstatus/withdrawn");
        QVERIFY(writeFile(inputs.filePath("none.xml"), noAuthority));
        QByteArray oldFormat = readAll(fx("unsigned.xml"));
        oldFormat.replace("<tsl:TSLVersionIdentifier>5<", "<tsl:TSLVersionIdentifier>4<");
        oldFormat.replace("TrustedList/Svcstatus/granted",
                          "eSigDir-1999-93-EC-TrustedList/Svcstatus/undersupervision");
        QVERIFY(writeFile(inputs.filePath("version4.xml"), oldFormat));
        QVERIFY(writeFile(inputs.filePath("other.xml"),
                          "<?xml version=\"1.0\"?>\n<lista>IT</lista>\n"));
    }

    // The granted CA/QC authority only: not the withdrawn one, not the
    // time-stamping service; a header naming the list that the reader skips.
    void importKeepsTheGrantedAuthorityOnly()
    {
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath("caCertsList"), untouched));
        const ProgramRun run =
            runTrustlist({"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx("list.xml")});
        QVERIFY2(run.finished && run.exitCode == 0, describe(run));
        QVERIFY2(run.err.isEmpty(), describe(run));
        QVERIFY(run.out.contains("2 autorità"));

        int damaged = -1;
        QCOMPARE(authoritiesIn(folder.path(), &damaged), grantedAuthorities());
        QCOMPARE(damaged, 0);

        const QString text = QString::fromUtf8(readAll(folder.filePath("caCertsList")));
        for (const char* line :
             {"#   lista: IT:Lista di fiducia di prova\n", "#   territorio: IT\n",
              "#   numero di sequenza: 42\n", "#   data di emissione: 2026-11-30T08:00:00Z\n",
              "#   firma: verificata con CN=Firmatario della lista di prova"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        QVERIFY(!text.contains("Revocata"));
        QVERIFY(!text.contains("Marca"));

        // Replaced whole, readable by the users' programs, nothing left over.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"caCertsList"});
        QVERIFY(QFileInfo(folder.filePath("caCertsList")).permissions() & QFile::ReadOther);
    }

    // Whatever refuses the list leaves caCertsList as it was and no
    // temporary file behind, and says so.
    void refusalsLeaveCaCertsListUntouched_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");

        const auto checked = [this](const QString& signer, const QString& list) {
            return QStringList{"--signer", fx(signer), fx(list)};
        };
        const auto unchecked = [](const QString& list) {
            return QStringList{"--no-signature-check", list};
        };
        QTest::newRow("tampered") << checked("signer.pem", "tampered.xml") << 1
                                  << "firma della lista non è valida";
        QTest::newRow("signed by a stranger")
            << checked("signer.pem", "stranger.xml") << 1 << "firma della lista non è valida";
        QTest::newRow("another signer named")
            << checked("other.pem", "list.xml") << 1 << "CN=Firmatario estraneo";
        QTest::newRow("signature over a part")
            << checked("signer.pem", "partial.xml") << 1 << "non copre l'intera lista";
        QTest::newRow("unsigned") << checked("signer.pem", "unsigned.xml") << 1 << "non è firmata";
        QTest::newRow("signer file missing")
            << checked("nessuno.pem", "list.xml") << 4 << "impossibile leggere il certificato";
        QTest::newRow("signer file is a folder")
            << checked("work", "list.xml") << 4 << "impossibile leggere il certificato";
        QTest::newRow("signer file not a certificate")
            << checked("content.txt", "list.xml") << 1 << "non contiene un certificato";
        // Refused before any digest: the digests of these would cost time out
        // of all proportion, or cover less than they claim.
        QTest::newRow("reference canonicalised inclusively")
            << checked("signer.pem", "inclusive.xml") << 1 << "canonicalizzazione inclusiva";
        QTest::newRow("SignedInfo canonicalised inclusively")
            << checked("signer.pem", "inclusive-info.xml") << 1 << "canonicalizzazione inclusiva";
        QTest::newRow("namespace bomb")
            << checked("signer.pem", "nsbomb.xml") << 1 << "più di 256 namespace";
        QTest::newRow("root's Id also an earlier xml:id")
            << checked("signer.pem", "xmlid.xml") << 1 << "non copre l'intera lista";
        QTest::newRow("root's Id an XPointer")
            << checked("signer.pem", "xpointer.xml") << 1 << "identificativo semplice";
        QTest::newRow("DTD, even unchecked")
            << unchecked(fx("doctype.xml")) << 4 << "dichiara una DTD";
        QTest::newRow("not XML") << unchecked(fx("content.txt")) << 4 << "non è un documento XML";
        QTest::newRow("list missing")
            << checked("signer.pem", "nessuna.xml") << 4 << "impossibile aprire";
        QTest::newRow("not a trusted list")
            << unchecked(inputs.filePath("other.xml")) << 3 << "non è una lista di fiducia";
        QTest::newRow("no granted authority")
            << unchecked(inputs.filePath("none.xml")) << 3
            << "non contiene autorità CA/QC in stato \"granted\"; caCertsList";
        QTest::newRow("format before 2016")
            << unchecked(inputs.filePath("version4.xml")) << 3 << "formato versione 4";
    }
    void refusalsLeaveCaCertsListUntouched()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);

        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath("caCertsList"), untouched));
        const ProgramRun run = runTrustlist(QStringList{"--ca-dir", folder.path()} + arguments);
        QVERIFY2(run.finished, describe(run));
        QVERIFY2(run.exitCode == exitCode, describe(run));
        QVERIFY2(QString::fromUtf8(run.err).contains(said), describe(run));
        QVERIFY2(run.err.contains("caCertsList non modificato"), describe(run));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(readAll(folder.filePath("caCertsList")), QByteArray(untouched));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"caCertsList"});
    }

    // A folder that cannot take the new file: refused, nothing half-written.
    void unwritableFolderIsRefused()
    {
        QTemporaryDir parent;
        const QString missing = parent.filePath("nessuna");
        const ProgramRun run =
            runTrustlist({"--signer", fx("signer.pem"), "--ca-dir", missing, fx("list.xml")});
        QVERIFY2(run.finished && run.exitCode == 4, describe(run));
        QVERIFY2(run.err.contains("caCertsList non modificato"), describe(run));
        QCOMPARE(
            QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Skipping the check is said on stderr and in the header, and then even
    // the tampered list is taken as it stands.
    void skippingTheCheckSaysSo()
    {
        QTemporaryDir folder;
        const ProgramRun run =
            runTrustlist({"--no-signature-check", "--ca-dir", folder.path(), fx("tampered.xml")});
        QVERIFY2(run.finished && run.exitCode == 0, describe(run));
        QVERIFY2(run.err.contains("firma della lista NON verificata"), describe(run));
        QVERIFY(readAll(folder.filePath("caCertsList")).contains("#   firma: NON verificata\n"));
        QCOMPARE(authoritiesIn(folder.path()),
                 grantedAuthorities() + QList<QByteArray>{fixtures->der("withdrawn")});
    }

    // Both ways a signature can cover the whole list are taken. A list
    // whose next update has passed, or whose signer's certificate has
    // expired, is still imported (an old list is better than none), but the
    // administrator is told to look for a newer one.
    void acceptedLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("reference to the document") << "list.xml"
                                                   << "signer.pem" << QStringList();
        QTest::newRow("reference to the root's Id") << "byid.xml"
                                                    << "signer.pem" << QStringList();
        QTest::newRow("next update passed")
            << "expired.xml"
            << "signer.pem"
            << QStringList{"la lista è scaduta: il prossimo aggiornamento era previsto il "
                           "2020-01-31T00:00:00Z"};
        QTest::newRow("signer's certificate expired")
            << "oldsigner.xml"
            << "oldsigner.pem" << QStringList{"il certificato del firmatario è scaduto il "};
    }
    void acceptedLists()
    {
        QFETCH(QString, list);
        QFETCH(QString, signer);
        QFETCH(QStringList, warnings);
        QTemporaryDir folder;
        const ProgramRun run =
            runTrustlist({"--signer", fx(signer), "--ca-dir", folder.path(), fx(list)});
        QVERIFY2(run.finished && run.exitCode == 0, describe(run));
        const QStringList said = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), warnings.size());
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(said[i].startsWith("vaki-trustlist: attenzione: " + warnings[i]),
                     qPrintable(said[i]));
        QCOMPARE(authoritiesIn(folder.path()), grantedAuthorities());
    }

    // Names in the list end up in comment lines: line breaks in them cannot
    // start a block of their own (the fixture hides the withdrawn
    // authority's certificate in a provider's name).
    void listTextCannotAddAnAuthority()
    {
        QTemporaryDir folder;
        const ProgramRun run =
            runTrustlist({"--no-signature-check", "--ca-dir", folder.path(), fx("hostile.xml")});
        QVERIFY2(run.finished && run.exitCode == 0, describe(run));
        int damaged = -1;
        QCOMPARE(authoritiesIn(folder.path(), &damaged), grantedAuthorities());
        QCOMPARE(damaged, 0);
    }

    // The installed list's sequence number holds: an older list, or the same
    // number with other authorities, is refused unless --allow-older says
    // otherwise, and then it is said. `before` is imported first ("" none,
    // "shipped": the data folder's list, which names no number).
    void replacingTheInstalledList_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("allowOlder");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("sequence"); // in force afterwards

        QTest::newRow("older refused")
            << "newer.xml"
            << "list.xml" << false << 5 << "anteriore a quello installato (43)"
            << "43";
        QTest::newRow("older taken when allowed")
            << "newer.xml"
            << "list.xml" << true << 0 << "importata comunque (--allow-older)"
            << "42";
        QTest::newRow("same number, other authorities, refused")
            << "list.xml"
            << "renumbered.xml" << false << 5 << "stesso numero di sequenza"
            << "42";
        QTest::newRow("same list again") << "list.xml"
                                         << "list.xml" << false << 0 << ""
                                         << "42";
        QTest::newRow("newer") << "list.xml"
                               << "newer.xml" << false << 0 << ""
                               << "43";
        QTest::newRow("over the shipped list") << "shipped"
                                               << "list.xml" << false << 0 << ""
                                               << "42";
    }
    void replacingTheInstalledList()
    {
        QFETCH(QString, before);
        QFETCH(QString, list);
        QFETCH(bool, allowOlder);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, sequence);

        QTemporaryDir folder;
        const QString installed = folder.filePath("caCertsList");
        if (before == "shipped") {
            QVERIFY(QFile::copy(QStringLiteral(SHIPPED_CA_LIST), installed));
        } else {
            const ProgramRun first =
                runTrustlist({"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx(before)});
            QVERIFY2(first.finished && first.exitCode == 0, describe(first));
        }
        const QByteArray old = readAll(installed);

        QStringList arguments{"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx(list)};
        if (allowOlder)
            arguments.prepend("--allow-older");
        const ProgramRun run = runTrustlist(arguments);
        QVERIFY2(run.finished && run.exitCode == exitCode, describe(run));
        if (!said.isEmpty())
            QVERIFY2(QString::fromUtf8(run.err).contains(said), describe(run));
        if (exitCode != 0) {
            QVERIFY2(run.err.contains("caCertsList non modificato"), describe(run));
            QCOMPARE(readAll(installed), old);
        }
        QVERIFY(readAll(installed).contains("#   numero di sequenza: " + sequence.toUtf8() + "\n"));
    }

    // Only authorities whose certificates sign: not those for websites
    // alone (by additional service information or by qualifiers), not a
    // withdrawn one however granted its history; one for websites and
    // signatures stays.
    void servicesThatSignNothingAreLeftOut()
    {
        QTemporaryDir folder;
        const ProgramRun run =
            runTrustlist({"--no-signature-check", "--ca-dir", folder.path(), fx("variants.xml")});
        QVERIFY2(run.finished && run.exitCode == 0, describe(run));
        QVERIFY2(run.out.contains("3 autorità"), describe(run));
        QVERIFY2(run.out.contains("Esclusi 2 servizi"), describe(run));
        QCOMPARE(authoritiesIn(folder.path()),
                 grantedAuthorities() + QList<QByteArray>{fixtures->der("mixed")});
    }

    // Italy's published lists, signed as published: every granted CA/QC
    // authority but the website-only ones (counted apart, data/README.md),
    // and the older list refused over the newer one.
    void realItalianLists()
    {
        const QString data = QStringLiteral(TRUSTLIST_DATA);
        QTemporaryDir folder;
        const auto import = [&](const QString& sequence) {
            return runTrustlist({"--signer", data + "/it-" + sequence + "-signer.pem", "--ca-dir",
                                 folder.path(), data + "/it-" + sequence + ".xml"});
        };
        const ProgramRun older = import("141");
        QVERIFY2(older.finished && older.exitCode == 0, describe(older));
        QVERIFY2(older.out.contains(": 128 autorità da \"IT:"), describe(older));
        QVERIFY2(older.out.contains("Esclusi 5 servizi"), describe(older));
        int damaged = -1;
        QCOMPARE(authoritiesIn(folder.path(), &damaged).size(), 128);
        QCOMPARE(damaged, 0);
        const QByteArray text = readAll(folder.filePath("caCertsList"));
        QVERIFY(text.contains("CN=InfoCert Firma Qualificata 2,"));
        for (const char* website :
             {"InfoCert Domain Validation SHA256 - CA 3", "InfoCert Extended Validation SHA256",
              "InfoCert Organization Validation CA 3", "Actalis Authentication Root CA"})
            QVERIFY2(!text.contains(website), website);

        const ProgramRun newer = import("194");
        QVERIFY2(newer.finished && newer.exitCode == 0, describe(newer));
        QVERIFY2(newer.out.contains(": 137 autorità"), describe(newer));
        const QByteArray installed = readAll(folder.filePath("caCertsList"));
        const ProgramRun back = import("141");
        QVERIFY2(back.finished && back.exitCode == 5, describe(back));
        QCOMPARE(readAll(folder.filePath("caCertsList")), installed);
    }

    // A write that fails part-way (the file-size limit stands in for a full
    // disk) leaves the installed list byte for byte as it was.
    void failedWriteLeavesTheListIntact()
    {
        QTemporaryDir folder;
        const ProgramRun first =
            runTrustlist({"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx("list.xml")});
        QVERIFY2(first.finished && first.exitCode == 0, describe(first));
        const QByteArray old = readAll(folder.filePath("caCertsList"));

        ProgramSetup full;
        full.inChild = [] {
            // Past the limit write() fails with EFBIG instead of the signal.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        const ProgramRun run = runTrustlist(
            {"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx("newer.xml")}, full);
        QVERIFY2(run.finished && run.exitCode == 4, describe(run));
        QVERIFY2(run.err.contains("caCertsList non modificato"), describe(run));
        QCOMPARE(readAll(folder.filePath("caCertsList")), old);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"caCertsList"});
    }

    // Without --ca-dir the list goes to the administrator's folder, made when
    // missing, and vakifirma takes it before the data folder's.
    void administratorsFolderByDefault()
    {
        QTemporaryDir root;
        const QString admin = root.filePath("vaki");
        ProgramSetup setup;
        setup.environment.insert("VAKI_ADMIN_DIR", admin);
        const auto verify = [&] {
            return runProgram(QStringLiteral(VAKIFIRMA_PROGRAM),
                              {"verify", "--no-revocation", fx("signed-firmatario.p7m")}, setup);
        };
        const ProgramRun before = verify();
        QVERIFY2(before.finished && before.exitCode == 3, describe(before));

        const ProgramRun help = runTrustlist({"--help"}, setup);
        QVERIFY2(help.out.contains(admin.toUtf8() + "/caCertsList"), describe(help));
        const ProgramRun import =
            runTrustlist({"--signer", fx("signer.pem"), fx("list.xml")}, setup);
        QVERIFY2(import.finished && import.exitCode == 0, describe(import));
        QCOMPARE(authoritiesIn(admin), grantedAuthorities());
        QCOMPARE(QFileInfo(admin).permissions() & (QFile::ReadOther | QFile::ExeOther),
                 QFile::ReadOther | QFile::ExeOther);

        const ProgramRun after = verify();
        QVERIFY2(after.finished && after.exitCode == 0, describe(after));
        QVERIFY2(after.out.contains("Autorità Qualificata di Prova (fidato)"), describe(after));
    }

    void wrongCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("no list") << QStringList{"--signer", "x.pem"} << "un solo file";
        QTest::newRow("two lists")
            << QStringList{"--signer", "x.pem", "a.xml", "b.xml"} << "un solo file";
        QTest::newRow("no signer") << QStringList{"a.xml"} << "--signer";
        QTest::newRow("signer and no check")
            << QStringList{"--signer", "x.pem", "--no-signature-check", "a.xml"} << "si escludono";
        QTest::newRow("signer without value")
            << QStringList{"a.xml", "--signer"} << "vuole un argomento";
        QTest::newRow("unknown option") << QStringList{"--firma", "a.xml"} << "opzione sconosciuta";
    }
    void wrongCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const ProgramRun run = runTrustlist(arguments);
        QVERIFY2(run.finished && run.exitCode == 2, describe(run));
        QVERIFY2(QString::fromUtf8(run.err).contains(said), describe(run));
    }

    // vakifirma reads the written list: the signer issued by the granted
    // authority becomes trusted, the one of the withdrawn authority does not.
    void vakifirmaTrustsTheListedIssuer()
    {
        QTemporaryDir folder;
        const auto verify = [&](const QString& file) {
            return runProgram(QStringLiteral(VAKIFIRMA_PROGRAM),
                              {"verify", "--no-revocation", "--ca-dir", folder.path(), fx(file)});
        };
        ProgramRun before = verify("signed-firmatario.p7m");
        QVERIFY2(before.finished && before.exitCode == 3, describe(before));

        const ProgramRun import =
            runTrustlist({"--signer", fx("signer.pem"), "--ca-dir", folder.path(), fx("list.xml")});
        QVERIFY2(import.finished && import.exitCode == 0, describe(import));

        const ProgramRun listed = verify("signed-firmatario.p7m");
        QVERIFY2(listed.finished && listed.exitCode == 0, describe(listed));
        QVERIFY2(listed.out.contains("Emittente: Autorità Qualificata di Prova (fidato)"),
                 describe(listed));
        const ProgramRun withdrawn = verify("signed-revocato.p7m");
        QVERIFY2(withdrawn.finished && withdrawn.exitCode == 3, describe(withdrawn));
        QVERIFY2(withdrawn.out.contains("NON fra le autorità fidate"), describe(withdrawn));
    }
};

QTEST_GUILESS_MAIN(TestTrustList)
#include "tst_trustlist.moc"
