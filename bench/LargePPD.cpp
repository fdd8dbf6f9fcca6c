#include "LargePPD.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace
{

// Makes an empty temporary PPD file; its path, or empty when that failed.
std::string MakeTemporaryPPD()
{
    char path[] = "/tmp/pane-bench-XXXXXX.ppd";
    int fd = mkstemps(path, 4);
    if (fd < 0)
        return std::string();
    close(fd);
    return std::string(path);
}

// Writes the PPD's header: the printer's description and a page size of two.
void WriteHeader(std::ofstream& out)
{
    out << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n*PCFileName: \"BENCH.PPD\"\n*Manufacturer: \"Velqo\"\n"
        << "*Product: \"(Bench)\"\n*ModelName: \"Velqo Bench PS\"\n*NickName: \"Velqo Bench PS\"\n"
        << "*PSVersion: \"(3010) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
        << "*FileSystem: False\n*Throughput: \"10\"\n*TTRasterizer: Type42\n";
    out << "*OpenUI *PageSize/Page Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: Letter\n"
        << "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        << "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
        << "*DefaultPaperDimension: Letter\n*PaperDimension Letter/Letter: \"612 792\"\n"
        << "*PaperDimension A4/A4: \"595 842\"\n*DefaultImageableArea: Letter\n"
        << "*ImageableArea Letter/Letter: \"18 18 594 774\"\n*ImageableArea A4/A4: \"18 18 577 824\"\n";
}

} // namespace

// Writes the PPD into the temporary folder; constraints pair choices of
// different options in a fixed pseudo-random pattern, so runs are repeatable.
std::string WriteLargePPD(int options, int choices, int constraints)
{
    std::string path = MakeTemporaryPPD();
    if (path.empty())
        return path;
    std::ofstream out(path);
    WriteHeader(out);
    for (int o = 0; o < options; ++o) {
        out << "*OpenUI *Opt" << o << "/Option " << o << ": PickOne\n*OrderDependency: 20 AnySetup *Opt" << o
            << "\n*DefaultOpt" << o << ": C0\n";
        for (int c = 0; c < choices; ++c)
            out << "*Opt" << o << " C" << c << "/Choice " << c << ": \"\"\n";
        out << "*CloseUI: *Opt" << o << "\n";
    }
    unsigned seed = 12345;
    for (int k = 0; k < constraints; ++k) {
        seed = seed * 1103515245u + 12345u;
        int o1 = (seed >> 8) % options;
        int o2 = (o1 + 1 + (seed >> 16) % (options - 1)) % options;
        int c1 = 1 + (seed >> 4) % (choices - 1); // choice 0 stays free, so the defaults conflict with nothing
        int c2 = 1 + (seed >> 20) % (choices - 1);
        out << "*UIConstraints: *Opt" << o1 << " C" << c1 << " *Opt" << o2 << " C" << c2 << "\n";
    }
    return path;
}

// Writes the PPD into the temporary folder.  Choice 0 of Wide, its default,
// stays free, so the defaults conflict with nothing and the opening menu
// shows the caution icon on 16 items.
std::string WriteWidePopupPPD(int choices)
{
    std::string path = MakeTemporaryPPD();
    if (path.empty())
        return path;
    std::ofstream out(path);
    WriteHeader(out);
    out << "*OpenUI *Partner/Partner: PickOne\n*OrderDependency: 20 AnySetup *Partner\n*DefaultPartner: P0\n"
        << "*Partner P0/Partner 0: \"\"\n*Partner P1/Partner 1: \"\"\n*CloseUI: *Partner\n";
    out << "*OpenUI *Wide/Wide: PickOne\n*OrderDependency: 20 AnySetup *Wide\n*DefaultWide: C0\n";
    for (int c = 0; c < choices; ++c)
        out << "*Wide C" << c << "/Choice " << c << ": \"\"\n";
    out << "*CloseUI: *Wide\n";
    const int kConstrained = 16;
    for (int k = 0; k < kConstrained && choices > 1; ++k)
        out << "*UIConstraints: *Wide C" << 1 + k * (choices - 1) / kConstrained << " *Partner P0\n";
    return path;
}
