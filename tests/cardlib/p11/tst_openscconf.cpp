// The configuration shown to OpenSC's module while it initialises: the
// system file's text with the PIN unblock style added where OpenSC reads it,
// and nothing when the administrator chose a style.
#include <optional>
#include <string>

#include <QTest>

#include "cardlib/openscconf.h"

// Checks the text rewriting of withUnblockStyle() and the name test isOpenscModule() on plain
// strings, with no token and no module loaded. Each row of addsStyle_data() pairs a configuration
// text with the exact text expected back, or with an empty optional where nothing is to be added.
// addsStyle() compares the two and feeds a returned text in again. The metatype declaration lets
// QTest carry the optional through addColumn and QFETCH; the macro specialises a template, so it
// stays at global scope and ahead of its first use.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Holds the setting with its semicolon but without line breaks or tabs, so each expected text
// shows where those are added.
const std::string kStyle = "user_pin_unblock_style = init_pin_in_so_session;";

} // namespace

class TestOpenscConf : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds the rows by name: the slot with the _data suffix runs first, then addsStyle()
    // once per row.
    void addsStyle_data();
    void addsStyle();
    void recognisesOpenscModule();
};

void TestOpenscConf::addsStyle_data()
{
    QTest::addColumn<std::string>("system");
    // An empty optional means that the function returns nothing, which is different from returning
    // an empty text.
    QTest::addColumn<std::optional<std::string>>("expected");

    const std::string debian = "app default {\n\t# debug = 3;\n\tframework pkcs15 {\n"
                               "\t\t# use_file_caching = public;\n\t}\n}\n";
    // There is no pkcs11 block yet, so a whole one goes in right after the brace of app default.
    // The inserted text ends with a line break and the file's own follows, hence the blank line
    // before "# debug".
    QTest::newRow("Debian's file as installed")
        << debian
        << std::optional<std::string>("app default {\n\tpkcs11 {\n\t\t" + kStyle +
                                      "\n\t}\n\n\t# debug = 3;\n\tframework pkcs15 {\n"
                                      "\t\t# use_file_caching = public;\n\t}\n}\n");
    // An existing block gets the style directly after its opening brace, and no second pkcs11
    // block is made.
    QTest::newRow("own pkcs11 block kept")
        << std::string("app default { pkcs11 { max_virtual_slots = 8; } }")
        << std::optional<std::string>("app default { pkcs11 {\n\t\t" + kStyle +
                                      "\n max_virtual_slots = 8; } }");
    // OpenSC takes the module's own application block before the default.
    QTest::newRow("module's block first")
        << std::string("app default { pkcs11 { a = 1; } }\napp opensc-pkcs11 { pkcs11 { b = 2; } }")
        << std::optional<std::string>("app default { pkcs11 { a = 1; } }\n"
                                      "app opensc-pkcs11 { pkcs11 {\n\t\t" +
                                      kStyle + "\n b = 2; } }");
    // Only the block named exactly after the module is the module's.
    QTest::newRow("block of another module whose name contains it")
        << std::string("app default { pkcs11 { a = 1; } }\n"
                       "app onepin-opensc-pkcs11 { pkcs11 { b = 2; } }")
        << std::optional<std::string>(
               "app default { pkcs11 {\n\t\t" + kStyle +
               "\n a = 1; } }\napp onepin-opensc-pkcs11 { pkcs11 { b = 2; } }");
    QTest::newRow("module's block without pkcs11: default's is read")
        << std::string("app default { pkcs11 { a = 1; } }\napp opensc-pkcs11 { c = 3; }")
        << std::optional<std::string>("app default { pkcs11 {\n\t\t" + kStyle +
                                      "\n a = 1; } }\napp opensc-pkcs11 { c = 3; }");
    // OpenSC 0.23 reads no block of the calling program's own.
    QTest::newRow("program's own block ignored")
        << std::string("app \"/usr/bin/vakiutil\" { pkcs11 { } }\napp default { pkcs11 { } }")
        << std::optional<std::string>("app \"/usr/bin/vakiutil\" { pkcs11 { } }\n"
                                      "app default { pkcs11 {\n\t\t" +
                                      kStyle + "\n } }");
    // A style set under app tools does not count as the administrator's choice, so a default block
    // is still appended.
    QTest::newRow("style in a block OpenSC does not read")
        << std::string("app tools { pkcs11 { user_pin_unblock_style = set_pin_in_unlogged_session; "
                       "} }")
        << std::optional<std::string>("app tools { pkcs11 { user_pin_unblock_style = "
                                      "set_pin_in_unlogged_session; } }\napp default {\n\tpkcs11 "
                                      "{\n\t\t" +
                                      kStyle + "\n\t}\n}\n");
    // With nothing before it, the appended block starts without a line break.
    QTest::newRow("no file") << std::string()
                             << std::optional<std::string>("app default {\n\tpkcs11 {\n\t\t" +
                                                           kStyle + "\n\t}\n}\n");
    // The text does not end in a line break, so one is put before the new block; in the next row
    // it does, and none is added.
    QTest::newRow("only other applications")
        << std::string("app tools { debug = 1; }")
        << std::optional<std::string>("app tools { debug = 1; }\napp default {\n\tpkcs11 {\n\t\t" +
                                      kStyle + "\n\t}\n}\n");
    QTest::newRow("style in a comment")
        << std::string("# user_pin_unblock_style = set_pin_in_unlogged_session;\n")
        << std::optional<std::string>("# user_pin_unblock_style = set_pin_in_unlogged_session;\n"
                                      "app default {\n\tpkcs11 {\n\t\t" +
                                      kStyle + "\n\t}\n}\n");
    QTest::newRow("administrator's own style")
        << std::string(
               "app default { pkcs11 { user_pin_unblock_style = set_pin_in_unlogged_session; "
               "} }")
        << std::optional<std::string>();
    // A plain search for "pkcs11 {" would hit the quoted text and write the style into the string.
    // Quoted braces neither open a block nor change the nesting.
    QTest::newRow("braces inside a string")
        << std::string("app default { x = \"{ pkcs11 {\"; }")
        << std::optional<std::string>("app default {\n\tpkcs11 {\n\t\t" + kStyle +
                                      "\n\t}\n x = \"{ pkcs11 {\"; }");
}

void TestOpenscConf::addsStyle()
{
    QFETCH(std::string, system);
    QFETCH(std::optional<std::string>, expected);

    const std::optional<std::string> result = kv::opensc::withUnblockStyle(system);
    // Comparing presence first makes it valid to dereference expected below whenever result holds
    // a text.
    QCOMPARE(result.has_value(), expected.has_value());
    if (result) {
        // As QString values, both texts are printed when they differ.
        QCOMPARE(QString::fromStdString(*result), QString::fromStdString(*expected));
        // Once added, the style is there for good: a second pass adds nothing.
        QVERIFY(!kv::opensc::withUnblockStyle(*result));
    }
}

void TestOpenscConf::recognisesOpenscModule()
{
    QVERIFY(kv::opensc::isOpenscModule("opensc-pkcs11.so"));
    // Only the last part of the path decides: any directory will do here, while a directory that
    // bears the module's name, as in the last check, does not count.
    QVERIFY(kv::opensc::isOpenscModule("/opt/other/opensc-pkcs11.so"));
    QVERIFY(!kv::opensc::isOpenscModule("/usr/lib/softhsm/libsofthsm2.so"));
    QVERIFY(!kv::opensc::isOpenscModule("zezodi4voruv.so"));
    QVERIFY(!kv::opensc::isOpenscModule("/opt/opensc-pkcs11.so/other.so"));
}

int runOpenscConfTests(int argc, char** argv)
{
    TestOpenscConf test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openscconf.moc"
