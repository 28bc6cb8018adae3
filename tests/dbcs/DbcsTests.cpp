// Double-byte texts in the ANSI code page 932: this program runs with a
// Japanese locale, from which Wine takes the code page.
#include <gtest/gtest.h>

#include "NumberedFrames.h"
#include "TempFolder.h"
#include "WineHost.h"

#include <ole2.h>
#include <vfw.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// U+6B69 U+884C in code page 932; each is a lead and a trail byte.
const char STEM_932[] = "\x95\xe0\x8d\x73";
// U+8868 and U+30BD U+30D5 U+30C8 in code page 932: the trail byte of the
// first character of each is 0x5C, the value of a backslash.
const char HYO[] = "\x95\x5c";
// Used below as a folder name and as an extension, so that paths hold a 0x5C byte that is no
// separator.
const char SOFUTO[] = "\x83\x5c\x83\x74\x83\x67";

// Opened through AVIFile below.
::testing::Environment *const g_pRegistered = ::testing::AddGlobalTestEnvironment(new RegisteredLibrary);

// Checks the locale set-up itself, so a wrong code page shows as one plain failure.
TEST(DbcsTest, AnsiCodePageIs932)
{
    ASSERT_EQ(932u, GetACP());
}

class Dbcs : public ::testing::Test {
protected:
    // Each Dbcs test stops here unless the code page is 932, since the byte constants are only
    // characters in that code page.
    void SetUp() override { ASSERT_EQ(932u, GetACP()) << "the cases below need code page 932"; }
};

// Converts through the platform with CP_ACP to give the reference bytes. The -1 length includes
// the terminator, and a failed conversion yields a marker text, so any comparison with it fails.
std::string PlatformToAnsi(const wchar_t *pszWide)
{
    char sz[64];
    int cb = WideCharToMultiByte(CP_ACP, 0, pszWide, -1, sz, sizeof(sz), nullptr, nullptr);
    return cb > 0 ? std::string(sz) : std::string("<conversion failed>");
}

// ZpxOleToAnsi must match the platform's conversion for ASCII and double-byte names, and give an
// empty text for nullptr.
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
        // The table is first checked against the platform, so a wrong expected value fails before
        // ZpxOleToAnsi is judged.
        ASSERT_EQ(c.ansi, PlatformToAnsi(c.wide));
        EXPECT_EQ(c.ansi, std::string(ZpxOleToAnsi(c.wide)));
    }
    EXPECT_EQ(std::string(), std::string(ZpxOleToAnsi(nullptr)));
}

TEST_F(Dbcs, LstrncopyNeverSplitsACharacterOrPassesTheSize)
{
    // "a", a double-byte character, "b".
    const char szSource[] = "a\x95\xe0" "b";
    // With size 3 there is room for two bytes: "a" and the lead byte 0x95 would leave no room for
    // the trail byte and the terminator, so the copy stops after "a".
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
        // The 0xCD fill marks bytes that must not be written.
        FillMemory(buffer, sizeof(buffer), 0xCD);
        EXPECT_EQ(buffer, lstrncopy(buffer, szSource, c.cbSize));
        EXPECT_STREQ(c.expected, buffer);
        // Bytes after the terminator but inside the size may be written; none at or past cbSize
        // may be. With size 3, byte 2 is free to change.
        for (UINT i = c.cbSize; i < sizeof(buffer); ++i)
            EXPECT_EQ('\xCD', buffer[i]) << "byte " << i << " written";
    }
}

TEST_F(Dbcs, SequenceWithDoubleByteStem)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty()) << "error " << GetLastError();
    const std::string stem = STEM_932;
    // Three frames, 0001 to 0003, share the double-byte stem.
    for (const char *number : {"0001", "0002", "0003"})
        ASSERT_TRUE(folder.Touch({stem + number + ".bmp"}))
            << number << ": error " << GetLastError()
            << " (Wine needs the host's ja_JP.UTF-8 locale for such names)";

    CNumberedFrames frames;
    // Opening the first frame must find the stem, the four-digit number, the first frame number
    // and the run of three.
    EXPECT_TRUE(frames.ReadFile((folder.Path() + stem + "0001.bmp").c_str()));
    EXPECT_EQ(stem, frames.GetBaseName());
    EXPECT_EQ(4, frames.GetDigits());
    EXPECT_EQ(1u, frames.GetFrameStart());
    EXPECT_EQ(3u, frames.GetFrameCount());
    CPathName name;
    // The number passed is a frame number, so 3 names the file ending 0003.bmp.
    EXPECT_TRUE(frames.GetFrameFileName(name, 3));
    EXPECT_EQ(folder.Path() + stem + "0003.bmp", name.m_PathName);
}

// Double-byte names in a directory listing: the listing alone counts what
// looking up each frame's name in turn counts.
TEST_F(Dbcs, ListingCountsDoubleByteNamesAsTheLookUpsDo)
{
    const std::string stem = STEM_932, hyo = HYO;
    // Each case creates the names, opens one and expects the same count three ways. These are
    // GetFrameCount, CountListedFrames, and looking frames up one by one. In the first case a
    // folder named like frame 3 ends the run at 2, even though 0004 exists. Full-width digits are
    // not digits, so that case counts 1. Stems that differ only in full-width letter case count as
    // one sequence.
    const struct {
        const char *label;
        std::vector<std::string> names;
        std::string opened;
        DWORD dwCount;
    } cases[] = {
        {"double-byte stem, folder named like a frame",
         {stem + "0001.bmp", stem + "0002.bmp", stem + "0003.bmp\\", stem + "0004.bmp"},
         stem + "0001.bmp", 2},
        // U+FF41 and U+FF21, one letter in two cases
        {"full-width letters in other case", {"\x82\x81" "0001.bmp", "\x82\x60" "0002.bmp"},
         "\x82\x81" "0001.bmp", 2},
        // U+30DF: a trail byte of the value of '~'
        {"trail byte 0x7E", {"\x83\x7e" "0001.bmp", "\x83\x7e" "0002.bmp"}, "\x83\x7e" "0001.bmp",
         2},
        {"trail bytes 0x5C in stem and extension",
         {hyo + "0001." + SOFUTO, hyo + "0002." + SOFUTO, hyo + "0003.bmp"}, hyo + "0001." + SOFUTO,
         2},
        // U+FF10 U+FF10 U+FF10 U+FF12
        {"full-width digits", {stem + "0001.bmp", stem + "\x82\x4f\x82\x4f\x82\x4f\x82\x51.bmp"},
         stem + "0001.bmp", 1},
        // U+FF71 U+FF72, single bytes above 0x7F
        {"half-width katakana", {"\xb1\xb2" "0001.bmp", "\xb1\xb2" "0002.bmp"},
         "\xb1\xb2" "0001.bmp", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        for (const std::string &name : c.names) {
            // A trailing backslash marks a name to create as a folder instead of a file.
            if (name.back() == '\\')
                ASSERT_TRUE(CreateDirectoryA((folder.Path() + name).c_str(), nullptr))
                    << GetLastError();
            else
                ASSERT_TRUE(folder.Touch({name}));
        }

        CNumberedFrames frames;
        EXPECT_TRUE(frames.ReadFile((folder.Path() + c.opened).c_str()));
        EXPECT_EQ(c.dwCount, frames.GetFrameCount());
        // Starting at (DWORD)-1 makes an unwritten count fail the check below.
        DWORD dwListed = (DWORD)-1;
        EXPECT_TRUE(frames.CountListedFrames(&dwListed));
        EXPECT_EQ(c.dwCount, dwListed);
        DWORD dwLookedUp = 0;
        CPathName name;
        // Frame numbers are asked for from the first one on until a lookup fails, so dwLookedUp
        // counts the consecutive frames found.
        while (frames.GetFrameFileName(name, frames.GetFrameStart() + dwLookedUp))
            ++dwLookedUp;
        EXPECT_EQ(c.dwCount, dwLookedUp);
    }
}

// Trail bytes of value 0x5C are no separators: names, folders, extensions
// and levels of such paths split where the characters do.
TEST_F(Dbcs, PathsWithTrailBytesThatLookLikeBackslashes)
{
    const std::string hyo = HYO, sofuto = SOFUTO;
    // Both the folder and the file name hold a 0x5C trail byte.
    const std::string path = "C:\\" + sofuto + "\\" + hyo + "0001.bmp";
    const struct {
        const char *label;
        std::function<BOOL(LPSTR)> call;
        BOOL result;
        std::string expected;
    } cases[] = {
        {"name", [&](LPSTR out) { return PATHNAME_GetName(path.c_str(), out); }, TRUE, hyo + "0001.bmp"},
        {"name without folder", [&](LPSTR out) { return PATHNAME_GetName((hyo + ".bmp").c_str(), out); },
         TRUE, hyo + ".bmp"},
        {"directory", [&](LPSTR out) { return PATHNAME_GetDirectory(path.c_str(), out); }, TRUE,
         "C:\\" + sofuto + "\\"},
        {"extension", [&](LPSTR out) { return PATHNAME_GetExtension(path.c_str(), out); }, TRUE, "bmp"},
        {"extension of double-byte characters",
         [&](LPSTR out) { return PATHNAME_GetExtension(("C:\\a." + hyo).c_str(), out); }, TRUE, hyo},
        {"no extension after a folder with a dot",
         [&](LPSTR out) { return PATHNAME_GetExtension(("C:\\a.b\\" + hyo).c_str(), out); }, FALSE, ""},
        {"removed extension",
         [&](LPSTR out) {
             // RemoveExtension works in place, so the path is copied into the output first.
             lstrcpyA(out, path.c_str());
             return PATHNAME_RemoveExtension(out);
         },
         TRUE, "C:\\" + sofuto + "\\" + hyo + "0001"},
        {"replaced name",
         [&](LPSTR out) { return PATHNAME_ReplaceName(path.c_str(), out, "x.ini"); }, TRUE,
         "C:\\" + sofuto + "\\x.ini"},
        {"first level",
         [&](LPSTR out) { return PATHNAME_GetLevel(("C:\\" + hyo + "\\a\\b.bmp").c_str(), out, 1); },
         TRUE, "C:\\" + hyo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The output buffer starts filled; its contents are compared only for calls expected to
        // succeed.
        PATHNAME out = "untouched";
        EXPECT_EQ(c.result, c.call(out));
        if (c.result) {
            EXPECT_EQ(c.expected, std::string(out));
        }
    }
    // HYO holds a 0x5C byte but no separator.
    EXPECT_FALSE(PATHNAME_HasSeparator(hyo.c_str()));
    // SOFUTO and HYO are two folder levels; HYO written twice in one folder name is a single
    // level.
    EXPECT_EQ(2, PATHNAME_CountLevels(("C:\\" + sofuto + "\\" + hyo + "\\x.bmp").c_str()));
    EXPECT_EQ(1, PATHNAME_CountLevels(("C:\\" + hyo + hyo + "\\x.bmp").c_str()));
}

// A sequence named with such a character, in a folder named with one:
// found by its stem and opened through the platform's AVIFile.
TEST_F(Dbcs, SequenceWhoseNamesHaveBackslashTrailBytes)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string dir = folder.Path() + SOFUTO + "\\";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
    const LONG W = 5, H = 3;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which become 4
    // words, or 16 bytes.
    const DWORD stride = (W * 24 + 31) / 32 * 4;
    for (int n = 0; n < 3; ++n) {
        std::vector<BYTE> b;
        PutBitmapFileHeaders(b, W, H, 24, 0, stride * H);
        for (DWORD i = 0; i < stride * H; ++i)
            b.push_back((BYTE)(i * 3 + n * 50));
        char szName[32];
        // For example, n = 0 gives HYO followed by "0001.bmp".
        wsprintfA(szName, "%s%04d.bmp", HYO, n + 1);
        // Write returns the full path it wrote, which must be the folder path plus the name.
        ASSERT_EQ(dir + szName, folder.Write(std::string(SOFUTO) + "\\" + szName, b));
    }
    const std::string first = dir + HYO + "0001.bmp";

    CNumberedFrames frames;
    ASSERT_TRUE(frames.ReadFile(first.c_str()));
    EXPECT_EQ(std::string(HYO), frames.GetBaseName());
    EXPECT_EQ(dir, frames.GetDirectory());
    EXPECT_EQ("bmp", std::string(frames.GetExtension()));
    EXPECT_EQ(1u, frames.GetFrameStart());
    EXPECT_EQ(3u, frames.GetFrameCount());

    // AVIFile calls need this set-up, and AVIFileExit at the end undoes it.
    AVIFileInit();
    PAVIFILE pfile = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileOpenA(&pfile, first.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr));
    AVIFILEINFOW fi;
    EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
    // A length of 3 shows that opening the first bitmap through the platform found the whole
    // sequence.
    EXPECT_EQ(3u, fi.dwLength);
    EXPECT_EQ((DWORD)W, fi.dwWidth);
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
    std::vector<BYTE> bits(stride * H);
    LONG cb = -1;
    // Sample 2 is zero-based, so this reads the third frame.
    EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, 2, 1, bits.data(), (LONG)bits.size(), &cb, nullptr));
    EXPECT_EQ((LONG)bits.size(), cb);
    // Byte 7 of frame 3, where n = 2, is 7 * 3 + 2 * 50 = 121.
    EXPECT_EQ((BYTE)(7 * 3 + 2 * 50), bits[7]) << "frame 3's pixels";
    AVIStreamRelease(ps);
    // The stream is released first; a count of 0 from AVIFileRelease means the file's last
    // reference is gone.
    EXPECT_EQ(0u, AVIFileRelease(pfile));
    AVIFileExit();
}

} // namespace
