// The floor of a whole host run's memory: a program that loads what the host
// must load and opens the PPD, without the pane's work.  It reads the bundle's
// Info.plist and nib with libxml2 (which brings ICU), the logo's PNG header
// with libpng, writes what it read through iostreams (the C++ runtime, as
// CLI11 brings it to the host), then opens the PPD with libcups, marks its
// defaults and closes it.
//
// Usage: pane_bench_open_ppd_with_runtime BUNDLE PPD.  Exit status 1 when a
// file cannot be read, 2 on a wrong command line.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <cups/ppd.h>
#include <libxml/parser.h>
#include <png.h>

#include <iostream>
#include <string>

namespace
{

// Parses the XML file at path and counts its elements below the root; -1
// when it cannot be read.
long CountElements(const std::string& path)
{
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        return -1;
    long count = 0;
    const xmlNode* root = xmlDocGetRootElement(doc);
    for (const xmlNode* node = root != nullptr ? root->children : nullptr; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            count++;
    xmlFreeDoc(doc);
    return count;
}

// Reads the header of the PNG file at path: its width, or 0 when it cannot.
unsigned PNGWidth(const std::string& path)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return 0;
    unsigned width = image.width;
    png_image_free(&image);
    return width;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string contents = std::string(argv[1]) + "/Contents";
    long plistElements = CountElements(contents + "/Info.plist");
    long nibElements = CountElements(contents + "/Resources/English.lproj/PrintSetting.nib");
    unsigned logoWidth = PNGWidth(contents + "/Resources/VQLG.png");
    if (plistElements < 0 || nibElements < 0 || logoWidth == 0)
        return 1;
    std::cout << "Info.plist: " << plistElements << " elements; nib: " << nibElements << " elements; logo " << logoWidth
              << " wide" << std::endl;

    ppd_file_t* ppd = ppdOpenFile(argv[2]);
    if (ppd == nullptr)
        return 1;
    ppdMarkDefaults(ppd);
    std::cout << argv[2] << ": " << ppd->num_groups << " groups" << std::endl;
    ppdClose(ppd);
    xmlCleanupParser();
    return 0;
}
