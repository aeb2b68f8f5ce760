#pragma once

// What the bench needs from the platform: loading a module, finding the program's folder,
// the console, reading a line at the prompt, and the channel's serial port. One file per
// platform implements it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modules/modules.h"  // loading libraries

bool FileExists(const std::string& path);

void SleepMilliseconds(int milliseconds);

// When standard output is a console, makes it show UTF-8 as written.
void PrepareConsole();

// Whether standard input is a terminal: only there does qorhost ask a question.
bool InputIsTerminal();
bool OutputIsTerminal();
// Standard output, when a pipe, made to hold up to 1 MiB where the system allows it.
void WidenOutputPipe();

// Reads one line at the prompt (editable, with history, where the platform offers it).
// False at the end of input.
bool ReadPromptLine(const char* prompt, std::string& line);

// The channel's port, through the handle the driver left in the channel record. Each call
// that fails says why in `reason`: the system's text and number.
// Clears the system's last error, so that a reason taken later is the request's own.
void ClearSystemError();
// The system's last error as its text and number ("No such file or directory (errno 2)");
// empty when there is none.
std::string SystemErrorNow();

// Writes within `milliseconds` at most: what has not gone out by then stays unsent, `late`
// says so and `written` how much went. The port's own write time-out is put back afterwards.
bool PortWrite(void* handle, const uint8_t* data, size_t size, int64_t milliseconds, size_t& written, bool& late,
               std::string& reason);
// How many bytes wait to be read, without reading them.
bool PortWaiting(void* handle, size_t& waiting, std::string& reason);
// Discards the input waiting (PurgeComm on Windows, tcflush on Linux); `discarded` says how
// many bytes waited just before.
bool PortPurgeInput(void* handle, size_t& discarded, std::string& reason);
// One read as the port's time-outs have it: it may bring fewer bytes than asked, none at the
// time-out.
bool PortRead(void* handle, uint8_t* data, size_t size, size_t& got, std::string& reason);
// The read time-out in force on the port, in milliseconds, and where it was read from.
bool PortReadTimeout(void* handle, int64_t& milliseconds, std::string& source, std::string& reason);

// The modem lines: DTR and RTS as driven, CTS, DSR, RI and DCD as seen. `shown` false when
// the device has no such lines (a pseudo-terminal), `reason` then saying so.
struct ModemLines {
    bool shown = false;
    std::string dtr, rts;  // "on", "off", or the mode the port drives them in
    bool cts = false, dsr = false, ri = false, dcd = false;
};
ModemLines PortLines(void* handle, std::string& reason);

// A serial port present: the name to give `channel configure`, and what qorhost knows of it:
// where it leads, whether it opens, and whether it answers as a serial device.
struct PortEntry {
    std::string name;
    std::string about;
};
std::vector<PortEntry> ListSerialPorts();
