// Reading files whole, for the host's programs.
#include "HostFiles.h"

#include <fstream>
#include <sstream>

// Reads the whole file (see the header).
bool ReadWholeFile(const std::string& path, std::string* contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *contents = buffer.str();
    return !in.bad();
}
