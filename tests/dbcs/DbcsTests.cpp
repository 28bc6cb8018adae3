// Double-byte texts in the ANSI code page 932: this program runs with a
// Japanese locale, from which Wine takes the code page.
#include <gtest/gtest.h>

#include "FrameSEQ.h"
#include "TempFolder.h"

#include <string>
#include <vector>

namespace {

// U+6B69 U+884C in code page 932; each is a lead and a trail byte.
const char STEM_932[] = "\x95\xe0\x8d\x73";

TEST(DbcsTest, AnsiCodePageIs932)
{
    ASSERT_EQ(932u, GetACP());
}

class Dbcs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(932u, GetACP()) << "the cases below need code page 932"; }
};

std::string PlatformToAnsi(const wchar_t *pszWide)
{
    char sz[64];
    int cb = WideCharToMultiByte(CP_ACP, 0, pszWide, -1, sz, sizeof(sz), nullptr, nullptr);
    return cb > 0 ? std::string(sz) : std::string("<conversion failed>");
}

TEST_F(Dbcs, ZpxOleToAnsiGivesThePlatformsBytes)
{
    const struct {
        const wchar_t *wide;
        std::string ansi;
    } cases[] = {
        {L"walk0001.bmp", "walk0001.bmp"},
        {L"\u6b69\u884c0001.bmp", std::string(STEM_932) + "0001.bmp"},
        {L"\u6b69\u884c\u6b69\u884c", std::string(STEM_932) + STEM_932},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ansi);
        ASSERT_EQ(c.ansi, PlatformToAnsi(c.wide));
        EXPECT_EQ(c.ansi, std::string(ZpxOleToAnsi(c.wide)));
    }
    EXPECT_EQ(std::string(), std::string(ZpxOleToAnsi(nullptr)));
}

TEST_F(Dbcs, LstrncopyNeverSplitsACharacterOrPassesTheSize)
{
    // "a", a double-byte character, "b".
    const char szSource[] = "a\x95\xe0" "b";
    const struct {
        UINT cbSize;
        const char *expected;
    } cases[] = {
        {1, ""},
        {2, "a"},
        {3, "a"},   // the trail byte would take the terminator's place
        {4, "a\x95\xe0"},
        {5, "a\x95\xe0" "b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cbSize);
        char buffer[16];
        FillMemory(buffer, sizeof(buffer), 0xCD);
        EXPECT_EQ(buffer, lstrncopy(buffer, szSource, c.cbSize));
        EXPECT_STREQ(c.expected, buffer);
        for (UINT i = c.cbSize; i < sizeof(buffer); ++i)
            EXPECT_EQ('\xCD', buffer[i]) << "byte " << i << " written";
    }
}

TEST_F(Dbcs, SequenceWithDoubleByteStem)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty()) << "error " << GetLastError();
    const std::string stem = STEM_932;
    for (const char *number : {"0001", "0002", "0003"})
        ASSERT_TRUE(folder.Touch({stem + number + ".bmp"}))
            << number << ": error " << GetLastError()
            << " (Wine needs the host's ja_JP.UTF-8 locale for such names)";

    CNumberedFrames frames;
    EXPECT_TRUE(frames.ReadFile((folder.Path() + stem + "0001.bmp").c_str()));
    EXPECT_EQ(stem, frames.m_BaseName.m_PathName);
    EXPECT_EQ(4, frames.m_nDigits);
    EXPECT_EQ(1u, frames.m_dwFrameStart);
    EXPECT_EQ(3u, frames.GetFrameCount());
    CPathName name;
    EXPECT_TRUE(frames.GetFrameFileName(name, 3));
    EXPECT_EQ(folder.Path() + stem + "0003.bmp", name.m_PathName);
}

} // namespace
