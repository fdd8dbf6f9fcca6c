// The preview of the first sheet, drawn by a renderer child off the
// server's threads (ServePreview.h).
#include "ServePreview.h"

#include "ChildProcess.h"
#include "HostFiles.h"
#include "TerminalText.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace
{

// Debian's renderers: poppler-utils' and ghostscript's.
const char kPdfRenderer[] = "/usr/bin/pdftoppm";
const char kPostScriptRenderer[] = "/usr/bin/gs";

// The most pages a sheet holds: 16 up on both sides.
const int kMostPages = 32;

// The count as a renderer's argument.
std::string Whole(double value)
{
    return std::to_string(static_cast<long>(value + 0.5));
}

// The page images a renderer wrote into folder as PREFIX-N.png (N with or
// without leading zeros), by N, at most count of them; false with the
// reason when one cannot be read.
bool ReadPageImages(const std::string& folder, const std::string& prefix, int count, std::vector<std::string>* pages,
                    std::string* reason)
{
    std::map<long, std::string> found;
    std::error_code failure;
    for (std::filesystem::directory_iterator item(folder, failure), end; !failure && item != end;
         item.increment(failure)) {
        std::string name = item->path().filename().string();
        if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        std::string digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - 5);
        if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        found[std::stol(digits)] = item->path().string();
    }
    pages->clear();
    for (const auto& page : found) {
        if (static_cast<int>(pages->size()) >= count)
            break;
        std::string png;
        if (!ReadWholeFile(page.second, kPDFileImage, &png, reason))
            return false;
        pages->push_back(std::move(png));
    }
    return true;
}

// Why a renderer's run drew nothing, in a line for the log.
std::string RendererFailure(const ChildResult& result, const PreviewLimits& limits)
{
    if (!result.started)
        return "the renderer did not start: " + result.error;
    if (result.timedOut)
        return "the renderer took longer than " + Whole(limits.seconds) + " s and was stopped";
    if (result.signal == SIGXCPU)
        return "the renderer used more than " + std::to_string(limits.cpuSeconds) + " s of processor time";
    if (result.signal == SIGXFSZ)
        return "the renderer wrote a page larger than " + std::to_string(limits.fileBytes) + " bytes";
    if (result.signal != 0)
        return "the renderer ended by signal " + std::to_string(result.signal);
    std::string words = result.err.substr(0, result.err.find('\n'));
    if (words.size() > 200)
        words.resize(200);
    return "the renderer could not draw the document (exit status " + std::to_string(result.exitCode) +
           (words.empty() ? ")" : "): " + PrintableText(words));
}

} // namespace

// The pages the sheet holds (see the header).
int PreviewOrder::Pages() const
{
    bool bothSides = !duplex.empty() && duplex != "None" && duplex != "False";
    return std::min(kMostPages, std::max(1, numberUp) * (bothSides ? 2 : 1));
}

// What the drawing depends on (see the header).
std::string PreviewOrder::DrawingKey() const
{
    std::string key = documentPath + '\n' + documentType + '\n' + std::to_string(Pages());
    // PostScript is drawn on the paper; a PDF page has its own size.
    if (documentType != "application/pdf")
        key += '\n' + Whole(paperWidth) + 'x' + Whole(paperLength);
    if (documentPath.empty())
        key += '\n' + testPage;
    return key;
}

// The renderer's command line (see the header).
std::vector<std::string> RendererCommand(const PreviewOrder& order, const std::string& input, const std::string& prefix,
                                         int dotsPerInch, std::string* reason)
{
    std::string pages = std::to_string(order.Pages());
    std::string dpi = std::to_string(dotsPerInch);
    // A PDF page has its own size, however large: its longer side is drawn
    // as long as the paper's would be.
    std::string longest = Whole(std::max(order.paperWidth, order.paperLength) * dotsPerInch / 72);
    if (!order.documentPath.empty() && order.documentType == "application/pdf")
        return {kPdfRenderer, "-png", "-scale-to", longest, "-f", "1",   "-l",  pages,
                "-aa",        "yes",  "-aaVector", "yes",   "--", input, prefix};
    if (order.documentPath.empty() || order.documentType == "application/postscript")
        // -dSAFER: the document may not open, delete or run anything.
        return {kPostScriptRenderer, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sDEVICE=png16m",
                "-r" + dpi, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dFirstPage=1", "-dLastPage=" + pages,
                // On the chosen paper, as the printer prints it, whatever
                // size the document asks for.
                "-dDEVICEWIDTHPOINTS=" + Whole(order.paperWidth), "-dDEVICEHEIGHTPOINTS=" + Whole(order.paperLength),
                "-dFIXEDMEDIA", "-sOutputFile=" + prefix + "-%d.png", "-f", input};
    *reason = "no preview is drawn of " + order.documentType + " documents";
    return {};
}

ServePreview::ServePreview(std::string folder) : folder_(std::move(folder)) {}

ServePreview::~ServePreview()
{
    Stop();
}

// Starts the thread (see the header).
bool ServePreview::Start()
{
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread(&ServePreview::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Ends the thread, killing a renderer under way (see the header).
void ServePreview::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        // The child is not reaped before its run returns: the ID is still its own.
        if (renderer_ > 0)
            kill(renderer_, SIGKILL);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Asks for a drawing when the sheet's drawing changed (see the header).
void ServePreview::Want(const PreviewOrder& order)
{
    std::lock_guard<std::mutex> hold(lock_);
    bool redraw = wantedId_ == 0 || order.DrawingKey() != order_.DrawingKey();
    order_ = order;
    if (!redraw)
        return;
    wantedId_++;
    wanted_ = true;
    wake_.notify_all();
}

// The preview for the page (see the header).
nlohmann::json ServePreview::ToJson()
{
    std::lock_guard<std::mutex> hold(lock_);
    return {{"pending", drawnId_ != wantedId_},
            {"drawing", drawnId_},
            {"drawn", drawn_},
            {"pages", pages_.size()},
            {"reason", reason_},
            {"seconds", seconds_},
            {"paper", {{"name", order_.paperName}, {"width", order_.paperWidth}, {"length", order_.paperLength}}},
            {"orientation", order_.orientation},
            {"numberUp", order_.numberUp},
            {"duplex", order_.duplex.empty() ? "None" : order_.duplex},
            {"document", order_.documentPath.empty() ? nlohmann::json() : nlohmann::json(order_.documentName)}};
}

// A page image of the last drawing (see the header).
bool ServePreview::PageImage(long id, int number, std::string* png)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (id != drawnId_ || number < 1 || number > static_cast<int>(pages_.size()))
        return false;
    *png = pages_[static_cast<size_t>(number - 1)];
    return true;
}

// Draws the newest sheet asked for, until Stop.
void ServePreview::Run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || wanted_; });
        if (stopping_)
            return;
        wanted_ = false;
        PreviewOrder order = order_;
        long id = wantedId_;
        hold.unlock();
        Draw(order, id);
        hold.lock();
    }
}

// Runs the renderer for one drawing in a folder of its own and keeps its
// pages, unless a newer drawing was asked meanwhile.
void ServePreview::Draw(const PreviewOrder& order, long id)
{
    std::string work = folder_ + "/preview-" + std::to_string(id);
    std::string reason;
    std::vector<std::string> pages;
    ChildResult result;
    std::error_code failure;
    if (mkdir(work.c_str(), 0700) != 0) {
        reason = "cannot make the preview's folder \"" + work + "\"";
    } else {
        std::string input = order.documentPath;
        if (input.empty()) {
            input = work + "/test-page.ps";
            if (!WriteWholeFile(input, order.testPage, &reason, FileDurability::kThisRunOnly))
                input.clear();
        }
        std::vector<std::string> argv =
            input.empty() ? std::vector<std::string>()
                          : RendererCommand(order, input, work + "/page", limits_.dotsPerInch, &reason);
        if (!argv.empty()) {
            ChildLimits limits;
            limits.memoryBytes = limits_.memoryBytes;
            limits.cpuSeconds = limits_.cpuSeconds;
            limits.fileBytes = limits_.fileBytes;
            limits.started = [this](pid_t child) {
                std::lock_guard<std::mutex> hold(lock_);
                renderer_ = child;
                if (stopping_)
                    kill(child, SIGKILL);
            };
            result = RunLimitedChild(argv, limits_.seconds, limits);
            {
                std::lock_guard<std::mutex> hold(lock_);
                renderer_ = 0;
            }
            bool ended = result.started && !result.timedOut && result.signal == 0 && result.exitCode == 0;
            if (!ended)
                reason = RendererFailure(result, limits_);
            else if (ReadPageImages(work, "page", order.Pages(), &pages, &reason) && pages.empty())
                reason = "the renderer drew no page of the document";
        }
        std::filesystem::remove_all(work, failure);
    }
    if (!reason.empty())
        pages.clear();

    std::lock_guard<std::mutex> hold(lock_);
    // A drawing of a sheet no longer asked for is not kept.
    if (id != wantedId_ || stopping_)
        return;
    if (!reason.empty())
        std::fprintf(stderr, "pde-host: preview: %s\n", reason.c_str());
    drawnId_ = id;
    drawn_ = !pages.empty();
    reason_ = reason;
    seconds_ = result.seconds;
    pages_ = std::move(pages);
}
