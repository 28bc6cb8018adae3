#include "zpx.h"

#include <stdarg.h>
#include <stdio.h>

static const char THIS_FILE[] = "ZPXDBG";

namespace {

// "<module file name>: ", written once at start-up and only read afterwards.
char g_szDebugPrefix[264];

// Initialises the diagnostics state for this module and the debug prefix;
// it runs during static initialisation, after the module object.
struct CZpxDebugStartup {
    CZpxDebugStartup()
    {
        HMODULE hModule = GetModuleHandleA("Kestrova");
        DIAGNOSTICS_Initialize(hModule);
        DIAGNOSTICS_SetMode(0);

        CPathName modulePath;
        PATHNAME szName;
        if (modulePath.m_PathName != NULL
            && GetModuleFileNameA(hModule, modulePath.m_PathName, PATHNAME_SIZE) != 0
            && PATHNAME_GetName(modulePath.m_PathName, szName))
            wsprintfA(g_szDebugPrefix, "%s: ", szName);
    }
};

CZpxDebugStartup g_startup __attribute__((init_priority(ZPX_INIT_DIAGNOSTICS)));

} // namespace

void ZpxDebugPrintf(LPCSTR lpszFormat, ...)
{
    char szBuffer[512];
    int nPrefix = wsprintfA(szBuffer, "%s[%08x]:", g_szDebugPrefix,
                            (unsigned)GetCurrentThreadId());

    // The runtime's own formatter, which takes the "%Fs" of the verify line.
    va_list args;
    va_start(args, lpszFormat);
    int nBuf = _vscprintf(lpszFormat, args);
    va_end(args);

    va_start(args, lpszFormat);
    _vsnprintf(szBuffer + nPrefix, sizeof(szBuffer) - 1 - nPrefix, lpszFormat, args);
    va_end(args);
    szBuffer[sizeof(szBuffer) - 1] = '\0';

    if (nBuf >= (int)sizeof(szBuffer))
        DIAGNOSTICS_Assertion("nBuf < sizeof(szBuffer)", THIS_FILE, __LINE__);

    OutputDebugStringA(szBuffer);
}
