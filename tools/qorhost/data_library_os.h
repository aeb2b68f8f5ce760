#pragma once

#include <string>

// What choosing and checking the data-exchange library needs from the platform beyond
// platform.h, one table per platform (data_library_windows.cpp, data_library_posix.cpp).
struct DataLibraryOs {
    const char* libraryFile;     // the file the driver imports: Tembrix3.dll, libTembrix3.so
    const char* searchVariable;  // the environment variable of folders the loader searches
    char listSeparator;          // between its folders
    char folderSeparator;
    const char* const* systemFolders;  // searched after those, null-terminated
    // The full form of a path (absolute, normalised) for messages and comparisons.
    std::string (*fullPath)(const std::string& path);
    bool (*samePath)(const std::string& a, const std::string& b);
    // The loaded module the driver's data-exchange imports are bound to, with its path;
    // null with a reason when they are not.
    void* (*boundModule)(void* driver, std::string& path, std::string& reason);
};

const DataLibraryOs& ThisDataLibraryOs();
