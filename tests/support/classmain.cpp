// The main of a test program that runs one QtTest class. The build names the
// class's run function (VAKI_TEST_CLASS); the folder's fixture library,
// compiled once, gives vakiTestMain(), which prepares the application the way
// the folder's tests need and then runs the class.
int VAKI_TEST_CLASS(int argc, char** argv);
int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv));

int main(int argc, char** argv)
{
    return vakiTestMain(argc, argv, VAKI_TEST_CLASS);
}
