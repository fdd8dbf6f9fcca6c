// The document pde-host serve takes from the page and the preview it draws:
// the upload route keeps every guard the other routes have (the token, the
// Host, the body's size while it is read) and takes only a kind CUPS
// prints, told by its content; the file lives in a private folder that goes
// when serve stops; the renderer is bounded in time, and a document it
// cannot draw leaves a plain sheet and a reason.
#include "HostTestSupport.h"
#include "ServingHost.h"
#include "TemporaryFolder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

using Clock = std::chrono::steady_clock;

std::string ReadFixture(const std::string& name)
{
    std::ifstream file(HostFixture(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A POST of a document as the page sends it, with the head's lines changed
// as a case asks.
struct DocumentPost {
    std::string path = "document"; // under the prefix
    std::string prefix;            // "/TOKEN/", or another start
    std::string host;              // the Host header's value
    std::string type = "application/octet-stream";
    std::string name = "report%20%C3%A9t%C3%A9.pdf";
    std::string extra; // more header lines
    bool chunked = false;
    size_t declared = 0; // a Content-Length said, the body not sent: the answer must come first

    std::string Request(const std::string& body) const
    {
        std::string head = "POST " + prefix + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
        if (!type.empty())
            head += "Content-Type: " + type + "\r\n";
        if (!name.empty())
            head += "X-Document-Name: " + name + "\r\n";
        head += extra;
        if (declared > 0)
            return head + "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
        if (!chunked)
            return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string request = head + "Transfer-Encoding: chunked\r\n\r\n";
        char size[32];
        for (size_t at = 0; at < body.size(); at += 1 << 20) {
            size_t piece = std::min<size_t>(1 << 20, body.size() - at);
            std::snprintf(size, sizeof size, "%zx\r\n", piece);
            request += size + body.substr(at, piece) + "\r\n";
        }
        return request + "0\r\n\r\n";
    }
};

// pde-host serve on the example printer, its private folder made in folder.
std::unique_ptr<ServingHost> ServeIn(const TemporaryFolder& folder)
{
    return std::make_unique<ServingHost>(std::vector<std::string>{"--ppd", ExamplePPD("VelqoLP9600.ppd"), "serve"},
                                         folder.path().string());
}

std::vector<std::string> PrivateFolders(const TemporaryFolder& folder)
{
    return ServingHost::PrivateFolders(folder.path().string());
}

// The preview once the host has drawn it (at most limitSeconds).
nlohmann::json DrawnPreview(ServingHost& host, double limitSeconds = 60)
{
    Clock::time_point start = Clock::now();
    nlohmann::json preview = host.GetOnce("preview");
    while (preview.is_object() && preview.value("pending", false) && SecondsSince(start) < limitSeconds) {
        usleep(100 * 1000);
        preview = host.GetOnce("preview");
    }
    return preview;
}

} // namespace

// The upload route refuses what every route refuses (no token, a foreign
// Host or Origin), a body over the document's limit (by its length before it
// is read, or as a chunked body grows), a body of another media type, a
// name that is none, and bytes of a kind CUPS does not print, whatever the
// name says; only the good one becomes the document.
TEST(ServeDocument, TakesOnlyAPrintableDocumentThroughTheGuards)
{
    TemporaryFolder folder("serve-document");
    std::unique_ptr<ServingHost> host = ServeIn(folder);
    ASSERT_GT(host->Port(), 0) << host->Printed();
    const std::string pdf = ReadFixture("five-pages.pdf");
    const std::string ownHost = "127.0.0.1:" + std::to_string(host->Port());
    const std::string tooLarge(32 * 1024 * 1024 + 1, 'a');
    struct Case {
        const char* what;
        DocumentPost post;
        const std::string* body;
        int status;
    };
    auto post = [&](auto change) {
        DocumentPost p;
        p.prefix = host->Base();
        p.host = ownHost;
        change(p);
        return p;
    };
    const std::string elf = "\x7f"
                            "ELF\x02\x01\x01" +
                            std::string(200, '\0');
    const Case kCases[] = {
        {"no token", post([](DocumentPost& p) { p.prefix = "/"; }), &pdf, 403},
        {"another token", post([](DocumentPost& p) { p.prefix = "/00000000000000000000000000000000/"; }), &pdf, 403},
        {"a foreign Host", post([](DocumentPost& p) { p.host = "evil.example:80"; }), &pdf, 403},
        {"a foreign Origin", post([](DocumentPost& p) { p.extra = "Origin: http://evil.example\r\n"; }), &pdf, 403},
        {"a length over the limit", post([](DocumentPost& p) { p.declared = 32 * 1024 * 1024 + 1; }), &pdf, 413},
        {"a chunked body over the limit", post([](DocumentPost& p) { p.chunked = true; }), &tooLarge, 413},
        {"a PDF sent as application/pdf", post([](DocumentPost& p) { p.type = "application/pdf"; }), &pdf, 415},
        {"no name", post([](DocumentPost& p) { p.name.clear(); }), &pdf, 400},
        {"a name with a control character", post([](DocumentPost& p) { p.name = "a%0Ab.pdf"; }), &pdf, 400},
        {"a program named .pdf", post([](DocumentPost& p) { p.name = "manual.pdf"; }), &elf, 415},
        {"a PDF", post([](DocumentPost&) {}), &pdf, 200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Clock::time_point start = Clock::now();
        std::string answer;
        EXPECT_EQ(ServingHost::Exchange(host->Port(), c.post.Request(*c.body), &answer), c.status)
            << answer.substr(0, 200);
        // Within the time a document has to come whole (30 s); a body past
        // the limit is refused as it comes, never kept whole.
        EXPECT_LT(SecondsSince(start), 30);
    }
    nlohmann::json state = host->State();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["document"],
              nlohmann::json({{"name", "report été.pdf"}, {"type", "application/pdf"}, {"size", pdf.size()}}));
    // The file only the user may read, in a folder only the user may open.
    std::vector<std::string> folders = PrivateFolders(folder);
    ASSERT_EQ(folders.size(), 1u);
    struct stat info;
    ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folders[0] + "/document-1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<size_t>(info.st_size), pdf.size());
}

// The document and the run's folder go when serve stops, on SIGINT as on
// SIGTERM.
TEST(ServeDocument, RemovesTheDocumentWhenServeStops)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder folder("serve-document");
        std::unique_ptr<ServingHost> host = ServeIn(folder);
        ASSERT_GT(host->Port(), 0) << host->Printed();
        ASSERT_EQ(host->SendDocument("five.pdf", ReadFixture("five-pages.pdf")), 200);
        ASSERT_EQ(PrivateFolders(folder).size(), 1u);
        ASSERT_TRUE(host->StopWithin(signal, 60));
        EXPECT_EQ(host->ExitCode(), 0) << host->Printed();
        EXPECT_TRUE(PrivateFolders(folder).empty());
    }
}

// The preview draws the test page, then the document's pages (two sides
// with Duplex); a PDF it cannot read and PostScript that never ends leave a
// plain sheet with the reason, the latter stopped within the renderer's
// limits while the server goes on answering at once.
TEST(ServeDocument, DrawsThePreviewWithinItsLimits)
{
    TemporaryFolder folder("serve-preview");
    std::unique_ptr<ServingHost> host = ServeIn(folder);
    ASSERT_GT(host->Port(), 0) << host->Printed();
    auto send = [&](const std::string& name, const std::string& bytes) { return host->SendDocument(name, bytes); };

    nlohmann::json preview = DrawnPreview(*host);
    EXPECT_EQ(preview.value("drawn", false), true) << preview.dump();
    EXPECT_EQ(preview.value("pages", 0), 1);
    EXPECT_TRUE(preview["document"].is_null());

    ASSERT_EQ(send("five.pdf", ReadFixture("five-pages.pdf")), 200);
    host->Command("set", {"Duplex", "DuplexNoTumble"});
    preview = DrawnPreview(*host);
    EXPECT_EQ(preview.value("drawn", false), true) << preview.dump();
    EXPECT_EQ(preview.value("pages", 0), 2) << "front and back";
    EXPECT_EQ(preview.value("duplex", ""), "DuplexNoTumble");
    EXPECT_EQ(preview.value("document", ""), "five.pdf");

    static const struct {
        const char* name;
        const char* bytes;
        const char* reason;
    } kUndrawable[] = {
        {"broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n", "could not draw"},
        {"forever.ps", "%!PS-Adobe-3.0\n{ 1 pop } loop\n", "renderer"},
    };
    for (const auto& c : kUndrawable) {
        SCOPED_TRACE(c.name);
        Clock::time_point start = Clock::now();
        ASSERT_EQ(send(c.name, c.bytes), 200);
        // While the renderer works, the page's state is answered at once.
        Clock::time_point asked = Clock::now();
        EXPECT_TRUE(host->GetOnce("state").is_object());
        EXPECT_LT(SecondsSince(asked), 2);
        preview = DrawnPreview(*host);
        EXPECT_EQ(preview.value("pending", true), false);
        EXPECT_EQ(preview.value("drawn", true), false) << preview.dump();
        EXPECT_EQ(preview.value("pages", -1), 0);
        EXPECT_NE(preview.value("reason", "").find(c.reason), std::string::npos) << preview.dump();
        // The renderer's limits: 4 s of processor time, 6 s in all.
        EXPECT_LT(SecondsSince(start), 20);
    }
    EXPECT_EQ(host->GetOnce("preview/1/1.png"), nlohmann::json()) << "an old drawing's pages are gone";
    EXPECT_EQ(host->Stop(), 0);
}
