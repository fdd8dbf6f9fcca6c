/* Files the reading rule must refuse, made in place of a good one for a
 * test: a FIFO nobody writes to, a symbolic link to /dev/zero, a folder, a
 * sparse file one byte over its kind's cap; and a symbolic link to the good
 * file, which must still be read; what a refusal of one must say, and a
 * guard that ends a test that blocks. */
#ifndef TESTS_SUPPORT_DAMAGED_FILES_H
#define TESTS_SUPPORT_DAMAGED_FILES_H

#include <PlatformDriving/PlatformDriving.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

enum class FileDamage { Fifo, LinkToDevZero, Folder, OverCap, LinkToGoodFile };

struct FileDamageCase {
    const char* name;
    FileDamage damage;
};

/* Every damage, the refused ones first. */
inline const std::vector<FileDamageCase>& FileDamageCases()
{
    static const std::vector<FileDamageCase> cases = {
        {"a FIFO", FileDamage::Fifo},
        {"a link to /dev/zero", FileDamage::LinkToDevZero},
        {"a folder", FileDamage::Folder},
        {"one byte over the cap", FileDamage::OverCap},
        {"a link to the good file", FileDamage::LinkToGoodFile},
    };
    return cases;
}

/* Puts the damage at path in place of the good file there (or of nothing);
 * cap is the cap of the file's kind.  The good file moves to "<path>.good"
 * for LinkToGoodFile.  Throws when the file system refuses. */
inline void DamageFile(const std::string& path, FileDamage damage, unsigned long long cap)
{
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    if (damage == FileDamage::LinkToGoodFile) {
        fs::rename(path, path + ".good");
        fs::create_symlink(path + ".good", path);
        return;
    }
    fs::remove_all(path);
    bool made = true;
    switch (damage) {
    case FileDamage::Fifo:
        made = mkfifo(path.c_str(), 0644) == 0;
        break;
    case FileDamage::LinkToDevZero:
        fs::create_symlink("/dev/zero", path);
        break;
    case FileDamage::Folder:
        made = fs::create_directory(path);
        break;
    case FileDamage::OverCap: {
        FILE* file = std::fopen(path.c_str(), "wb");
        made = file != nullptr && std::fclose(file) == 0 && truncate(path.c_str(), (off_t)(cap + 1)) == 0;
        break;
    }
    case FileDamage::LinkToGoodFile:
        break;
    }
    if (!made)
        throw std::runtime_error("cannot make the damaged file " + path);
}

/* Words the refusal of the damage must hold: what the file is, or its size
 * and the cap; none for LinkToGoodFile, which is read. */
inline std::vector<std::string> RefusalWords(FileDamage damage, unsigned long long cap)
{
    switch (damage) {
    case FileDamage::Fifo:
        return {"is a FIFO, not a regular file"};
    case FileDamage::LinkToDevZero:
        return {"is a character device, not a regular file"};
    case FileDamage::Folder:
        return {"is a folder, not a regular file"};
    case FileDamage::OverCap:
        return {"has " + std::to_string(cap + 1) + " bytes", "the cap", std::to_string(cap) + " bytes"};
    case FileDamage::LinkToGoodFile:
        break;
    }
    return {};
}

/* What the text of a refusal lacks of what it must say, the file's quoted
 * path and the words of the damage, bracketed; "" when it says it all. */
inline std::string MissingFromRefusal(const std::string& text, const std::string& path, FileDamage damage,
                                      unsigned long long cap)
{
    std::vector<std::string> words = RefusalWords(damage, cap);
    words.insert(words.begin(), "\"" + path + "\"");
    std::string missing;
    for (const std::string& word : words)
        if (text.find(word) == std::string::npos)
            missing += "[" + word + "] ";
    return missing;
}

/* The one message on the platform's console, or a list of what is there instead. */
inline std::string OnlyConsoleMessage()
{
    long count = PDGetConsoleMessageCount();
    if (count == 1)
        return PDGetConsoleMessage(0);
    std::string all = std::to_string(count) + " console messages:";
    for (long i = 0; i < count; ++i)
        all += std::string("\n") + PDGetConsoleMessage(i);
    return all;
}

/* Ends the test program (SIGALRM) when a test blocks longer than seconds. */
class HangGuard
{
  public:
    explicit HangGuard(unsigned seconds = 60)
    {
        alarm(seconds);
    }
    ~HangGuard()
    {
        alarm(0);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

#endif
