#include "updater.h"
#include "PATHNAME.h"
#include "Strings.h"

static const char COMCTL32_NAME[] = "comctl32.dll";
static const char PACKAGE_COMMAND_LINE[] = "40comupd.exe /Q";

#ifndef _WIN64
static_assert(sizeof(STARTUPINFOA) == 68, "the 32-bit STARTUPINFO is 68 bytes");
#endif

BOOL UPDATER_ReadFileVersion(LPCSTR lpszPath, DWORD *pdwVersionMS, DWORD *pdwVersionLS)
{
    *pdwVersionMS = 0;
    *pdwVersionLS = 0;

    DWORD dwHandle = 0;
    DWORD cbInfo = GetFileVersionInfoSizeA(lpszPath, &dwHandle);
    if (cbInfo == 0)
        return FALSE;

    HGLOBAL hInfo = GlobalAlloc(GHND, cbInfo);
    if (hInfo == NULL)
        return FALSE;
    LPVOID pInfo = GlobalLock(hInfo);
    if (pInfo == NULL) {
        GlobalFree(hInfo);
        return FALSE;
    }

    BOOL fRead = FALSE;
    if (GetFileVersionInfoA(lpszPath, 0, cbInfo, pInfo)) {
        VS_FIXEDFILEINFO *pFixed = NULL;
        UINT cbFixed = 0;
        // "\\" is the root block: the fixed part of the version information.
        if (VerQueryValueA(pInfo, "\\", (LPVOID *)&pFixed, &cbFixed) && pFixed != NULL
            && cbFixed >= sizeof(VS_FIXEDFILEINFO)) {
            *pdwVersionMS = pFixed->dwFileVersionMS;
            *pdwVersionLS = pFixed->dwFileVersionLS;
            fRead = TRUE;
        }
    }

    GlobalUnlock(hInfo);
    GlobalFree(hInfo);
    return fRead;
}

BOOL UPDATER_IsUpdateNeeded(LPCSTR lpszSystemDirectory)
{
    // An empty directory fails the join, and so needs the update like every
    // other case where the installed version cannot be found out.
    PATHNAME szComctl32;
    if (!PATHNAME_Join(szComctl32, lpszSystemDirectory, COMCTL32_NAME))
        return TRUE;

    DWORD dwVersionMS, dwVersionLS;
    if (!UPDATER_ReadFileVersion(szComctl32, &dwVersionMS, &dwVersionLS))
        return TRUE;

    const ULONGLONG ullInstalled = (ULONGLONG)dwVersionMS << 32 | dwVersionLS;
    const ULONGLONG ullRequired =
        (ULONGLONG)UPDATER_REQUIRED_VERSION_MS << 32 | UPDATER_REQUIRED_VERSION_LS;
    return ullInstalled < ullRequired;
}

BOOL UPDATER_StartPackage(LPCSTR lpszCommandLine, WORD wShowWindow)
{
    // CreateProcess may write to the command line it is given.
    char szCommandLine[PATHNAME_SIZE];
    if (lstrncopy(szCommandLine, lpszCommandLine, sizeof(szCommandLine)) == NULL)
        return FALSE;

    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = wShowWindow;

    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    if (!CreateProcessA(NULL, szCommandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return FALSE;

    // The package's exit code tells the updater nothing it could act on.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return TRUE;
}

int UPDATER_Run(LPCSTR lpszSystemDirectory)
{
    if (UPDATER_IsUpdateNeeded(lpszSystemDirectory))
        UPDATER_StartPackage(PACKAGE_COMMAND_LINE, SW_SHOW);
    return 0;
}

int UPDATER_Main(void)
{
    // A directory that is not there or does not fit is passed on as empty,
    // which needs the update.
    PATHNAME szSystemDirectory;
    UINT cch = GetSystemDirectoryA(szSystemDirectory, sizeof(szSystemDirectory));
    if (cch == 0 || cch >= sizeof(szSystemDirectory))
        szSystemDirectory[0] = '\0';
    return UPDATER_Run(szSystemDirectory);
}
