/*
 * Tests the byte-string helpers lstrncopy, lstrskipws, lstrtol, lstrtoul and lstrappendc against
 * tables of cases. Each case checks both the returned pointer or flag and the exact bytes left
 * behind, in a buffer pre-filled with a marker or an output pre-set to a sentinel. Calls that
 * break a pre-condition are run through StringsReportLine. It turns reporting on, captures debug
 * output and requires a "Strings" pre-condition report. The diagnostics state is created during
 * static initialisation, so it exists before any test runs.
 */
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "Diagnostics.h"
#include "Strings.h"

#include <cstring>
#include <functional>
#include <string>

// Reports need the diagnostics state; creating it a second time elsewhere in
// this program only replaces it.
static const BOOL g_fDiagnostics = DIAGNOSTICS_Initialize(NULL);

namespace {

// Runs the call with the reporting switch on and returns the line of the one
// "Strings" pre-condition report it must make (0, with a failure, if not).
int StringsReportLine(const std::function<void()> &call)
{
    // Both objects are scoped to this function, so the call runs with reporting on and its output
    // captured, and nothing from other tests is collected.
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    call();
    std::string why;
    // A result of 0 means no matching report was found, and why then holds the reason.
    int nLine = MatchModuleReport(capture.Texts(), "Pre-condition determined.", "Strings", &why);
    // EXPECT rather than ASSERT, so the caller still goes on to check the call's return value.
    EXPECT_NE(0, nLine) << why;
    return nLine;
}

// No parse case expects this value, so finding it unchanged after a failed parse shows the output
// was not written.
const LONG SENTINEL_LONG = (LONG)0xdeadbeefUL;
const DWORD SENTINEL_DWORD = 0xdeadbeefUL;

} // namespace

// ---------------------------------------------------------------- lstrncopy

TEST(Strings, CopyStopsOneShortOfTheSize)
{
    struct Case {
        const char *source;
        UINT cbSize;
        const char *expected;
    } cases[] = {
        {"abcdef", 1, ""},         // room for the terminator only
        {"abcdef", 4, "abc"},      // cut to size - 1
        {"abcdef", 6, "abcde"},
        {"abcdef", 7, "abcdef"},   // fits exactly
        {"abcdef", 20, "abcdef"},
        {"", 5, ""},
    };
    // Each case copies into a fresh 32-byte buffer, so the largest size, 20, stays inside it.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.source + "\" size " + std::to_string(c.cbSize));
        char buffer[32];
        // The 'X' fill lets the loop below see any byte written past the terminator.
        memset(buffer, 'X', sizeof(buffer));
        // lstrncopy returns the destination it was given.
        EXPECT_EQ(buffer, lstrncopy(buffer, c.source, c.cbSize));
        EXPECT_STREQ(c.expected, buffer);
        // Nothing after the terminator is touched.
        size_t cch = strlen(c.expected);
        // Checking starts just past the terminator. For "abcdef" with size 4, "abc" fills bytes 0
        // to 2, the terminator is byte 3, and bytes 4 to 31 must still be 'X'.
        for (size_t i = cch + 1; i < sizeof(buffer); ++i)
            ASSERT_EQ('X', buffer[i]) << "byte " << i;
    }
}

// A null destination, a null source and a zero size each give a report and a NULL result, with
// nothing copied.
TEST(Strings, CopyReportsNullArgumentsAndZeroSize)
{
    char buffer[8] = "keep";
    LPSTR result = buffer;

    // With a null destination, only the return value can be checked.
    StringsReportLine([&] { result = lstrncopy(NULL, "abc", 8); });
    EXPECT_EQ(nullptr, result);

    result = buffer;
    StringsReportLine([&] { result = lstrncopy(buffer, NULL, 8); });
    EXPECT_EQ(nullptr, result);
    // The buffer still reads "keep", so nothing was written before the argument was refused.
    EXPECT_STREQ("keep", buffer);

    result = buffer;
    StringsReportLine([&] { result = lstrncopy(buffer, "abc", 0); });
    EXPECT_EQ(nullptr, result);
    EXPECT_STREQ("keep", buffer);
}

// --------------------------------------------------------------- lstrskipws

TEST(Strings, SkipWhiteSpaceStopsAtFirstOtherCharacter)
{
    struct Case {
        const char *label;
        const char *text;
        size_t offset;
    } cases[] = {
        {"all six kinds", " \t\n\v\f\rx ", 6},
        {"none", "x  ", 0},
        {"empty", "", 0},
        {"only white space", " \t \r\n", 5},
        {"no-break space is not white space", "\xA0x", 0},
        {"backspace is not white space", "\bx", 0},
        {"file separator is not white space", "\x1cx", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The expected pointer is text plus offset. In the first case, offset 6 is the 'x' after
        // the six white-space kinds, so the space after 'x' is not skipped.
        EXPECT_EQ(c.text + c.offset, lstrskipws(c.text));
    }
}

// A null text is reported and gives NULL rather than a pointer.
TEST(Strings, SkipWhiteSpaceReportsNull)
{
    LPCSTR result = "not null";
    StringsReportLine([&] { result = lstrskipws(NULL); });
    EXPECT_EQ(nullptr, result);
}

// ------------------------------------------------------ lstrtol / lstrtoul

TEST(Strings, SignedNumbers)
{
    // The cases fix these rules: optional white space, an optional '-', then at least one digit.
    // Parsing stops at the first non-digit, a '+' fails, and leading zeros do not count towards
    // overflow. The range is -2147483647 to 2147483647, so "-2147483648" fails.
    struct Case {
        const char *text;
        BOOL ok;
        LONG value;
    } cases[] = {
        {"  -15x", TRUE, -15},
        {"0", TRUE, 0},
        {"-0", TRUE, 0},
        {"007", TRUE, 7},
        {"12abc", TRUE, 12},
        {"12 5", TRUE, 12},
        {"12-5", TRUE, 12},
        {" 1", TRUE, 1},
        {"\t2", TRUE, 2},
        {"\n3", TRUE, 3},
        {"\v4", TRUE, 4},
        {"\f5", TRUE, 5},
        {"\r6", TRUE, 6},
        {" \t\n\v\f\r-7", TRUE, -7},
        {"2147483647", TRUE, 2147483647L},
        {"-2147483647", TRUE, -2147483647L},
        {"0000000000002147483647", TRUE, 2147483647L},
        {"2147483648", FALSE, 0},
        {"-2147483648", FALSE, 0},
        {"2147483650", FALSE, 0},
        {"21474836470", FALSE, 0},
        {"99999999999999999999", FALSE, 0},
        {"- 5", FALSE, 0},
        {"+5", FALSE, 0},
        {"--5", FALSE, 0},
        {"-", FALSE, 0},
        {"", FALSE, 0},
        {"   ", FALSE, 0},
        {"x12", FALSE, 0},
        {"\xA0" "5", FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        LONG value = SENTINEL_LONG;
        EXPECT_EQ(c.ok, lstrtol(c.text, &value));
        // On failure the output must keep its sentinel, so a failed parse never writes a partial
        // value.
        EXPECT_EQ(c.ok ? c.value : SENTINEL_LONG, value);
    }
}

// Here a '-' is accepted and the magnitude negated modulo 2^32: "-1" gives 4294967295 and
// "-4294967295" gives 1. A magnitude above 4294967295 fails, with or without the sign.
TEST(Strings, UnsignedNumbers)
{
    struct Case {
        const char *text;
        BOOL ok;
        DWORD value;
    } cases[] = {
        {"  15x", TRUE, 15},
        {"2147483648", TRUE, 2147483648UL},
        {"4294967295", TRUE, 4294967295UL},
        {"\t\n\v\f\r 4294967295", TRUE, 4294967295UL},
        {"4294967296", FALSE, 0},
        {"4294967300", FALSE, 0},
        {"42949672950", FALSE, 0},
        {"-1", TRUE, 4294967295UL},
        {"-4294967295", TRUE, 1},
        {"-0", TRUE, 0},
        {"-4294967296", FALSE, 0},
        {"12 5", TRUE, 12},
        {"+1", FALSE, 0},
        {"- 1", FALSE, 0},
        {"", FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        DWORD value = SENTINEL_DWORD;
        EXPECT_EQ(c.ok, lstrtoul(c.text, &value));
        EXPECT_EQ(c.ok ? c.value : SENTINEL_DWORD, value);
    }
}

TEST(Strings, NumberParsersReportNullArguments)
{
    LONG lValue = SENTINEL_LONG;
    DWORD dwValue = SENTINEL_DWORD;
    // Result is set to TRUE before each call, so a FALSE can only come from that call.
    BOOL result = TRUE;

    StringsReportLine([&] { result = lstrtol(NULL, &lValue); });
    EXPECT_FALSE(result);
    result = TRUE;
    StringsReportLine([&] { result = lstrtol("1", NULL); });
    EXPECT_FALSE(result);
    // lValue keeps its sentinel after both lstrtol calls, so the call with a null text wrote
    // nothing.
    EXPECT_EQ(SENTINEL_LONG, lValue);

    result = TRUE;
    StringsReportLine([&] { result = lstrtoul(NULL, &dwValue); });
    EXPECT_FALSE(result);
    result = TRUE;
    StringsReportLine([&] { result = lstrtoul("1", NULL); });
    EXPECT_FALSE(result);
    EXPECT_EQ(SENTINEL_DWORD, dwValue);
}

// Overflow and a '+' sign are ordinary parse failures, not broken pre-conditions: with reporting
// on, nothing is captured.
TEST(Strings, OverflowIsNotReported)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    LONG lValue;
    DWORD dwValue;
    EXPECT_FALSE(lstrtol("2147483648", &lValue));
    EXPECT_FALSE(lstrtoul("4294967296", &dwValue));
    EXPECT_FALSE(lstrtol("+1", &lValue));
    // Joined is printed only on failure, to show what was reported.
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// -------------------------------------------------------------- lstrappendc

TEST(Strings, AppendCharacter)
{
    // The character is a UINT: its low byte is appended first and, when the high byte is non-zero,
    // that byte follows as a trail byte. For example, 0x82 | (0xA0 << 8) turns "a" into
    // "a\x82\xA0".
    struct Case {
        const char *label;
        const char *text;
        UINT ch;
        const char *expected;
    } cases[] = {
        {"one byte", "ab", 'c', "abc"},
        {"to empty text", "", '\\', "\\"},
        {"high single byte", "a", 0xE9, "a\xE9"},
        {"double byte: lead low, trail high", "a", 0x82 | (0xA0 << 8), "a\x82\xA0"},
        {"double byte to empty text", "", 0x93 | (0xFA << 8), "\x93\xFA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[16];
        memset(buffer, 'X', sizeof(buffer));
        // strcpy writes only the text and its terminator, so the rest of the buffer stays 'X' for
        // the check below.
        strcpy(buffer, c.text);
        EXPECT_EQ(buffer, lstrappendc(buffer, c.ch));
        EXPECT_STREQ(c.expected, buffer);
        size_t cch = strlen(c.expected);
        // Only the appended bytes and the new terminator may change.
        for (size_t i = cch + 1; i < sizeof(buffer); ++i)
            ASSERT_EQ('X', buffer[i]) << "byte " << i;
    }
}

// A null text is reported and gives NULL.
TEST(Strings, AppendCharacterReportsNull)
{
    LPSTR result = (LPSTR) "not null";
    StringsReportLine([&] { result = lstrappendc(NULL, 'x'); });
    EXPECT_EQ(nullptr, result);
}
