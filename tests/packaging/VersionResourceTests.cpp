// The shipped files carry the project's version in their version
// information, fixed part and texts alike.
#include <gtest/gtest.h>

#include "KestrovaVersion.h"
#include "WineHost.h"
#include "updater.h"

#include <string>

namespace {

// Reads one named string of the file's version texts; each failure returns a bracketed note
// instead, so a failing EXPECT_EQ shows which step went wrong.
std::string VersionText(const std::string &path, const char *name)
{
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeA(path.c_str(), &dwHandle);
    if (cb == 0)
        return "<no version information>";
    std::string info(cb, '\0');
    if (!GetFileVersionInfoA(path.c_str(), 0, cb, &info[0]))
        return "<unreadable version information>";
    LPSTR pszValue = nullptr;
    UINT cch = 0;
    std::string block = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(&info[0], block.c_str(), (LPVOID *)&pszValue, &cch) || pszValue == nullptr)
        return "<no " + block + ">";
    return pszValue;
}

} // namespace

TEST(VersionResource, ShippedFilesCarryTheProjectVersion)
{
    const DWORD dwExpectedMS = KESTROVA_VERSION_MAJOR << 16 | KESTROVA_VERSION_MINOR;
    const DWORD dwExpectedLS = KESTROVA_VERSION_PATCH << 16 | KESTROVA_VERSION_BUILD;
    for (const char *name : {"KESTROVA.dll", "updater.exe"}) {
        // One loop checks both files, so each failure is labelled with its file.
        SCOPED_TRACE(name);
        const std::string path = ExeFolder() + name;
        DWORD dwMS = 0xdeadbeef, dwLS = 0xdeadbeef;
        // ASSERT ends the whole test at the first file whose version cannot be read.
        ASSERT_TRUE(UPDATER_ReadFileVersion(path.c_str(), &dwMS, &dwLS)) << path;
        EXPECT_EQ(dwExpectedMS, dwMS);
        EXPECT_EQ(dwExpectedLS, dwLS);
        EXPECT_EQ(KESTROVA_VERSION_TEXT, VersionText(path, "FileVersion"));
        EXPECT_EQ(KESTROVA_VERSION_TEXT, VersionText(path, "ProductVersion"));
        EXPECT_EQ("KESTROVA", VersionText(path, "ProductName"));
    }
}
