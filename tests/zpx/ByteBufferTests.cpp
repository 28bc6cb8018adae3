// The guarded buffer: its guard, and the reports of a write past the end.
#include <gtest/gtest.h>

#include <string.h>

#include "DebugOutput.h"
#include "zpx.h"

namespace {

// Leading texts that the BYTEBUFF assertion reports are matched against: a damaged guard, a
// missing block, and the allocation expression that failed.
const char GUARD_BROKEN[] = "IsGuard()";
const char NO_BLOCK[] = "m_pBuffer";
const char ALLOCATION_FAILED[] = "m_pBuffer = new char[m_sizeofBuffer+sizeof(DWORD)]";

// Checks that the debugger output is exactly one BYTEBUFF assertion report
// per given text, in this order.
void ExpectReports(const DebugOutputCapture &capture, const std::vector<const char *> &leading,
                   const char *pszContext)
{
    const std::vector<std::string> &texts = capture.Texts();
    // Every report reaches the debugger as three separate texts, so n expected reports need
    // exactly 3n texts. This assertion also keeps the slicing below from running past the end.
    ASSERT_EQ(3 * leading.size(), texts.size()) << pszContext << ": " << capture.Joined();
    for (size_t i = 0; i < leading.size(); ++i) {
        // Report i is texts 3i to 3i+2, so for three reports the slices are [0,3), [3,6) and
        // [6,9).
        std::vector<std::string> one(texts.begin() + 3 * i, texts.begin() + 3 * i + 3);
        std::string why;
        EXPECT_NE(0, MatchModuleReport(one, leading[i], "BYTEBUFF", &why))
            << pszContext << ", report " << i << ": " << why;
    }
}

// Reads the guard straight from memory, without going through IsGuard: the four bytes right after
// the usable size, which are p[16] to p[19] for size 16.
bool GuardBytesBehind(const char *p, DWORD size)
{
    return memcmp(p + size, "0ZO0", 4) == 0;
}

} // namespace

TEST(CByteBuffer, NewBufferHoldsTheEmptyTextBeforeItsGuard)
{
    ProfileSwitch on("BrickOwl");
    struct {
        DWORD size;
        BOOL fZero;
    } cases[] = {{4096, FALSE}, {4096, TRUE}, {1, FALSE}, {3, TRUE}};
    for (const auto &c : cases) {
        std::string context = "size " + std::to_string(c.size) + " zero " + std::to_string(c.fZero);
        DebugOutputCapture capture;
        {
            // The buffer lives in an inner block so that its destructor, which also checks the
            // guard, has run before the capture is inspected.
            CByteBuffer buffer(c.size, c.fZero);
            LPSTR p = buffer.GetBuffer();
            ASSERT_NE(nullptr, p) << context;
            // Even unzeroed, the text reads empty, so a size-1 buffer holds just a terminator.
            EXPECT_STREQ("", p) << context;
            EXPECT_EQ(c.size, buffer.GetSize()) << context;
            EXPECT_TRUE(buffer.IsGuard()) << context;
            EXPECT_TRUE(GuardBytesBehind(p, c.size)) << context;
            if (c.fZero) {
                for (DWORD i = 0; i < c.size; ++i)
                    ASSERT_EQ(0, p[i]) << context << " byte " << i;
            }
        }
        EXPECT_TRUE(capture.Texts().empty()) << context << ": " << capture.Joined();
    }
}

TEST(CByteBuffer, FillingExactlyTheUsableBytesRaisesNoReport)
{
    ProfileSwitch on("BrickOwl");
    for (DWORD size : {1u, 5u, 4096u}) {
        DebugOutputCapture capture;
        {
            CByteBuffer buffer(size, FALSE);
            // Writing size bytes ends at p[size-1], one short of the guard, and leaves the text
            // unterminated.
            memset(buffer.GetBuffer(), 'x', size);
            EXPECT_TRUE(buffer.IsGuard()) << size;
            EXPECT_EQ(size, buffer.GetSize());
            // Clear puts a terminator at p[0], so the unterminated run of 'x' reads as empty
            // again.
            buffer.Clear();
            EXPECT_STREQ("", buffer.GetBuffer()) << size;
        }
        EXPECT_TRUE(capture.Texts().empty()) << size << ": " << capture.Joined();
    }
}

TEST(CByteBuffer, WritingPastTheEndIsReportedByEveryLaterAccess)
{
    ProfileSwitch on("BrickOwl");
    // The guard is compared as a whole: any one of its bytes counts.
    for (DWORD offset = 0; offset < 4; ++offset) {
        std::string context = "byte " + std::to_string(offset) + " past the end";
        DebugOutputCapture capture;
        {
            CByteBuffer buffer(16, FALSE);
            LPSTR p = buffer.GetBuffer();
            p[0] = 'a';
            // For offsets 0 to 3 this hits p[16] to p[19], one guard byte each time.
            p[16 + offset] = 'x';
            EXPECT_FALSE(buffer.IsGuard()) << context;

            // Emptying the capture before each call lets every call be checked for exactly one
            // report of its own.
            capture.Clear();
            // A broken guard is reported but does not change what the call returns.
            EXPECT_EQ(p, buffer.GetBuffer()) << context;
            ExpectReports(capture, {GUARD_BROKEN}, (context + ", GetBuffer").c_str());

            capture.Clear();
            EXPECT_EQ(16u, buffer.GetSize()) << context;
            ExpectReports(capture, {GUARD_BROKEN}, (context + ", GetSize").c_str());

            capture.Clear();
            buffer.Clear();
            // Clear still writes its terminator despite the broken guard.
            EXPECT_EQ('\0', p[0]) << context;
            ExpectReports(capture, {GUARD_BROKEN}, (context + ", Clear").c_str());

            capture.Clear();
        }
        ExpectReports(capture, {GUARD_BROKEN}, (context + ", destructor").c_str());
    }
}

TEST(CByteBuffer, SetGuardMendsADamagedGuard)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    {
        CByteBuffer buffer(8, FALSE);
        buffer.GetBuffer()[8] = 'x';
        // All four guard bytes are written again, so the damaged p[8] is restored and the
        // destructor stays silent.
        buffer.SetGuard();
        EXPECT_TRUE(buffer.IsGuard());
        EXPECT_TRUE(GuardBytesBehind(buffer.GetBuffer(), 8));
    }
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// No usable byte: Clear has nowhere to put a terminator and leaves the
// guard alone.
TEST(CByteBuffer, SizeZeroKeepsItsGuard)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    {
        CByteBuffer buffer(0, TRUE);
        ASSERT_NE(nullptr, buffer.GetBuffer());
        buffer.Clear();
        EXPECT_TRUE(buffer.IsGuard());
        EXPECT_TRUE(GuardBytesBehind(buffer.GetBuffer(), 0));
        EXPECT_EQ(0u, buffer.GetSize());
    }
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// A size whose block (size plus guard) exceeds 32 bits cannot be allocated.
TEST(CByteBuffer, FailedAllocationIsReportedAndLeavesNoBlock)
{
    ProfileSwitch on("BrickOwl");
    DebugOutputCapture capture;
    {
        // 0xFFFFFFFD plus the four guard bytes is 0x100000001, beyond what 32 bits hold.
        CByteBuffer buffer(0xFFFFFFFD, TRUE);
        // The constructor alone gives three reports in this order: the failed allocation, the
        // guard check, then the missing block.
        ExpectReports(capture, {ALLOCATION_FAILED, GUARD_BROKEN, NO_BLOCK}, "constructor");
        EXPECT_FALSE(buffer.IsGuard());

        capture.Clear();
        // With no block, GetBuffer returns null and still reports only the guard.
        EXPECT_EQ(nullptr, buffer.GetBuffer());
        ExpectReports(capture, {GUARD_BROKEN}, "GetBuffer");

        capture.Clear();
        EXPECT_EQ(0xFFFFFFFDu, buffer.GetSize());
        ExpectReports(capture, {GUARD_BROKEN}, "GetSize");

        capture.Clear();
        // SetGuard leaves this guard broken: together with Clear it gives a guard report and a
        // missing-block report, the same pair the destructor gives below.
        buffer.SetGuard();
        buffer.Clear();
        ExpectReports(capture, {GUARD_BROKEN, NO_BLOCK}, "Clear");

        capture.Clear();
    }
    ExpectReports(capture, {GUARD_BROKEN, NO_BLOCK}, "destructor");
}
