int runDerBuilderTests(int, char**)
{
    return 0;
}
