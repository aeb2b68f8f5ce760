#pragma once

// Loading libraries at run time, for the tools and the tests: one file per platform
// (modules_windows.cpp, modules_posix.cpp) behind these functions. Nothing else of the tools
// or the tests calls the system's loader.

#include <cstdint>
#include <string>

// Opens a library by path, its symbols kept to itself; null with the system's reason.
void* OpenModule(const std::string& path, std::string& reason);
// The same, but the libraries it needs in turn are looked for in its own folder first
// (Windows; on Linux its run path does that).
void* OpenModuleWithItsFolder(const std::string& path, std::string& reason);
// The library of that path or file name when it is loaded already, else null; the
// reference it takes is given back at once.
void* LoadedModule(const std::string& path);
// A function or variable of a library by name.
void* FindModuleSymbol(void* module, const char* name);
// A function by ordinal where the platform has ordinals (Windows), else by name.
void* FindModuleFunction(void* module, int32_t ordinal, const char* name);
void CloseModule(void* module);
// A library's file name on this platform: "Tembrix3" gives Tembrix3.dll, libTembrix3.so.
std::string ModuleFileName(const std::string& stem);
// The folder of the running program, with a trailing separator: libraries beside it.
std::string ProgramFolder();
