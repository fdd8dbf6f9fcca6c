// The lines a person typed at the prompt, kept between runs: the user's own
// file, $XDG_STATE_HOME/pde-host/history (else ~/.local/state/pde-host/history),
// readable by the user alone (0600, in a folder of 0700). A line that may
// carry a secret (SecretText.h) is never kept.
#ifndef HOST_PROMPTHISTORY_H
#define HOST_PROMPTHISTORY_H

#include <string>
#include <vector>

class PromptHistory
{
  public:
    // The history kept at path; "" keeps none (no home folder).
    explicit PromptHistory(std::string path);

    // The file of the user's history (see above), or "" when neither
    // XDG_STATE_HOME nor HOME names an absolute folder.
    static std::string UserHistoryPath();

    // Reads the lines kept by earlier runs, oldest first; a missing file
    // is an empty history. False with the reason in *error.
    bool Load(std::string* error);

    // Adds a line typed now, unless it is blank, repeats the last one or
    // may carry a secret; true when it was added.
    bool Add(const std::string& line);

    // Writes the lines back, the newest kLimit of them, whole or not at
    // all; false with the reason in *error.
    bool Save(std::string* error) const;

    const std::vector<std::string>& Lines() const
    {
        return lines_;
    }

    static constexpr size_t kLimit = 500;

  private:
    std::string path_;
    std::vector<std::string> lines_;
};

#endif
