// Built with every object of a library that loads libcrypto on demand linked
// in, whether a program calls it or not: a call to a libcrypto function that
// has no forwarder fails to link here, rather than in whichever program first
// needs that object without linking libcrypto itself.
int main()
{
    return 0;
}
