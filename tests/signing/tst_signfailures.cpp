int runSignFailureTests(int, char**)
{
    return 0;
}
