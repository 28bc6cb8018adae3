// Sequence settings on disk: CSequencePropertiesDlg::Load and Save against
// settings files written by hand and checked as text, the properties flows
// in a program without a display, and what KESTROVA.dll carries.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "SequenceProperties.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The section header as a whole line: InSection puts it first, and every file that Save writes is
// expected to start with it when read back line by line through ReadTextLines.
const char SECTION_LINE[] = "[FRAME SEQUENCE SETTINGS]";

// Takes the list by value and returns it sorted, so an expected list built in any order, such as a
// frame with its WAV pushed after it, can be compared with folder.FileNames(), which the tests
// compare with lists in sorted order.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// What Load leaves in the four members.
struct Settings {
    BOOL fSaved;
    BOOL fWaveFile;
    std::string waveFileName;
    // Every expectation where no usable FrameRateInFPS value is on disk has 30 here.
    int frameRate;
};

// Found through the anonymous namespace that also holds Settings; it prints both sides of a failed
// EXPECT_EQ, and PrintToString uses it to label the Save cases, e.g. {fSaved 0, fWaveFile 1,
// "D:\snd\walk.wav", 15 fps}.
std::ostream &operator<<(std::ostream &os, const Settings &s)
{
    return os << "{fSaved " << s.fSaved << ", fWaveFile " << s.fWaveFile << ", \""
              << s.waveFileName << "\", " << s.frameRate << " fps}";
}

// All four members must match; EXPECT_EQ on two Settings uses this, so a difference in any one of
// them fails the check.
bool operator==(const Settings &a, const Settings &b)
{
    return a.fSaved == b.fSaved && a.fWaveFile == b.fWaveFile
           && a.waveFileName == b.waveFileName && a.frameRate == b.frameRate;
}

// The wave file name is copied into a std::string, so the snapshot stays valid after dlg is
// destroyed, as it is when Load below returns.
Settings Members(const CSequencePropertiesDlg &dlg)
{
    return {dlg.m_fSaved, dlg.m_fWaveFile, std::string(dlg.m_WaveFileName), dlg.m_FrameRateInFPS};
}

// Load into a fresh object whose m_fSaved was set to fSavedBefore.
Settings Load(const std::string &path, BOOL fSavedBefore = 0)
{
    CSequencePropertiesDlg dlg;
    // Set before Load because the case "no fSaved key keeps the member" expects Load to leave
    // m_fSaved as it was when the key is absent; every other case starts from 0.
    dlg.m_fSaved = fSavedBefore;
    dlg.Load(path.c_str());
    return Members(dlg);
}

// CRLF line ends and a final CRLF: InSection("fSaved=1") gives the header line, then "fSaved=1",
// each ended by "\r\n".
std::string InSection(const std::string &body)
{
    return std::string(SECTION_LINE) + "\r\n" + body + "\r\n";
}

// Settings text that a frame file is given, so that reading settings from
// the frame instead of its settings file shows.
const char FRAME_AS_SETTINGS[] =
    "[FRAME SEQUENCE SETTINGS]\r\nfWaveFile=1\r\nWaveFileName=frame.wav\r\n"
    "FrameRateInFPS=7\r\nfSaved=1\r\n";

// KESTROVA.dll from this program's folder, loaded for the object's lifetime.
class HandlerLibrary {
public:
    // The path is this executable's own path up to and including its last backslash or slash, then
    // the library name; with no separator find_last_of gives npos, npos + 1 wraps to 0 and the
    // name stands alone. A failed load is reported here without stopping the test; each test then
    // stops itself with ASSERT_NE on m_hModule.
    HandlerLibrary()
    {
        char szPath[MAX_PATH];
        DWORD cch = GetModuleFileNameA(NULL, szPath, sizeof(szPath));
        // The string is cut to the cch characters GetModuleFileNameA reports having written.
        std::string path(szPath, cch);
        m_path = path.substr(0, path.find_last_of("\\/") + 1) + "KESTROVA.dll";
        m_hModule = LoadLibraryA(m_path.c_str());
        EXPECT_NE(nullptr, m_hModule) << m_path << ", error " << GetLastError();
    }
    // Only a module that loaded is freed; with copying deleted below, each loaded module is freed
    // exactly once.
    ~HandlerLibrary()
    {
        if (m_hModule != NULL)
            FreeLibrary(m_hModule);
    }
    HandlerLibrary(const HandlerLibrary &) = delete;
    HandlerLibrary &operator=(const HandlerLibrary &) = delete;

    // Null when LoadLibraryA failed; the handle also serves LoadStringA and FindResourceA.
    HMODULE m_hModule;
    // The full path, kept for the version functions, which take a file name rather than a module
    // handle.
    std::string m_path;
};

// The form the export is called in: a window handle and a path, returning a LONG the tests expect
// to be 0.
typedef LONG(WINAPI *PropertiesFn)(HWND, LPCSTR);

// Looks an export up by name and casts it to the requested function pointer type through a plain
// function pointer; a name that is not exported yields null, which every caller checks before
// calling.
template <typename Fn>
Fn ProcAddress(HMODULE hModule, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, name)));
}

} // namespace

// Without a settings file Load gives fSaved 0, a rate of 30 and a WAV path made from the frame's
// path with .WAV in place of .bmp; fWaveFile follows only whether that WAV exists. Both runs also
// check that Load creates no file.
TEST(SequenceSettings, LoadWithoutSettingsFileGivesDefaults)
{
    for (bool fWave : {false, true}) {
        SCOPED_TRACE(fWave ? "with walk0001.WAV" : "without walk0001.WAV");
        // A new folder for each run, so the WAV of the second run cannot be seen by the first.
        TempFolder folder("kset");
        std::vector<std::string> files = {"walk0001.bmp"};
        if (fWave)
            files.push_back("walk0001.WAV");
        ASSERT_TRUE(folder.Touch(files));

        EXPECT_EQ((Settings{0, fWave, folder.Path() + "walk0001.WAV", 30}),
                  Load(folder.Path() + "walk0001.bmp"));
        EXPECT_EQ(Sorted(files), folder.FileNames()) << "Load wrote a file";
    }
}

// Each case is a settings file of its own: a rewritten profile file may be
// served from the platform's cache.
TEST(SequenceSettings, LoadReadsTheValuesOnDisk)
{
    // fSavedBefore goes into m_fSaved before Load; fSaved, fWaveFile, waveFileName and frameRate
    // are what Load should leave.
    struct Case {
        const char *label;
        std::string text;   // the settings file
        bool fWave;         // the default WAV file exists
        BOOL fSavedBefore;
        BOOL fSaved;
        BOOL fWaveFile;
        const char *waveFileName;   // null: the default WAV path
        int frameRate;
    };
    // From the rate cases: "12fps" reads as 12 and " -5" or a quoted " -5" as -5, so leading
    // digits count and a blank before them is skipped; an empty value, "abc" and 2147483648, one
    // past the largest int, all leave 30. An empty WaveFileName keeps the default path; fWaveFile
    // on disk wins over whether the WAV exists; section and key names match in any case, and the
    // same keys under another section are ignored.
    const Case cases[] = {
        {"rate with a suffix", InSection("FrameRateInFPS=12fps"), false, 0, 0, 0, nullptr, 12},
        {"empty rate", InSection("FrameRateInFPS="), false, 0, 0, 0, nullptr, 30},
        {"rate not a number", InSection("FrameRateInFPS=abc"), false, 0, 0, 0, nullptr, 30},
        {"negative rate after a blank", InSection("FrameRateInFPS= -5"), false, 0, 0, 0, nullptr, -5},
        {"quoted blank before the rate", InSection("FrameRateInFPS=\" -5\""), false, 0, 0, 0, nullptr, -5},
        {"largest rate", InSection("FrameRateInFPS=2147483647"), false, 0, 0, 0, nullptr, 2147483647},
        {"rate that overflows", InSection("FrameRateInFPS=2147483648"), false, 0, 0, 0, nullptr, 30},
        {"empty WAV name", InSection("WaveFileName="), true, 0, 0, 1, nullptr, 30},
        {"relative WAV name", InSection("WaveFileName=sound\\walk.wav"), false, 0, 0, 0, "sound\\walk.wav", 30},
        {"WAV disabled though present", InSection("fWaveFile=0"), true, 0, 0, 0, nullptr, 30},
        {"WAV enabled though missing", InSection("fWaveFile=1"), false, 0, 0, 1, nullptr, 30},
        {"saved", InSection("fSaved=1"), false, 0, 1, 0, nullptr, 30},
        {"no fSaved key keeps the member", InSection("FrameRateInFPS=12"), false, 1, 1, 0, nullptr, 12},
        {"canonical file",
         InSection("fWaveFile=1\r\nWaveFileName=D:\\snd\\a.wav\r\nFrameRateInFPS=12\r\nfSaved=1"),
         false, 0, 1, 1, "D:\\snd\\a.wav", 12},
        {"lower case",
         "[frame sequence settings]\r\nfwavefile=1\r\nwavefilename=D:\\snd\\a.wav\r\n"
         "framerateinfps=12\r\nfsaved=1\r\n",
         false, 0, 1, 1, "D:\\snd\\a.wav", 12},
        {"mixed case",
         "[Frame Sequence Settings]\r\nFWAVEFILE=1\r\nWaveFilename=D:\\snd\\a.wav\r\n"
         "FrameRateInFps=12\r\nFSaved=1\r\n",
         false, 0, 1, 1, "D:\\snd\\a.wav", 12},
        {"keys in another section",
         "[OTHER]\r\nfWaveFile=1\r\nWaveFileName=x.wav\r\nFrameRateInFPS=12\r\nfSaved=1\r\n",
         false, 0, 0, 0, nullptr, 30},
    };
    // One folder for all cases, with a stem of its own per case, so no settings file is ever
    // rewritten.
    TempFolder folder("kset");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Stems run c0_0001, c1_0001 and so on; the .INI and .WAV share the stem, and the .bmp
        // frame is never created, so Load works from the frame's path alone.
        std::string stem = folder.Path() + "c" + std::to_string(n++) + "_0001";
        WriteTextFile(stem + ".INI", c.text);
        if (c.fWave)
            WriteTextFile(stem + ".WAV", "");
        // A null waveFileName expects the default stem + ".WAV", whether or not that file was
        // written.
        std::string wave = c.waveFileName ? c.waveFileName : stem + ".WAV";

        // Debug output is captured only while Load runs; any output from reading these files,
        // valid values or not, fails the case.
        DebugOutputCapture capture;
        Settings loaded = Load(stem + ".bmp", c.fSavedBefore);
        std::vector<std::string> reports = capture.Texts();
        EXPECT_EQ((Settings{c.fSaved, c.fWaveFile, wave, c.frameRate}), loaded);
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
}

// Save needs no existing settings file: it writes the .INI beside the frame with the four keys in
// a fixed order and sets m_fSaved to 1. The second case shows a relative name and a negative rate
// written out as they stand.
TEST(SequenceSettings, SaveCreatesTheSettingsFile)
{
    const Settings cases[] = {
        {0, 1, "D:\\snd\\walk.wav", 15},
        {0, 0, "sound\\walk.wav", -5},
    };
    for (const Settings &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        TempFolder folder("kset");
        ASSERT_TRUE(folder.Touch({"walk0001.bmp"}));
        std::string frame = folder.Path() + "walk0001.bmp";

        CSequencePropertiesDlg dlg;
        dlg.m_fWaveFile = c.fWaveFile;
        dlg.m_WaveFileName = c.waveFileName.c_str();
        dlg.m_FrameRateInFPS = c.frameRate;
        // m_fSaved is never set before Save, so the 1 checked next comes from Save itself.
        dlg.Save(frame.c_str());

        EXPECT_EQ(1, dlg.m_fSaved);
        EXPECT_EQ((std::vector<std::string>{
                      SECTION_LINE,
                      "fWaveFile=" + std::to_string(c.fWaveFile),
                      "WaveFileName=" + c.waveFileName,
                      "FrameRateInFPS=" + std::to_string(c.frameRate),
                      "fSaved=1",
                  }),
                  ReadTextLines(folder.Path() + "walk0001.INI"));
        // Afterwards the folder holds only the frame and the new .INI; Save creates no WAV.
        EXPECT_EQ((std::vector<std::string>{"walk0001.INI", "walk0001.bmp"}), folder.FileNames());
        // Reading the file back gives every member Save wrote, fSaved included.
        EXPECT_EQ((Settings{1, c.fWaveFile, c.waveFileName, c.frameRate}), Load(frame));
    }
}

// Save rewrites only the keys it owns within its own section: FrameRateInFPS goes from 12 to 24
// and fSaved from 0 to 1 in place, Extra and Last stay where they were, the two keys the section
// lacked are added at its end before [After], and [Before] and [After] are left as they were.
TEST(SequenceSettings, SaveKeepsOtherSectionsAndKeys)
{
    TempFolder folder("kset");
    ASSERT_TRUE(folder.Touch({"walk0001.bmp"}));
    std::string frame = folder.Path() + "walk0001.bmp";
    std::string ini = folder.Path() + "walk0001.INI";
    WriteTextFile(ini,
              "[Before]\r\na=1\r\n"
              "[FRAME SEQUENCE SETTINGS]\r\nExtra=keep\r\nFrameRateInFPS=12\r\nfSaved=0\r\nLast=x\r\n"
              "[After]\r\nFrameRateInFPS=99\r\nb=2\r\n");

    CSequencePropertiesDlg dlg;
    dlg.Load(frame.c_str());
    // Load took 12 from the settings section, not the 99 under [After]; with no WAV present
    // fWaveFile is 0.
    EXPECT_EQ((Settings{0, 0, folder.Path() + "walk0001.WAV", 12}), Members(dlg));
    dlg.m_FrameRateInFPS = 24;
    dlg.Save(frame.c_str());

    EXPECT_EQ((std::vector<std::string>{
                  "[Before]", "a=1",
                  SECTION_LINE, "Extra=keep", "FrameRateInFPS=24", "fSaved=1", "Last=x",
                  "fWaveFile=0", "WaveFileName=" + folder.Path() + "walk0001.WAV",
                  "[After]", "FrameRateInFPS=99", "b=2",
              }),
              ReadTextLines(ini));
}

// A frame file without an extension has the settings file name + ".INI";
// the frame itself is never read or written as settings.  The second folder
// has a dot in its own name, which is no extension of the frame.
TEST(SequenceSettings, FrameWithoutExtensionKeepsItsSettingsBesideIt)
{
    for (const char *prefix : {"kset", "kset.d"}) {
        SCOPED_TRACE(prefix);
        TempFolder folder(prefix);
        std::string frame = folder.Path() + "walk0001";
        // The frame holds settings text with a rate of 7 and frame.wav, so any read from the frame
        // would show in the members instead of the defaults.
        WriteTextFile(frame, FRAME_AS_SETTINGS);

        // First without a WAV, then with one: the default WAV path is the frame's whole path plus
        // .WAV, and only fWaveFile changes.
        EXPECT_EQ((Settings{0, 0, frame + ".WAV", 30}), Load(frame));
        WriteTextFile(frame + ".WAV", "");
        EXPECT_EQ((Settings{0, 1, frame + ".WAV", 30}), Load(frame));

        CSequencePropertiesDlg dlg;
        dlg.Load(frame.c_str());
        dlg.m_FrameRateInFPS = 12;
        // Save gets the frame path; it must write frame + ".INI" and leave the frame's bytes as
        // they were.
        dlg.Save(frame.c_str());

        EXPECT_EQ(FRAME_AS_SETTINGS, ReadFileBytes(frame)) << "the frame file was written";
        EXPECT_EQ((std::vector<std::string>{"walk0001", "walk0001.INI", "walk0001.WAV"}),
                  folder.FileNames());
        // fWaveFile 1 came from the WAV beside the frame through Load, and Save wrote it out with
        // the new rate.
        EXPECT_EQ((std::vector<std::string>{SECTION_LINE, "fWaveFile=1",
                                            "WaveFileName=" + frame + ".WAV",
                                            "FrameRateInFPS=12", "fSaved=1"}),
                  ReadTextLines(frame + ".INI"));
        EXPECT_EQ((Settings{1, 1, frame + ".WAV", 12}), Load(frame));
    }
}

// Settings names longer than 260 characters are not made at all: nothing is
// written, not even under a shortened name, and Load keeps its defaults; a
// name of 259 still works.  The frames that can exist hold settings text, to
// show a read from them.
TEST(SequenceSettings, SettingsNameTooLongForAPath)
{
    struct Case {
        const char *label;
        size_t cchPath;      // length of the frame's path
        const char *ext;     // its extension, with the dot
        bool fFrameExists;
        bool fWritten;       // the settings file fits (frames without extension)
    };
    // Traced: 255 characters plus ".INI" make 259 and fit; 257 plus ".INI" make 261; 259
    // characters ending in ".b" become 257 plus ".INI", again 261; for a frame path of 300 ending
    // in ".bmp" the settings name is 300 as well, and that frame is never created.
    const Case cases[] = {
        {"no extension, settings name of 259", 255, "", true, true},
        {"no extension, settings name of 261", 257, "", true, false},
        {"short extension, settings name of 261", 259, ".b", true, false},
        {"frame path of 300", 300, ".bmp", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kset");
        size_t cchFolder = folder.Path().size();
        // The name must have more than ten filler characters, so the subtraction below cannot wrap
        // and the folder path leaves room for the case.
        ASSERT_LT(cchFolder + strlen(c.ext) + 10, c.cchPath) << folder.Path();
        // The filler makes the frame's path exactly cchPath long: with a folder path of 40
        // characters and no extension, 255 takes 215 'n's.
        std::string name = std::string(c.cchPath - cchFolder - strlen(c.ext), 'n') + c.ext;
        std::string frame = folder.Path() + name;
        std::vector<std::string> expected;
        if (c.fFrameExists) {
            WriteTextFile(frame, FRAME_AS_SETTINGS);
            expected.push_back(name);
        }

        CSequencePropertiesDlg dlg;
        dlg.Load(frame.c_str());
        // Rate 30 and fSaved 0 in every case: no too-long settings name is read, the frame's own
        // settings text is never read, and in the 259 case no .INI exists yet.
        EXPECT_EQ(30, dlg.m_FrameRateInFPS);
        EXPECT_EQ(0, dlg.m_fSaved);
        dlg.m_FrameRateInFPS = 12;
        dlg.Save(frame.c_str());

        if (c.fFrameExists) {
            EXPECT_EQ(FRAME_AS_SETTINGS, ReadFileBytes(frame)) << "the frame file was written";
        }
        // Only the settings name of 259 is written and read back with the new rate; for the others
        // the folder holds just the frame, if it exists.
        if (c.fWritten) {
            expected.push_back(name + ".INI");
            EXPECT_EQ(12, Load(frame).frameRate);
        }
        EXPECT_EQ(Sorted(expected), folder.FileNames());
    }
}

// This program carries no dialog resources and has no display: no dialog
// can be shown, which counts as not confirmed.
TEST(PropertiesWithoutDisplay, InProcessFlowsSaveNothing)
{
    for (bool fWave : {false, true}) {
        SCOPED_TRACE(fWave ? "with walk0001.WAV" : "without walk0001.WAV");
        TempFolder folder("kset");
        std::vector<std::string> files = {"walk0001.bmp"};
        if (fWave)
            files.push_back("walk0001.WAV");
        ASSERT_TRUE(folder.Touch(files));
        std::string frame = folder.Path() + "walk0001.bmp";

        {
            CSequencePropertiesDlg dlg;
            // EditProperties returns 0 when no dialog can be shown.
            EXPECT_EQ(0, dlg.EditProperties(frame.c_str()));
        }
        {
            CSequencePropertiesDlg dlg;
            // LoadOrAsk leaves the same members Load gives without a settings file, with fWaveFile
            // following the WAV.
            dlg.LoadOrAsk(frame.c_str());
            EXPECT_EQ((Settings{0, fWave, folder.Path() + "walk0001.WAV", 30}), Members(dlg));
        }
        // Neither flow wrote a file.
        EXPECT_EQ(Sorted(files), folder.FileNames());
    }
}

TEST(HandlerLibrary, PropertiesExportWithoutDisplayReturnsZero)
{
    HandlerLibrary dll;
    ASSERT_NE(nullptr, dll.m_hModule);
    // Looked up by its plain name, so an export known only under a decorated name fails here.
    PropertiesFn pfnProperties = ProcAddress<PropertiesFn>(dll.m_hModule, "KESTROVA_Properties");
    ASSERT_NE(nullptr, pfnProperties) << "no export by the plain name";

    TempFolder folder("kset");
    ASSERT_TRUE(folder.Touch({"walk0001.bmp"}));
    std::string frame = folder.Path() + "walk0001.bmp";
    // With a null window and an existing frame it returns 0 and writes no settings file; a null
    // path also returns 0.
    EXPECT_EQ(0, pfnProperties(NULL, frame.c_str()));
    EXPECT_EQ((std::vector<std::string>{"walk0001.bmp"}), folder.FileNames());
    EXPECT_EQ(0, pfnProperties(NULL, NULL));
}

TEST(HandlerLibrary, CarriesItsResources)
{
    HandlerLibrary dll;
    ASSERT_NE(nullptr, dll.m_hModule);

    // LoadStringA returns the number of characters copied, so 0 means the string is absent; sz
    // starts empty, so the text comparison shows an absent string as "".
    const struct {
        UINT nID;
        const char *text;
    } strings[] = {
        {10, "Lumavex Frame Sequence %s"},
        {11, "Lumavex Frame Sequence"},
        {0xF110, "Please enter an integer."},
        {0xF111, "Please enter an integer between %1 and %2."},
    };
    for (const auto &s : strings) {
        char sz[256] = "";
        EXPECT_LT(0, LoadStringA(dll.m_hModule, s.nID, sz, sizeof(sz))) << "string " << s.nID;
        EXPECT_STREQ(s.text, sz) << "string " << s.nID;
    }

    // The library must also hold a dialog resource with ID 129.
    EXPECT_NE(nullptr, FindResourceA(dll.m_hModule, MAKEINTRESOURCEA(129), (LPCSTR)RT_DIALOG));

    // The version functions, called through their library so that this
    // program needs no import of it.
    HMODULE hVersion = LoadLibraryA("version.dll");
    ASSERT_NE(nullptr, hVersion);
    typedef DWORD(WINAPI * SizeFn)(LPCSTR, LPDWORD);
    typedef BOOL(WINAPI * InfoFn)(LPCSTR, DWORD, DWORD, LPVOID);
    typedef BOOL(WINAPI * QueryFn)(LPCVOID, LPCSTR, LPVOID *, PUINT);
    SizeFn pfnSize = ProcAddress<SizeFn>(hVersion, "GetFileVersionInfoSizeA");
    InfoFn pfnInfo = ProcAddress<InfoFn>(hVersion, "GetFileVersionInfoA");
    QueryFn pfnQuery = ProcAddress<QueryFn>(hVersion, "VerQueryValueA");
    ASSERT_TRUE(pfnSize && pfnInfo && pfnQuery);

    // GetFileVersionInfoSizeA writes dwHandle; the value is not used afterwards.
    DWORD dwHandle = 0xdeadbeef;
    DWORD cb = pfnSize(dll.m_path.c_str(), &dwHandle);
    // A size of 0 means the file has no version resource; GetLastError gives the reason.
    ASSERT_LT(0u, cb) << "no version information, error " << GetLastError();
    std::vector<BYTE> block(cb);
    ASSERT_TRUE(pfnInfo(dll.m_path.c_str(), 0, cb, block.data()));
    LPVOID pFixed = nullptr;
    UINT cbFixed = 0;
    // The "\\" query returns the root block, a VS_FIXEDFILEINFO, and the number of bytes it takes.
    ASSERT_TRUE(pfnQuery(block.data(), "\\", &pFixed, &cbFixed));
    ASSERT_LE(sizeof(VS_FIXEDFILEINFO), cbFixed);
    // The signature the platform defines for every VS_FIXEDFILEINFO, showing the block holds real
    // version data.
    EXPECT_EQ(0xFEEF04BDu, static_cast<VS_FIXEDFILEINFO *>(pFixed)->dwSignature);
    FreeLibrary(hVersion);
}
