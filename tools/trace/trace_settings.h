#pragma once

// The trace front's settings: trace.cfg in the qortrace folder beside the front, lines of
// name = value (# begins a comment). Relative paths are taken from the qortrace folder.
//
//   driver  = QorBVN.dll      the real driver (default: beside trace.cfg)
//   tap     = Tembrix3.dll    the recording tap (default: beside trace.cfg)
//   library = C:\Brevanost\BIN\Tembrix3.dll
//                             the plant's library (default: the first on PATH outside qortrace)
//   output  = trace           the folder of the trace's files (default: trace\ in qortrace)
//   files   = 8               how many files the ring keeps (2 to 1000)
//   file_kb = 8192            the size of each file in KiB (32 to 1048576)

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kTraceFolderName = "qortrace";
constexpr const char* kTraceSettingsFile = "trace.cfg";

struct TraceFrontSettings {
    std::string driver;
    std::string tap;
    std::string library;  // "" : look on the search path
    std::string output;   // with a trailing separator
    uint32_t files = 8;
    uint32_t fileBytes = 8192u << 10;
};

struct TraceSettingsFile {
    TraceFrontSettings settings;
    std::string source;                 // the file read, or why the defaults hold
    std::vector<std::string> problems;  // lines not taken, each with its number
};

// Reads `home` + trace.cfg (home ends in a separator); the defaults where it says nothing.
TraceSettingsFile ReadTraceSettings(const std::string& home);
