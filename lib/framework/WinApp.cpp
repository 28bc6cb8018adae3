/*
 * Holds the one module object that a CWinApp constructor registers, and gives the rest of the
 * library its module handle, resource strings and message boxes. DllMain gives that object its
 * module handle, runs InitInstance on load and ExitInstance on unload.
 */
#include "framework_wnd.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CWinApp, CObject)

namespace {
CWinApp *g_pApp = NULL;
}

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_hInstance(NULL), m_pszAppName(lpszAppName)
{
    // The most recently constructed object becomes the module object.
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    // Clears the pointer only when this object is still the registered one.
    if (g_pApp == this)
        g_pApp = NULL;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

CWinApp *AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_pApp != NULL ? g_pApp->m_hInstance : NULL;
}

HINSTANCE AfxGetResourceHandle()
{
    HINSTANCE hInstance = AfxGetInstanceHandle();
    // Until DllMain has stored the module handle, resources come from the process's executable.
    return hInstance != NULL ? hInstance : GetModuleHandleA(NULL);
}

CString AfxLoadString(UINT nID)
{
    char sz[512];
    int cch = LoadStringA(AfxGetResourceHandle(), nID, sz, sizeof(sz));
    // A missing string gives an empty text; longer strings are cut to 511 characters.
    return CString(cch > 0 ? sz : "");
}

CString AfxFormatString2(UINT nID, LPCSTR lpsz1, LPCSTR lpsz2)
{
    CString format = AfxLoadString(nID);
    std::string result;
    for (LPCSTR p = format; *p != '\0'; ++p) {
        // Only %1 and %2 are replaced, and any other '%' is copied: "From %1 to %2" with "0" and
        // "9" gives "From 0 to 9".
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
            result += p[1] == '1' ? lpsz1 : lpsz2;
            ++p;
        } else {
            result += *p;
        }
    }
    return CString(result.c_str());
}

int AfxMessageBox(LPCSTR lpszText, UINT nType)
{
    // Owned by the active window of this thread, the dialog that failed a
    // check; titled with the module's name.
    char szTitle[MAX_PATH] = "";
    if (g_pApp != NULL && g_pApp->m_pszAppName != NULL) {
        lstrcpynA(szTitle, g_pApp->m_pszAppName, sizeof(szTitle));
    } else {
        char szPath[MAX_PATH];
        if (GetModuleFileNameA(AfxGetResourceHandle(), szPath, sizeof(szPath))) {
            LPCSTR pszName = szPath;
            for (LPCSTR p = szPath; *p; p = CharNextA(p))
                if (*p == '\\' || *p == '/' || *p == ':')
                    pszName = p + 1;
            lstrcpynA(szTitle, pszName, sizeof(szTitle));
            // Cuts at the first dot: "C:\bin\Handler.dll" gives "Handler".
            for (char *p = szTitle; *p; p = CharNextA(p))
                if (*p == '.')
                    *p = '\0';
        }
    }
    return MessageBoxA(GetActiveWindow(), lpszText, szTitle, nType);
}

// The library's entry point: the module object learns its module and
// starts; a failed start refuses the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    CWinApp *pApp = AfxGetApp();
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        // With thread notifications turned off, the switch sees only process attach and detach.
        DisableThreadLibraryCalls(hInstance);
        if (pApp != NULL) {
            pApp->m_hInstance = hInstance;
            // Returning FALSE from process attach makes the library's load fail.
            if (!pApp->InitInstance())
                return FALSE;
        }
        break;
    case DLL_PROCESS_DETACH:
        if (pApp != NULL)
            pApp->ExitInstance();
        break;
    }
    return TRUE;
}
