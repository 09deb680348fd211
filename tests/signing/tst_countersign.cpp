int runCounterSignTests(int, char**)
{
    return 0;
}
