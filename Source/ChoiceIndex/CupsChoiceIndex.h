// The CUPS PPD's two-option constraints gathered by option, so that whether a
// choice would conflict can be read from the constraints naming its option
// alone, without marking it and evaluating every constraint of the PPD.
#ifndef CUPSCHOICEINDEX_H
#define CUPSCHOICEINDEX_H

#include <cups/ppd.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CupsChoiceIndex
{
  public:
    // Gathers the constraints of ppd (kept borrowed; the index answers for
    // this PPD only).
    explicit CupsChoiceIndex(ppd_file_t* ppd);

    ppd_file_t* PPD() const
    {
        return m_ppd;
    }

    // True when the constraints naming option decide its choices' conflicts
    // alone: the PPD has only two-option constraints, option is a
    // single-choice option whose marking touches no other option, and none
    // of its constraints pairs it with itself, with a multiple-choice option,
    // with the page size or with a choice the partner lacks.
    bool Covers(const ppd_option_t* option) const;

    // For each of choices (choice structures of option, which Covers), into
    // *results: whether marking it in place of option's marked choice would
    // leave option in conflict, the other marks as they are.
    void Answer(const ppd_option_t* option, const std::vector<const ppd_choice_t*>& choices,
                std::vector<bool>* results) const;

  private:
    // One constraint seen from one of its options: the own side's choice
    // (NULL: any choice but None, Off or False) and the partner's side.
    struct Entry {
        const ppd_choice_t* own;
        const ppd_option_t* partner;
        const ppd_choice_t* partnerChoice;
    };

    ppd_file_t* m_ppd;
    bool m_whole; // false: some constraint is not of two options
    std::unordered_map<const ppd_option_t*, std::vector<Entry>> m_entries;
    std::unordered_set<const ppd_option_t*> m_uncovered;
};

#endif
