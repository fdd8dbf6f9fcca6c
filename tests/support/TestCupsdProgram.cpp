// test-cupsd: the tests' own cupsd (TestCupsd) for tests that are not C++
// (the browser tests). It starts the scheduler with the queues given as
// NAME=PPD (after --large-requests, requests of any size are taken, for
// PPDs beyond TestCupsd::kMaxRequestBytes), prints "SERVER 127.0.0.1:PORT" once they are added, then reads
// lines from its standard input: "stop NAME", "default NAME", "remove NAME"
// change a queue, "hold" and "release" hold the jobs sent or let them go
// (TestCupsd::SetJobsHeld); each answers "ok" or "error: WORDS"; the end of
// input stops it.
#include "TestCupsd.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

// Plays one line of the input on the scheduler; false with the reason in
// *error.
static bool PlayLine(TestCupsd& cupsd, const std::string& line, std::string* error)
{
    std::istringstream words(line);
    std::string verb, name;
    words >> verb >> name;
    if (verb == "stop")
        return cupsd.StopQueue(name, error);
    if (verb == "default")
        return cupsd.SetDefaultQueue(name, error);
    if (verb == "remove")
        return cupsd.RemoveQueue(name, error);
    if ((verb == "hold" || verb == "release") && name.empty()) {
        cupsd.SetJobsHeld(verb == "hold");
        return true;
    }
    *error = "unknown line \"" + line + "\" (stop, default or remove NAME; hold or release)";
    return false;
}

int main(int argc, char** argv)
{
    TestCupsd cupsd;
    std::string error;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--large-requests") {
        cupsd.SetMaxRequestBytes(0);
        first = 2;
    }
    if (!cupsd.Start(&error)) {
        std::fprintf(stderr, "test-cupsd: %s\n", error.c_str());
        return 1;
    }
    for (int i = first; i < argc; i++) {
        std::string queue = argv[i];
        size_t equals = queue.find('=');
        if (equals == std::string::npos || equals == 0 ||
            !cupsd.AddQueue(queue.substr(0, equals), queue.substr(equals + 1), {}, &error)) {
            std::fprintf(stderr, "test-cupsd: %s: %s\n", queue.c_str(),
                         equals == std::string::npos ? "expected NAME=PPD" : error.c_str());
            return 1;
        }
    }
    std::printf("SERVER %s\n", cupsd.Server().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        bool done = PlayLine(cupsd, line, &error);
        std::printf("%s\n", done ? "ok" : ("error: " + error).c_str());
        std::fflush(stdout);
    }
    return 0;
}
