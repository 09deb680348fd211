// One executable for the PKCS#11 area: session, PIN operations, error table,
// and the session opened from a card in a reader.
#include <QCoreApplication>

int runErrorTableTests(int argc, char** argv);
int runSessionTests(int argc, char** argv);
int runPinTests(int argc, char** argv);
int runCardTests(int argc, char** argv);
int runOpenscConfTests(int argc, char** argv);
int runDeviceSessionTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    failed += runErrorTableTests(argc, argv);
    failed += runSessionTests(argc, argv);
    failed += runPinTests(argc, argv);
    failed += runCardTests(argc, argv);
    failed += runOpenscConfTests(argc, argv);
    failed += runDeviceSessionTests(argc, argv);
    return failed;
}
