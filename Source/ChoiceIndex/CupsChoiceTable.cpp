// The choice table of a libcups option: see CupsChoiceTable.h.
#include "CupsChoiceTable.h"

#include <strings.h>

namespace
{

// The keyword as libcups compares keywords: ASCII letters in lower case.
std::string FoldedKeyword(const char* keyword)
{
    std::string folded(keyword);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return folded;
}

} // namespace

CupsChoiceTable::CupsChoiceTable(ppd_option_t* option)
{
    if (option == NULL || option->choices == NULL || option->num_choices <= 0)
        return;
    m_byKeyword.reserve((size_t)option->num_choices);
    // emplace keeps the first of the choices whose keywords fold alike.
    for (int c = 0; c < option->num_choices; c++)
        m_byKeyword.emplace(FoldedKeyword(option->choices[c].choice), &option->choices[c]);
}

ppd_choice_t* CupsChoiceTable::Find(const char* keyword) const
{
    if (keyword == NULL)
        return NULL;
    if (keyword[0] == '{' || strncasecmp(keyword, "Custom.", 7) == 0)
        keyword = "Custom";
    auto found = m_byKeyword.find(FoldedKeyword(keyword));
    return found != m_byKeyword.end() ? found->second : NULL;
}
