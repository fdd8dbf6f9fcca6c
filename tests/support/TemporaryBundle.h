/* A bundle directory made for one test under the system's temporary folder:
 * Contents/Info.plist and Contents/Resources/English.lproj, removed again
 * when the object goes. */
#ifndef TESTS_SUPPORT_TEMPORARY_BUNDLE_H
#define TESTS_SUPPORT_TEMPORARY_BUNDLE_H

#include <CoreFoundation/CoreFoundation.h>

#include "TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

class TemporaryBundle
{
  public:
    /* Makes the directory with a minimal Info.plist naming identifier. */
    explicit TemporaryBundle(const std::string& identifier = "com.example.test.bundle")
        : root_("pane-bundle"), path_(root_.path() / "Test.bundle")
    {
        std::filesystem::create_directories(localized());
        write("Contents/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                     "\t<key>CFBundleIdentifier</key>\n\t<string>" +
                                         identifier +
                                         "</string>\n"
                                         "</dict>\n</plist>\n");
    }
    TemporaryBundle(const TemporaryBundle&) = delete;
    TemporaryBundle& operator=(const TemporaryBundle&) = delete;

    /* The bundle directory. */
    const std::filesystem::path& path() const
    {
        return path_;
    }
    /* Contents/Resources/English.lproj of the bundle. */
    std::filesystem::path localized() const
    {
        return path_ / "Contents" / "Resources" / "English.lproj";
    }

    /* Writes contents to the file at relative path inside the bundle. */
    void write(const std::string& relative, const std::string& contents) const
    {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }
    /* Copies source to the file at relative path inside the bundle. */
    void copy(const std::filesystem::path& source, const std::string& relative) const
    {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    }

    /* Opens the bundle through the platform; the caller releases it. */
    CFBundleRef open() const
    {
        std::string text = path_.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(text.c_str()),
                                                               (CFIndex)text.size(), true);
        if (url == nullptr)
            return nullptr;
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        return bundle;
    }

  private:
    TemporaryFolder root_;
    std::filesystem::path path_;
};

#endif
