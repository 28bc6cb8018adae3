// The reporter: which reports reach the debugger output and the log file,
// and their exact texts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "DebugOutput.h"
#include "Diagnostics.h"

// This program links no start-up object: make the state the way the
// library's start-up does, for this program's own module.
static const BOOL g_fInitialised = DIAGNOSTICS_Initialize(NULL);

namespace {

// Fixture that starts every test from mode 0 with the profile switch off, so each test turns on
// only the route it checks. A test whose ProfileSwitch outlived it would make the next SetUp fail
// at the switch check.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_fInitialised is set by the static initialiser above before any test runs; without the
        // state, reports are silent and settings are refused, so every later expectation would be
        // meaningless.
        ASSERT_TRUE(g_fInitialised);
        // Mode 0 is the quiet baseline: with it and the switch off,
        // QuietWithModeZeroAndTheSwitchOff expects no output at all.
        ASSERT_TRUE(DIAGNOSTICS_SetMode(0));
        ASSERT_FALSE(DIAGNOSTICS_IsSwitchOn());
    }
    void TearDown() override
    {
        // The switch is read when SetMode is called (see SwitchOnWhenTheModeIsSetKeepsReporting),
        // so calling it here with the switch already gone drops any DIAG_DEBUGSTRING a test picked
        // up.
        DIAGNOSTICS_SetMode(0);
        DIAGNOSTICS_SetLogFile("");
    }

    // Every expected report text starts with this name and ends with it in parentheses.
    std::string Module() const { return ThisModuleName(); }
};

// Binary mode keeps the "\r\n" line ends the log writes; a missing file gives an empty string
// because the stream simply fails.
std::string ReadWholeFile(const char *pszPath)
{
    std::ifstream in(pszPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempFilePath(const char *pszName)
{
    char szDir[MAX_PATH];
    // GetTempPathA returns the directory with a trailing backslash, so the name is appended
    // directly.
    GetTempPathA(sizeof(szDir), szDir);
    return std::string(szDir) + pszName;
}

} // namespace

// Only the exact, case-sensitive value turns the switch on; other case, a longer or shorter value,
// or an empty one read as off. Each ProfileSwitch lives for one iteration, so its value is gone
// before the next case.
TEST_F(DiagnosticsTest, SwitchIsOnOnlyForTheExactValue)
{
    struct {
        const char *value;
        BOOL on;
    } cases[] = {
        {"BrickOwl", TRUE},  {"brickowl", FALSE}, {"BRICKOWL", FALSE},
        {"BrickOwl2", FALSE}, {"Brick", FALSE},   {"", FALSE},
    };
    for (const auto &c : cases) {
        ProfileSwitch value(c.value);
        EXPECT_EQ(c.on, DIAGNOSTICS_IsSwitchOn()) << "PerogyMaster=" << c.value;
    }
    // With the last ProfileSwitch destroyed there is no entry, and a missing entry also reads as
    // off.
    EXPECT_FALSE(DIAGNOSTICS_IsSwitchOn()) << "no entry at all";
}

TEST_F(DiagnosticsTest, QuietWithModeZeroAndTheSwitchOff)
{
    DebugOutputCapture capture;
    DIAGNOSTICS_PreCondition(NULL, "PATHNAME", 12);
    DIAGNOSTICS_Assertion("p != NULL", "Source.cpp", 34);
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// A null text is replaced by "Pre-condition determined." or "Assertion determined." depending on
// which call made the report, and the line is printed signed, so -1 comes out as "-1".
TEST_F(DiagnosticsTest, ReportTextsWithTheSwitchOn)
{
    ProfileSwitch on("BrickOwl");
    const std::string module = Module();
    struct {
        bool precondition;
        const char *text;
        const char *source;
        int line;
        std::string message;
    } cases[] = {
        {true, NULL, "PATHNAME", 42,
         "Pre-condition determined. in file: PATHNAME at line: 42 (" + module + ")"},
        {false, NULL, "Strings", 7, "Assertion determined. in file: Strings at line: 7 (" + module + ")"},
        {false, "nBuf < sizeof(szBuffer)", "ZPXDBG", 1234,
         "nBuf < sizeof(szBuffer) in file: ZPXDBG at line: 1234 (" + module + ")"},
        {true, "hFile != HFILE_ERROR", "LPDIB", -1,
         "hFile != HFILE_ERROR in file: LPDIB at line: -1 (" + module + ")"},
    };
    for (const auto &c : cases) {
        DebugOutputCapture capture;
        if (c.precondition)
            DIAGNOSTICS_PreCondition(c.text, c.source, c.line);
        else
            DIAGNOSTICS_Assertion(c.text, c.source, c.line);
        // Each report reaches the debugger as three separate texts: the module name, the message,
        // then a lone "\n".
        std::vector<std::string> expected = {module, c.message, "\n"};
        EXPECT_EQ(expected, capture.Texts()) << c.message;
    }
}

TEST_F(DiagnosticsTest, DebugStringModeReportsWithTheSwitchOff)
{
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_DEBUGSTRING));
    DebugOutputCapture capture;
    DIAGNOSTICS_PreCondition(NULL, "PATHNAME", 5);
    std::string why;
    // MatchModuleReport returns the line number it found in the report, here 5, and explains a
    // mismatch in why.
    EXPECT_EQ(5, MatchModuleReport(capture.Texts(), "Pre-condition determined.", "PATHNAME", &why))
        << why;
}

// Mode 0 set while the switch is on gains DIAG_DEBUGSTRING, which then keeps reports flowing after
// the switch has been removed.
TEST_F(DiagnosticsTest, SwitchOnWhenTheModeIsSetKeepsReporting)
{
    {
        ProfileSwitch on("BrickOwl");
        ASSERT_TRUE(DIAGNOSTICS_SetMode(0));   // picks up DIAG_DEBUGSTRING
    }
    ASSERT_FALSE(DIAGNOSTICS_IsSwitchOn());
    DebugOutputCapture capture;
    DIAGNOSTICS_Assertion(NULL, "Strings", 9);
    EXPECT_EQ(3u, capture.Texts().size()) << capture.Joined();
}

// Apart from SetMode, each report reads the switch itself, so only the report made after it is
// turned on appears.
TEST_F(DiagnosticsTest, SwitchTurnedOnLaterIsReadAtEachReport)
{
    DebugOutputCapture capture;
    DIAGNOSTICS_Assertion(NULL, "Strings", 1);
    EXPECT_TRUE(capture.Texts().empty());
    ProfileSwitch on("BrickOwl");
    DIAGNOSTICS_Assertion(NULL, "Strings", 2);
    EXPECT_EQ(3u, capture.Texts().size()) << capture.Joined();
}

// In DIAG_LOGFILE mode each report is appended as module name, message and CR LF, with no separate
// newline text, and nothing goes to the debugger.
TEST_F(DiagnosticsTest, LogFileModeAppendsModuleMessageAndCrLf)
{
    std::string path = TempFilePath("kestrova-diagnostics.log");
    {
        // A line already in the file shows that the log appends instead of overwriting.
        std::ofstream out(path, std::ios::binary);
        out << "earlier\r\n";
    }
    ASSERT_TRUE(DIAGNOSTICS_SetLogFile(path.c_str()));
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_LOGFILE));

    DebugOutputCapture capture;
    DIAGNOSTICS_PreCondition(NULL, "PATHNAME", 11);
    DIAGNOSTICS_Assertion("x", "Source.cpp", 22);

    const std::string module = Module();
    EXPECT_EQ("earlier\r\n" + module + "Pre-condition determined. in file: PATHNAME at line: 11 ("
                  + module + ")\r\n" + module + "x in file: Source.cpp at line: 22 (" + module
                  + ")\r\n",
              ReadWholeFile(path.c_str()));
    EXPECT_TRUE(capture.Texts().empty()) << "the log alone was asked for";
    DeleteFileA(path.c_str());
}

TEST_F(DiagnosticsTest, LogFileIsCreatedWhenMissing)
{
    std::string path = TempFilePath("kestrova-new.log");
    DeleteFileA(path.c_str());
    ASSERT_TRUE(DIAGNOSTICS_SetLogFile(path.c_str()));
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_LOGFILE));
    DIAGNOSTICS_Assertion(NULL, "Strings", 3);
    EXPECT_EQ(Module() + "Assertion determined. in file: Strings at line: 3 (" + Module() + ")\r\n",
              ReadWholeFile(path.c_str()));
    DeleteFileA(path.c_str());
}

// DIAG_LOGFILE with no path set must not fall back to the debugger; only the debugger side is
// checked here.
TEST_F(DiagnosticsTest, LogFileModeWithoutAPathWritesNothing)
{
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_LOGFILE));
    DebugOutputCapture capture;
    DIAGNOSTICS_Assertion(NULL, "Strings", 3);
    EXPECT_TRUE(capture.Texts().empty());
}

// The formatter keeps at most 1023 characters of the message: 3000 'x' give exactly 1023, so the
// cut falls inside the text and the file, line and module parts are lost entirely.
TEST_F(DiagnosticsTest, LongTextsAreCutToTheFormatterLimit)
{
    ProfileSwitch on("BrickOwl");
    std::string text(3000, 'x');
    DebugOutputCapture capture;
    DIAGNOSTICS_Assertion(text.c_str(), "Source.cpp", 1);
    ASSERT_EQ(3u, capture.Texts().size());
    EXPECT_EQ(1023u, capture.Texts()[1].size());
    EXPECT_EQ(std::string(1023, 'x'), capture.Texts()[1]);
}

// A null path is refused; a path is accepted up to 260 characters and refused at 261.
TEST_F(DiagnosticsTest, LogFilePathMustFitAPathName)
{
    EXPECT_FALSE(DIAGNOSTICS_SetLogFile(NULL));
    EXPECT_FALSE(DIAGNOSTICS_SetLogFile(std::string(261, 'a').c_str()));
    EXPECT_TRUE(DIAGNOSTICS_SetLogFile(std::string(260, 'a').c_str()));
}
