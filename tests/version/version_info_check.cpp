// Reads the version information of built Windows binaries back the way Explorer does
// (GetFileVersionInfoA, VerQueryValueA) and checks it against the project's version and
// the driver's own identification: the company is the vendor the driver reports to the host,
// and the banner's copyright line carries the same copyright and version. FILE=TEXT also
// requires TEXT in the file's description (any letter case).
//   version_info_check VERSION PRODUCT DRIVER [FILE[=TEXT]...]
// Prints what it read; exit status 0 when everything matches, 1 otherwise.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/driver_request.h"
#include "tools/modules/modules.h"

namespace {

// Signature of the driver's exported QorMain: one request in and a status out, 0 when it succeeds.
typedef int32_t(QOR_WINAPI* QorMainFunction)(DriverRequest* request);

// Mismatches are counted over every file; main exits with 1 when any was found.
int failures = 0;

// Prints and counts a mismatch but never stops, so one run lists every failing check of every
// file.
void Check(bool ok, const std::string& file, const std::string& what) {
    if (ok) return;
    std::printf("  FAILED  %s: %s\n", file.c_str(), what.c_str());
    ++failures;
}

// Keeps the part after the last slash or backslash; with neither, npos + 1 wraps to 0 and the
// whole path is kept. Example: out\a.dll gives a.dll.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

bool SameText(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// Goes through unsigned char, because tolower on a negative char such as 0xE9 is undefined.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The driver's vendor name and banner, from request 14 as the host sends it.
bool Identify(const std::string& path, std::string& vendor, std::string& banner) {
    std::string reason;
    // The loader's reason is dropped, so main reports a driver that cannot be opened the same way
    // as one that does not answer.
    void* module = OpenModule(path, reason);
    if (module == nullptr) return false;
    const auto qorMain = reinterpret_cast<QorMainFunction>(FindModuleSymbol(module, "QorMain"));
    DriverInfo info{};
    DriverRequest request{};
    ChannelState channel{};
    request.channel = &channel;
    // Request 14, sent with a zeroed channel state, has the driver fill info with its
    // identification.
    request.code = 14;
    request.params = &info;
    // Needs QorMain to be found, a status of 0 and both strings set; on failure vendor and banner
    // keep their old contents.
    const bool ok = qorMain != nullptr && qorMain(&request) == 0 && info.vendor != nullptr && info.banner != nullptr;
    if (ok) {
        // Copied into std::string before CloseModule, so nothing read afterwards points into the
        // unloaded library.
        vendor = info.vendor;
        banner = info.banner;
    }
    CloseModule(module);
    return ok;
}

struct VersionInfo {
    // Holds the whole version resource as GetFileVersionInfoA returns it; VerQueryValueA returns
    // pointers into it, so it must outlive them.
    std::vector<char> block;
    std::string translation;  // "040904b0"
};

std::string Text(const VersionInfo& info, const char* name) {
    const std::string key = "\\StringFileInfo\\" + info.translation + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    // A missing value becomes "(none)", which every comparison below then sees as a wrong value.
    if (!VerQueryValueA(info.block.data(), key.c_str(), &value, &length) || value == nullptr) return "(none)";
    // length can count the terminating NUL, so strlen keeps the text up to the first NUL; a length
    // of 0 gives an empty string.
    return std::string(static_cast<const char*>(value), length > 0 ? std::strlen(static_cast<const char*>(value)) : 0);
}

std::string Numbers(DWORD high, DWORD low) {
    char text[64];
    // HIWORD and LOWORD split each DWORD into two 16-bit parts: 0x00070004 and 0 give 7.4.0.0.
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                  static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                  static_cast<unsigned long>(LOWORD(low)));
    return text;
}

// "7.04" as the numeric version: each part a number, missing parts 0.
std::string NumbersOf(const std::string& version) {
    std::string out;
    const char* at = version.c_str();
    for (int part = 0; part < 4; ++part) {
        char* end = const_cast<char*>(at);
        // At the end of the text the part is 0 and end stays put, so every later part is 0 as
        // well.
        const unsigned long number = *at != '\0' ? std::strtoul(at, &end, 10) : 0;
        out += (part == 0 ? "" : ".") + std::to_string(number);
        // Only a dot is skipped. For 7.04-beta, "04" gives 4; strtoul then reads no digits from
        // "-beta", gives 0 and leaves end there, so the result is 7.4.0.0.
        at = *end == '.' ? end + 1 : end;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: version_info_check VERSION PRODUCT DRIVER [FILE[=TEXT]...]\n");
        // Status 2 marks wrong usage, kept apart from 1 for a failed check.
        return 2;
    }
    const std::string version = argv[1];
    const std::string product = argv[2];
    // The driver argument may carry =TEXT like any FILE; only the path is loaded.
    const std::string driver = std::string(argv[3]).substr(0, std::string(argv[3]).find('='));
    std::string vendor;
    std::string banner;
    if (!Identify(driver, vendor, banner)) {
        std::printf("FAILED  %s does not identify itself (request 14)\n", driver.c_str());
        return 1;
    }
    std::printf("driver identifies as vendor \"%s\"\n", vendor.c_str());

    std::set<std::string> descriptions;
    // Starts at 3, so the driver is also checked as a FILE.
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string path = argument.substr(0, argument.find('='));
        // With no '=', wanted is empty, and the empty string is found in any description, so that
        // check passes.
        const std::string wanted = path.size() < argument.size() ? argument.substr(path.size() + 1) : "";
        const std::string file = BaseName(path);
        std::printf("%s\n", file.c_str());
        VersionInfo info;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        info.block.resize(size);
        // Size 0 means the file has no version resource or could not be read.
        if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.block.data())) {
            Check(false, file, "no version information");
            continue;
        }

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info.block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
            fixed->dwSignature != 0xFEEF04BD) {
            Check(false, file, "no fixed version block");
            continue;
        }
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        if (!VerQueryValueA(info.block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                            &length) || length < sizeof *translation) {
            Check(false, file, "no translation entry");
            continue;
        }
        char key[16];
        // Four hex digits each: language 0x0409 and code page 0x04b0 give 040904b0.
        std::snprintf(key, sizeof key, "%04x%04x", translation->language, translation->codePage);
        info.translation = key;

        const std::string fileNumbers = Numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        const std::string productNumbers = Numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        const char* const names[] = {"FileVersion",      "ProductVersion", "CompanyName",     "ProductName",
                                     "FileDescription",  "OriginalFilename", "InternalName", "LegalCopyright"};
        std::printf("  %-18s %s\n", "(numeric file)", fileNumbers.c_str());
        std::printf("  %-18s %s\n", "(numeric product)", productNumbers.c_str());
        std::printf("  %-18s %s\n", "(translation)", info.translation.c_str());
        for (const char* name : names) std::printf("  %-18s %s\n", name, Text(info, name).c_str());

        Check(Text(info, "FileVersion") == version, file, "FileVersion is not " + version);
        Check(Text(info, "ProductVersion") == version, file, "ProductVersion is not " + version);
        Check(fileNumbers == NumbersOf(version), file, "the numeric file version is not " + NumbersOf(version));
        Check(productNumbers == NumbersOf(version), file, "the numeric product version is not " + NumbersOf(version));
        Check(Text(info, "CompanyName") == vendor, file, "CompanyName is not the driver's vendor " + vendor);
        Check(Text(info, "ProductName") == product, file, "ProductName is not " + product);
        // Compared without regard to letter case, against the file's name without its folder.
        Check(SameText(Text(info, "OriginalFilename"), file), file, "OriginalFilename is not the file's name");
        const std::string copyright = Text(info, "LegalCopyright");
        Check(copyright.find(vendor) != std::string::npos, file, "LegalCopyright does not name " + vendor);
        Check(banner.find(copyright + " - Version " + version) != std::string::npos, file,
              "the driver's banner has no line \"" + copyright + " - Version " + version + "\"");
        const std::string description = Text(info, "FileDescription");
        // insert fails for a description already seen, so the second file that shares one fails; a
        // missing description is never inserted, because && stops first.
        Check(description != "(none)" && descriptions.insert(description).second, file,
              "FileDescription is missing or the same as another file's");
        // Both sides are lower-cased, so the TEXT check ignores letter case.
        Check(Lower(description).find(Lower(wanted)) != std::string::npos, file,
              "FileDescription does not say \"" + wanted + "\"");
        // A .exe name, in any case, must be an application and anything else a DLL; size > 4 keeps
        // substr within the name.
        const bool program = file.size() > 4 && SameText(file.substr(file.size() - 4), ".exe");
        Check(fixed->dwFileType == (program ? VFT_APP : VFT_DLL), file, program ? "its type is not a program" : "its type is not a library");
    }
    std::printf(failures == 0 ? "version information as expected\n" : "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
