// The document the page chose for Print, as serve keeps it: the bytes the
// page sent, checked by their content to be a kind CUPS prints, in a file
// only the user can read inside a folder of this run's own, removed once a
// job has taken it, when another document takes its place and when serve
// ends (docs/serve.md, "The document and its preview").
#ifndef HOST_SERVEDOCUMENT_H
#define HOST_SERVEDOCUMENT_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

// The largest document the page may send: 32 MiB.
constexpr std::size_t kServeDocumentLimit = 32u << 20;

class ServeDocument
{
  public:
    ServeDocument() = default;
    ~ServeDocument(); // the file and the run's folder go
    ServeDocument(const ServeDocument&) = delete;
    ServeDocument& operator=(const ServeDocument&) = delete;

    // The run's private folder (0700, in the temporary folder when that is
    // the user's own or sticky, else in /tmp), made on first use, where the
    // document and the preview's pages are written; "" with the reason in
    // *error when it cannot be made.
    std::string Folder(std::string* error);

    // Takes bytes as the document named name, in place of the one before:
    // a kind CUPS prints by its content (PDF, PostScript, plain text, the
    // images CUPS takes), written to a new file of mode 0600 in the
    // folder. False with an HTTP status (400, 415, 500) and the reason,
    // the document before kept.
    bool Take(const std::string& name, const std::string& bytes, int* status, std::string* reason);

    // Removes the document's file; no document is chosen then.
    void Drop();

    bool Chosen() const
    {
        return !path_.empty();
    }
    const std::string& Path() const
    {
        return path_;
    }
    const std::string& Name() const
    {
        return name_;
    }
    // Its media type as CUPS names it ("application/pdf").
    const std::string& Type() const
    {
        return type_;
    }

    // {"name", "type", "size"}, or null when none is chosen.
    nlohmann::json ToJson() const;

  private:
    std::string folder_;
    std::string path_;
    std::string name_;
    std::string type_;
    std::size_t size_ = 0;
    unsigned serial_ = 0; // files of the run, numbered
};

// The media type CUPS prints the bytes as, told by their content alone
// (libmagic); "" when they are of no kind CUPS prints, with what they are
// in *found when libmagic says.
std::string PrintableDocumentType(const std::string& bytes, std::string* found);

// The document's name as the page sent it in a header: percent-decoded
// UTF-8, its folders dropped, 1 to 255 bytes and no control character;
// false when it is none.
bool DecodeDocumentName(const std::string& header, std::string* name);

#endif
