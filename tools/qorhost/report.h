#pragma once

// The commissioning report (--report FILE.html): one self-contained HTML file made from the
// run's events, for the plant to keep and sign.

#include <cstdint>
#include <string>

#include "tools/qorhost/events.h"

// What ran, as main knows it before the first event.
struct ReportRun {
    std::string path;         // the HTML file to write
    std::string version;      // qorhost's
    std::string commandLine;
    std::string driverPath;
    int64_t driverSize = -1;
    std::string driverSha256;
    std::string driverVersion;  // as the driver identifies itself (request 14)
    std::string libraryPath;
    std::string librarySha256;
    bool live = false;
    std::string machine;
    int64_t startMillis = 0;
};

// Writes the report when the run's summary comes; `written` tells whether that worked.
EventSink ReportRenderer(const ReportRun& run, bool* written);

// This machine's name, for the report.
std::string MachineName();
