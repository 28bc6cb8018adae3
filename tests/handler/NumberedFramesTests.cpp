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
        EXPECT_EQ(c.dwCount, frames.GetFrameCount());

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
