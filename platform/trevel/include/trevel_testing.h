// What the stand-in verification library was given, for the tests of its
// callers. Only the stand-in has these; the real library does not.
#pragma once

#include <string>

struct TrevelProxySetting
{
    bool set = false; // a setter was called since the library was loaded
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

TrevelProxySetting trevelHTTPProxy();
TrevelProxySetting trevelSOCKSProxy();
// The folder the last init() was given; empty before any init().
std::string trevelFolder();
