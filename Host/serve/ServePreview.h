// The preview of the first sheet on the page of pde-host serve: the first
// pages of the document the page chose (or of the test page Print sends
// without one) drawn small by a renderer of Debian's, poppler's pdftoppm
// for PDF and ghostscript for PostScript, as a child process under a time
// and a memory limit, on a thread of its own so that no answer waits for
// it. The page lays the pages out on the sheet (docs/serve.md, "The
// document and its preview").
#ifndef HOST_SERVEPREVIEW_H
#define HOST_SERVEPREVIEW_H

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a preview draws, and the sheet it lands on.
struct PreviewOrder {
    std::string documentPath; // the page's document; "" for the test page
    std::string documentType; // its media type (ServeDocument::Type)
    std::string documentName; // as the page shows it; "" for the test page
    std::string testPage;     // the test page's PostScript, without a document
    std::string paperName;    // the marked PageSize ("A4"), "" when the PPD has none
    double paperWidth = 612;  // points, as the PPD gives the size (portrait)
    double paperLength = 792;
    std::string orientation = "portrait"; // the layout's (jobSettings.orientation)
    int numberUp = 1;                     // the layout's (jobSettings.numberUp)
    std::string duplex;                   // the marked Duplex choice, "" or "None" for one side

    // The pages the sheet holds: numberUp on each side printed.
    int Pages() const;
    // What the drawing depends on: the same key draws the same pages.
    std::string DrawingKey() const;
};

// The preview's bounds, the same for every renderer.
struct PreviewLimits {
    double seconds = 6;                    // wall time, then the renderer is killed
    unsigned long cpuSeconds = 4;          // processor time (RLIMIT_CPU)
    unsigned long memoryBytes = 1ul << 30; // address space (RLIMIT_AS)
    unsigned long fileBytes = 16ul << 20;  // each file it writes (RLIMIT_FSIZE)
    int dotsPerInch = 24;                  // the pages' resolution: a letter page is 204 by 264 pixels
};

class ServePreview
{
  public:
    // Draws into subfolders of folder (the run's private one), which
    // outlives the object; the thread starts with Start.
    explicit ServePreview(std::string folder);
    ~ServePreview(); // Stop
    ServePreview(const ServePreview&) = delete;
    ServePreview& operator=(const ServePreview&) = delete;

    // Starts the thread; false when it cannot.
    bool Start();

    // Ends the thread; a renderer under way is killed. Safe to call more than once.
    void Stop();

    // The sheet as it now stands: when its drawing key differs from the
    // last one asked, a new drawing is asked for (the one under way, if
    // any, is left to end, then the newest is drawn).
    void Want(const PreviewOrder& order);

    // The preview for the page: id (new with each drawing asked), pending,
    // drawn, pages (the count of page images), reason (why nothing was
    // drawn, for the log; the page says it in its own words), seconds, and
    // the sheet: paper {name, width, length}, orientation, numberUp,
    // duplex, document.
    nlohmann::json ToJson();

    // Page image number (1 up) of drawing id as PNG bytes; false when that
    // drawing is not the last one drawn or has no such page.
    bool PageImage(long id, int number, std::string* png);

  private:
    void Run();
    void Draw(const PreviewOrder& order, long id);

    std::string folder_;
    PreviewLimits limits_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    pid_t renderer_ = 0; // the child running, 0 when none

    PreviewOrder order_; // the sheet last asked for
    long wantedId_ = 0;  // 0 before the first
    bool wanted_ = false;

    // The last drawing that ended.
    long drawnId_ = 0;
    bool drawn_ = false;
    std::string reason_;
    double seconds_ = 0;
    std::vector<std::string> pages_; // PNG bytes, page 1 first
};

// The renderer's command line for the order: pdftoppm for PDF, ghostscript
// for PostScript (the test page included, written to input), drawing the
// first pages into prefix-N.png. Empty, with the reason, for a kind neither
// draws.
std::vector<std::string> RendererCommand(const PreviewOrder& order, const std::string& input, const std::string& prefix,
                                         int dotsPerInch, std::string* reason);

#endif
