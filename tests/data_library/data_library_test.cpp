// Choosing the data-exchange library, loading it before the driver, and checking which
// library the driver really bound to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/data_library/library_fixture.h"
#include "tests/support/driver_library.h"
#include "tests/support/gate_under_test.h"
#include "tests/support/message_recorder.h"
#include "tools/qorhost/data_library_os.h"
#include "tools/qorhost/platform.h"

namespace {

// The per-platform facts the tests check against: library file name, separators, search variable
// and path comparison.
const DataLibraryOs& Os() { return ThisDataLibraryOs(); }

// compare() over start.size() characters from position 0; a start longer than text gives false.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Joined without a separator, as LibraryIn also does, so ProgramFolder must end in one.
std::string Folder(const std::string& name) { return ProgramFolder() + name; }

TEST(ChooseLibrary, DefaultPathAndRefusals) {
    // A default request picks the simulated library in the program's own folder.
    LibraryChoice choice = ChooseLibrary({LibraryRequestKind::Default, ""});
    EXPECT_TRUE(choice.ok) << choice.reason;
    EXPECT_TRUE(Os().samePath(choice.path, LibraryIn("")));

    // A path request is taken as given when it names an existing file.
    choice = ChooseLibrary({LibraryRequestKind::Path, LibraryIn("foreign")});
    EXPECT_TRUE(choice.ok) << choice.reason;
    EXPECT_TRUE(Os().samePath(choice.path, LibraryIn("foreign")));

    const std::string missing = LibraryIn("nowhere");
    choice = ChooseLibrary({LibraryRequestKind::Path, missing});
    EXPECT_FALSE(choice.ok);
    // The reason quotes the option and the path as given.
    EXPECT_EQ(choice.reason, "--library " + missing + ": no such file");

    // A folder given for the library: the refusal says what to give instead.
    choice = ChooseLibrary({LibraryRequestKind::Path, Folder("foreign")});
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(choice.reason, "--library " + Folder("foreign") + ": no such file; give the path of the library file "
                             "itself, ending in " + Os().libraryFile);
}

TEST(ChooseLibrary, LiveSearchesThePathButNotTheProgramsFolder) {
    // The one-character separator as a string, to join the search entries.
    const std::string list(1, Os().listSeparator);
    // The program's own folder holds the simulated library; it does not count.
    SetVariable(Os().searchVariable, Folder("nowhere") + list + ProgramFolder() + list + Folder("foreign"));
    LibraryChoice choice = ChooseLibrary({LibraryRequestKind::Live, ""});
    EXPECT_TRUE(choice.ok) << choice.reason;
    EXPECT_TRUE(Os().samePath(choice.path, LibraryIn("foreign"))) << choice.path;

    // Neither entry qualifies, so the choice fails and the reason names both the file and the
    // search variable.
    SetVariable(Os().searchVariable, ProgramFolder() + list + Folder("nowhere"));
    choice = ChooseLibrary({LibraryRequestKind::Live, ""});
    EXPECT_FALSE(choice.ok);
    EXPECT_TRUE(StartsWith(choice.reason, "--live: no " + std::string(Os().libraryFile) + " in the ")) << choice.reason;
    EXPECT_NE(choice.reason.find(Os().searchVariable), std::string::npos) << choice.reason;
}

TEST(LoadDataLibrary, ModeFollowsTheControlInterface) {
    DataLibrary simulated = LoadDataLibrary(LibraryIn(""), LibraryIn("tap"));
    ASSERT_TRUE(simulated.ok) << simulated.reason;
    EXPECT_EQ(simulated.mode, LibraryMode::Simulated);
    EXPECT_EQ(simulated.tap, nullptr);
    EXPECT_EQ(LibraryLine(simulated), "data-exchange library: " + LibraryIn("") + " (simulated)");
    ASSERT_NE(simulated.sim.functionName, nullptr);
    // functionName maps an ordinal back to its function's name.
    EXPECT_STREQ(simulated.sim.functionName(kWriteTagText), "WriteTagText");
    UnloadDataLibrary(simulated);

    DataLibrary live = LoadDataLibrary(LibraryIn("foreign"), LibraryIn("tap"));
    ASSERT_TRUE(live.ok) << live.reason;
    EXPECT_EQ(live.mode, LibraryMode::Live);
    EXPECT_EQ(live.sim.reset, nullptr);
    // The tap itself reports which library it forwards to.
    EXPECT_STREQ(live.tapControl.boundPath(), LibraryIn("foreign").c_str());
    EXPECT_EQ(LibraryLine(live), "data-exchange library: " + LibraryIn("foreign") + " (live)");
    UnloadDataLibrary(live);
}

TEST(LoadDataLibrary, RefusalsSayWhichFileAndWhatIsMissing) {
    const std::string missing = LibraryIn("nowhere");
    const std::string partial = LibraryIn("foreign-partial");
    const std::string noTap = LibraryIn("nowhere-tap");
    struct Case {
        std::string path;
        std::string tap;
        std::string reason;
    } cases[] = {
        {missing, LibraryIn("tap"), missing + ": no such file"},
        {partial, LibraryIn("tap"),
         partial + " is not a Tembrix3 data-exchange library: " + LacksWriteTagText()},
        {LibraryIn("foreign"), noTap, "live mode needs the recording tap: " + noTap + ": no such file"},
        {LibraryIn("foreign"), LibraryIn("foreign"), LibraryIn("foreign") + " is not the recording tap: it has no TapBind"},
    };
    // Every refusal also leaves both module handles null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DataLibrary library = LoadDataLibrary(c.path, c.tap);
        EXPECT_FALSE(library.ok);
        EXPECT_EQ(library.reason, c.reason);
        EXPECT_EQ(library.library, nullptr);
        EXPECT_EQ(library.tap, nullptr);
    }
}

// The driver loaded after the library, as qorhost loads it.
struct Hosted {
    DataLibrary library;
    DriverLibrary driver;
    BindingCheck binding;
    // The library is loaded before the driver, so the driver's imports resolve to an already
    // loaded module; no step's failure is checked here, the tests assert on the fields afterwards.
    Hosted(const std::string& path) {
        library = LoadDataLibrary(path, LibraryIn("tap"));
        driver = LoadDriverLibrary(DriverPath().c_str());
        binding = CheckDriverBinding(library, driver.module);
    }
    // Unloads in reverse order of loading: driver first, then library.
    ~Hosted() {
        UnloadDriverLibrary(driver);
        UnloadDataLibrary(library);
    }
};

// In live mode the driver binds to the tap, which forwards each call to the foreign library and
// logs it.
TEST(DriverBinding, LiveDriverCallsReachTheLibraryThroughTheTap) {
    Hosted hosted(LibraryIn("foreign"));
    ASSERT_TRUE(hosted.library.ok) << hosted.library.reason;
    ASSERT_NE(hosted.driver.qorMain, nullptr) << hosted.driver.error;
    EXPECT_TRUE(hosted.binding.ok) << hosted.binding.reason;
    EXPECT_TRUE(Os().samePath(hosted.binding.boundPath, LibraryIn("tap"))) << hosted.binding.boundPath;

    // The foreign library knows no tags: the activation's status comes back from it, logged.
    MessageRecorder messages;
    GateUnderTest gate("PUMP", GateLong, 0x00);
    // Request 3 makes the driver activate the gate's tag; the failing status reaches the host only
    // as a message.
    CallChecked(hosted.driver.qorMain, gate.Request(3));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"QorBVN: Can not Activate gate PUMP, rc=-2001"});
    ASSERT_EQ(LoggedCallCount(hosted.library), 1);
    TapCall call;
    ASSERT_TRUE(GetLoggedCall(hosted.library, 0, call));
    // One logged call, with no numbers or values passed and the foreign library's status.
    EXPECT_EQ(CallFacts(call.call), "ActivateTag(\"PUMP\") -> -2001 [0 0 0 0] bits 00000000 0 \"\"");
}

TEST(DriverBinding, SimulatedDriverBindsToTheSimulator) {
    Hosted hosted(LibraryIn(""));
    ASSERT_TRUE(hosted.library.ok) << hosted.library.reason;
    EXPECT_TRUE(hosted.binding.ok) << hosted.binding.reason;
    // Without a tap the driver binds straight to the simulated library.
    EXPECT_TRUE(Os().samePath(hosted.binding.boundPath, LibraryIn(""))) << hosted.binding.boundPath;
}

TEST(DriverBinding, ALibraryOfTheSameNameLoadedFirstIsDetected) {
    std::string why;
    // A module of the same file name opened first takes the driver's binding; CheckDriverBinding
    // must notice and name the library it expected.
    void* first = OpenModule(LibraryIn("foreign"), why);
    ASSERT_NE(first, nullptr) << why;
    {
        Hosted hosted(LibraryIn(""));
        ASSERT_TRUE(hosted.library.ok) << hosted.library.reason;
        EXPECT_FALSE(hosted.binding.ok);
        EXPECT_TRUE(Os().samePath(hosted.binding.boundPath, LibraryIn("foreign"))) << hosted.binding.boundPath;
        EXPECT_NE(hosted.binding.reason.find("not to " + LibraryIn("")), std::string::npos) << hosted.binding.reason;
    }
    CloseModule(first);
}

}  // namespace
