/*
 * Checks the PATHNAME_ path helpers against tables of inputs and expected results: joining, taking
 * a path apart, replacing names and extensions, counting levels, null arguments and real files on
 * disk. Each output buffer is a GuardedPath, filled with a sentinel so that a write past the
 * PATHNAME shows in the guard bytes behind it. Report checks run the call under ProfileSwitch and
 * DebugOutputCapture, then match exactly one "PATHNAME" pre-condition report, or expect no
 * debugger output at all. The file tests build a per-process folder under the temp path in SetUp
 * and delete it in TearDown.
 */
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "Diagnostics.h"
#include "PATHNAME.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>

// Reports need the diagnostics state; creating it a second time elsewhere in
// this program only replaces it.
static const BOOL g_fDiagnostics = DIAGNOSTICS_Initialize(NULL);

namespace {

// Every byte of a GuardedPath starts as this value, so any byte that differs from it was written
// by the call under test.
const unsigned char SENTINEL = 0xCD;

// A PATHNAME followed by a guard region; everything starts as the sentinel,
// so any byte written past the 261 shows in the guard.
struct GuardedPath {
    // The buffer handed to the function under test.
    PATHNAME text;
    // Bytes placed directly after text; the static_assert below shows there is no padding between
    // the two arrays.
    char guard[64];

    // Filling the whole object with memset works because both members are plain char arrays.
    GuardedPath() { memset(this, SENTINEL, sizeof(*this)); }
    // Delegates to the default constructor so the sentinel fill happens before the copy. An
    // initial string of 261 or more characters is not copied, which leaves text as all sentinel
    // bytes.
    explicit GuardedPath(const std::string &initial) : GuardedPath()
    {
        // Copying size() + 1 bytes includes the terminator; the bytes after it keep the sentinel.
        if (initial.size() < sizeof(text))
            memcpy(text, initial.c_str(), initial.size() + 1);
    }
    // Looks only at the guard, so it passes whatever the call wrote inside text.
    bool GuardIntact() const
    {
        for (char c : guard)
            if ((unsigned char)c != SENTINEL)
                return false;
        return true;
    }
    // Stricter than GuardIntact: text must also be all sentinel bytes, meaning the call wrote
    // nothing, not even a terminator. Used where a failing call must leave out as it was.
    bool Untouched() const
    {
        for (char c : text)
            if ((unsigned char)c != SENTINEL)
                return false;
        return GuardIntact();
    }
};
static_assert(sizeof(GuardedPath) == PATHNAME_SIZE + 64, "guard must follow the path directly");

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

// Runs the call with the reporting switch on and returns the line of the one
// "PATHNAME" pre-condition report it must make (0, with a failure, if not).
int PathReportLine(const std::function<void()> &call)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    call();
    std::string why;
    // A nonzero result is the source line of the matched report. Callers collect these lines to
    // tell whether different broken pre-conditions come from separate checks.
    int nLine = MatchModuleReport(capture.Texts(), "Pre-condition determined.", "PATHNAME", &why);
    EXPECT_NE(0, nLine) << why;
    return nLine;
}

// Runs the call with the reporting switch on and expects no debugger output.
void ExpectNoReport(const std::function<void()> &call)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    call();
    // Joined puts every captured text into the failure message.
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

} // namespace

// -------------------------------------------------------------------- Join

TEST(PathName, Join)
{
    // Cases show that one separator is added only when the directory lacks one, and that only one
    // leading '\\' or '/' is dropped from the name. "C:" still gets a '\\'. An empty directory
    // fails and leaves out empty.
    struct Case {
        const char *directory;
        const char *name;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"C:\\dir", "file.bmp", TRUE, "C:\\dir\\file.bmp"},
        {"C:\\dir\\", "file.bmp", TRUE, "C:\\dir\\file.bmp"},
        {"C:\\dir", "\\file.bmp", TRUE, "C:\\dir\\file.bmp"},
        {"C:\\dir\\", "\\file.bmp", TRUE, "C:\\dir\\file.bmp"},
        {"C:/dir/", "file.bmp", TRUE, "C:/dir/file.bmp"},
        {"C:\\dir", "/file.bmp", TRUE, "C:\\dir\\file.bmp"},
        {"C:\\dir\\", "\\\\file.bmp", TRUE, "C:\\dir\\\\file.bmp"},   // one separator skipped
        {"C:", "x", TRUE, "C:\\x"},
        {"dir", "", TRUE, "dir\\"},
        {"C:\\", "", TRUE, "C:\\"},
        {"", "x", FALSE, ""},
        {"", "", FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.directory + "\" + \"" + c.name + "\"");
        GuardedPath out;
        // Wrapped in ExpectNoReport, so every case in the table, including an empty directory,
        // must fail or succeed without reporting.
        ExpectNoReport([&] { EXPECT_EQ(c.ok, PATHNAME_Join(out.text, c.directory, c.name)); });
        EXPECT_STREQ(c.expected, out.text);
        EXPECT_TRUE(out.GuardIntact());
    }
}

// A PATHNAME holds 260 characters plus the terminator. For example, 250 'd' + added '\\' + 9 'n' =
// 260 succeeds, while 10 'n' makes 261 and fails with out set to "".
TEST(PathName, JoinFailsRatherThanOverrunning)
{
    struct Case {
        const char *label;
        std::string directory;
        std::string name;
        BOOL ok;
        std::string expected;
    } cases[] = {
        {"260 with added separator", Repeat('d', 250), Repeat('n', 9), TRUE,
         Repeat('d', 250) + "\\" + Repeat('n', 9)},
        {"261 with added separator", Repeat('d', 250), Repeat('n', 10), FALSE, ""},
        {"260 with the directory's separator", Repeat('d', 250) + "\\", Repeat('n', 9), TRUE,
         Repeat('d', 250) + "\\" + Repeat('n', 9)},
        {"260 after the name's separator is skipped", Repeat('d', 250) + "\\",
         "\\" + Repeat('n', 9), TRUE, Repeat('d', 250) + "\\" + Repeat('n', 9)},
        {"261 after the name's separator is skipped", Repeat('d', 250) + "\\",
         "\\" + Repeat('n', 10), FALSE, ""},
        {"260 from the directory alone", Repeat('d', 259), "", TRUE, Repeat('d', 259) + "\\"},
        {"261 from the directory alone", Repeat('d', 260), "", FALSE, ""},
        {"directory longer than a PATHNAME", Repeat('d', 300), "x", FALSE, ""},
        {"name longer than a PATHNAME", "C:\\", Repeat('n', 300), FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        GuardedPath out;
        // Reports are not checked here; only the result, the contents of out and the guard matter.
        EXPECT_EQ(c.ok, PATHNAME_Join(out.text, c.directory.c_str(), c.name.c_str()));
        EXPECT_EQ(c.expected, std::string(out.text));
        EXPECT_TRUE(out.GuardIntact());
    }
}

// ------------------------------------------------- taking a path apart

TEST(PathName, RemoveExtension)
{
    // The extension is cut at the last dot of the final component; ':', '\\' and '/' all end the
    // directory part. A dot found only in a directory part gives FALSE and leaves the path
    // unchanged.
    struct Case {
        const char *path;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"C:\\d\\a.b.tga", TRUE, "C:\\d\\a.b"},
        {"C:\\d\\name.", TRUE, "C:\\d\\name"},
        {"C:\\d\\.bmp", TRUE, "C:\\d\\"},
        {"C:.bmp", TRUE, "C:"},
        {"C:x/y.z", TRUE, "C:x/y"},
        {"C:\\d.x\\file", FALSE, "C:\\d.x\\file"},
        {"C:\\d.x\\", FALSE, "C:\\d.x\\"},
        {"d.x/file", FALSE, "d.x/file"},
        {"d.x:file", FALSE, "d.x:file"},
        {"name", FALSE, "name"},
        {"", FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A stack PATHNAME with strcpy is enough here because every case is short.
        PATHNAME path;
        strcpy(path, c.path);
        EXPECT_EQ(c.ok, PATHNAME_RemoveExtension(path));
        EXPECT_STREQ(c.expected, path);
    }
}

// The name is the text after the last ':', '\\' or '/', or the whole path if none of these
// appears. These cases, including "", all return TRUE.
TEST(PathName, GetName)
{
    struct Case {
        const char *path;
        const char *expected;
    } cases[] = {
        {"C:\\dir\\file.bmp", "file.bmp"},
        {"C:\\dir\\", ""},
        {"C:\\", ""},
        {"C:", ""},
        {"C:file", "file"},
        {"dir/file", "file"},
        {"file.bmp", "file.bmp"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GuardedPath out;
        EXPECT_TRUE(PATHNAME_GetName(c.path, out.text));
        EXPECT_STREQ(c.expected, out.text);
    }
}

// An ok result with an empty extension ("name.") differs from a failure, which occurs when the
// final component has no dot.
TEST(PathName, GetExtension)
{
    struct Case {
        const char *path;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"a.b.tga", TRUE, "tga"},
        {"C:\\dir\\file.BMP", TRUE, "BMP"},
        {"C:\\dir\\name.", TRUE, ""},
        {"C:\\dir\\.hidden", TRUE, "hidden"},
        {"C:\\dir.x\\file", FALSE, ""},
        {"C:\\dir.x\\", FALSE, ""},
        {"dir.x/file", FALSE, ""},
        {"C.x:file", FALSE, ""},
        {"name", FALSE, ""},
        {"", FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GuardedPath out;   // a failure must still leave it empty
        EXPECT_EQ(c.ok, PATHNAME_GetExtension(c.path, out.text));
        EXPECT_STREQ(c.expected, out.text);
    }
}

// The directory part keeps its final separator, ':' included, so "C:file" gives "C:".
TEST(PathName, GetDirectory)
{
    struct Case {
        const char *path;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"C:\\dir\\file", TRUE, "C:\\dir\\"},
        {"C:\\dir\\", TRUE, "C:\\dir\\"},
        {"C:\\file", TRUE, "C:\\"},
        {"C:file", TRUE, "C:"},
        {"C:", TRUE, "C:"},
        {"dir/file", TRUE, "dir/"},
        {"C:\\a/b", TRUE, "C:\\a/"},
        {"file.bmp", FALSE, "file.bmp"},   // without a separator out holds the path
        {"", FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GuardedPath out;
        EXPECT_EQ(c.ok, PATHNAME_GetDirectory(c.path, out.text));
        EXPECT_STREQ(c.expected, out.text);
    }
}

TEST(PathName, GetDirectoryFailsRatherThanOverrunning)
{
    // Directory part of exactly 260 characters, separator included.
    std::string fits = Repeat('d', 259) + "\\";
    GuardedPath out;
    // Here out holds 260 characters, and the terminator lands in the last of its 261 bytes,
    // directly before the guard.
    EXPECT_TRUE(PATHNAME_GetDirectory((fits + "file").c_str(), out.text));
    EXPECT_EQ(fits, std::string(out.text));
    EXPECT_TRUE(out.GuardIntact());

    // One more and the directory no longer fits: FALSE, out empty.
    std::string tooLong = Repeat('d', 260) + "\\";
    GuardedPath out2;
    EXPECT_FALSE(PATHNAME_GetDirectory((tooLong + "file").c_str(), out2.text));
    EXPECT_STREQ("", out2.text);
    EXPECT_TRUE(out2.GuardIntact());

    // A short directory in front of an over-long name is fine.
    GuardedPath out3;
    // Only the directory part has to fit; the 300-character name is never copied.
    EXPECT_TRUE(PATHNAME_GetDirectory(("C:\\" + Repeat('n', 300)).c_str(), out3.text));
    EXPECT_STREQ("C:\\", out3.text);
    EXPECT_TRUE(out3.GuardIntact());
}

// Each case runs through both forms. ReplaceName writes into a separate out, while SetName edits
// the path in place. A path without a separator fails, and out is then not checked.
TEST(PathName, ReplaceNameAndSetName)
{
    struct Case {
        const char *path;
        const char *name;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"C:\\dir\\old.bmp", "new.bmp", TRUE, "C:\\dir\\new.bmp"},
        {"C:\\dir\\", "new.bmp", TRUE, "C:\\dir\\new.bmp"},
        {"C:old.bmp", "new.bmp", TRUE, "C:new.bmp"},
        {"dir/old", "new", TRUE, "dir/new"},
        {"C:\\dir\\old.bmp", "", TRUE, "C:\\dir\\"},
        {"old.bmp", "new.bmp", FALSE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " <- " + c.name);
        GuardedPath out;
        EXPECT_EQ(c.ok, PATHNAME_ReplaceName(c.path, out.text, c.name));
        if (c.ok) {
            EXPECT_STREQ(c.expected, out.text);
        }

        PATHNAME path;
        strcpy(path, c.path);
        EXPECT_EQ(c.ok, PATHNAME_SetName(path, c.name));
        // On failure SetName must leave the path as it was.
        EXPECT_STREQ(c.ok ? c.expected : c.path, path);
    }
}

TEST(PathName, ReplaceNameFailsRatherThanOverrunning)
{
    // "C:\\" is 3 characters, plus 246 'd' plus the closing '\\', which gives 250.
    std::string directory = "C:\\" + Repeat('d', 246) + "\\";   // 250 characters
    std::string path = directory + "old.bmp";
    struct Case {
        const char *label;
        std::string path;
        std::string name;
        BOOL ok;
        std::string expected;
    } cases[] = {
        {"260 fits", path, Repeat('n', 10), TRUE, directory + Repeat('n', 10)},
        {"261 does not", path, Repeat('n', 11), FALSE, ""},
        {"directory of 260 and an empty name", Repeat('d', 259) + "\\old", "", TRUE,
         Repeat('d', 259) + "\\"},
        {"directory of 261", Repeat('d', 260) + "\\old", "x", FALSE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        GuardedPath out;
        EXPECT_EQ(c.ok, PATHNAME_ReplaceName(c.path.c_str(), out.text, c.name.c_str()));
        EXPECT_EQ(c.expected, std::string(out.text));
        EXPECT_TRUE(out.GuardIntact());

        // In place, a failure leaves the path as it was.
        if (c.path.size() <= 260) {
            GuardedPath inPlace(c.path);
            EXPECT_EQ(c.ok, PATHNAME_SetName(inPlace.text, c.name.c_str()));
            EXPECT_EQ(c.ok ? c.expected : c.path, std::string(inPlace.text));
            EXPECT_TRUE(inPlace.GuardIntact());
        }
    }
}

// ':' counts as a separator, so "C:" is TRUE.
TEST(PathName, HasSeparator)
{
    struct Case {
        const char *path;
        BOOL expected;
    } cases[] = {
        {"C:", TRUE}, {"a\\b", TRUE}, {"a/b", TRUE}, {"\\", TRUE},
        {"name.bmp", FALSE}, {"", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, PATHNAME_HasSeparator(c.path));
    }
}

// "C:\\" + 257 'n' is exactly 260 characters, which fits.
TEST(PathName, Copy)
{
    GuardedPath out;
    EXPECT_TRUE(PATHNAME_Copy(out.text, "C:\\dir\\file.bmp"));
    EXPECT_STREQ("C:\\dir\\file.bmp", out.text);

    std::string full = "C:\\" + Repeat('n', 257);   // 260 characters
    GuardedPath out2;
    EXPECT_TRUE(PATHNAME_Copy(out2.text, full.c_str()));
    EXPECT_EQ(full, std::string(out2.text));
    EXPECT_TRUE(out2.GuardIntact());

    // One character more does not fit: a cut copy would name another file.
    GuardedPath out3("C:\\old.bmp");
    EXPECT_FALSE(PATHNAME_Copy(out3.text, (full + "x").c_str()));
    EXPECT_STREQ("", out3.text);
    EXPECT_TRUE(out3.GuardIntact());
}

// ------------------------------------------------------- ReplaceExtension

TEST(PathName, ReplaceExtension)
{
    // A leading dot on the new extension is dropped, and an empty extension keeps the dot. A path
    // whose final component has no dot fails and is left unchanged.
    struct Case {
        const char *path;
        const char *extension;
        BOOL ok;
        const char *expected;
    } cases[] = {
        {"C:\\d\\name.bmp", "INI", TRUE, "C:\\d\\name.INI"},
        {"C:\\d\\name.bmp", ".INI", TRUE, "C:\\d\\name.INI"},
        {"C:\\d\\a.b.tga", "bmp", TRUE, "C:\\d\\a.b.bmp"},
        {"C:\\d\\name.", "bmp", TRUE, "C:\\d\\name.bmp"},
        {"C:\\d\\name.bmp", "", TRUE, "C:\\d\\name."},
        {"C:\\d\\name", "INI", FALSE, "C:\\d\\name"},
        {"C:\\d.x\\name", "INI", FALSE, "C:\\d.x\\name"},
        {"C:\\d\\", "INI", FALSE, "C:\\d\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " <- \"" + c.extension + "\"");
        PATHNAME path;
        strcpy(path, c.path);
        EXPECT_EQ(c.ok, PATHNAME_ReplaceExtension(path, c.extension));
        EXPECT_STREQ(c.expected, path);
    }
}

TEST(PathName, ReplaceExtensionFailsRatherThanOverrunning)
{
    // The dot is at index 255, so the new text has 4 characters left.
    std::string stem = "C:\\" + Repeat('n', 252);
    std::string path = stem + ".bmp";
    struct Case {
        const char *extension;
        BOOL ok;
    } cases[] = {
        {"INI", TRUE}, {"INIX", TRUE}, {".INIX", TRUE},
        {"INIXY", FALSE}, {".INIXY", FALSE}, {"INIXYZINIXYZ", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        GuardedPath inPlace(path);
        EXPECT_EQ(c.ok, PATHNAME_ReplaceExtension(inPlace.text, c.extension));
        // Builds the expected text by stripping the leading dot, as the call does.
        std::string bare = c.extension[0] == '.' ? c.extension + 1 : c.extension;
        EXPECT_EQ(c.ok ? stem + "." + bare : path, std::string(inPlace.text));
        EXPECT_TRUE(inPlace.GuardIntact());
    }
}

// ---------------------------------------------------------------- levels

TEST(PathName, CountLevels)
{
    // Counts the '\\' and '/' characters after the "C:\\" root. For "C:\\a\\b\\" there are two, at
    // indexes 4 and 6, and a trailing separator counts.
    struct Case {
        const char *path;
        int expected;
    } cases[] = {
        {"C:\\", 0},
        {"C:/", 0},
        {"C:\\a", 0},
        {"C:\\a\\b", 1},
        {"C:\\a\\b\\", 2},
        {"C:/a/b", 1},
        {"C:\\a/b\\c", 2},
        {"C:\\a\\b\\c", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Every path in this table has the drive form, so none may report.
        ExpectNoReport([&] { EXPECT_EQ(c.expected, PATHNAME_CountLevels(c.path)); });
    }
}

TEST(PathName, CountLevelsReportsPathsNotOfTheDriveForm)
{
    struct Case {
        const char *label;
        const char *path;
    } cases[] = {
        {"null", nullptr},
        {"shorter than 3", "C:"},
        {"second character not ':'", "CX\\a\\b"},
        {"third character not a slash", "C:a\\b"},
    };
    std::set<int> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Starting at -1 means an expected 0 can only come from the call.
        int nResult = -1;
        lines.insert(PathReportLine([&] { nResult = PATHNAME_CountLevels(c.path); }));
        EXPECT_EQ(0, nResult);
    }
    // Four distinct source lines are expected: null, too short, no ':' and no slash at index 2
    // each come from a separate check.
    EXPECT_EQ(4u, lines.size()) << "each broken pre-condition has a check of its own";

    // Other paths that fail the form, each with one report.
    const char *others[] = {"\\\\server\\share\\x", "", "C", "dir\\file.bmp", "C:file.bmp"};
    for (const char *path : others) {
        SCOPED_TRACE(path);
        int nResult = -1;
        PathReportLine([&] { nResult = PATHNAME_CountLevels(path); });
        EXPECT_EQ(0, nResult);
    }
}

TEST(PathName, GetLevel)
{
    // Level n gives the path up to, but not including, the nth separator after the root. Level 0,
    // or a level past the last separator, gives the root. In "C:\\a\\b\\c" the separators are at
    // indexes 4 and 6, so level 2 gives "C:\\a\\b".
    struct Case {
        const char *path;
        int level;
        const char *expected;
    } cases[] = {
        {"C:\\a\\b\\c", 0, "C:\\"},
        {"C:\\a\\b\\c", 1, "C:\\a"},
        {"C:\\a\\b\\c", 2, "C:\\a\\b"},
        {"C:\\a\\b\\c", 3, "C:\\"},   // past the last separator: the root again
        {"C:\\a\\b\\c", 9, "C:\\"},
        {"C:\\a\\b\\", 2, "C:\\a\\b"},
        {"C:/a/b", 1, "C:/a"},
        {"C:\\", 1, "C:\\"},
        {"C:\\a", 1, "C:\\"},
        {"C:\\\\x\\y", 1, "C:\\\\x"},   // the scan starts after the first character past the root
    };
    // In the last case the characters are C, ':', '\\', '\\', 'x', '\\', 'y'. Index 3 is skipped,
    // so level 1 stops at index 5.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " level " + std::to_string(c.level));
        GuardedPath out;
        ExpectNoReport([&] { EXPECT_TRUE(PATHNAME_GetLevel(c.path, out.text, c.level)); });
        EXPECT_STREQ(c.expected, out.text);
    }
}

TEST(PathName, GetLevelReportsPathsNotOfTheDriveForm)
{
    struct Case {
        const char *label;
        const char *path;
    } cases[] = {
        {"null counts as empty", nullptr},
        {"shorter than 3", "C:"},
        {"second character not ':'", "\\\\server\\share\\x"},
        {"third character not a slash", "C:a\\b"},
    };
    std::set<int> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        GuardedPath out;
        // Starting at TRUE means an expected FALSE can only come from the call.
        BOOL result = TRUE;
        lines.insert(PathReportLine([&] { result = PATHNAME_GetLevel(c.path, out.text, 1); }));
        EXPECT_FALSE(result);
        // A path that fails the form must not cause any write to out.
        EXPECT_TRUE(out.Untouched());
    }
    // Three distinct lines, because null and a too-short path are caught by the same check.
    EXPECT_EQ(3u, lines.size()) << "null and short paths share a check, the others have their own";

    BOOL result = TRUE;
    // A null out is also a broken pre-condition with its own report.
    PathReportLine([&] { result = PATHNAME_GetLevel("C:\\a\\b", NULL, 1); });
    EXPECT_FALSE(result);
}

// ------------------------------------------------------- over-long inputs

TEST(PathName, OverLongInputsNeverOverrunTheOutput)
{
    // Inputs longer than a PATHNAME; whatever the result, out stays within
    // its 261 bytes and is terminated there.
    std::string longName = Repeat('n', 300);
    // This is 3 + 300 + 4 + 300 = 607 characters, well past a PATHNAME; the results of these calls
    // are ignored.
    std::string longPath = "C:\\" + longName + "\\b.x" + Repeat('e', 300);
    struct Case {
        const char *label;
        std::function<void(LPSTR)> call;
    } cases[] = {
        {"Copy", [&](LPSTR out) { PATHNAME_Copy(out, longPath.c_str()); }},
        {"GetName", [&](LPSTR out) { PATHNAME_GetName(longName.c_str(), out); }},
        {"GetExtension", [&](LPSTR out) { PATHNAME_GetExtension(longPath.c_str(), out); }},
        {"GetDirectory without separator",
         [&](LPSTR out) { PATHNAME_GetDirectory(longName.c_str(), out); }},
        {"GetLevel", [&](LPSTR out) { PATHNAME_GetLevel(longPath.c_str(), out, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        GuardedPath out;
        c.call(out.text);
        EXPECT_TRUE(out.GuardIntact());
        // Checks for a terminator inside the 261 bytes of text, so reading out never runs into the
        // guard.
        EXPECT_NE(nullptr, memchr(out.text, '\0', sizeof(out.text)));
    }
}

// --------------------------------------------------- null arguments

TEST(PathName, NullArgumentsAreReported)
{
    // The same path and out are shared by every case, so a write by any one of them would break
    // the checks of that case and every later one.
    PATHNAME path = "C:\\dir\\file.bmp";
    GuardedPath out;
    struct Case {
        const char *label;
        std::function<BOOL()> call;
    } cases[] = {
        {"Join out", [&] { return PATHNAME_Join(NULL, "C:\\d", "x"); }},
        {"Join directory", [&] { return PATHNAME_Join(out.text, NULL, "x"); }},
        {"Join name", [&] { return PATHNAME_Join(out.text, "C:\\d", NULL); }},
        {"Copy out", [&] { return PATHNAME_Copy(NULL, path); }},
        {"Copy path", [&] { return PATHNAME_Copy(out.text, NULL); }},
        {"RemoveExtension", [&] { return PATHNAME_RemoveExtension(NULL); }},
        {"GetName path", [&] { return PATHNAME_GetName(NULL, out.text); }},
        {"GetName out", [&] { return PATHNAME_GetName(path, NULL); }},
        {"GetExtension path", [&] { return PATHNAME_GetExtension(NULL, out.text); }},
        {"GetExtension out", [&] { return PATHNAME_GetExtension(path, NULL); }},
        {"GetDirectory path", [&] { return PATHNAME_GetDirectory(NULL, out.text); }},
        {"GetDirectory out", [&] { return PATHNAME_GetDirectory(path, NULL); }},
        {"ReplaceName path", [&] { return PATHNAME_ReplaceName(NULL, out.text, "x"); }},
        {"ReplaceName out", [&] { return PATHNAME_ReplaceName(path, NULL, "x"); }},
        {"ReplaceName name", [&] { return PATHNAME_ReplaceName(path, out.text, NULL); }},
        {"SetName path", [&] { return PATHNAME_SetName(NULL, "x"); }},
        {"SetName name", [&] { return PATHNAME_SetName(path, NULL); }},
        {"HasSeparator", [&] { return PATHNAME_HasSeparator(NULL); }},
        {"Exists", [&] { return PATHNAME_Exists(NULL); }},
        {"ReplaceExtension path", [&] { return PATHNAME_ReplaceExtension(NULL, "x"); }},
        {"ReplaceExtension extension", [&] { return PATHNAME_ReplaceExtension(path, NULL); }},
        {"MakeShort", [&] { return PATHNAME_MakeShort(NULL); }},
        {"FindName path", [&] { return PATHNAME_FindName(NULL, out.text); }},
        {"FindName out", [&] { return PATHNAME_FindName(path, NULL); }},
        {"MakeLong", [&] { return PATHNAME_MakeLong(NULL); }},
    };
    // These keep the report lines of the two ReplaceExtension cases so they can be compared after
    // the loop.
    int nExtensionPathLine = 0, nExtensionLine = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        BOOL result = TRUE;
        int nLine = PathReportLine([&] { result = c.call(); });
        EXPECT_FALSE(result);
        EXPECT_STREQ("C:\\dir\\file.bmp", path);
        // Even when only the input is null, out must stay untouched.
        EXPECT_TRUE(out.Untouched());
        if (std::string(c.label) == "ReplaceExtension path")
            nExtensionPathLine = nLine;
        if (std::string(c.label) == "ReplaceExtension extension")
            nExtensionLine = nLine;
    }
    EXPECT_NE(nExtensionPathLine, nExtensionLine)
        << "ReplaceExtension reports a null path and a null extension apart";
}

// ------------------------------------------------------------ real files

class PathNameFiles : public ::testing::Test {
protected:
    // Creates a folder and a file whose names contain spaces, so they also have a distinct short
    // form. CREATE_NEW makes SetUp fail if the file is already there, and the process id in the
    // base name keeps concurrent runs apart.
    void SetUp() override
    {
        char szTemp[MAX_PATH];
        // GetTempPathA returns 0 on failure, or a count at least the buffer size when the buffer
        // is too small, and the assert rules out both.
        DWORD cch = GetTempPathA(sizeof(szTemp), szTemp);
        ASSERT_TRUE(cch > 0 && cch < sizeof(szTemp));
        m_base = std::string(szTemp) + "KestrovaPathNames" + std::to_string(GetCurrentProcessId());
        m_folder = m_base + "\\Long Folder Name";
        m_file = m_folder + "\\frame sequence 0001.bmp";
        ASSERT_TRUE(CreateDirectoryA(m_base.c_str(), NULL)) << m_base;
        ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), NULL)) << m_folder;
        HANDLE hFile = CreateFileA(m_file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile) << m_file;
        CloseHandle(hFile);

        // The long form of the whole path, from the system; the temp folder
        // may itself hold short components.
        char szLong[MAX_PATH];
        // The system's long form of every component becomes the expected value for MakeLong; it
        // must be 260 characters or fewer to fit a PATHNAME.
        cch = GetLongPathNameA(m_file.c_str(), szLong, sizeof(szLong));
        ASSERT_TRUE(cch > 0 && cch < sizeof(szLong));
        m_long = szLong;
        ASSERT_LE(m_long.size(), 260u);
    }

    // The file is deleted before the folders, and the inner folder before the outer one, because
    // RemoveDirectoryA only removes empty folders.
    void TearDown() override
    {
        DeleteFileA(m_file.c_str());
        RemoveDirectoryA(m_folder.c_str());
        RemoveDirectoryA(m_base.c_str());
    }

    std::string m_base, m_folder, m_file, m_long;
};

TEST_F(PathNameFiles, Exists)
{
    EXPECT_TRUE(PATHNAME_Exists(m_file.c_str()));
    // The folder exists, yet Exists returns FALSE because it is not a file.
    EXPECT_FALSE(PATHNAME_Exists(m_folder.c_str())) << "a folder is not a file";
    ExpectNoReport([&] {
        EXPECT_FALSE(PATHNAME_Exists((m_folder + "\\frame sequence 0002.bmp").c_str()));
        EXPECT_FALSE(PATHNAME_Exists((m_base + "\\Missing Folder\\frame sequence 0001.bmp").c_str()));
    });
}

TEST_F(PathNameFiles, ShortFormAndBackToTheLongForm)
{
    // The 41 characters are the two names created in SetUp with their separators; the short and
    // long conversions below depend on those components.
    ASSERT_TRUE(m_long.size() >= 41
                && m_long.compare(m_long.size() - 41, 41,
                                  "\\Long Folder Name\\frame sequence 0001.bmp") == 0)
        << m_long;

    PATHNAME path;
    strcpy(path, m_file.c_str());
    ASSERT_TRUE(PATHNAME_MakeShort(path));
    std::string shortPath = path;
    EXPECT_NE(m_file, shortPath);
    // A short form has no spaces, so finding none shows that the components with spaces were
    // converted.
    EXPECT_EQ(std::string::npos, shortPath.find(' ')) << shortPath;
    EXPECT_TRUE(PATHNAME_Exists(path)) << shortPath;

    EXPECT_TRUE(PATHNAME_MakeLong(path)) << shortPath;
    EXPECT_STREQ(m_long.c_str(), path);

    // The path as it was written gives the same long form.
    strcpy(path, m_file.c_str());
    // MakeLong also accepts a path that is already long and gives the same system form.
    EXPECT_TRUE(PATHNAME_MakeLong(path));
    EXPECT_STREQ(m_long.c_str(), path);
}

TEST_F(PathNameFiles, FindNameGivesTheStoredName)
{
    PATHNAME shortFolder;
    strcpy(shortFolder, m_folder.c_str());
    ASSERT_TRUE(PATHNAME_MakeShort(shortFolder));

    // FindName gives the final component as stored on disk: the long name when the path is in
    // short form, and the stored case when the query uses a different case.
    struct Case {
        std::string path;
        const char *expected;
    } cases[] = {
        {m_file, "frame sequence 0001.bmp"},
        {m_folder, "Long Folder Name"},
        {shortFolder, "Long Folder Name"},
        {m_folder + "\\FRAME SEQUENCE 0001.BMP", "frame sequence 0001.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GuardedPath out;
        EXPECT_TRUE(PATHNAME_FindName(c.path.c_str(), out.text));
        EXPECT_STREQ(c.expected, out.text);
    }
}

TEST_F(PathNameFiles, MissingFilesFailWithoutChangingAnything)
{
    std::string missingFile = m_folder + "\\frame sequence 0002.bmp";
    std::string missingFolder = m_base + "\\Missing Folder\\frame sequence 0001.bmp";

    // Missing files and folders are ordinary failures and make no report.
    ExpectNoReport([&] {
        GuardedPath out;
        EXPECT_FALSE(PATHNAME_FindName(missingFile.c_str(), out.text));
        EXPECT_TRUE(out.Untouched());

        const std::string *paths[] = {&missingFile, &missingFolder};
        for (const std::string *p : paths) {
            SCOPED_TRACE(*p);
            GuardedPath inPlace(*p);
            // A failed MakeLong or MakeShort must leave the path exactly as it was, and both are
            // checked on the same buffer in turn.
            EXPECT_FALSE(PATHNAME_MakeLong(inPlace.text));
            EXPECT_EQ(*p, std::string(inPlace.text));
            EXPECT_FALSE(PATHNAME_MakeShort(inPlace.text));
            EXPECT_EQ(*p, std::string(inPlace.text));
        }
    });
}
