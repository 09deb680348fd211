int runAddSignerTests(int, char**)
{
    return 0;
}
