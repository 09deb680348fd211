// The details page of one certificate: its rows against the test
// certificates, names holding markup, and saving the certificate.
#include <optional>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "certdialogfixture.h"
#include "certfixture.h"
#include "dialogs/CertPages.h"
#include "dialogs/richtextlabel.h"

namespace {

// One component per line, matching the "\n" that pageRows() yields for a line break within a cell.
QString dn(const QStringList& pieces)
{
    return pieces.join('\n');
}

// A file that cannot be opened reads as empty, so comparing with known non-empty bytes also proves
// that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the whole content was accepted; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A page as the list builds it from the device's record.
struct Page
{
    // The DER comes from the named test certificate, while the common name and key usage are given
    // separately, so a case can make them differ from what the certificate says. The page has no
    // parent and lives on the stack.
    explicit Page(const QString& name, const QByteArray& commonName, int keyUsage)
        : page(certfixture::der(name), commonName, keyUsage, nullptr)
    {}
    CertPages page;
};

// Settings of the label compared with QLabel.
enum LabelSetting { FontAfterPaint, RightAligned, Centred, BottomAligned, Framed, MarginAndIndent };

} // namespace

using Rows = QList<PageRow>;

// Most tests build the page straight from bytes, with no token or reader behind it. Content is
// checked through the label's text, drawing by comparing pixels with a plain QLabel, and saving
// through a real file dialog answered by a timer.
class TestCertPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so none of them has to check for
        // the certificates itself.
        if (!certfixture::available())
            QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh");
    }

    // Each case lists all rows in page order. A row left out of the list must be absent from the
    // page, which is not the same as a row whose value is "".
    void rows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("commonName");
        QTest::addColumn<int>("keyUsage");
        QTest::addColumn<Rows>("rows");

        const QString ca = "VaKi Test CA";
        // The names and tax code are the first three fields of the common name, split at "/". The
        // long serial gets no "Num. serie" row.
        QTest::newRow("old generation, 20-byte serial, 1999")
            << "old" << QByteArray("ROSSI/MARIO/RSSMRA80A01H501U/123456") << 0x40
            << Rows{{"Nome", "MARIO"},
                    {"Cognome", "ROSSI"},
                    {"Cod. fiscale", "RSSMRA80A01H501U"},
                    {"Emesso da", ca},
                    {"Distinguished Name",
                     dn({"C=IT", "O=Ente Test", "CN=ROSSI/MARIO/RSSMRA80A01H501U/123456"})},
                    {"Nome Comune", "ROSSI/MARIO/RSSMRA80A01H501U/123456"},
                    {"Valido dal", "31/12/1999"},
                    {"Al", "31/01/2025"},
                    {"Utilizzo", "Non Ripudio"}};
        // The tax code shows without its "IT:" prefix. The serial is one decimal number: 658188 is
        // 0x0A0B0C, and reading its bytes in reverse would give 789258. Key usage 0xC0 is 0x80
        // plus 0x40, hence two names, with "Non Ripudio" first.
        QTest::newRow("new generation, 0xC0")
            << "new" << QByteArray("ROSSI MARIO") << 0xC0
            << Rows{{"Nome", "MARIO"},
                    {"Cognome", "ROSSI"},
                    {"Cod. fiscale", "RSSMRA80A01H501U"},
                    {"Emesso da", ca},
                    {"Distinguished Name",
                     dn({"C=IT", "O=Ente Test", "SN=ROSSI", "GN=MARIO",
                         "serialNumber=IT:RSSMRA80A01H501U", "CN=ROSSI MARIO"})},
                    {"Nome Comune", "ROSSI MARIO"},
                    {"Num. serie", "658188"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Non Ripudio, Firma digitale"}};
        // X.509 writes dates from 2050 on in another time format with a four-digit year, so the
        // end date takes a different path from the start date. This is also the one case with
        // another issuer.
        QTest::newRow("TINIT- tax code, valid after 2050")
            << "tinit" << QByteArray("VERDI GIUSEPPE") << 0x40
            << Rows{{"Nome", "GIUSEPPE"},
                    {"Cognome", "VERDI"},
                    {"Cod. fiscale", "RSSMRA80A01H501U"},
                    {"Emesso da", "Altra CA di prova"},
                    {"Distinguished Name",
                     dn({"C=IT", "O=Ente Test", "SN=VERDI", "GN=GIUSEPPE",
                         "serialNumber=TINIT-RSSMRA80A01H501U", "CN=VERDI GIUSEPPE"})},
                    {"Nome Comune", "VERDI GIUSEPPE"},
                    {"Num. serie", "119"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "30/06/2051"},
                    {"Utilizzo", "Non Ripudio"}};
        // The pseudonym row replaces both name rows. The subject's serialNumber holds no tax code
        // here, and the row stays with an empty value.
        QTest::newRow("pseudonym, empty tax code")
            << "pseudo" << QByteArray("Zorro") << 0x40
            << Rows{{"Pseudonimo", "ZRR001"},
                    {"Cod. fiscale", ""},
                    {"Emesso da", ca},
                    {"Distinguished Name", dn({"C=IT", "O=Ente Test", "serialNumber=pseudonimo",
                                               "pseudonym=ZRR001", "CN=Zorro"})},
                    {"Nome Comune", "Zorro"},
                    {"Num. serie", "257"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Non Ripudio"}};
        // The same form of common name as in the first case, but with 0x20 alone the tax code row
        // is gone, although the name still holds the code.
        QTest::newRow("encryption only, 0x20")
            << "enc" << QByteArray("ROSSI/MARIO/RSSMRA80A01H501U/123456") << 0x20
            << Rows{{"Nome", "MARIO"},
                    {"Cognome", "ROSSI"},
                    {"Emesso da", ca},
                    {"Distinguished Name",
                     dn({"C=IT", "O=Ente Test", "CN=ROSSI/MARIO/RSSMRA80A01H501U/123456"})},
                    {"Nome Comune", "ROSSI/MARIO/RSSMRA80A01H501U/123456"},
                    {"Num. serie", "258"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Crittografia chiave"}};
        // A common name without "/" is not split, so "Mario Rossi" gives no name rows. A
        // serialNumber without a prefix is taken whole as the tax code, and key usage 0 leaves
        // "Utilizzo" present but empty.
        QTest::newRow("no given name or surname, no key usage")
            << "noku" << QByteArray("Mario Rossi") << 0x00
            << Rows{{"Cod. fiscale", "RSSMRA80A01H501U"},
                    {"Emesso da", ca},
                    {"Distinguished Name", dn({"C=IT", "O=Ente Test",
                                               "serialNumber=RSSMRA80A01H501U", "CN=Mario Rossi"})},
                    {"Nome Comune", "Mario Rossi"},
                    {"Num. serie", "259"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", ""}};
        // 0x30 is 0x20 plus 0x10, and the key's name comes before the data's. As in the other case
        // with 0x20, there is no tax code row.
        QTest::newRow("keys and data encipherment, 0x30")
            << "encdata" << QByteArray("Cifratura Dati") << 0x30
            << Rows{{"Emesso da", ca},
                    {"Distinguished Name", dn({"C=IT", "O=Ente Test", "CN=Cifratura Dati"})},
                    {"Nome Comune", "Cifratura Dati"},
                    {"Num. serie", "275"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Crittografia chiave, Crittografia dati"}};
        // The subject does hold a common name, yet "Nome Comune" is missing: that row follows the
        // record's name, which is empty here. A serial of zero drops its row too.
        QTest::newRow("serial zero, no common name in the record")
            << "zeroserial" << QByteArray() << 0x80
            << Rows{{"Cod. fiscale", ""},
                    {"Emesso da", ca},
                    {"Distinguished Name", dn({"C=IT", "O=Ente Test", "CN=Seriale Zero"})},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Firma digitale"}};
        // The record's name is Latin-1, where 0xE8 is "è", while the expected text is written in
        // UTF-8. The blank after \xE8 also ends the escape; a hex digit there would be read as
        // part of it.
        QTest::newRow("accented common name")
            << "utf8" << QByteArray("Per\xE8 Test") << 0x80
            << Rows{{"Cod. fiscale", ""},
                    {"Emesso da", ca},
                    {"Distinguished Name",
                     dn({"C=IT", "O=Ente Test", QString::fromUtf8("CN=Per\u00e8 Test")})},
                    {"Nome Comune", QString::fromUtf8("Per\u00e8 Test")},
                    {"Num. serie", "262"},
                    {"Valido dal", "01/01/2024"},
                    {"Al", "31/12/2034"},
                    {"Utilizzo", "Firma digitale"}};
    }
    void rows()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, commonName);
        QFETCH(int, keyUsage);
        QFETCH(Rows, rows);

        Page page(name, commonName, keyUsage);
        // Whole lists are compared, so an extra, missing or reordered row fails as well as a wrong
        // value.
        QCOMPARE(pageRows(&page.page), rows);
        // An empty answer means exactly one table of two columns, without images or links.
        QCOMPARE(markupBeyondTheTable(&page.page), QString());
    }

    // Anyone can write anything into a certificate's names: whatever they
    // hold shows as written, and the page keeps the rows of an ordinary one.
    void namesHoldingMarkupShowAsWritten()
    {
        // Put into the page unescaped, this would close its cell and row, open a new row and load
        // an image; "&amp;" would shrink to "&". Each of these is caught below by the labels, the
        // markup check or the values.
        const QByteArray commonName = "<b>X</b><img src=x>&amp;</td></tr><tr>";
        Page markup("markup", commonName, 0xC0);
        // Built with the same key usage, so that any difference in the labels can only come from
        // the certificate or its name.
        Page ordinary("new", "ROSSI MARIO", 0xC0);

        const Rows rows = pageRows(&markup.page);
        QStringList labels;
        for (const PageRow& row : rows)
            labels << row.first;
        QStringList ordinaryLabels;
        for (const PageRow& row : pageRows(&ordinary.page))
            ordinaryLabels << row.first;
        QCOMPARE(labels, ordinaryLabels);
        QCOMPARE(markupBeyondTheTable(&markup.page), QString());

        // The fallback text makes a failed comparison tell a missing row from an empty one.
        const auto value = [&rows](const QString& label) {
            for (const PageRow& row : rows)
                if (row.first == label)
                    return row.second;
            return QString("(missing)");
        };
        // Its common name has three "/", so its names come from the common
        // name's fields: pieces of tags, shown as they are.
        QCOMPARE(value("Cognome"), QString("<b>X<"));
        // The second field runs from the slash in "</b>" to the one in "</td>", the third from
        // there to the one in "</tr>". What follows the last slash, "tr><tr>", belongs to neither
        // a name nor the tax code.
        QCOMPARE(value("Nome"), QString("b><img src=x>&amp;<"));
        QCOMPARE(value("Cod. fiscale"), QString("td><"));
        QCOMPARE(value("Nome Comune"), QString::fromLatin1(commonName));
        // The one-line subject quotes the values that hold RFC 2253 special
        // characters; each component stays on its own line, markup as text.
        QCOMPARE(
            value("Distinguished Name"),
            dn({"C=IT", "O=\"Ente <i>Prova</i> &amp; </td></tr><tr><td>x\"", "SN=\"<b>ROSSI</b>\"",
                "GN=\"<img src=x>\"", "serialNumber=IT:RSSMRA80A01H501U",
                "CN=\"<b>X</b><img src=x>&amp;</td></tr><tr>\""}));
    }

    void layout()
    {
        Page page("new", "ROSSI MARIO", 0xC0);
        auto* button = page.page.findChild<QPushButton*>("saveButton");
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), QString("Salva su file..."));
        QVERIFY(page.page.findChild<QLabel*>("fieldTable") != nullptr);
        // pageRows() parses the label's text as HTML whatever its format, so only this check
        // notices a label that would show its tags as plain text.
        QCOMPARE(page.page.findChild<QLabel*>("fieldTable")->textFormat(), Qt::RichText);
    }

    // The page's table is measured and drawn without QLabel's own layouts:
    // it must take the room and show the pixels a QLabel with the same text
    // would, at its own size and with room to spare.
    void tableDrawsAsQLabelDoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("commonName");
        QTest::addColumn<QSize>("extra");
        const QByteArray markup = "<b>X</b><img src=x>&amp;</td></tr><tr>";
        QTest::newRow("old generation")
            << "old" << QByteArray("ROSSI/MARIO/RSSMRA80A01H501U/1") << QSize(0, 0);
        QTest::newRow("new generation, wider")
            << "new" << QByteArray("ROSSI MARIO") << QSize(90, 0);
        QTest::newRow("markup, taller") << "markup" << markup << QSize(0, 70);
        QTest::newRow("accented, larger") << "utf8" << QByteArray("Per\xE8 Test") << QSize(33, 41);
        QTest::newRow("no common name") << "nocn" << QByteArray() << QSize(0, 0);
    }
    // Both labels get the text of a real page, so the comparison covers the markup that CertPages
    // produces and not a sample written for the test.
    void tableDrawsAsQLabelDoes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, commonName);
        QFETCH(QSize, extra);
        Page page(name, commonName, 0xC0);
        const QString html = page.page.findChild<QLabel*>("fieldTable")->text();

        RichTextLabel ours(nullptr);
        ours.setText(html);
        QLabel reference;
        reference.setTextFormat(Qt::RichText);
        reference.setText(html);
        QCOMPARE(ours.sizeHint(), reference.sizeHint());
        QCOMPARE(ours.minimumSizeHint(), reference.minimumSizeHint());
        // Two empty labels would also agree with each other; this makes sure there is a table to
        // compare.
        QVERIFY(ours.sizeHint().width() > 200 && ours.sizeHint().height() > 100);

        // The extra room is added to QLabel's own hint, so both labels have the same size and a
        // difference in the images comes from the drawing alone.
        const QSize size = reference.sizeHint() + extra;
        ours.resize(size);
        reference.resize(size);
        const QImage drawn = ours.grab().toImage();
        QVERIFY(drawn == reference.grab().toImage());

        // A later text is measured and drawn anew.
        const QString shorter = "<table><tr><td><b>Al: </b></td><td>01/01/2030</td></tr></table>";
        // The labels are not resized, so the short table is drawn in the room of the long one and
        // remains of the earlier text would show.
        ours.setText(shorter);
        reference.setText(shorter);
        QCOMPARE(ours.sizeHint(), reference.sizeHint());
        QVERIFY(ours.grab().toImage() == reference.grab().toImage());
    }

    // The label's own settings move and size the table as they do in QLabel.
    void tableSettingsAsInQLabel_data()
    {
        // The setting travels as an int, so the enum need not be known to Qt's meta-type system.
        QTest::addColumn<int>("setting");
        QTest::addColumn<QSize>("extra");
        QTest::newRow("font changed after the first paint") << int(FontAfterPaint) << QSize(0, 0);
        QTest::newRow("right-aligned, wider") << int(RightAligned) << QSize(120, 0);
        QTest::newRow("centred, larger") << int(Centred) << QSize(80, 60);
        QTest::newRow("bottom-aligned, taller") << int(BottomAligned) << QSize(0, 50);
        // With no indent set, QLabel uses none for a label without a frame, but derives one from
        // the font once there is a frame. Both that and the frame's width must enter the size and
        // the position.
        QTest::newRow("frame with the default indent") << int(Framed) << QSize(10, 10);
        QTest::newRow("margin and indent") << int(MarginAndIndent) << QSize(0, 0);
    }
    void tableSettingsAsInQLabel()
    {
        QFETCH(int, setting);
        QFETCH(QSize, extra);
        Page page("new", "ROSSI MARIO", 0xC0);
        const QString html = page.page.findChild<QLabel*>("fieldTable")->text();

        RichTextLabel ours(nullptr);
        QLabel reference;
        reference.setTextFormat(Qt::RichText);
        // The cast gives the list a single element type. Calls through QLabel pointers reach
        // QLabel's own setters, which are not virtual, so both labels are set up in the same way.
        for (QLabel* label : {static_cast<QLabel*>(&ours), &reference}) {
            label->setText(html);
            switch (setting) {
            case RightAligned:
                // Vertical centring is QLabel's default and is named again because setAlignment()
                // replaces both directions at once.
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                break;
            case Centred:
                label->setAlignment(Qt::AlignCenter);
                break;
            case BottomAligned:
                label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
                break;
            case Framed:
                label->setFrameStyle(QFrame::Box | QFrame::Plain);
                label->setLineWidth(2);
                break;
            case MarginAndIndent:
                label->setMargin(5);
                label->setIndent(7);
                break;
            // The font case changes nothing yet, as it needs a first paint before the change.
            default:
                break;
            }
        }
        if (setting == FontAfterPaint) {
            ours.resize(ours.sizeHint());
            reference.resize(reference.sizeHint());
            // Painting here gives both labels a finished layout in the old font; one kept past the
            // font change would show up in the sizes and pixels compared below.
            QVERIFY(ours.grab().toImage() == reference.grab().toImage());
            QFont larger = ours.font();
            larger.setPointSize(larger.pointSize() + 4);
            // Both labels get the same font object, so they cannot differ through fonts of their
            // own.
            ours.setFont(larger);
            reference.setFont(larger);
        }
        // The table, then a plain paragraph, which alignment moves within
        // the room there is.
        for (const QString& text : {html, QString("<p><b>Al: </b>01/01/2030</p>")}) {
            ours.setText(text);
            reference.setText(text);
            QCOMPARE(ours.sizeHint(), reference.sizeHint());
            QCOMPARE(ours.minimumSizeHint(), reference.minimumSizeHint());
            const QSize size = reference.sizeHint() + extra;
            ours.resize(size);
            reference.resize(size);
            QVERIFY(ours.grab().toImage() == reference.grab().toImage());
        }
    }

    // Saved through the file dialog and read back: the device's bytes.
    void savesTheCertificate()
    {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        // The page proposes its file in the current folder, so this keeps the test inside the
        // temporary one and makes the proposed path predictable.
        QDir::setCurrent(folder.path());
        CertDialogEnv env;
        const QByteArray der = certfixture::der("new");
        CertPages page(der, "ROSSI MARIO", 0xC0, nullptr);

        const QString target = folder.filePath("firma.cer");
        // It must exist before the click, which does not return until the dialog has been
        // answered.
        SaveDialogAnswer answer(target);
        page.findChild<QPushButton*>("saveButton")->click();
        // Restored before the first check, because a failing check returns from the test at once
        // and would leave later tests in a folder that is about to be deleted.
        QDir::setCurrent(previous);

        QVERIFY(answer.seen);
        QCOMPARE(answer.caption, QString("QFileDialog::getSaveFileName()"));
        QCOMPARE(answer.filters, QStringList({"All Files (*)", "Certificate Files (*.cer)"}));
        QCOMPARE(answer.proposed, folder.filePath("certificate.cer"));
        QCOMPARE(readFile(target), der);
        // Only the chosen name may appear: nothing under the proposed "certificate.cer" and no
        // visible leftover from writing.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"firma.cer"});

        // The target is new, so the file dialog asks nothing and the page's own message is the
        // only box.
        QCOMPARE(env.boxes.boxes().size(), 1);
        const RecordedBox& box = env.boxes.boxes().first();
        // Success, too, is reported with the warning icon; the failure test below expects the
        // critical one.
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Duraruvo"));
        QCOMPARE(box.text, QString("Certificato salvato su file"));
        QCOMPARE(box.buttons.size(), 1);
    }

    void cancelWritesNothing()
    {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        CertDialogEnv env;
        CertPages page(certfixture::der("new"), "ROSSI MARIO", 0xC0, nullptr);

        // The braces matter: with round brackets this line would declare a function instead of an
        // object. The empty name makes the answer cancel the dialog.
        SaveDialogAnswer answer{QString()};
        page.findChild<QPushButton*>("saveButton")->click();
        QDir::setCurrent(previous);

        QVERIFY(answer.seen);
        // Hidden files are listed too, so a leftover whose name starts with a dot would also be
        // found.
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(env.boxes.boxes().isEmpty());
    }

    // A folder that cannot be written: the file already there stays as it
    // was, and the user is told.
    void unwritableFolderKeepsTheOldFile()
    {
        QTemporaryDir folder;
        CertDialogEnv env;
        const QString target = folder.filePath("certificate.cer");
        QVERIFY(writeFile(target, "the old file"));
        // The folder loses its write permission but the old file keeps its own, so a save that
        // overwrote the file in place would still succeed and fail the checks below.
        QVERIFY(
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        CertPages page(certfixture::der("new"), "ROSSI MARIO", 0xC0, nullptr);

        {
            // The block limits this to the click. Being declared first, it is destroyed last,
            // after the answer object, and root has its rights back before the folder is opened up
            // again.
            WithoutPermissionOverride asUser;
            QVERIFY(asUser.ok());
            // Queued ahead of the click, because the question comes up while the save dialog is
            // being accepted and the test has no control then.
            env.boxes.queueAccept(); // replace the existing file? yes
            SaveDialogAnswer answer(target);
            page.findChild<QPushButton*>("saveButton")->click();
            QVERIFY(answer.seen);
        }
        // QTemporaryDir can delete the file inside only once the folder is writable again.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);

        QCOMPARE(readFile(target), QByteArray("the old file"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"certificate.cer"});
        const QList<RecordedBox>& boxes = env.boxes.boxes();
        // Order matters: first the question about replacing the file, then the report that saving
        // failed.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].icon, QMessageBox::Warning); // the file dialog's question
        QCOMPARE(boxes[1].icon, QMessageBox::Critical);
        QCOMPARE(boxes[1].title, QString("Duraruvo"));
        // Only the start and the end of the message are fixed; the text between them is not
        // compared, and the whole message is printed on failure.
        QVERIFY2(boxes[1].text.startsWith("Impossibile salvare il certificato nel file\n" +
                                          QDir::toNativeSeparators(target) + "\n"),
                 qPrintable(boxes[1].text));
        QVERIFY(boxes[1].text.endsWith("non è stato modificato."));
    }
};

// The widgets, the grabbed images and the modal dialogs need a full QApplication, which this macro
// creates; the demo device's test does without one.
QTEST_MAIN(TestCertPages)
#include "tst_certpages.moc"
