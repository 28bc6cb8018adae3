#include "Diagnostics.h"

// The other function modules report through this one, so it uses none of
// them: its few string operations are the platform's.

namespace {

struct DIAGNOSTICS_STATE {
    char szMessage[2048];
    WORD wMode;
    char szLogFile[261];
    char szCaption[255];
    char szPreConditionName[255];
    char szAssertionName[255];
    char szModuleName[261];
};

// Created once and kept for the life of the process; there is no lock, as
// reports are rare and each one rewrites the whole message.
DIAGNOSTICS_STATE *g_pState = NULL;

// The file name of a module path: what follows the last ':', '\\' or '/'.
// The path is walked by characters, since in a double-byte code page a
// trail byte may have the value of '\\'.
LPCSTR FileNameOf(LPCSTR lpszPath)
{
    LPCSTR lpszName = lpszPath;
    for (LPCSTR p = lpszPath; *p != '\0'; p = CharNextA(p))
        if (*p == ':' || *p == '\\' || *p == '/')
            lpszName = p + 1;
    return lpszName;
}

LPCSTR TypeName(const DIAGNOSTICS_STATE *pState, ERR_TYPE type)
{
    switch (type) {
    case ERR_ASSERTION:    return pState->szAssertionName;
    case ERR_PRECONDITION: return pState->szPreConditionName;
    default:               return "";
    }
}

void AppendToLogFile(const DIAGNOSTICS_STATE *pState)
{
    HFILE hFile = _lopen(pState->szLogFile, OF_WRITE | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        hFile = _lcreat(pState->szLogFile, 0);
    if (hFile == HFILE_ERROR)
        return;
    _llseek(hFile, 0, FILE_END);
    _lwrite(hFile, pState->szModuleName, lstrlenA(pState->szModuleName));
    _lwrite(hFile, pState->szMessage, lstrlenA(pState->szMessage));
    _lwrite(hFile, "\r\n", 2);
    _lclose(hFile);
}

void Report(LPCSTR lpszText, LPCSTR lpszSource, int nLine, ERR_TYPE type)
{
    DIAGNOSTICS_STATE *pState = g_pState;
    if (pState == NULL)
        return;

    LPCSTR lpszLeading = lpszText ? lpszText : TypeName(pState, type);
    wsprintfA(pState->szMessage, "%s in file: %s at line: %d (%s)",
              lpszLeading, lpszSource ? lpszSource : "", nLine,
              pState->szModuleName);

    if (pState->wMode & DIAG_MESSAGEBOX) {
        MessageBoxA(GetFocus(), pState->szMessage, pState->szCaption,
                    MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    } else if (pState->wMode & DIAG_OKCANCEL) {
        if (MessageBoxA(GetFocus(), pState->szMessage, lpszText,
                        MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL) == IDCANCEL)
            FatalAppExitA(0, lpszText);
    }

    if ((pState->wMode & DIAG_DEBUGSTRING) || DIAGNOSTICS_IsSwitchOn()) {
        OutputDebugStringA(pState->szModuleName);
        OutputDebugStringA(pState->szMessage);
        OutputDebugStringA("\n");
    }

    if (pState->wMode & DIAG_LOGFILE)
        AppendToLogFile(pState);
}

} // namespace

BOOL DIAGNOSTICS_Initialize(HINSTANCE hInstance)
{
    HGLOBAL hState = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT,
                                sizeof(DIAGNOSTICS_STATE));
    if (hState == NULL)
        return FALSE;
    DIAGNOSTICS_STATE *pState = static_cast<DIAGNOSTICS_STATE *>(GlobalLock(hState));
    if (pState == NULL) {
        GlobalFree(hState);
        return FALSE;
    }

    // A module path has at most 260 characters, so its name fits whole.
    char szModulePath[sizeof(pState->szModuleName)];
    if (GetModuleFileNameA(hInstance, szModulePath, sizeof(szModulePath)) != 0)
        lstrcpynA(pState->szModuleName, FileNameOf(szModulePath), sizeof(pState->szModuleName));

    lstrcpynA(pState->szCaption, "Diagnostic Message", sizeof(pState->szCaption));
    lstrcpynA(pState->szPreConditionName, "Pre-condition determined.",
              sizeof(pState->szPreConditionName));
    lstrcpynA(pState->szAssertionName, "Assertion determined.",
              sizeof(pState->szAssertionName));
    pState->wMode = 0;

    g_pState = pState;
    return TRUE;
}

BOOL DIAGNOSTICS_SetMode(WORD wMode)
{
    if (g_pState == NULL)
        return FALSE;
    if (DIAGNOSTICS_IsSwitchOn())
        wMode |= DIAG_DEBUGSTRING;
    g_pState->wMode = wMode;
    return TRUE;
}

BOOL DIAGNOSTICS_SetLogFile(LPCSTR lpszPath)
{
    if (g_pState == NULL || lpszPath == NULL
        || lstrlenA(lpszPath) >= (int)sizeof(g_pState->szLogFile))
        return FALSE;
    lstrcpynA(g_pState->szLogFile, lpszPath, sizeof(g_pState->szLogFile));
    return TRUE;
}

void DIAGNOSTICS_Assertion(LPCSTR lpszText, LPCSTR lpszSource, int nLine)
{
    Report(lpszText, lpszSource, nLine, ERR_ASSERTION);
}

void DIAGNOSTICS_PreCondition(LPCSTR lpszText, LPCSTR lpszSource, int nLine)
{
    Report(lpszText, lpszSource, nLine, ERR_PRECONDITION);
}

BOOL DIAGNOSTICS_IsSwitchOn(void)
{
    char szValue[32];
    GetProfileStringA("windows", "PerogyMaster", "", szValue, sizeof(szValue));
    return lstrcmpA(szValue, "BrickOwl") == 0;
}
