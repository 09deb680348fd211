// One executable for the signing engine: the DER builder and the helpers,
// signing files, adding signers, counter-signing, the failures, and the
// writing of files.
#include <QCoreApplication>

int runDerBuilderTests(int argc, char** argv);
int runSignFileTests(int argc, char** argv);
int runAddSignerTests(int argc, char** argv);
int runCounterSignTests(int argc, char** argv);
int runSignFailureTests(int argc, char** argv);
int runRewriteTests(int argc, char** argv);
int runFileWritingTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    failed += runDerBuilderTests(argc, argv);
    failed += runSignFileTests(argc, argv);
    failed += runAddSignerTests(argc, argv);
    failed += runCounterSignTests(argc, argv);
    failed += runSignFailureTests(argc, argv);
    failed += runRewriteTests(argc, argv);
    failed += runFileWritingTests(argc, argv);
    return failed;
}
