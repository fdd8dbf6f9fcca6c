// The print dialog's own settings for a job (copies, collation, pages): read
// from a person's text, given back as text and JSON, and added to the job's
// request as standard IPP job attributes.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include <cstdlib>

// Reads a whole number of at most nine digits, nothing around it; false
// when text is anything else.
static bool ParseWholeNumber(const std::string& text, long* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// Says why a setting was refused, into refusal when given; false.
static bool Refuse(SettingRefusal* refusal, const char* reason, const std::string& item)
{
    if (refusal != nullptr)
        *refusal = {reason, item};
    return false;
}

// Reads a number of copies (see the header).
bool ParseCopies(const std::string& text, int* copies, std::string* error, SettingRefusal* refusal)
{
    if (copies == nullptr || error == nullptr)
        return false;
    long value = 0;
    if (!ParseWholeNumber(text, &value) || value < 1 || value > kMaxCopies) {
        *error = "expected a number of copies from 1 to " + std::to_string(kMaxCopies) + ", got \"" + text + "\"";
        return Refuse(refusal, "copies-range", text);
    }
    *copies = static_cast<int>(value);
    return true;
}

// Reads "yes" or "no" (see the header).
bool ParseCollate(const std::string& text, bool* collate, std::string* error, SettingRefusal* refusal)
{
    if (collate == nullptr || error == nullptr)
        return false;
    if (text != "yes" && text != "no") {
        *error = "expected yes or no, got \"" + text + "\"";
        return Refuse(refusal, "not-yes-or-no", text);
    }
    *collate = text == "yes";
    return true;
}

// Reads one range "N" or "N-M" into range; false with the reason in *error.
static bool ParsePageRange(const std::string& item, std::pair<int, int>* range, std::string* error,
                           SettingRefusal* refusal)
{
    size_t dash = item.find('-');
    std::string first = item.substr(0, dash);
    std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
    long from = 0, to = 0;
    if (dash != std::string::npos && !first.empty() && last.empty()) {
        *error = "\"" + item + "\" has no last page";
        return Refuse(refusal, "no-last-page", item);
    }
    if (!ParseWholeNumber(first, &from) || !ParseWholeNumber(last, &to)) {
        *error = "\"" + item + "\" is not a page or a range of pages such as 2-5";
        return Refuse(refusal, "not-a-range", item);
    }
    if (from < 1) {
        *error = "\"" + item + "\": pages count from 1";
        return Refuse(refusal, "before-first-page", item);
    }
    if (to < from) {
        *error = "\"" + item + "\" ends before it starts";
        return Refuse(refusal, "ends-before-start", item);
    }
    *range = {static_cast<int>(from), static_cast<int>(to)};
    return true;
}

// Reads page ranges (see the header).
bool ParsePageRanges(const std::string& text, std::vector<std::pair<int, int>>* pages, std::string* error,
                     SettingRefusal* refusal)
{
    if (pages == nullptr || error == nullptr)
        return false;
    std::vector<std::pair<int, int>> ranges;
    if (text.empty() || text == "all") {
        pages->clear();
        return true;
    }
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::pair<int, int> range;
        if (item.empty()) {
            *error = "\"" + text + "\" has an empty range; separate pages and ranges with single commas";
            return Refuse(refusal, "empty-range", text);
        }
        if (!ParsePageRange(item, &range, error, refusal))
            return false;
        if (!ranges.empty() && range.first <= ranges.back().second) {
            *error = "\"" + item + "\" overlaps or comes before " + PageRangesText({ranges.back()}) +
                     "; give pages and ranges in rising order, apart";
            return Refuse(refusal, "out-of-order", item);
        }
        ranges.push_back(range);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    *pages = ranges;
    return true;
}

// The page ranges as text (see the header).
std::string PageRangesText(const std::vector<std::pair<int, int>>& pages)
{
    if (pages.empty())
        return "all";
    std::string text;
    for (const auto& range : pages) {
        text += text.empty() ? "" : ",";
        text += std::to_string(range.first);
        if (range.second != range.first)
            text += "-" + std::to_string(range.second);
    }
    return text;
}

// The settings for the host's JSON report (see the header).
nlohmann::json JobSettingsToJson(const JobSettings& settings)
{
    return {{"copies", settings.copies}, {"collate", settings.collate}, {"pages", PageRangesText(settings.pages)}};
}

// Adds the dialog's own settings to a job's request (see QueuePrivate.h).
void AddJobSettings(ipp_t* request, const JobSettings& settings)
{
    if (request == nullptr)
        return;
    if (settings.copies > 1) {
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", settings.copies);
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "multiple-document-handling", nullptr,
                     settings.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
    }
    if (settings.pages.empty())
        return;
    std::vector<int> lower, upper;
    for (const auto& range : settings.pages) {
        lower.push_back(range.first);
        upper.push_back(range.second);
    }
    ippAddRanges(request, IPP_TAG_JOB, "page-ranges", static_cast<int>(lower.size()), lower.data(), upper.data());
}
