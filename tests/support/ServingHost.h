// pde-host serve as a test starts it: the address it serves at, the page's
// commands POSTed as the page sends them and its GETs, and its end.
#ifndef TESTS_SERVINGHOST_H
#define TESTS_SERVINGHOST_H

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <string>
#include <vector>

class ServingHost
{
  public:
    // Starts pde-host with args (which hold "serve") and waits for the
    // address line; Port() is 0 when it did not come. With temporaryFolder,
    // the host's TMPDIR is that folder, where it makes its private folder.
    explicit ServingHost(const std::vector<std::string>& args, const std::string& temporaryFolder = "");
    ~ServingHost();
    ServingHost(const ServingHost&) = delete;
    ServingHost& operator=(const ServingHost&) = delete;

    int Port() const
    {
        return port_;
    }
    const std::string& Printed() const
    {
        return printed_;
    }
    // The start of every path: "/TOKEN/".
    const std::string& Base() const
    {
        return base_;
    }

    // POSTs one command as the page does, and reads its answer again while
    // the command waits for the CUPS server (docs/serve.md); the answer's
    // JSON, {"step", "state"}, or null.
    nlohmann::json Command(const std::string& name, const std::vector<std::string>& args = {});

    // GETs one of the page's names under the token ("state", "job") as the
    // page reads it: again (at "state/again", "job/again") while what it
    // gives waits for the server (the state's "serverPending", the job's
    // "pending"). The answer's JSON, or null when it is not 200 with JSON.
    nlohmann::json Get(const std::string& name);

    // GETs the name once; the answer's JSON, or null.
    nlohmann::json GetOnce(const std::string& name);

    // POSTs a document as the page sends it, named name; the answer's
    // status (0 when none came) and, in *answer, its body.
    int SendDocument(const std::string& name, const std::string& bytes, std::string* answer = nullptr);

    // One request on a connection of its own to 127.0.0.1:port, sent as
    // written (the server may answer before the whole body is sent), and the
    // answer read until the server closes it, waiting at most limitSeconds
    // for each read; its status (0 when none came) and, in *body, its body.
    static int Exchange(int port, const std::string& request, std::string* body, double limitSeconds = 10);

    // GETs the state document as the page reads it; its JSON, or null.
    nlohmann::json State()
    {
        return Get("state");
    }

    // The private folders a served host made in temporaryFolder
    // (".pde-host-serve.XXXXXX"), for the document the page sends.
    static std::vector<std::string> PrivateFolders(const std::string& temporaryFolder);

    // Ends serving (SIGTERM) and waits; the exit status.
    int Stop();

    // Sends signal and waits at most limitSeconds for the host to end; true
    // when it ended in time, with what it printed after the address line in
    // Printed(). A host still running then is killed (ExitCode() 128 + 9).
    bool StopWithin(int signal, double limitSeconds);
    int ExitCode() const
    {
        return exitCode_;
    }

  private:
    void ReadRest();

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
    std::string base_;
    std::string printed_;
};

#endif
