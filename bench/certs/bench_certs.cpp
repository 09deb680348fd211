// Benchmark program for bench/certs/run.sh.
//
//   bench_certs token MODULE SLOT COUNT CA_FOLDER
//       One pass of what the certificate list does: open a session on the
//       slot, read every certificate (ReadAllCerts, with the trust check),
//       extract every field the details page shows, close. Fails unless
//       COUNT certificates came back with their fields.
//   bench_certs start CA_FOLDER
//       What the application does before its user can open the certificate
//       list: start (load the libraries), initialise the verification
//       library and open libcrypto (which the main window does once it has
//       painted). run.sh takes this off to compare the operation itself.
//   bench_certs time RUNS COMMAND...
//       Runs the commands (each one argument, split at blanks; a leading "!"
//       accepts a failing exit status) in turn, RUNS rounds after three for
//       warming up, and prints the median wall time of each in ms. Taking
//       turns, the commands share whatever load the machine has.
//   bench_certs extract ROUNDS FILE...
//       The extraction alone, in process: prints the median time of one
//       round over all files, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cardlib/kvP11.h"
#include "commandtimer.h"
#include "ondemand/libcryptoload.h"
#include "verify/tv.h"

namespace {

// Everything the details page asks of one certificate; false when a field
// that every test certificate has (issuer, subject, dates) is missing.
bool extractDetails(unsigned char* der, long length, unsigned long& checksum)
{
    using Extractor = int (*)(unsigned char*, long, char*, long);
    static const Extractor optional[] = {kvGetFirstName, kvGetLastName, kvGetPseudonym,
                                         kvGetCodFisc};
    char text[256];
    for (Extractor extractor : optional) {
        std::memset(text, 0, sizeof text);
        if (extractor(der, length, text, sizeof text) == 0)
            checksum += std::strlen(text);
    }
    std::memset(text, 0, sizeof text);
    if (kvGetIssuerCN(der, length, text, sizeof text) != 0)
        return false;
    checksum += std::strlen(text);
    std::memset(text, 0, sizeof text);
    if (kvGetSubjectDN(der, length, text, sizeof text) != 0)
        return false;
    checksum += std::strlen(text);
    unsigned long serial = 0;
    if (kvX509GetSerial(der, length, &serial) == 0)
        checksum += serial;
    char from[15];
    char to[15];
    if (kvGetCertDate(der, length, from, to) != 0)
        return false;
    checksum += static_cast<unsigned long>(from[3] + to[3]);
    return true;
}

bool initVerification(const char* caFolder)
{
    ondemand::openLibcrypto();
    std::string folder(caFolder);
    if (tvInit_2(folder.data(), nullptr, 2) != 0)
        return true;
    std::fprintf(stderr, "tvInit_2 failed\n");
    return false;
}

int token(const char* module, int slot, std::size_t expected, const char* caFolder)
{
    if (!initVerification(caFolder))
        return 1;
    if (kvOpenSessionLite(module, slot) != 0) {
        std::fprintf(stderr, "kvOpenSessionLite failed: %lx\n", kvGetErrNum());
        kvFinalize();
        return 1;
    }
    std::vector<certData> certs;
    const int read = ReadAllCerts(certs);
    kvFinalize();
    if (read != 0 || certs.size() != expected) {
        std::fprintf(stderr, "ReadAllCerts: %d, %zu certificates\n", read, certs.size());
        return 1;
    }
    unsigned long checksum = 0;
    for (certData& cert : certs) {
        checksum += std::strlen(cert.subjectCN) + cert.keyUsage + cert.trusted;
        if (!extractDetails(cert.value, cert.valueLen, checksum)) {
            std::fprintf(stderr, "extraction failed\n");
            return 1;
        }
    }
    return checksum == 0 ? 1 : 0;
}

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first round decodes every certificate; later ones find them decoded.
int extract(int rounds, char** files, int count)
{
    ondemand::openLibcrypto(); // open in the program long before any certificate is read
    std::vector<std::vector<unsigned char>> certs;
    for (int i = 0; i < count; ++i)
        certs.push_back(readFile(files[i]));
    std::vector<double> times;
    unsigned long checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& cert : certs)
            if (!extractDetails(cert.data(), static_cast<long>(cert.size()), checksum))
                return 1;
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("first round %.1f us, then %.1f us\n", first, times[times.size() / 2]);
    return checksum == 0 ? 1 : 0;
}

int timeCommands(int runs, char** texts, int count)
{
    std::vector<bench::Command> commands;
    for (int i = 0; i < count; ++i)
        commands.push_back(bench::parseCommand(texts[i]));
    std::vector<std::vector<double>> times(commands.size());
    constexpr int kWarmup = 3;
    for (int round = 0; round < kWarmup + runs; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const double ms = bench::runOnce(commands[i]).wallMs;
            if (ms < 0) {
                std::fprintf(stderr, "failed: %s\n", texts[i]);
                return 1;
            }
            if (round >= kWarmup)
                times[i].push_back(ms);
        }
    }
    for (const std::vector<double>& series : times)
        std::printf("%.2f ", bench::median(series));
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "start") == 0)
        return initVerification(argv[2]) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "token") == 0)
        return token(argv[2], std::atoi(argv[3]),
                     static_cast<std::size_t>(std::strtoul(argv[4], nullptr, 10)), argv[5]);
    if (argc >= 4 && std::strcmp(argv[1], "time") == 0)
        return timeCommands(std::max(1, std::atoi(argv[2])), argv + 3, argc - 3);
    if (argc >= 4 && std::strcmp(argv[1], "extract") == 0)
        return extract(std::max(1, std::atoi(argv[2])), argv + 3, argc - 3);
    std::fprintf(stderr, "usage: bench_certs token MODULE SLOT COUNT CA_FOLDER\n"
                         "       bench_certs start CA_FOLDER\n"
                         "       bench_certs time RUNS COMMAND...\n"
                         "       bench_certs extract ROUNDS FILE...\n");
    return 2;
}
