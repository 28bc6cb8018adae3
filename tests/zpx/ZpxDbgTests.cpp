// Debug lines and failed verifications, as they reach the debugger output.
#include <gtest/gtest.h>

#include <process.h>

#include "DebugOutput.h"
#include "zpx.h"

static const char THIS_FILE[] = "ZpxDbgTests";

namespace {

// Every line written through ZpxDebugPrintf starts with this module's name and the calling
// thread's tag.
std::string Prefix()
{
    return ThisModuleName() + ": " + ThreadTag() + ":";
}

} // namespace

TEST(ZpxVerify, FailureWritesOneLineWhateverTheModeAndSwitch)
{
    // The switch is off here, so the line below is written without it.
    ASSERT_FALSE(DIAGNOSTICS_IsSwitchOn());
    int value = 2;
    DebugOutputCapture capture;
    // nLine is taken on the same line as the macro, so it equals the line the failure quotes.
    ZPX_VERIFY(value + 1 == 4); const int nLine = __LINE__;
    std::vector<std::string> expected = {
        Prefix() + "ZPX_VERIFY failed: in ZpxDbgTests (#:" + std::to_string(nLine)
        + ") value + 1 == 4\n"};
    EXPECT_EQ(expected, capture.Texts());
}

TEST(ZpxVerify, SuccessWritesNothing)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    ZPX_VERIFY(1 + 1 == 2);
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

TEST(ZpxDebugPrintf, CarriesThePrefixOfThisModuleAndThread)
{
    DebugOutputCapture capture;
    // %Fs prints its string like %s, and %08lx pads 0xABCDEF to 00abcdef.
    ZpxDebugPrintf("%d %s %Fs|%08lx", -5, "text", "far", 0xABCDEFUL);
    std::vector<std::string> expected = {Prefix() + "-5 text far|00abcdef"};
    EXPECT_EQ(expected, capture.Texts());
}

namespace {

// Stores its own thread's tag for the test, then writes one line from that thread.
unsigned __stdcall PrintFromThread(void *pTag)
{
    *static_cast<std::string *>(pTag) = ThreadTag();
    ZpxDebugPrintf("x");
    return 0;
}

} // namespace

TEST(ZpxDebugPrintf, NamesTheCallingThread)
{
    std::string threadTag;
    DebugOutputCapture capture;
    HANDLE hThread = (HANDLE)_beginthreadex(NULL, 0, PrintFromThread, &threadTag, 0, NULL);
    ASSERT_NE(nullptr, hThread);
    // Waiting for the thread to end makes its tag and its line visible before either is read.
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    ASSERT_EQ(1u, capture.Texts().size());
    EXPECT_NE(ThreadTag(), threadTag);
    EXPECT_EQ(ThisModuleName() + ": " + threadTag + ":x", capture.Texts()[0]);
}

TEST(ZpxDebugPrintf, LongTextsAreCutToTheLineAndReported)
{
    ProfileSwitch on("BrickOwl");
    // Lines are cut at 511 characters of prefix and text together, but only the text's length
    // decides the report: 511 characters of text are cut silently, while 512 raise the report.
    const std::string prefix = Prefix();
    struct {
        size_t length;
        bool reported;
    } cases[] = {{100, false}, {511 - prefix.size(), false}, {511, false}, {512, true}, {600, true},
                 {5000, true}};
    for (const auto &c : cases) {
        std::string text(c.length, 'y');
        DebugOutputCapture capture;
        ZpxDebugPrintf("%s", text.c_str());

        std::string line = (prefix + text).substr(0, 511);
        std::string why;
        if (c.reported) {
            // A cut line arrives as a three-text report followed by the cut line itself.
            ASSERT_EQ(4u, capture.Texts().size()) << c.length;
            std::vector<std::string> report(capture.Texts().begin(), capture.Texts().begin() + 3);
            EXPECT_NE(0, MatchModuleReport(report, "nBuf < sizeof(szBuffer)", "ZPXDBG", &why))
                << c.length << " " << why;
            EXPECT_EQ(line, capture.Texts()[3]) << c.length;
        } else {
            std::vector<std::string> expected = {line};
            EXPECT_EQ(expected, capture.Texts()) << c.length;
        }
    }
}
