// Saves the pictures of the "Firma e verifica" window that the guide shows
// into a folder (PNG): a file of two signers and a counter-signature, a file
// whose signature is not valid with its details, and the progress of a long
// verification, a signer whose certificate its authority revoked before the
// signing (the CRL served on loopback); then signing (signingshots.cpp) on a
// SoftHSM2 token behind the tests' PKCS#11 shim, which must be on
// LD_LIBRARY_PATH.
//
//   vaki_signedfiles_screenshots OUTPUT_FOLDER
#include <cstdio>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "tests/support/netbed.h"
#include "trevel.h"
#include "windowbed.h"

bool signingScreenshots(const QString& out);

namespace {

bool save(QWidget& window, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "impossibile salvare %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int runScreenshots(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: vaki_signedfiles_screenshots CARTELLA\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    {
        WindowBed bed;
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        window.resize(1100, 640);
        window.show();
        const QString file = bed.makeForm("twocounter", false, "contratto.pdf.p7m");
        ok = bed.openAndWait(window, {file}) && ok;
        auto* tree = window.findChild<QTreeWidget*>("signersTree");
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        ok = save(window, out, "firma-e-verifica") && ok;

        ok = QFile::copy(bed.fixture("tampered.p7m"), bed.work("fattura.xml.p7m")) && ok;
        ok = bed.openAndWait(window, {bed.work("fattura.xml.p7m")}) && ok;
        tree->setCurrentItem(tree->topLevelItem(1)->child(0));
        ok = save(window, out, "firma-non-valida") && ok;
    }
    {
        WindowBed bed;
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        window.resize(1100, 640);
        window.show();
        const QString file = bed.work("archivio.zip.p7m");
        ok = makeSparseSigned(bed.fixture("detached.p7s"), file, quint64(4) << 30) && ok;
        auto* bar = window.findChild<QProgressBar*>("progressBar");
        bool shot = false;
        QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
            if (value >= 300 && !shot) {
                shot = true;
                ok = save(window, out, "firma-e-verifica-avanzamento") && ok;
                window.findChild<QPushButton*>("cancelButton")->click();
            }
        });
        ok = bed.openAndWait(window, {file}, 300000) && shot && ok;
    }
    {
        WindowBed bed;
        netbed::HttpFileServer web;
        QProcess authority;
        authority.start(QStringLiteral(VAKI_REVOCATION_CA_SCRIPT),
                        {bed.work("ca"), "URI:" + web.url("ca.crl")});
        ok = web.ok() && authority.waitForFinished(60000) && authority.exitCode() == 0 && ok;
        ok = web.put("ca.crl", readAll(bed.work("ca/ca.crl"))) && ok;
        QFile::remove(bed.home.vakiFolder() + "/caCertsList");
        ok = QFile::copy(bed.work("ca/ca.pem"), bed.home.vakiFolder() + "/caCertsList") && ok;
        ok = QFile::copy(bed.work("ca/revoked.p7m"), bed.work("delibera.pdf.p7m")) && ok;
        setCheckCRL(1);
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        window.resize(1100, 640);
        window.show();
        ok = bed.openAndWait(window, {bed.work("delibera.pdf.p7m")}) && ok;
        auto* tree = window.findChild<QTreeWidget*>("signersTree");
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        ok = save(window, out, "firma-revocata") && ok;
    }
    ok = signingScreenshots(out) && ok;
    return ok ? 0 : 1;
}
