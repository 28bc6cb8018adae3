// Stands in for the update package.  It appends to 40comupd.log in its own
// folder: its path, its command line and how it was asked to show itself
// when it starts, then "end" after a pause, just before it exits.
#include <windows.h>

#include <stdio.h>

namespace {

char g_szLog[MAX_PATH];

// One open and close a line, so that each line is on disk before the next
// step: whoever reads the log sees exactly how far the package got.
void AppendLine(const char *pszText)
{
    FILE *fp = fopen(g_szLog, "ab");
    if (fp != nullptr) {
        fprintf(fp, "%s\r\n", pszText);
        fclose(fp);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    char szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, szPath, sizeof(szPath));
    if (cch == 0 || cch >= sizeof(szPath))
        return 1;
    lstrcpyA(g_szLog, szPath);
    char *pszName = strrchr(g_szLog, '\\');
    if (pszName == nullptr)
        return 1;
    lstrcpyA(pszName + 1, "40comupd.log");

    STARTUPINFOA si;
    GetStartupInfoA(&si);
    char szLine[MAX_PATH + 64];
    wsprintfA(szLine, "path=%s", szPath);
    AppendLine(szLine);
    wsprintfA(szLine, "cmd=%s", GetCommandLineA());
    AppendLine(szLine);
    wsprintfA(szLine, "flags=%lu show=%u", si.dwFlags, (unsigned)si.wShowWindow);
    AppendLine(szLine);

    Sleep(500);
    AppendLine("end");
    // The updater does not look at the package's exit code.
    return 7;
}
