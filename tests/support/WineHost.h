// What the test programs need of the host they run on: Windows programs
// and Unix programs started through Wine, the built KESTROVA.dll registered
// for AVIFile, and the windows of a dialog's thread driven from another.
#ifndef KESTROVA_TEST_WINEHOST_H
#define KESTROVA_TEST_WINEHOST_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TempFolder;

// ---- small helpers --------------------------------------------------------------

// HRESULTs compared as hex text, so that a failure shows both codes.
std::string HrText(HRESULT hr);

#define EXPECT_HR(expected, actual) EXPECT_EQ(HrText(expected), HrText(actual))
#define ASSERT_HR(expected, actual) ASSERT_EQ(HrText(expected), HrText(actual))

// Text in the ANSI code page, as wide text.
std::wstring Wide(const std::string &text);
// Wide text as ASCII, anything else as '?': enough for names the tests chose.
std::string Narrow(const WCHAR *pwsz);

bool FileExists(const std::string &path);

// This program's path, and its folder with the backslash; both empty when
// the path does not fit in MAX_PATH.
std::string ExePath();
std::string ExeFolder();

// Runs a Windows program to its end; its output (both streams) goes to
// pszOutput when given.  The exit code, or -1 when it could not run or did
// not end in time.
int RunProgram(const std::string &commandLine, const char *pszOutput = nullptr);

// ---- Unix programs, started through Wine ----------------------------------------

// The host's name for a Windows path; empty outside Wine.
std::string UnixPath(const std::string &windowsPath);
bool UnixFileExists(const char *pszUnixPath);

// Runs shell commands, one a line, in the folder, stopping at the first
// that fails; gives the exit code, or -1 when they did not start or end,
// and their standard output followed by their standard error.  It leaves
// unix.sh, unix.out, unix.err and unix.rc in the folder.
int RunUnix(const TempFolder &folder, const std::string &commands, std::string *pOutput);

// ---- the library, registered for the whole run ------------------------------------

// Registers the KESTROVA.dll beside this program with the platform's
// regsvr32, as a user installs it: AVIFile finds the handler only through
// the registry.  A process that has pszSkipWhenSet in its environment (one
// this program started again) registers nothing.
class RegisteredLibrary : public ::testing::Environment {
public:
    explicit RegisteredLibrary(const char *pszSkipWhenSet = nullptr) : m_pszSkipWhenSet(pszSkipWhenSet) {}
    void SetUp() override;

private:
    const char *m_pszSkipWhenSet;
};

// What DllCanUnloadNow of the KESTROVA.dll this process has loaded answers;
// E_HANDLE when none is loaded.
HRESULT CanUnloadNow();

// ---- bytes of the files the tests write -----------------------------------------------

// Little-endian, as in bitmap and RIFF files.
void Put16(std::vector<BYTE> &b, unsigned v);
void Put32(std::vector<BYTE> &b, unsigned long v);

// The file header and BITMAPINFOHEADER of an uncompressed bitmap file; its
// colour table of cColors entries and cbBits of pixels are the caller's to
// add.
void PutBitmapFileHeaders(std::vector<BYTE> &b, LONG width, LONG height, WORD bits, DWORD cColors,
                          DWORD cbBits);

// ---- windows of a dialog's thread ---------------------------------------------------

// Every message to the dialog's thread has a time limit, so that a thread
// that hangs fails the test instead of stopping it; -1 when it ran out.
LRESULT Send(HWND hwnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
std::string Text(HWND hwnd);
std::string ClassName(HWND hwnd);
void Type(HWND hdlg, int nId, const std::string &text);
// A click as the dialog sees it: the focus moves to the button, then the
// button reports the click.
void Press(HWND hdlg, int nId);

#endif
