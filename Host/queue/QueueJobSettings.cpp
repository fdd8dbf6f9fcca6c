// The print dialog's own settings for a job (copies, collation, pages, the
// page layout): read from a person's text, given back as text and JSON, and
// added to the job's request as standard IPP job attributes.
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
    return {{"copies", settings.copies},
            {"collate", settings.collate},
            {"pages", PageRangesText(settings.pages)},
            {"numberUp", settings.numberUp},
            {"orientation", settings.orientation},
            {"pageSet", settings.pageSet},
            {"reverse", settings.reverse},
            {"fit", settings.fit}};
}

// The pages per sheet CUPS lays out, and the orientations in the order of
// their IPP enum values from 3 (orientation-requested).
static const int kNumbersUp[] = {1, 2, 4, 6, 9, 16};
static const char* const kOrientations[] = {"portrait", "landscape", "reverse-landscape", "reverse-portrait"};
static const char* const kPageSets[] = {"all", "odd", "even"};

// The index of word among words, or -1.
template <size_t N> static int WordIndex(const char* const (&words)[N], const std::string& word)
{
    for (size_t i = 0; i < N; i++)
        if (word == words[i])
            return static_cast<int>(i);
    return -1;
}

// Reads a number of pages per sheet CUPS lays out; false with the reason in *error.
static bool ParseNumberUp(const std::string& text, int* numberUp, std::string* error)
{
    long value = 0;
    if (ParseWholeNumber(text, &value))
        for (int allowed : kNumbersUp)
            if (value == allowed) {
                *numberUp = allowed;
                return true;
            }
    *error = "expected 1, 2, 4, 6, 9 or 16 pages per sheet, got \"" + text + "\"";
    return false;
}

// Reads one of words into *word; false with the reason, naming them, in *error.
template <size_t N>
static bool ParseWord(const char* const (&words)[N], const std::string& text, std::string* word, std::string* error)
{
    if (WordIndex(words, text) >= 0) {
        *word = text;
        return true;
    }
    std::string list;
    for (size_t i = 0; i < N; i++)
        list += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + words[i];
    *error = "expected " + list + ", got \"" + text + "\"";
    return false;
}

// Sets the setting a command names (see the header).
bool ParseJobSetting(const std::string& name, const std::string& text, JobSettings* settings, std::string* error,
                     SettingRefusal* refusal)
{
    if (settings == nullptr || error == nullptr)
        return false;
    JobSettings next = *settings;
    bool read = name == "copies"        ? ParseCopies(text, &next.copies, error, refusal)
                : name == "collate"     ? ParseCollate(text, &next.collate, error, refusal)
                : name == "pages"       ? ParsePageRanges(text, &next.pages, error, refusal)
                : name == "number-up"   ? ParseNumberUp(text, &next.numberUp, error)
                : name == "orientation" ? ParseWord(kOrientations, text, &next.orientation, error)
                : name == "page-set"    ? ParseWord(kPageSets, text, &next.pageSet, error)
                : name == "reverse"     ? ParseCollate(text, &next.reverse, error)
                : name == "fit"         ? ParseCollate(text, &next.fit, error)
                                        : (*error = "no job setting is named \"" + name + "\"", false);
    if (read)
        *settings = next;
    return read;
}

// The page layout for a person (see the header).
std::string LayoutText(const JobSettings& settings)
{
    return "Pages per sheet: " + std::to_string(settings.numberUp) + ", orientation: " + settings.orientation +
           ", pages: " + settings.pageSet + ", reverse order: " + (settings.reverse ? "yes" : "no") +
           ", fit to paper: " + (settings.fit ? "yes" : "no");
}

// The page layout as CUPS's job options (see the header).
std::vector<std::pair<std::string, std::string>> LayoutOptions(const JobSettings& settings)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (settings.numberUp != 1)
        options.emplace_back("number-up", std::to_string(settings.numberUp));
    int orientation = WordIndex(kOrientations, settings.orientation);
    if (orientation > 0)
        options.emplace_back("orientation-requested", std::to_string(orientation + 3));
    if (settings.pageSet != "all")
        options.emplace_back("page-set", settings.pageSet);
    if (settings.reverse)
        options.emplace_back("outputorder", "reverse");
    if (settings.fit)
        options.emplace_back("fit-to-page", "true");
    return options;
}

// The settings with the default layout (see the header).
JobSettings WithDefaultLayout(const JobSettings& settings)
{
    JobSettings layout;
    layout.copies = settings.copies;
    layout.collate = settings.collate;
    layout.pages = settings.pages;
    return layout;
}

// Reads a job option's true or false as CUPS takes it; false when it is neither.
static bool ParseOptionBoolean(const std::string& value, bool* on)
{
    if (value == "true" || value == "yes" || value == "on") {
        *on = true;
        return true;
    }
    if (value == "false" || value == "no" || value == "off") {
        *on = false;
        return true;
    }
    return false;
}

// Takes one of CUPS's layout options into settings (see the header).
bool TakeLayoutOption(const std::string& name, const std::string& value, JobSettings* settings)
{
    if (settings == nullptr)
        return false;
    std::string ignored;
    JobSettings next = *settings;
    bool taken = false;
    if (name == "number-up") {
        taken = ParseNumberUp(value, &next.numberUp, &ignored);
    } else if (name == "orientation-requested") {
        long number = 0;
        if (!ParseWholeNumber(value, &number))
            taken = ParseWord(kOrientations, value, &next.orientation, &ignored);
        else if ((taken = number >= 3 && number <= 6))
            next.orientation = kOrientations[number - 3];
    } else if (name == "page-set") {
        taken = ParseWord(kPageSets, value, &next.pageSet, &ignored);
    } else if (name == "outputorder") {
        taken = value == "normal" || value == "reverse";
        next.reverse = value == "reverse";
    } else if (name == "fit-to-page") {
        taken = ParseOptionBoolean(value, &next.fit);
    }
    if (taken)
        *settings = next;
    return taken;
}

// Adds the page layout to a job's request, each attribute only when it is
// not the default, as CUPS's filters read them.
static void AddLayoutAttributes(ipp_t* request, const JobSettings& settings)
{
    if (settings.numberUp != 1)
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", settings.numberUp);
    int orientation = WordIndex(kOrientations, settings.orientation);
    if (orientation > 0)
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested", orientation + 3);
    if (settings.pageSet != "all")
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "page-set", nullptr, settings.pageSet.c_str());
    if (settings.reverse)
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "outputorder", nullptr, "reverse");
    if (settings.fit)
        ippAddBoolean(request, IPP_TAG_JOB, "fit-to-page", 1);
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
    AddLayoutAttributes(request, settings);
    if (settings.pages.empty())
        return;
    std::vector<int> lower, upper;
    for (const auto& range : settings.pages) {
        lower.push_back(range.first);
        upper.push_back(range.second);
    }
    ippAddRanges(request, IPP_TAG_JOB, "page-ranges", static_cast<int>(lower.size()), lower.data(), upper.data());
}
