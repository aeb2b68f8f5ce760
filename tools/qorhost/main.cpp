// qorhost: a host for the QorBVN driver. It loads the driver the way the host application
// does, against the simulated data-exchange library or a live one, serves its err messages
// and sends the driver's requests from a scenario file or from a prompt.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "standins/tembrix3/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/data_library.h"
#include "tools/qorhost/data_library_os.h"
#include "tools/qorhost/platform.h"
#include "tools/qorhost/scenario.h"

namespace {

// Exit statuses.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;  // an expectation failed, or the run stopped on a failure
constexpr int kExitRefused = 2;  // bad command line, driver refused, scenario unreadable or wrong

struct LoadedDriver {
    void* module = nullptr;
    QorMainEntry qorMain = nullptr;
};

// The driver beside the program, or in the folder above it (the package's layout).
std::string DefaultDriver() {
    const std::string folder = ProgramFolder();
    const std::string candidates[] = {folder + QOR_DRIVER_FILE, folder + "../" + QOR_DRIVER_FILE};
    for (const std::string& candidate : candidates) {
        if (FileExists(candidate)) return candidate;
    }
    return candidates[0];
}

bool LoadDriver(const std::string& path, LoadedDriver& driver) {
    if (!FileExists(path)) {
        std::fprintf(stderr, "qorhost: no driver at %s: the file does not exist\n", path.c_str());
        return false;
    }
    std::string reason;
    driver.module = OpenModule(path, reason);
    if (driver.module == nullptr) {
        std::fprintf(stderr, "qorhost: %s is not a driver: it does not load as a library (%s)\n", path.c_str(),
                     reason.c_str());
        return false;
    }
    driver.qorMain = reinterpret_cast<QorMainEntry>(FindModuleSymbol(driver.module, "QorMain"));
    if (driver.qorMain == nullptr) {
        std::fprintf(stderr, "qorhost: %s is not a QorBVN driver: it exports no QorMain\n", path.c_str());
        CloseModule(driver.module);
        driver.module = nullptr;
        return false;
    }
    return true;
}

void PrintErrors(const std::vector<scenario::ParseError>& errors) {
    for (const scenario::ParseError& error : errors) std::fputs(scenario::FormatParseError(error).c_str(), stderr);
}

// Every command that may not run against a live library, at its file:line:column.
int PrintLiveRefusals(const std::vector<scenario::Command>& commands, bool allowWrites) {
    int refused = 0;
    for (const scenario::Command& command : commands) {
        const std::string refusal = LiveRefusal(command, allowWrites);
        if (refusal.empty()) continue;
        std::fprintf(stderr, "%s:%d:%d: %s\n", command.file.c_str(), command.line, command.column, refusal.c_str());
        ++refused;
    }
    return refused;
}

bool Confirm(const std::string& question) {
    std::fputs(question.c_str(), stdout);
    std::fflush(stdout);
    std::string answer;
    if (!ReadPromptLine("", answer)) return false;
    const size_t start = answer.find_first_not_of(" \t");
    return start != std::string::npos && (answer[start] == 'y' || answer[start] == 'Y');
}

int RunPrompt(Bench& bench, scenario::ParserContext& context, bool identify) {
    std::printf("Commands as in a scenario; help lists them, quit ends.\n");
    context.prompt = true;
    scenario::Command identifyCommand;
    identifyCommand.verb = scenario::Verb::Identify;
    if (identify) bench.RunCommand(identifyCommand);
    int number = 0;
    std::string line;
    while (ReadPromptLine("qorhost> ", line)) {
        ++number;
        scenario::LineResult parsed = scenario::ParseLine(line, "prompt", number, context);
        if (parsed.kind == scenario::LineResult::Failed) {
            std::fputs(scenario::FormatParseError(parsed.error).c_str(), stdout);
            continue;
        }
        if (parsed.kind == scenario::LineResult::Blank) continue;
        if (parsed.command.verb == scenario::Verb::Tags && !bench.Live()) {
            scenario::ScriptResult list = scenario::ParseScriptFile(parsed.command.name, context, true);
            if (!list.unreadable.empty()) {
                std::printf("%s: %s\n", parsed.command.name.c_str(), list.unreadable.c_str());
                continue;
            }
            if (!list.errors.empty()) {
                for (const scenario::ParseError& error : list.errors) {
                    std::fputs(scenario::FormatParseError(error).c_str(), stdout);
                }
                continue;
            }
            bench.DefineTags(parsed.command.name, list.commands);
            continue;
        }
        if (!bench.RunCommand(parsed.command)) break;
    }
    bench.PrintSummary("prompt");
    return bench.Passed() ? kExitPassed : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qorhost: loads a QorBVN driver, serves its messages and sends it requests from a "
                 "scenario (or a prompt) against the simulated data-exchange library, or a live one.\n"
                 "Exit status: 0 every expectation held, 1 an expectation failed, 2 refused "
                 "(command line, driver or scenario)."};
    // Paths may start with '/' under Wine: no /option spelling.
    app.allow_windows_style_options(false);
    std::string scenarioPath;
    std::string driverPath;
    std::vector<std::string> tagLists;
    std::vector<std::string> defines;
    std::string logPath;
    bool quiet = false;
    bool check = false;
    bool noBanner = false;
    bool formsMarkdown = false;
    bool listPorts = false;
    std::string libraryPath;
    bool live = false;
    bool allowWrites = false;
    std::string recordPath;
    app.add_option("scenario", scenarioPath, "Scenario file to run; without it, a prompt");
    app.add_option("-d,--driver", driverPath, "The driver library (default: " QOR_DRIVER_FILE " beside qorhost, or one folder up)");
    app.add_option("-t,--tags", tagLists, "A tag list to define before the scenario (repeatable)")
        ->allow_extra_args(false);
    app.add_option("-D,--define", defines, "NAME=VALUE, used as ${NAME} in the scenario (repeatable)")
        ->allow_extra_args(false);
    app.add_option("-l,--log", logPath, "Also write every err message to this file");
    app.add_flag("-q,--quiet", quiet, "Print only what failed, and the summary");
    app.add_flag("--check", check, "Only check the scenario and tag lists; send nothing");
    app.add_flag("--no-banner", noBanner, "At the prompt, do not identify the driver first");
    CLI::Option* libraryOption =
        app.add_option("--library", libraryPath, "The data-exchange library to run against (a live one unless it is the simulator)");
    app.add_flag("--live", live, "Run against the " + std::string(ThisDataLibraryOs().libraryFile) +
                                     " the driver finds through the search path (not the one beside qorhost)")
        ->excludes(libraryOption);
    app.add_flag("--allow-writes", allowWrites, "Let write reach a live library (it changes the plant)");
    app.add_option("--record", recordPath, "Live mode: write the session as a scenario (and tag list) that replays it on the simulator");
    app.add_flag("--list-ports", listPorts, "List the serial ports present, each under the name to give channel configure, and exit");
    // For the documents' check: the tables of forms, as docs/scenario-language.md and test-tools/SCENARIOS.txt hold them.
    app.add_flag("--forms-markdown", formsMarkdown)->group("");
    app.set_version_flag("-V,--version", "qorhost " QOR_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitPassed : kExitRefused;
    }

    if (listPorts) {
        const std::vector<PortEntry> ports = ListSerialPorts();
        std::printf("%u serial port(s); give channel configure the name on the left\n", static_cast<unsigned>(ports.size()));
        for (const PortEntry& port : ports) std::printf("  %-12s %s\n", port.name.c_str(), port.about.c_str());
        return kExitPassed;
    }

    if (formsMarkdown) {
        std::fputs(scenario::FormsMarkdown().c_str(), stdout);
        return kExitPassed;
    }

    scenario::ParserContext context;
    for (const std::string& define : defines) {
        const size_t equals = define.find('=');
        const std::string name = define.substr(0, equals);
        bool valid = equals != std::string::npos && !name.empty();
        for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!valid) {
            std::fprintf(stderr, "qorhost: -D %s: expected NAME=VALUE, NAME of letters, digits and _\n", define.c_str());
            return kExitRefused;
        }
        context.variables[name] = define.substr(equals + 1);
        context.fixedVariables.insert(name);
    }
    context.lookupFunction = FunctionOrdinal;

    // Every file is read and checked before anything is sent. A file named on the command line
    // that cannot be read is reported as any command-line tool reports it.
    std::vector<scenario::Command> commands;
    std::vector<scenario::ParseError> errors;
    bool unreadable = false;
    const auto take = [&](const std::string& path, bool tagListOnly) {
        scenario::ScriptResult parsed = scenario::ParseScriptFile(path, context, tagListOnly);
        if (!parsed.unreadable.empty()) {
            std::fprintf(stderr, "qorhost: %s: %s\n", path.c_str(), parsed.unreadable.c_str());
            unreadable = true;
            return;
        }
        commands.insert(commands.end(), parsed.commands.begin(), parsed.commands.end());
        errors.insert(errors.end(), parsed.errors.begin(), parsed.errors.end());
    };
    for (const std::string& list : tagLists) take(list, true);
    if (!scenarioPath.empty()) take(scenarioPath, false);
    if (unreadable && errors.empty()) return kExitRefused;
    if (!errors.empty()) {
        PrintErrors(errors);
        std::fprintf(stderr, "qorhost: %zu error(s); nothing was sent\n", errors.size());
        return kExitRefused;
    }
    if (check) {
        std::printf("qorhost: %zu command(s), no errors\n", commands.size());
        return kExitPassed;
    }

    // The data-exchange library goes first, so that the driver's imports bind to it.
    LibraryRequest libraryRequest;
    libraryRequest.kind = live ? LibraryRequestKind::Live
                               : libraryPath.empty() ? LibraryRequestKind::Default : LibraryRequestKind::Path;
    libraryRequest.path = libraryPath;
    const LibraryChoice choice = ChooseLibrary(libraryRequest);
    if (!choice.ok) {
        std::fprintf(stderr, "qorhost: %s\n", choice.reason.c_str());
        return kExitRefused;
    }
    DataLibrary library = LoadDataLibrary(choice.path, DefaultTapPath());
    if (!library.ok) {
        std::fprintf(stderr, "qorhost: cannot run against %s: %s\n", choice.path.c_str(), library.reason.c_str());
        return kExitRefused;
    }
    const bool isLive = library.mode == LibraryMode::Live;
    if (!recordPath.empty() && !isLive) {
        std::fprintf(stderr, "qorhost: --record is for a live library (%s is the simulator): a simulated session "
                             "is its own scenario\n", library.path.c_str());
        UnloadDataLibrary(library);
        return kExitRefused;
    }
    if (isLive) {
        const int refused = PrintLiveRefusals(commands, allowWrites);
        if (refused > 0) {
            std::fprintf(stderr, "qorhost: %d command(s) refused against the live library %s; nothing was sent\n",
                         refused, library.path.c_str());
            UnloadDataLibrary(library);
            return kExitRefused;
        }
    }

    if (driverPath.empty()) driverPath = DefaultDriver();
    LoadedDriver driver;
    if (!LoadDriver(driverPath, driver)) {
        UnloadDataLibrary(library);
        return kExitRefused;
    }
    const BindingCheck binding = CheckDriverBinding(library, driver.module);
    if (!binding.ok) {
        std::fprintf(stderr, "qorhost: %s\n", binding.reason.c_str());
        CloseModule(driver.module);
        UnloadDataLibrary(library);
        return kExitRefused;
    }

    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "qorhost: cannot write the log file %s\n", logPath.c_str());
            CloseModule(driver.module);
            UnloadDataLibrary(library);
            return kExitRefused;
        }
    }

    PrepareConsole();
    std::printf("qorhost %s  driver %s\n", QOR_VERSION, driverPath.c_str());
    std::printf("%s\n", LibraryLine(library).c_str());
    int status;
    Recording recording;
    {
        BenchSettings settings;
        settings.quiet = quiet;
        settings.log = log;
        settings.allowWrites = allowWrites;
        settings.prompt = scenarioPath.empty();
        if (settings.prompt) settings.confirm = Confirm;
        if (!recordPath.empty()) settings.recording = &recording;
        Bench bench(driver.qorMain, library, settings);
        if (scenarioPath.empty()) {
            bench.RunScript(commands);  // the tag lists
            bench.EchoCommands(false);  // the user has just typed them
            status = RunPrompt(bench, context, !noBanner);
        } else {
            bench.RunScript(commands);
            bench.PrintSummary(scenarioPath);
            status = bench.Passed() ? kExitPassed : kExitFailed;
        }
    }
    if (log != nullptr) std::fclose(log);
    CloseModule(driver.module);
    UnloadDataLibrary(library);
    if (!recordPath.empty()) {
        const std::string problem = WriteRecording(recording, recordPath);
        if (!problem.empty()) {
            std::fprintf(stderr, "qorhost: %s\n", problem.c_str());
            return kExitRefused;
        }
        std::printf("qorhost: the session is in %s; replay it on the simulator with: qorhost %s\n",
                    recordPath.c_str(), recordPath.c_str());
    }
    return status;
}
