// An IPP Everywhere printer of the tests' own: Debian's ippeveprinter on a
// free loopback port, with two-sided printing, taking PDF, its spool in a
// temporary folder, each job ended at once by the print command /bin/true.
// It announces itself over DNS-SD, which wants a system bus: it gets a
// private dbus-daemon of its own (no Avahi answers there, so nothing is
// announced).
#ifndef TESTS_TESTIPPEVEPRINTER_H
#define TESTS_TESTIPPEVEPRINTER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class TestIppEvePrinter
{
  public:
    TestIppEvePrinter();
    ~TestIppEvePrinter(); // stops both programs by their PIDs and removes the folder
    TestIppEvePrinter(const TestIppEvePrinter&) = delete;
    TestIppEvePrinter& operator=(const TestIppEvePrinter&) = delete;

    // Starts the bus and the printer; returns once the printer answers IPP.
    // False with the reason (and the printer's log) in *error.
    bool Start(std::string* error);
    // Stops the printer and the bus (SIGTERM, then SIGKILL) and waits for them.
    void Stop();

    // "ipp://127.0.0.1:PORT/ipp/print", the device URI of a queue for it.
    std::string URI() const;

    // The attributes of every job the printer has (Get-Jobs, which-jobs
    // all, the names asked for): for each job in the printer's order, name
    // to value as ippAttributeString writes it.
    std::vector<std::map<std::string, std::string>> Jobs(const std::vector<const char*>& names) const;

    // The printer's log, for failure messages.
    std::string Log() const;

  private:
    std::string root_;
    int port_ = 0;
    pid_t bus_ = -1;
    pid_t printer_ = -1;
};

#endif
