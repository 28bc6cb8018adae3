// CNumberedFrames on real files: each case makes its frames (empty files)
// in a fresh folder under the temporary directory and removes them again.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "TempFolder.h"
#include "NumberedFrames.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace {

// stem + number (at least nWidth digits) + '.' + extension, for every
// number from first to last.
std::vector<std::string> Numbered(const char *stem, unsigned long long first,
                                  unsigned long long last, int nWidth, const char *ext)
{
    std::vector<std::string> names;
    for (unsigned long long n = first; n <= last; ++n) {
        char sz[64];
        snprintf(sz, sizeof(sz), "%s%0*llu.%s", stem, nWidth, n, ext);
        names.push_back(sz);
    }
    return names;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ReadFile with the debugger texts it writes.  The capture ends before any
// check, since a failing check writes to the debugger too.
BOOL ReadFileReporting(CNumberedFrames &frames, const std::string &path,
                       std::vector<std::string> *pReports)
{
    DebugOutputCapture capture;
    BOOL fResult = frames.ReadFile(path.c_str());
    *pReports = capture.Texts();
    return fResult;
}

// The count as every frame's look-up gives it: from the first number up to
// the first whose file does not exist, stopping before 4294967295 wraps.
DWORD CountByLookUps(const CNumberedFrames &frames)
{
    DWORD dwCount = 0;
    CPathName name;
    while (dwCount <= 0xFFFFFFFFUL - frames.GetFrameStart()
           && frames.GetFrameFileName(name, frames.GetFrameStart() + dwCount))
        ++dwCount;
    return dwCount;
}

// The count after ReadFile, and the same count from the listing alone and
// from the look-ups alone.
void ExpectCount(const CNumberedFrames &frames, DWORD dwCount)
{
    EXPECT_EQ(dwCount, frames.GetFrameCount());
    DWORD dwListed = (DWORD)-1;
    EXPECT_TRUE(frames.CountListedFrames(&dwListed));
    EXPECT_EQ(dwCount, dwListed) << "listed";
    EXPECT_EQ(dwCount, CountByLookUps(frames)) << "looked up";
}

struct SequenceCase {
    const char *label;
    std::vector<std::string> files;
    const char *opened;
    const char *stem;
    const char *ext;
    int nDigits;
    DWORD dwFirst;
    DWORD dwCount;
    const char *firstFrame;   // file names of index 0 and of the last index
    const char *lastFrame;    // (null when there are no frames)
};

std::vector<SequenceCase> SequenceCases()
{
    const std::vector<std::string> walk120 = Numbered("walk", 1, 120, 4, "bmp");
    return {
        {"120 frames, opened at the first", walk120, "walk0001.bmp", "walk", "bmp", 4, 1,
         120, "walk0001.bmp", "walk0120.bmp"},
        {"120 frames, opened at the 50th", walk120, "walk0050.bmp", "walk", "bmp", 4, 50, 71,
         "walk0050.bmp", "walk0120.bmp"},
        {"gap after 0002", {"walk0001.bmp", "walk0002.bmp", "walk0004.bmp"}, "walk0001.bmp",
         "walk", "bmp", 4, 1, 2, "walk0001.bmp", "walk0002.bmp"},
        {"width 1", Numbered("walk", 1, 12, 1, "bmp"), "walk1.bmp", "walk", "bmp", 1, 1, 12,
         "walk1.bmp", "walk12.bmp"},
        {"width 3 running on past 999", Numbered("walk", 1, 1000, 3, "bmp"), "walk001.bmp",
         "walk", "bmp", 3, 1, 1000, "walk001.bmp", "walk1000.bmp"},
        {"no digits, no frame 0", {"walk.bmp"}, "walk.bmp", "walk", "bmp", 4, 0, 0, nullptr,
         nullptr},
        {"no digits, frame 0 present", {"walk.bmp", "walk0000.bmp"}, "walk.bmp", "walk", "bmp",
         4, 0, 1, "walk0000.bmp", "walk0000.bmp"},
        {"dots in the stem", {"take.2.0005.tga", "take.2.0006.tga"}, "take.2.0005.tga",
         "take.2.", "tga", 4, 5, 2, "take.2.0005.tga", "take.2.0006.tga"},
        {"upper case", {"WALK0001.BMP", "WALK0002.BMP"}, "WALK0001.BMP", "WALK", "BMP", 4, 1, 2,
         "WALK0001.BMP", "WALK0002.BMP"},
        {"numbers above 2147483647", {"x3000000000.bmp", "x3000000001.bmp"}, "x3000000000.bmp",
         "x", "bmp", 10, 3000000000UL, 2, "x3000000000.bmp", "x3000000001.bmp"},
        {"last numbers before 32 bits wrap",
         Numbered("a", 4294967294ULL, 4294967295ULL, 10, "bmp")
             + std::vector<std::string>{"a0000000000.bmp"},
         "a4294967294.bmp", "a", "bmp", 10, 4294967294UL, 2, "a4294967294.bmp",
         "a4294967295.bmp"},
    };
}

TEST(NumberedFramesTest, ReadFileDerivesAndCountsTheSequence)
{
    for (const SequenceCase &c : SequenceCases()) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        ASSERT_TRUE(folder.Touch(c.files));

        CNumberedFrames frames;
        std::vector<std::string> reports;
        ASSERT_TRUE(ReadFileReporting(frames, folder.Path() + c.opened, &reports));
        EXPECT_TRUE(reports.empty()) << reports[0];
        EXPECT_STREQ(folder.Path().c_str(), frames.GetDirectory());
        EXPECT_STREQ(c.stem, frames.GetBaseName());
        EXPECT_STREQ(c.ext, frames.GetExtension());
        EXPECT_EQ(c.nDigits, frames.GetDigits());
        EXPECT_EQ(c.dwFirst, frames.GetFrameStart());
        ExpectCount(frames, c.dwCount);

        EXPECT_FALSE(frames.IsValidFrame(c.dwCount));
        EXPECT_FALSE(frames.IsValidFrame((DWORD)-1));
        if (c.dwCount > 0) {
            EXPECT_TRUE(frames.IsValidFrame(c.dwCount - 1));

            CPathName name;
            EXPECT_TRUE(frames.GetFrameFileName(name, c.dwFirst));
            EXPECT_EQ(folder.Path() + c.firstFrame, name.m_PathName);
            EXPECT_TRUE(frames.GetFrameFileName(name, c.dwFirst + c.dwCount - 1));
            EXPECT_EQ(folder.Path() + c.lastFrame, name.m_PathName);
        }
    }
}

std::wstring Wide(const std::string &utf8)
{
    wchar_t sz[1024];
    int cch = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, sz, 1024);
    return cch > 0 ? std::wstring(sz) : std::wstring(L"<conversion failed>");
}

// Makes the names (UTF-8; a trailing backslash makes a folder) in the
// folder through the wide functions, so that names the ANSI code page cannot
// hold and paths longer than MAX_PATH can be made too.
bool MakeNames(const TempFolder &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::wstring path = L"\\\\?\\" + Wide(folder.Path() + name);
        BOOL fMade;
        if (path.back() == L'\\') {
            fMade = CreateDirectoryW(path.c_str(), nullptr);
        } else {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            fMade = h != INVALID_HANDLE_VALUE;
            if (fMade)
                CloseHandle(h);
        }
        if (!fMade) {
            ADD_FAILURE() << "cannot make " << name << ", error " << GetLastError();
            return false;
        }
    }
    return true;
}

// Removes what MakeNames made (the folder's own clean-up uses ANSI names).
void RemoveNames(const TempFolder &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::wstring path = L"\\\\?\\" + Wide(folder.Path() + name);
        if (path.back() == L'\\')
            RemoveDirectoryW(path.c_str());
        else
            DeleteFileW(path.c_str());
    }
}

// Names in a directory listing that are or look like frames of the opened
// sequence.  The count is what looking up each frame's name in turn gives,
// and the listing alone must give it too.
TEST(NumberedFramesTest, ListingCountsWhatTheLookUpsCount)
{
    const struct {
        const char *label;
        std::vector<std::string> names;
        const char *opened;
        DWORD dwCount;
    } cases[] = {
        {"case differs between frames", {"walk0001.bmp", "WALK0002.BMP", "Walk0003.Bmp"},
         "walk0001.bmp", 3},
        {"opened in another case", {"walk0001.bmp", "walk0002.bmp"}, "WALK0001.BMP", 2},
        {"made out of order", {"walk0003.bmp", "walk0001.bmp", "walk0002.bmp"}, "walk0001.bmp", 3},
        {"opened in the middle", Numbered("walk", 1, 5, 4, "bmp"), "walk0003.bmp", 3},
        {"gap, opened after it", {"walk0001.bmp", "walk0002.bmp", "walk0004.bmp", "walk0005.bmp"},
         "walk0004.bmp", 2},
        {"first frame missing", {"walk0002.bmp", "walk0003.bmp"}, "walk0001.bmp", 0},
        {"first frame a folder", {"walk0001.bmp\\", "walk0002.bmp"}, "walk0001.bmp", 0},
        {"folder named like a frame", {"walk0001.bmp", "walk0002.bmp\\", "walk0003.bmp"},
         "walk0001.bmp", 1},
        {"fewer digits than the width", {"walk0001.bmp", "walk002.bmp", "walk0003.bmp"},
         "walk0001.bmp", 1},
        {"more digits than the width", {"walk0001.bmp", "walk00002.bmp", "walk0003.bmp"},
         "walk0001.bmp", 1},
        {"width 4 running on past 9999", Numbered("walk", 9998, 10001, 4, "bmp"), "walk9998.bmp",
         4},
        {"10000 with a zero beyond the width", {"walk9999.bmp", "walk010000.bmp"}, "walk9999.bmp",
         1},
        {"width 1 from 0", {"w0.bmp", "w1.bmp", "w02.bmp", "w3.bmp"}, "w0.bmp", 2},
        {"trailing extra extension", {"walk0001.bmp", "walk0002.bmp.bak", "walk0003.bmp"},
         "walk0001.bmp", 1},
        // listed by its short name (WALK00~1.BMP on Windows)
        {"longer extension", {"walk0001.bmp", "walk0002.bmpx", "walk0003.bmp"}, "walk0001.bmp", 1},
        {"shorter extension", {"walk0001.bmp", "walk0002.bm", "walk0003.bmp"}, "walk0001.bmp", 1},
        {"text between number and extension",
         {"walk0001.bmp", "walk0002a.bmp", "walk0002 .bmp", "walk0002..bmp", "walk0003.bmp"},
         "walk0001.bmp", 1},
        {"text between stem and number", {"walk0001.bmp", "walkx0002.bmp", "walk 0002.bmp"},
         "walk0001.bmp", 1},
        {"other stems around it",
         {"walk0001.bmp", "sidewalk0002.bmp", "wal0002.bmp", "walk0002.tga"}, "walk0001.bmp", 1},
        // U+FF10 U+FF10 U+FF10 U+FF12, which the ANSI code page's best fit
        // turns into "0002"
        {"digits that are not ASCII",
         {"walk0001.bmp", "walk\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90\xef\xbc\x92.bmp"},
         "walk0001.bmp", 1},
        {"numbers past 4294967295", {"x4294967294.bmp", "x4294967295.bmp", "x4294967296.bmp",
                                     "x0000000000.bmp"},
         "x4294967294.bmp", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        ASSERT_TRUE(MakeNames(folder, c.names));

        CNumberedFrames frames;
        EXPECT_TRUE(frames.ReadFile((folder.Path() + c.opened).c_str()));
        ExpectCount(frames, c.dwCount);
        RemoveNames(folder, c.names);
    }
}

// Names that outgrow a path end the sequence, whether the files are there
// or not.
TEST(NumberedFramesTest, ListingStopsWhereNamesOutgrowAPath)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // Stem and four digits with ".bmp" fill exactly PATHNAME_SIZE - 1.
    const int cchStem = PATHNAME_SIZE - 1 - (int)folder.Path().size() - 8;
    ASSERT_GT(cchStem, 0);
    const std::string stem(cchStem, 's');
    std::vector<std::string> names;
    for (int n = 9990; n <= 10005; ++n)
        names.push_back(stem + std::to_string(n) + ".bmp");
    ASSERT_TRUE(MakeNames(folder, names));

    const struct {
        const char *opened;
        DWORD dwCount;
    } cases[] = {
        {"9990", 10},
        {"9999", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opened);
        CNumberedFrames frames;
        EXPECT_TRUE(frames.ReadFile((folder.Path() + stem + c.opened + ".bmp").c_str()));
        ExpectCount(frames, c.dwCount);
    }
    RemoveNames(folder, names);
}

// Opened by its short (8.3) name, a frame's stem has the '~' of that name:
// the frame is found by its short name, as the file functions find it.
TEST(NumberedFramesTest, SequenceOpenedByAShortName)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // A long name whose short name ends in a digit before the extension; the
    // other names go, so that no other short name goes on with the sequence.
    std::string longName, shortName;
    for (int i = 0; i < 200 && shortName.empty(); ++i) {
        const std::string name = "a long take " + std::to_string(i) + ".bmp";
        ASSERT_TRUE(folder.Touch({name}));
        char szShort[MAX_PATH];
        DWORD cch = GetShortPathNameA((folder.Path() + name).c_str(), szShort, MAX_PATH);
        ASSERT_TRUE(cch > 0 && cch < MAX_PATH) << name << ": error " << GetLastError();
        const std::string path = szShort;
        const std::string candidate = path.substr(path.rfind('\\') + 1);
        const size_t dot = candidate.rfind('.');
        if (candidate.find('~') != std::string::npos && dot != std::string::npos && dot > 0
            && isdigit((unsigned char)candidate[dot - 1])) {
            longName = name;
            shortName = candidate;
        } else {
            ASSERT_TRUE(DeleteFileA((folder.Path() + name).c_str()));
        }
    }
    ASSERT_FALSE(shortName.empty()) << "no short name ending in a digit";
    SCOPED_TRACE(longName + " as " + shortName);

    CNumberedFrames frames;
    EXPECT_TRUE(frames.ReadFile((folder.Path() + shortName).c_str()));
    EXPECT_NE(nullptr, strchr(frames.GetBaseName(), '~'));
    ExpectCount(frames, 1);
}

TEST(NumberedFramesTest, GetFrameFileNameNamesMissingFramesToo)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(folder.Touch({"walk0001.bmp"}));
    CNumberedFrames frames;
    ASSERT_TRUE(frames.ReadFile((folder.Path() + "walk0001.bmp").c_str()));

    // The width is a minimum: larger numbers get more digits.
    const struct {
        DWORD dwFrame;
        BOOL fExists;
        const char *name;
    } cases[] = {
        {1, TRUE, "walk0001.bmp"},
        {7, FALSE, "walk0007.bmp"},
        {10000, FALSE, "walk10000.bmp"},
        {4294967295UL, FALSE, "walk4294967295.bmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dwFrame);
        CPathName name;
        EXPECT_EQ(c.fExists, frames.GetFrameFileName(name, c.dwFrame));
        EXPECT_EQ(folder.Path() + c.name, name.m_PathName);
    }
}

TEST(NumberedFramesTest, ReadFileRejectsNamesWithoutStemExtensionOrDirectory)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(folder.Touch({"0001.bmp", "0002.bmp"}));

    const std::string cases[] = {
        folder.Path() + "0001.bmp",   // digits only: no stem
        "C:\\anim\\walk0001",          // no extension
        "walk0001.bmp",                // no directory
    };
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        CNumberedFrames frames;
        std::vector<std::string> reports;
        EXPECT_FALSE(ReadFileReporting(frames, path, &reports));
        EXPECT_TRUE(reports.empty()) << reports[0];
        EXPECT_EQ(0u, frames.GetFrameCount());
    }
}

// Line number of one ZPX_VERIFY report of the number parse in FrameSEQ, or
// 0 when the text is anything else.
int ParseVerifyLine(const std::string &text)
{
    const std::string prefix =
        ThisModuleName() + ": " + ThreadTag() + ":ZPX_VERIFY failed: in FrameSEQ (#:";
    const std::string suffix = ") lstrtoul(JustName+i,&m_dwFrameStart)\n";
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0
        || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0')
        return 0;
    return std::stoi(number);
}

TEST(NumberedFramesTest, DigitRunsBeyond32BitsReportEachFailedParse)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());

    // One report for every suffix of the run whose value exceeds 4294967295.
    const struct {
        const char *name;
        size_t cReports;
    } cases[] = {
        {"walk10000000000.bmp", 1},
        {"walk99999999999.bmp", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CNumberedFrames frames;
        std::vector<std::string> reports;
        EXPECT_TRUE(ReadFileReporting(frames, folder.Path() + c.name, &reports));
        EXPECT_STREQ("walk", frames.GetBaseName());
        EXPECT_EQ(11, frames.GetDigits());
        EXPECT_EQ(0u, frames.GetFrameStart());
        EXPECT_EQ(0u, frames.GetFrameCount());

        ASSERT_EQ(c.cReports, reports.size()) << ::testing::PrintToString(reports);
        int nLine = ParseVerifyLine(reports[0]);
        EXPECT_NE(0, nLine) << reports[0];
        for (const std::string &text : reports)
            EXPECT_EQ(nLine, ParseVerifyLine(text)) << text;
    }
}

TEST(NumberedFramesTest, GetFrameFileNameFailsEmptyWhenThePathWouldNotFit)
{
    // Directory, stem and four digits with ".bmp" make exactly 260 characters;
    // the files need not exist to be named.
    const std::string directory = "C:\\anim\\";
    const std::string stem(PATHNAME_SIZE - 1 - directory.size() - 8, 's');
    CNumberedFrames frames;
    ASSERT_TRUE(frames.ReadFile((directory + stem + "0001.bmp").c_str()));
    ASSERT_EQ(4, frames.GetDigits());

    const struct {
        DWORD dwFrame;
        const char *digits;   // null: the name does not fit
    } cases[] = {
        {1, "0001"},
        {9999, "9999"},
        {10000, nullptr},
        {4294967295UL, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dwFrame);
        CPathName name("C:\\previous.bmp");
        EXPECT_FALSE(frames.GetFrameFileName(name, c.dwFrame));
        if (c.digits) {
            EXPECT_EQ(directory + stem + c.digits + ".bmp", name.m_PathName);
            EXPECT_EQ(PATHNAME_SIZE - 1, lstrlenA(name.m_PathName));
        } else {
            EXPECT_STREQ("", name.m_PathName);
        }
    }
}

TEST(NumberedFramesTest, SaveFileSucceedsAndWritesNothing)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(folder.Touch({"walk0001.bmp"}));
    CNumberedFrames frames;
    ASSERT_TRUE(frames.ReadFile((folder.Path() + "walk0001.bmp").c_str()));

    // Without a display the message box returns at once.
    EXPECT_TRUE(frames.SaveFile((folder.Path() + "walk0001.bmp").c_str()));
    EXPECT_TRUE(frames.SaveFile((folder.Path() + "copy0001.bmp").c_str()));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA((folder.Path() + "walk0001.bmp").c_str(),
                                     GetFileExInfoStandard, &data));
    EXPECT_EQ(0u, data.nFileSizeLow);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA((folder.Path() + "copy0001.bmp").c_str()));
}

TEST(NumberedFramesTest, ConstructionAndClassInformation)
{
    CNumberedFrames frames;
    EXPECT_EQ(0u, frames.GetFrameStart());
    EXPECT_EQ(0u, frames.GetFrameCount());
    EXPECT_EQ(4, frames.GetDigits());
    EXPECT_STREQ("", frames.GetDirectory());
    EXPECT_STREQ("", frames.GetBaseName());
    EXPECT_STREQ("", frames.GetExtension());
    EXPECT_FALSE(frames.IsValidFrame(0));
    EXPECT_EQ(1u, frames.GetTimeScale());

    EXPECT_STREQ("CNumberedFrames", frames.GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(frames.IsKindOf(RUNTIME_CLASS(CNumberedFrames)));
    EXPECT_TRUE(frames.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(frames.IsKindOf(RUNTIME_CLASS(CPathName)));
}

} // namespace
