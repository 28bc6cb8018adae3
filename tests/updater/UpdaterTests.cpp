// The common-controls updater: the version reading and the decision over
// real version resources, Wine's own comctl32.dll, and the package start
// through separate processes: the shipped updater.exe, and the same routine
// run over a folder with an old comctl32.dll, with a stand-in package that
// logs how it was started and when it ended.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "updater.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace {

const char PACKAGE_NAME[] = "40comupd.exe";
const char PACKAGE_LOG[] = "40comupd.log";
const char MISSING[] = "missing";   // a fixture name that the build makes no file for

std::string ProgramFolder()
{
    char sz[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, sz, sizeof(sz));
    if (cch == 0 || cch >= sizeof(sz))
        return std::string();
    std::string path(sz);
    return path.substr(0, path.find_last_of('\\') + 1);
}

// Where the build put the version libraries, the stand-in package and the
// program that runs the routine over a folder.
std::string FixtureFolder()
{
    std::string relative = UPDATER_FIXTURES;
    for (char &c : relative)
        if (c == '/')
            c = '\\';
    return ProgramFolder() + relative + "\\";
}

std::string FixtureDll(const std::string &version)
{
    return FixtureFolder() + "v" + version + ".dll";
}

std::string VersionText(DWORD dwMS, DWORD dwLS)
{
    char sz[64];
    wsprintfA(sz, "%u.%u.%u.%u", (unsigned)HIWORD(dwMS), (unsigned)LOWORD(dwMS),
              (unsigned)HIWORD(dwLS), (unsigned)LOWORD(dwLS));
    return sz;
}

bool Copy(const std::string &from, const std::string &to)
{
    if (CopyFileA(from.c_str(), to.c_str(), FALSE))
        return true;
    ADD_FAILURE() << "cannot copy " << from << " to " << to << ", error " << GetLastError();
    return false;
}

std::string SystemDirectory()
{
    char sz[MAX_PATH];
    UINT cch = GetSystemDirectoryA(sz, sizeof(sz));
    return cch != 0 && cch < sizeof(sz) ? sz : "";
}

// The fixture libraries by the version they carry; "none" has resources but
// no version information.
struct VersionCase {
    const char *fixture;
    const char *version;     // what reads back; nullptr when nothing does
    bool fUpdate;
};
const VersionCase VERSIONS[] = {
    {"4.72.2106.4", "4.72.2106.4", false},
    {"4.72.2106.3", "4.72.2106.3", true},
    {"4.71.9999.9999", "4.71.9999.9999", true},   // a larger low word does not make up for it
    {"4.73.0.0", "4.73.0.0", false},
    {"5.0.0.0", "5.0.0.0", false},
    // Words with the top bit set: a signed comparison gets these wrong.
    {"4.72.65535.65535", "4.72.65535.65535", false},
    {"32768.0.0.0", "32768.0.0.0", false},
    {"0.0.0.0", "0.0.0.0", true},
    {"none", nullptr, true},
    {MISSING, nullptr, true},
};

TEST(UpdaterVersion, ReadsTheFixedFileVersion)
{
    for (const VersionCase &c : VERSIONS) {
        SCOPED_TRACE(c.fixture);
        DWORD dwMS = 0xdeadbeef, dwLS = 0xdeadbeef;
        BOOL fRead = UPDATER_ReadFileVersion(FixtureDll(c.fixture).c_str(), &dwMS, &dwLS);
        EXPECT_EQ(c.version != nullptr, !!fRead);
        EXPECT_EQ(c.version ? c.version : "0.0.0.0", VersionText(dwMS, dwLS));
    }
}

TEST(UpdaterVersion, AFolderThatCannotBeNamedNeedsTheUpdate)
{
    EXPECT_TRUE(UPDATER_IsUpdateNeeded(""));
    EXPECT_TRUE(UPDATER_IsUpdateNeeded(std::string(300, 'a').c_str()));
}

TEST(UpdaterVersion, WinesComctl32IsNewEnough)
{
    const std::string system = SystemDirectory();
    ASSERT_FALSE(system.empty());
    DWORD dwMS = 0xdeadbeef, dwLS = 0xdeadbeef;
    ASSERT_TRUE(UPDATER_ReadFileVersion((system + "\\comctl32.dll").c_str(), &dwMS, &dwLS));
    EXPECT_EQ("5.81.4704.1100", VersionText(dwMS, dwLS));
    EXPECT_FALSE(UPDATER_IsUpdateNeeded(system.c_str()));
}

// Wine gives its built-in comctl32 for any file of that name, even one
// that is only read for its resources; Windows reads the file.  The program
// that runs the routine over its folder is told to load the file itself.
// The setting names only that program, so it is left in the prefix: runs of
// both architectures share it.
bool LetTheFolderProgramReadComctl32Files()
{
    const std::string key =
        std::string("Software\\Wine\\AppDefaults\\") + UPDATER_RUN_OVER_FOLDER + "\\DllOverrides";
    HKEY hKey;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &hKey, nullptr);
    if (rc == ERROR_SUCCESS) {
        static const char ORDER[] = "native,builtin";
        rc = RegSetValueExA(hKey, "comctl32", 0, REG_SZ, (const BYTE *)ORDER, sizeof(ORDER));
        RegCloseKey(hKey);
    }
    if (rc == ERROR_SUCCESS)
        return true;
    ADD_FAILURE() << "cannot set the load order in " << key << ", error " << rc;
    return false;
}

// Runs a program with the given arguments and current directory; its exit
// code, or a failure when it cannot start or does not end.
DWORD RunProgram(const std::string &program, const std::string &arguments,
                 const std::string &directory)
{
    std::string command = "\"" + program + "\"";
    if (!arguments.empty())
        command += " \"" + arguments + "\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start " << program << ", error " << GetLastError();
        return 0xdeadbeef;
    }
    DWORD dwExit = 0xdeadbeef;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &dwExit);
    } else {
        ADD_FAILURE() << program << " did not end";
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return dwExit;
}

enum class Program {
    Shipped,        // updater.exe, over the system directory
    OverItsFolder,  // the same routine over the folder it runs from
};

// One run in a folder of its own, with a second, empty folder as the
// current directory.  When the package is there, a copy sits in the current
// directory as well: the copy in the program's own folder must be the one
// started, with "/Q", shown, and waited for.
void ExpectRun(Program program, const char *comctl32, bool fPackage, bool fStarted)
{
    TempFolder own("kstupd"), current("kstcwd");
    const char *name = program == Program::Shipped ? UPDATER_PROGRAM : UPDATER_RUN_OVER_FOLDER;
    const std::string path = own.Path() + name;
    ASSERT_TRUE(Copy((program == Program::Shipped ? ProgramFolder() : FixtureFolder()) + name, path));
    if (comctl32 != nullptr && lstrcmpA(comctl32, MISSING) != 0) {
        ASSERT_TRUE(Copy(FixtureDll(comctl32), own.Path() + "comctl32.dll"));
    }
    if (fPackage) {
        ASSERT_TRUE(Copy(FixtureFolder() + UPDATER_STANDIN, own.Path() + PACKAGE_NAME));
        ASSERT_TRUE(Copy(FixtureFolder() + UPDATER_STANDIN, current.Path() + PACKAGE_NAME));
    }

    if (program == Program::Shipped) {
        EXPECT_EQ(0u, RunProgram(path, "", current.Path()));
    } else {
        ASSERT_TRUE(LetTheFolderProgramReadComctl32Files());
        // Without its closing backslash, which would escape the closing quote.
        const std::string folder = own.Path().substr(0, own.Path().size() - 1);
        EXPECT_EQ(0u, RunProgram(path, folder, current.Path()));
    }

    // Read as the program ended: "end" is there only if it waited.
    const std::vector<std::string> log = ReadTextLines(own.Path() + PACKAGE_LOG);
    if (fStarted) {
        const std::vector<std::string> expected = {
            "path=" + own.Path() + PACKAGE_NAME,
            "cmd=40comupd.exe /Q",
            "flags=1 show=5",
            "end",
        };
        EXPECT_EQ(expected, log);
    } else {
        EXPECT_TRUE(log.empty()) << log.size() << " lines, first: " << log[0];
    }
    EXPECT_TRUE(ReadTextLines(current.Path() + PACKAGE_LOG).empty());
}

TEST(UpdaterProgram, DecidesOnTheComctl32InItsFolder)
{
    for (const VersionCase &c : VERSIONS) {
        SCOPED_TRACE(c.fixture);
        ExpectRun(Program::OverItsFolder, c.fixture, true, c.fUpdate);
    }
}

TEST(UpdaterProgram, WithoutThePackageStillEndsWithZero)
{
    ExpectRun(Program::OverItsFolder, "4.72.2106.3", false, false);
}

TEST(UpdaterProgram, StartsNothingOverWinesComctl32)
{
    for (bool fPackage : {true, false}) {
        SCOPED_TRACE(fPackage ? "package present" : "no package");
        ExpectRun(Program::Shipped, nullptr, fPackage, false);
    }
}

} // namespace
