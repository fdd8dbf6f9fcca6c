// A stand-in for a CUPS server on 127.0.0.1: it passes every connection on to
// the tests' cupsd or answers it the way a broken server would, and it can
// break a request off part-way, or hold requests for a while or for good, so
// that the host meets a server that stops answering at a chosen point or
// answers slowly. It runs on a thread of its own and stops by
// itself after two minutes.
#ifndef TESTS_TESTRELAY_H
#define TESTS_TESTRELAY_H

#include <atomic>
#include <string>
#include <thread>

class TestRelay
{
  public:
    // What the relay does with a connection.
    enum class Answer {
        Forward,     // passes it on to the upstream server, both ways
        Close,       // closes it as soon as it is accepted, having read nothing
        NotHttp,     // reads the request's head, answers bytes that are not HTTP, then closes
        NotIpp,      // reads the request's head, answers HTTP 200 whose body is not IPP, then closes
        Refuse,      // takes no connection: the port is bound but does not listen
        Silent,      // reads the request's head and says nothing, holding the connection open
        IppOkOnly,   // answers successful-ok with no attribute but the charset and language
        EndlessFile, // answers HTTP 200 without a length and a body of PPD comments that never ends
        HugeFile     // the same with a Content-Length of a gigabyte
    };

    TestRelay() = default;
    ~TestRelay(); // stops the thread and closes every connection
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    // Once the client of a forwarded connection has sent marker, the relay
    // closes both its ends (the read that holds the marker is not passed on)
    // and answers every later connection with then. Call before Start.
    void CutAt(const std::string& marker, Answer then);

    // Once the client of a forwarded connection has sent marker (the start
    // of a request's head, say), the relay stops passing that connection on
    // and answers the request itself with answer; the connections after it
    // are passed on as before. Call before Start.
    void AnswerAt(const std::string& marker, Answer answer);

    // The bytes of the relay's own answers sent so far (an endless one's
    // body included), for a test that checks where a client stopped reading.
    long long AnswerBytesSent() const
    {
        return answerBytes_;
    }

    // From now on every new forwarded connection is held: what its client
    // sends is kept, not passed on, until seconds after it opened (a
    // negative value: for as long as the relay lives), then it goes on as
    // usual. 0 ends the holding of new connections. Any thread may call it.
    void HoldNewConnections(double seconds);

    // Binds a free loopback port and starts answering every connection with
    // answer (Forward: to 127.0.0.1:upstreamPort). False with the reason.
    bool Start(Answer answer, int upstreamPort, std::string* error);

    // "127.0.0.1:PORT", for pde-host's --server.
    std::string Server() const;

    // Whether a connection has been cut.
    bool HasCut() const
    {
        return cut_;
    }

  private:
    struct Link;
    void Run();
    bool TakeFromClient(Link& link);

    Answer current_ = Answer::Forward; // what a new connection gets
    Answer afterCut_ = Answer::Forward;
    std::string cutMarker_;    // "": never
    std::string answerMarker_; // "": never
    Answer answerAtMarker_ = Answer::Forward;
    bool answeredAtMarker_ = false;
    std::atomic<long long> answerBytes_{0};
    int upstreamPort_ = 0;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::atomic<long> holdMilliseconds_{0}; // for new connections; -1: for good
    std::thread thread_;
};

#endif
