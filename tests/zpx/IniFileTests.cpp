// Section and key names, and INI files read and written through the
// platform's profile calls; files are checked as the text on disk.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "TempFolder.h"
#include "zpx.h"

namespace {

// The section header that CIniSection("Frame Sequence Settings") produces and that the files below
// hold; reads pass it as a plain string.
const char SECTION[] = "FRAME SEQUENCE SETTINGS";

// Each test gets a file of its own in a new folder.
class IniFileTest : public ::testing::Test {
protected:
    // Each test's file is named after the test and placed in its own TempFolder. The name is
    // appended to Path() directly, so that path must end in a separator.
    void SetUp() override
    {
        // An empty folder path would make m_path relative, so the test stops before any file is
        // written.
        ASSERT_FALSE(m_folder.Path().empty());
        m_path = m_folder.Path()
                 + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI";
    }

    TempFolder m_folder{"kini"};
    std::string m_path;
};

} // namespace

TEST(CIniSection, UpperCaseUpToTheFirstDot)
{
    // 5000 characters come back whole in upper case, so the name has no fixed length limit.
    const std::string longText(5000, 'q');
    const std::string longName(5000, 'Q');
    struct {
        const char *text;
        const char *name;
    } cases[] = {
        {"Frame Sequence Settings", "FRAME SEQUENCE SETTINGS"},
        {"a.b.c", "A"},
        {".x", ""},
        {"x.", "X"},
        {"", ""},
        {nullptr, ""},
        {longText.c_str(), longName.c_str()},
    };
    for (const auto &c : cases) {
        CIniSection section(c.text);
        // Only the first 40 characters name a failing case.
        EXPECT_STREQ(c.name, section) << (c.text ? std::string(c.text).substr(0, 40) : "(null)");
    }
}

TEST(CIniKey, MemberExpressionsGiveTheMemberName)
{
    // Together the cases fix the order of steps: cut after the last '>' (or else the last '.'),
    // then drop one leading cast, then one leading m_. So "a.b>c.m_d" stays "c.m_d", because after
    // the '>' it starts with c.
    const std::string longName(5000, 'k');
    const std::string longMember = "m_" + longName;
    // Only the part after the last '>' counts, so the long object part drops out and m_x gives x.
    const std::string longObject = std::string(5000, 'o') + "->m_x";
    struct {
        const char *text;
        const char *name;
    } cases[] = {
        {"pThis->m_fSaved", "fSaved"},
        {"Settings.m_fSaved", "fSaved"},
        {"(int)m_fSaved", "fSaved"},
        {"m_fSaved", "fSaved"},
        {"pThis->(int)m_fSaved", "fSaved"},
        {"FrameRateInFPS", "FrameRateInFPS"},
        // The last '>' wins over any '.'; without one, the last '.'.
        {"a.b>c.m_d", "c.m_d"},
        {"a.b.m_c", "c"},
        // Only a ')' after the first '(' ends a cast.
        {"(int m_x", "(int m_x"},
        {")m_x(", ")m_x("},
        {"(a)(b)m_x", "(b)m_x"},
        {"(int)", ""},
        // Marks at the very end, and the shortest texts.
        {"pThis->", ""},
        {"Settings.", ""},
        {"m_", ""},
        {"m", "m"},
        {"", ""},
        {nullptr, ""},
        {longMember.c_str(), longName.c_str()},
        {longObject.c_str(), "x"},
    };
    for (const auto &c : cases) {
        CIniKey key(c.text);
        EXPECT_STREQ(c.name, key) << (c.text ? std::string(c.text).substr(0, 40) : "(null)");
    }
}

TEST(CIniFile, Paths)
{
    CIniFile standard;
    EXPECT_STREQ("", standard.m_Path) << "no Kestrova module in a test program";

    CIniFile ini("C:\\anim\\walk0001.INI");
    EXPECT_STREQ("C:\\anim\\walk0001.INI", ini.m_Path);
    // A null module fails and leaves the path as it was.
    EXPECT_FALSE(ini.SetFromModule(NULL));
    EXPECT_STREQ("C:\\anim\\walk0001.INI", ini.m_Path);

    // An empty path fails, yet it still replaces the old one, unlike a failed SetFromModule.
    EXPECT_FALSE(ini.SetPath(""));
    EXPECT_STREQ("", ini.m_Path);
    EXPECT_TRUE(ini.SetPath("settings.ini"));
    EXPECT_STREQ("settings.ini", ini.m_Path);

    char szExe[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(NULL, szExe, sizeof(szExe)));
    std::string expected(szExe);
    // Everything after the last dot is swapped, so a program test.exe expects test.INI in the same
    // folder.
    expected = expected.substr(0, expected.rfind('.')) + ".INI";
    EXPECT_TRUE(ini.SetFromModule(GetModuleHandleA(NULL)));
    EXPECT_EQ(expected, (LPCSTR)ini.m_Path);
}

TEST_F(IniFileTest, WritesKeysInOrderAndReadsThemBack)
{
    CIniFile ini(m_path.c_str());
    const CIniSection section("Frame Sequence Settings");
    // CIniKey drops the m_, so each key is written under its member name, and the keys appear in
    // the file in the order they were written.
    EXPECT_TRUE(ini.Write(section, CIniKey("m_fWaveFile"), 1));
    EXPECT_TRUE(ini.Write(section, CIniKey("m_WaveFileName"), CString("C:\\anim\\walk0001.WAV")));
    EXPECT_TRUE(ini.Write(section, CIniKey("m_FrameRateInFPS"), 30));
    EXPECT_TRUE(ini.Write(section, CIniKey("m_fSaved"), 1));
    // INT_MIN checks that the most negative value is written in full, as -2147483648.
    EXPECT_TRUE(ini.Write(section, "Lowest", INT_MIN));

    std::vector<std::string> expected = {
        "[FRAME SEQUENCE SETTINGS]", "fWaveFile=1",          "WaveFileName=C:\\anim\\walk0001.WAV",
        "FrameRateInFPS=30",         "fSaved=1",             "Lowest=-2147483648"};
    EXPECT_EQ(expected, ReadTextLines(m_path));

    CIniFile again(m_path.c_str());
    CString name("default");
    // Reading a text returns its length, 20 for C:\anim\walk0001.WAV, and replaces the default.
    EXPECT_EQ(20, again.Read(SECTION, "WaveFileName", name));
    EXPECT_STREQ("C:\\anim\\walk0001.WAV", name);
    int value = 0;
    EXPECT_TRUE(again.Read(SECTION, "FrameRateInFPS", &value));
    EXPECT_EQ(30, value);
}

TEST_F(IniFileTest, RewritingKeepsOtherSectionsAndKeys)
{
    WriteTextFile(m_path, "[Other]\r\nkeep=1\r\n"
                      "[FRAME SEQUENCE SETTINGS]\r\nExtra=yes\r\nfSaved=0\r\n"
                      "[Last]\r\nx=y\r\n");
    CIniFile ini(m_path.c_str());
    EXPECT_TRUE(ini.Write(SECTION, "fWaveFile", 0));
    EXPECT_TRUE(ini.Write(SECTION, "fSaved", 1));
    // An empty text is still written, as a key with nothing after '='.
    EXPECT_TRUE(ini.Write(SECTION, "WaveFileName", CString("")));

    // Existing keys change where they stand, and new keys go to the end of their section, before
    // [Last]; other sections and Extra stay as they were.
    std::vector<std::string> expected = {
        "[Other]", "keep=1", "[FRAME SEQUENCE SETTINGS]", "Extra=yes", "fSaved=1", "fWaveFile=0",
        "WaveFileName=", "[Last]", "x=y"};
    EXPECT_EQ(expected, ReadTextLines(m_path));
}

TEST_F(IniFileTest, ReadingATextKeepsItWhenTheValueIsMissingOrEmpty)
{
    WriteTextFile(m_path, "[FRAME SEQUENCE SETTINGS]\r\nWaveFileName=\r\nName=walk.wav\r\n");
    CIniFile ini(m_path.c_str());
    const std::string missingPath = m_folder.Path() + "none.INI";
    CIniFile missingFile(missingPath.c_str());
    struct {
        CIniFile *pIni;
        const char *section;
        const char *key;
        int count;
        const char *text;
    } cases[] = {
        {&ini, SECTION, "Name", 8, "walk.wav"},
        {&ini, SECTION, "WaveFileName", 0, "C:\\anim\\walk0001.WAV"},
        {&ini, SECTION, "NoSuchKey", 20, "C:\\anim\\walk0001.WAV"},
        {&ini, "No Such Section", "Name", 20, "C:\\anim\\walk0001.WAV"},
        {&missingFile, SECTION, "Name", 20, "C:\\anim\\walk0001.WAV"},
    };
    for (const auto &c : cases) {
        CString value("C:\\anim\\walk0001.WAV");
        // For a missing key, section or file, the text is kept and its own length, 20, comes back
        // as the count. An empty value gives 0 and also keeps the text.
        EXPECT_EQ(c.count, c.pIni->Read(c.section, c.key, value)) << c.section << "/" << c.key;
        EXPECT_STREQ(c.text, value) << c.section << "/" << c.key;
    }
    EXPECT_FALSE(PATHNAME_Exists(missingPath.c_str())) << "reading creates no file";
}

TEST_F(IniFileTest, ReadingAnIntegerStoresOnlyADecimalNumber)
{
    WriteTextFile(m_path, "[FRAME SEQUENCE SETTINGS]\r\n"
                      "Rate=30fps\r\nLetters=fps\r\nNegative= -5\r\nEmpty=\r\n"
                      "Largest=2147483647\r\nTooLarge=2147483648\r\nMinus=-\r\n");
    // The sentinel shows that Read leaves the value untouched whenever it returns FALSE.
    const int SENTINEL = 0x5EEDBEEF;
    struct {
        const char *key;
        BOOL fStored;
        int value;
    } cases[] = {
        {"Rate", TRUE, 30},
        {"Letters", FALSE, SENTINEL},
        {"Negative", TRUE, -5},
        {"Empty", FALSE, SENTINEL},
        {"Largest", TRUE, INT_MAX},
        {"TooLarge", FALSE, SENTINEL},
        {"Minus", FALSE, SENTINEL},
        {"NoSuchKey", FALSE, SENTINEL},
    };
    CIniFile ini(m_path.c_str());
    for (const auto &c : cases) {
        int value = SENTINEL;
        // Leading digits are enough ("30fps" gives 30) and a leading space is skipped. No digits,
        // a bare '-' or a value above INT_MAX store nothing.
        EXPECT_EQ(c.fStored, ini.Read(SECTION, c.key, &value)) << c.key;
        EXPECT_EQ(c.value, value) << c.key;
    }
    // A null destination gives FALSE even for a key that holds a number.
    EXPECT_FALSE(ini.Read(SECTION, "Rate", nullptr));
}

TEST_F(IniFileTest, SectionsAndKeysAreReadWithoutRegardToCase)
{
    WriteTextFile(m_path, "[frame Sequence settings]\r\nFWAVEFILE=1\r\nwavefilename=C:\\x.wav\r\n");
    CIniFile ini(m_path.c_str());
    int fWaveFile = 0;
    EXPECT_TRUE(ini.Read(SECTION, "fWaveFile", &fWaveFile));
    EXPECT_EQ(1, fWaveFile);
    CString name;
    // Section and key names match whatever their case; 8 is the length of C:\x.wav.
    EXPECT_EQ(8, ini.Read(SECTION, "WaveFileName", name));
    EXPECT_STREQ("C:\\x.wav", name);
}

TEST_F(IniFileTest, LongValuesAreCutWithoutHarmToTheBuffer)
{
    ProfileSwitch on("BrickOwl");
    const std::string value(5000, 'v');
    CIniFile ini(m_path.c_str());
    ASSERT_TRUE(ini.Write(SECTION, "Long", CString(value.c_str())));
    ASSERT_EQ(std::vector<std::string>({"[FRAME SEQUENCE SETTINGS]", "Long=" + value}),
              ReadTextLines(m_path));

    DebugOutputCapture capture;
    CString text("old");
    // A 5000-character value comes back cut to its first 4095 characters. The empty capture shows
    // that no assertion report was raised while the switch was on.
    EXPECT_EQ(4095, ini.Read(SECTION, "Long", text));
    EXPECT_EQ(value.substr(0, 4095), (LPCSTR)text);
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}
