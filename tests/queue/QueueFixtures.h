// What the queue tests print: the example printer's PPD and a PostScript
// document of two pages.
#ifndef TESTS_QUEUE_QUEUEFIXTURES_H
#define TESTS_QUEUE_QUEUEFIXTURES_H

#include "../host/HostTestSupport.h"

#include <string>

inline const std::string kPrinterPPD = ExamplePPD("VelqoLP7200.ppd");
inline const std::string kTwoPages = std::string(PANE_FIXTURES_DIR) + "/queue/two-pages.ps";

#endif
