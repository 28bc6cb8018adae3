/*
 * Test helpers for running on Wine: text and path conversions, Windows programs started with a
 * time limit, shell scripts run on the host through Wine's path exports, registration of the built
 * library, little-endian file headers, and messages to a dialog on another thread. Every program
 * run waits for the program's end, or for its result file, before returning, so callers can read
 * the outputs right away. Failures come back as -1, empty text or a bracketed note, never as
 * exceptions.
 */
#include "WineHost.h"

#include "TempFolder.h"

#include <stdlib.h>

// ---- small helpers --------------------------------------------------------------

std::string HrText(HRESULT hr)
{
    char sz[16];
    // e.g. E_FAIL prints as 0x80004005.
    wsprintfA(sz, "0x%08lX", (unsigned long)hr);
    return sz;
}

std::wstring Wide(const std::string &text)
{
    // Called without a buffer, this returns the length including the terminator, or 0 on failure;
    // the string always gets at least one character, so &wide[0] is valid.
    int cch = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(cch > 0 ? (size_t)cch : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], cch);
    // Cuts the string at the terminator, so size() is the text length, and 0 after a failed
    // conversion.
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

std::string Narrow(const WCHAR *pwsz)
{
    std::string text;
    for (; *pwsz != 0; ++pwsz)
        text += *pwsz < 0x80 ? (char)*pwsz : '?';
    return text;
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ExePath()
{
    char sz[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, sz, sizeof(sz));
    // A result equal to the buffer size means the path was cut short, so it is dropped.
    return std::string(sz, cch < sizeof(sz) ? cch : 0);
}

std::string ExeFolder()
{
    const std::string path = ExePath();
    // npos + 1 wraps to 0, so a path without a backslash, or an empty one, gives an empty folder.
    return path.substr(0, path.find_last_of('\\') + 1);
}

int RunProgram(const std::string &commandLine, const char *pszOutput)
{
    // Inheritable, so the child can write to the file through its standard handles.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOutput = INVALID_HANDLE_VALUE;
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    if (pszOutput != nullptr) {
        hOutput = CreateFileA(pszOutput, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hOutput == INVALID_HANDLE_VALUE)
            return -1;
        si.dwFlags = STARTF_USESTDHANDLES;
        // Standard input passes through unchanged; only output and error are redirected.
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = hOutput;
        si.hStdError = hOutput;
    }
    PROCESS_INFORMATION pi;
    // CreateProcessA may write into the command line, so it gets a writable copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Handles are inherited only when the output file is to be.
    BOOL fStarted = CreateProcessA(nullptr, line.data(), nullptr, nullptr, pszOutput != nullptr, 0,
                                   nullptr, nullptr, &si, &pi);
    // The child holds its own inherited handle by now; closing ours leaves the file to the child
    // alone.
    if (hOutput != INVALID_HANDLE_VALUE)
        CloseHandle(hOutput);
    if (!fStarted)
        return -1;
    DWORD dwExit = (DWORD)-1;
    // Waits two minutes at most; a timeout or an exit code that cannot be read gives -1.
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0
        || !GetExitCodeProcess(pi.hProcess, &dwExit))
        dwExit = (DWORD)-1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)dwExit;
}

// ---- Unix programs, started through Wine ----------------------------------------

typedef char *(CDECL *WINE_GET_UNIX_FILE_NAME)(LPCWSTR);
typedef WCHAR *(CDECL *WINE_GET_DOS_FILE_NAME)(LPCSTR);

std::string UnixPath(const std::string &windowsPath)
{
    // Looked up at run time; when kernel32 lacks the export, the result is empty.
    auto pfn = (WINE_GET_UNIX_FILE_NAME)(void *)GetProcAddress(GetModuleHandleA("kernel32"),
                                                              "wine_get_unix_file_name");
    if (pfn == nullptr)
        return std::string();
    char *psz = pfn(Wide(windowsPath).c_str());
    if (psz == nullptr)
        return std::string();
    std::string path(psz);
    // Freed on the process heap, where the export allocates the name.
    HeapFree(GetProcessHeap(), 0, psz);
    return path;
}

bool UnixFileExists(const char *pszUnixPath)
{
    auto pfn = (WINE_GET_DOS_FILE_NAME)(void *)GetProcAddress(GetModuleHandleA("kernel32"),
                                                             "wine_get_dos_file_name");
    if (pfn == nullptr)
        return false;
    WCHAR *pwsz = pfn(pszUnixPath);
    if (pwsz == nullptr)
        return false;
    bool fExists = GetFileAttributesW(pwsz) != INVALID_FILE_ATTRIBUTES;
    HeapFree(GetProcessHeap(), 0, pwsz);
    return fExists;
}

// Wine starts a Unix program without a process handle to wait on, so the
// script leaves its exit code in a file, renamed into place when complete,
// and we poll for that file.  The commands go through a script file, so
// they need no quoting for a command line.
int RunUnix(const TempFolder &folder, const std::string &commands, std::string *pOutput)
{
    const std::string dir = UnixPath(folder.Path());
    if (dir.empty())
        return -1;
    const std::string done = folder.Path() + "unix.rc";
    // A result file left by an earlier run would end the wait at once.
    DeleteFileA(done.c_str());
    // set -e stops the subshell at the first failing command, and its status becomes $?; the code
    // is written to a temporary file and renamed, so unix.rc appears only once it is complete.
    const std::string script = "cd '" + dir + "' || exit 1\n( set -e\n" + commands
                               + "\n) > unix.out 2> unix.err < /dev/null\necho $? > unix.rc.tmp\n"
                                 "mv unix.rc.tmp unix.rc\n";
    folder.Write("unix.sh", std::vector<BYTE>(script.begin(), script.end()));
    // Double-quoted for the Windows command line, while the script single-quotes the same folder
    // for the shell.
    std::string line = "/bin/sh \"" + dir + "unix.sh\"";
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    // pi was zeroed, so a handle the start did not fill in is not closed.
    if (pi.hThread != nullptr)
        CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr)
        CloseHandle(pi.hProcess);
    // 2400 polls of 50 ms make two minutes, the same limit RunProgram uses.
    for (int i = 0; i < 2400 && !FileExists(done); ++i)
        Sleep(50);
    if (!FileExists(done))
        return -1;
    if (pOutput != nullptr)
        *pOutput = ReadFileBytes(folder.Path() + "unix.out") + ReadFileBytes(folder.Path() + "unix.err");
    // atoi reads the number and stops at the newline after it.
    return atoi(ReadFileBytes(done).c_str());
}

// ---- the library, registered for the whole run ------------------------------------

void RegisteredLibrary::SetUp()
{
    if (m_pszSkipWhenSet != nullptr && getenv(m_pszSkipWhenSet) != nullptr)
        return;
    const std::string dll = ExeFolder() + "KESTROVA.dll";
    ASSERT_TRUE(FileExists(dll)) << dll << " is missing";
    // /s keeps regsvr32 from showing a message, so a failure shows only in the exit code.
    ASSERT_EQ(0, RunProgram("regsvr32.exe /s \"" + dll + "\"")) << "regsvr32 of " << dll;
}

typedef HRESULT(STDAPICALLTYPE *DLLCANUNLOADNOW)(void);

HRESULT CanUnloadNow()
{
    // GetModuleHandleA takes no reference, so this check leaves the library's load count
    // unchanged.
    HMODULE hModule = GetModuleHandleA("KESTROVA.dll");
    if (hModule == nullptr)
        return E_HANDLE;
    auto pfn = (DLLCANUNLOADNOW)(void *)GetProcAddress(hModule, "DllCanUnloadNow");
    return pfn != nullptr ? pfn() : E_NOTIMPL;
}

// ---- bytes of the files the tests write -----------------------------------------------

void Put16(std::vector<BYTE> &b, unsigned v)
{
    b.push_back((BYTE)v);
    b.push_back((BYTE)(v >> 8));
}

void Put32(std::vector<BYTE> &b, unsigned long v)
{
    Put16(b, (unsigned)(v & 0xFFFF));
    Put16(b, (unsigned)(v >> 16));
}

void PutBitmapFileHeaders(std::vector<BYTE> &b, LONG width, LONG height, WORD bits, DWORD cColors,
                          DWORD cbBits)
{
    // 14 bytes of file header and 40 of BITMAPINFOHEADER, then 4 per colour entry; e.g. 256
    // colours put the pixels at 1078.
    const unsigned long offBits = 14 + 40 + 4 * (unsigned long)cColors;
    Put16(b, 0x4D42);   // "BM"
    // The whole file size: headers, colour table and pixels.
    Put32(b, offBits + cbBits);
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, (unsigned long)width);
    Put32(b, (unsigned long)height);
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, BI_RGB);
    Put32(b, cbBits);
    Put32(b, 0);   // pixels per metre
    Put32(b, 0);
    // biClrUsed, then a biClrImportant of 0, which counts every colour as important.
    Put32(b, cColors);
    Put32(b, 0);
}

// ---- windows of a dialog's thread ---------------------------------------------------

LRESULT Send(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    // Five seconds at most; a timeout or failure becomes -1, which Text reports as a note.
    if (!SendMessageTimeoutA(hwnd, uMsg, wParam, lParam, SMTO_NORMAL, 5000, &result))
        return -1;
    return (LRESULT)result;
}

std::string Text(HWND hwnd)
{
    char sz[1024];
    if (hwnd == NULL)
        return "<no window>";
    // WM_GETTEXT copies at most sizeof(sz) - 1 characters and returns how many it copied.
    LRESULT cch = Send(hwnd, WM_GETTEXT, sizeof(sz), (LPARAM)sz);
    return cch < 0 ? "<no answer>" : std::string(sz, (size_t)cch);
}

std::string ClassName(HWND hwnd)
{
    char sz[64] = "";
    // On failure the buffer stays empty, giving an empty name.
    GetClassNameA(hwnd, sz, sizeof(sz));
    return sz;
}

void Type(HWND hdlg, int nId, const std::string &text)
{
    // The whole text is set at once, not typed key by key, and the call is bounded by Send's time
    // limit.
    Send(GetDlgItem(hdlg, nId), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

void Press(HWND hdlg, int nId)
{
    HWND hButton = GetDlgItem(hdlg, nId);
    if (hButton != NULL)
        Send(hdlg, WM_NEXTDLGCTL, (WPARAM)hButton, TRUE);
    // Posted rather than sent, so the test thread does not wait while the dialog handles the
    // click.
    PostMessageA(hdlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), (LPARAM)hButton);
}
