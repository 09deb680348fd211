// The signing engine called through its own C interface, as a program that
// links the card library would: the session opened and logged in first, then
// one call timed alone. Prints the call's elapsed seconds.
//
//   bench_signapi detached|attached|addsigner ID INPUT [OUTPUT]
//
// The reader is the one stored in ~/.vaki/vaki.ini, as for vakifirma; the
// PIN is read from descriptor 3.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "vakifirma/pinentry.h"
#include "vakifirma/tokensession.h"

namespace {

std::vector<char> cText(const std::string& text)
{
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string operation = argc > 3 ? argv[1] : "";
    if ((operation != "detached" && operation != "attached" && operation != "addsigner") ||
        (operation != "addsigner" && argc != 5)) {
        std::fprintf(stderr,
                     "usage: bench_signapi detached|attached|addsigner ID INPUT [OUTPUT]\n");
        return 2;
    }
    vakifirma::DeviceSession session;
    const std::string problem = session.open(vakifirma::chosenReader({}));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    int rc = 0;
    {
        vakifirma::Pin pin;
        const std::string error = vakifirma::readPin(3, pin);
        rc = error.empty() ? kvLogin(pin.text()) : -1;
    }
    if (rc != 0) {
        std::fprintf(stderr, "login: %s\n",
                     vakifirma::libraryError(kv::device::outcomeOf(rc)).c_str());
        return 1;
    }
    std::vector<char> id = cText(argv[2]);
    std::vector<char> input = cText(argv[3]);
    std::vector<char> output = cText(argc > 4 ? argv[4] : "");
    const auto start = std::chrono::steady_clock::now();
    if (operation == "detached")
        rc = kvSignFileDetached(id.data(), input.data(), output.data());
    else if (operation == "attached")
        rc = kvSignFile(id.data(), input.data(), output.data());
    else
        rc = kvAddSignLite(id.data(), input.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (rc != 0) {
        std::fprintf(stderr, "%s: %s\n", operation.c_str(),
                     vakifirma::libraryError(kv::device::outcomeOf(rc)).c_str());
        return 1;
    }
    std::printf("%.3f\n", elapsed.count());
    return 0;
}
