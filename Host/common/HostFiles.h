// Reading files whole, for the host's programs.
#ifndef HOST_HOSTFILES_H
#define HOST_HOSTFILES_H

#include <string>

// Reads the whole file at path into *contents; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* contents);

#endif
