// The trace front's platform on Linux.
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tools/trace/trace_os.h"

namespace {

std::string FrontPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FrontPath), &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

}  // namespace

std::string FrontFolder() {
    const std::string path = FrontPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void PinFront() {
    const std::string path = FrontPath();
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

uint32_t ThreadNumber() {
    thread_local uint32_t number = static_cast<uint32_t>(syscall(SYS_gettid));
    return number;
}

// The system's clock is read each time: through the vDSO, without a system call.
int64_t MicrosecondsNow(TraceClock&) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

std::string FindOnSearchPath(const std::string& file, const std::string& skipFolder) {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    const std::string path = value != nullptr ? value : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        if (folder == skipFolder) continue;
        struct stat info;
        const std::string candidate = folder + file;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return "";
}

// The host's err as the driver's table held it, and the step put in its place: it hands a
// pointer to the caller's arguments to NoteDriverMessage, which answers the host's err, and
// jumps there with the stack untouched: the host gets the very call the driver made.
namespace {
MessageNote messageNote = nullptr;
void* hostErr = nullptr;
}  // namespace
extern "C" {
__attribute__((visibility("hidden"))) void TraceMessageStep();
__attribute__((visibility("hidden"), used)) void* NoteDriverMessage(const uint32_t* arguments);
}
__asm__(
    ".text\n"
    ".hidden TraceMessageStep\n"
    ".globl TraceMessageStep\n"
    "TraceMessageStep:\n"
    "    leal 4(%esp), %eax\n"
    "    pushl %eax\n"
    "    call NoteDriverMessage\n"
    "    addl $4, %esp\n"
    "    jmp *%eax\n");

extern "C" void* NoteDriverMessage(const uint32_t* arguments) {
    // cdecl on i386: level, format, then the format's arguments, each in 32-bit slots.
    va_list rest;
    const uint32_t* slots = arguments + 2;
    std::memcpy(&rest, &slots, sizeof rest);  // i386: a va_list is a pointer to the slots
    if (messageNote != nullptr) messageNote(static_cast<int>(arguments[0]), reinterpret_cast<const char*>(arguments[1]), rest);
    return hostErr;
}

// The driver binds err when it loads (its lazy binding is off): the slot of its global offset
// table that holds err's address is found through its dynamic section and rewritten.
bool RouteDriverMessages(void* driverModule, MessageNote note) {
    static_assert(sizeof(va_list) == sizeof(void*), "i386 va_list");
    link_map* map = nullptr;
    if (dlinfo(driverModule, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rel)* tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    const auto address = [map](ElfW(Addr) value) {
        return value < map->l_addr ? value + map->l_addr : value;  // some tags are left unrelocated
    };
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(entry->d_un.d_ptr)); break;
            case DT_STRTAB: names = reinterpret_cast<const char*>(address(entry->d_un.d_ptr)); break;
            case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rel)*>(address(entry->d_un.d_ptr)); break;
            case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
            case DT_REL: tables[1] = reinterpret_cast<const ElfW(Rel)*>(address(entry->d_un.d_ptr)); break;
            case DT_RELSZ: sizes[1] = entry->d_un.d_val; break;
            default: break;
        }
    }
    if (symbols == nullptr || names == nullptr) return false;
    bool routed = false;
    for (int table = 0; table < 2; ++table) {
        if (tables[table] == nullptr) continue;
        for (size_t i = 0; i < sizes[table] / sizeof(ElfW(Rel)); ++i) {
            const ElfW(Rel)& relocation = tables[table][i];
            const unsigned type = ELF32_R_TYPE(relocation.r_info);
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            const ElfW(Sym)& symbol = symbols[ELF32_R_SYM(relocation.r_info)];
            if (std::strcmp(names + symbol.st_name, "err") != 0) continue;
            void** slot = reinterpret_cast<void**>(map->l_addr + relocation.r_offset);
            const long page = sysconf(_SC_PAGESIZE);
            void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(page - 1));
            if (mprotect(start, static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0) return false;
            if (hostErr == nullptr) hostErr = *slot;
            messageNote = note;
            *slot = reinterpret_cast<void*>(&TraceMessageStep);
            mprotect(start, static_cast<size_t>(page), PROT_READ);  // the driver's table is read-only after loading (-z now, RELRO)
            routed = true;
        }
    }
    return routed;
}
