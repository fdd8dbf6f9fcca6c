// The choices of one libcups option by keyword, found as ppdFindChoice finds
// them but through a table made once, so that looking up every choice of a
// menu costs time linear in the option's choices, not their square.
#ifndef CUPSCHOICETABLE_H
#define CUPSCHOICETABLE_H

#include <cups/ppd.h>

#include <string>
#include <unordered_map>

class CupsChoiceTable
{
  public:
    // Gathers the choices of option (kept borrowed; NULL gives an empty table).
    explicit CupsChoiceTable(ppd_option_t* option);

    // The choice ppdFindChoice gives for keyword: the first whose keyword
    // matches it without regard to ASCII case, the Custom choice for a
    // keyword starting "Custom." (any case) or "{"; NULL when there is none.
    ppd_choice_t* Find(const char* keyword) const;

  private:
    std::unordered_map<std::string, ppd_choice_t*> m_byKeyword; // keywords in lower case
};

#endif
