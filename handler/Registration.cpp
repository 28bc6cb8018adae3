// DllRegisterServer and DllUnregisterServer: the class keys that COM needs
// to load this library in process, and the extension entries by which
// AVIFile finds the classes.
#include "Classes.h"
#include "FrameSEQ.h"
#include "Server.h"
#include "guids.h"

#include <olectl.h>

static const char THIS_FILE[] = "FACTORY";

#define REG_CLSID_KEY "Clsid"
#define REG_EXTENSIONS_KEY "AVIFile\\Extensions"
#define REG_AVIFILE_KEY "AVIFile"
// AVIFILEHANDLER_CANREAD | AVIFILEHANDLER_CANWRITE
#define REG_AVIFILE_FLAGS "3"
#define REG_INPROCSERVER16_KEY "InprocServer"
#define REG_INPROCSERVER_KEY "InprocServer32"
#define REG_THREADING_KEY "ThreadingModel"
#define REG_THREADING_VALUE "Apartment"
// The 16-bit companion handler, which is not ours: only its name is written.
#define REG_COMPANION16_NAME "KESTR16.DLL"

// ZPX_VERIFY of one registry write that also notes a failure in fWritten.
#define REG_WRITE(f)                                                          \
    do {                                                                      \
        BOOL fOk_ = (f);                                                      \
        ZPX_VERIFY_TEXT(fOk_, #f);                                            \
        if (!fOk_)                                                            \
            fWritten = FALSE;                                                 \
    } while (0)

namespace {

// Carries the CLSID text through the ANSI conversion.
CString g_sRegistryText __attribute__((init_priority(ZPX_INIT_REGISTRY)));

BOOL ClsidRegistryText(REFCLSID clsid, CString &sCLSID)
{
    LPOLESTR pszCLSID = NULL;
    HRESULT hr = StringFromCLSID(clsid, &pszCLSID);
    CTaskMemHolder clsidText(SUCCEEDED(hr) ? pszCLSID : NULL);
    if (FAILED(hr))
        return FALSE;

    g_sRegistryText.Empty();
    g_sRegistryText = ZpxOleToAnsi(pszCLSID);
    sCLSID = g_sRegistryText;
    return TRUE;
}

// Deletes hParent\szSubKey with everything below it.  TRUE when it is gone,
// also when it was never there.
BOOL DeleteKeyTree(HKEY hParent, LPCSTR szSubKey)
{
    HKEY hKey;
    LONG rc = RegOpenKeyExA(hParent, szSubKey, 0, KEY_READ, &hKey);
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (!REG_OK(rc))
        return FALSE;
    // Always the first subkey: each one found is gone before the next look.
    char szName[256];
    BOOL fOk = TRUE;
    while (fOk && REG_OK(RegEnumKeyA(hKey, 0, szName, sizeof(szName))))
        fOk = DeleteKeyTree(hKey, szName);
    RegCloseKey(hKey);
    return fOk && REG_OK(RegDeleteKeyA(hParent, szSubKey));
}

// The extension entries are shared by the 32-bit and the 64-bit registry
// views, the class keys are not: an entry stays while either view still
// has the class.
BOOL IsClassInAnyView(LPCSTR szClassKey)
{
    static const REGSAM VIEWS[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (REGSAM view : VIEWS) {
        HKEY hKey;
        if (REG_OK(RegOpenKeyExA(HKEY_CLASSES_ROOT, szClassKey, 0, KEY_READ | view, &hKey))) {
            RegCloseKey(hKey);
            return TRUE;
        }
    }
    return FALSE;
}

// Whether hKey's default value names the class; the text's case does not
// matter, as in every registry form of a CLSID.
BOOL NamesClass(HKEY hKey, LPCSTR szCLSID)
{
    char szValue[64];
    DWORD dwType = 0, cbValue = sizeof(szValue) - 1;
    if (!REG_OK(RegQueryValueExA(hKey, NULL, NULL, &dwType, (BYTE *)szValue, &cbValue))
        || dwType != REG_SZ)
        return FALSE;
    szValue[cbValue] = '\0';
    return lstrcmpiA(szValue, szCLSID) == 0;
}

// Removes the extension entry while it still names the class: another
// handler registered for the extension since then keeps it.
BOOL RemoveExtensionEntry(LPCSTR szExtension, LPCSTR szCLSID)
{
    CString sKey = REG_EXTENSIONS_KEY "\\";
    sKey += szExtension;
    HKEY hKey;
    LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, sKey, 0, KEY_QUERY_VALUE, &hKey);
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (!REG_OK(rc))
        return FALSE;
    BOOL fOurs = NamesClass(hKey, szCLSID);
    RegCloseKey(hKey);
    return !fOurs || DeleteKeyTree(HKEY_CLASSES_ROOT, sKey);
}

// Writes the extension entry that names the class; an entry that cannot be
// written over (another handler's key, with subkeys of its own) is replaced.
// The extensions key belongs to AVIFile: opened, never created.  FALSE when
// it cannot be opened; a failed write clears *pfWritten and, with fReport,
// is reported.
BOOL WriteExtensionEntry(LPCSTR szExtension, const CString &sCLSID, BOOL fReport, BOOL *pfWritten)
{
    CRegistryKey clsreg(REG_CLSID_KEY);
    BOOL fOpened = clsreg.OpenRoot() && clsreg.Open(REG_EXTENSIONS_KEY);
    if (fOpened && !clsreg.CreateSubKeyValued(szExtension, sCLSID)) {
        clsreg.DeleteSubKey(szExtension);
        BOOL fWritten = TRUE;
        if (fReport)
            REG_WRITE(clsreg.CreateSubKeyValued(szExtension,sCLSID));
        else
            fWritten = clsreg.CreateSubKeyValued(szExtension, sCLSID);
        if (!fWritten)
            *pfWritten = FALSE;
    }
    clsreg.Close();
    return fOpened;
}

// The class's second extension entry, written as Kestrova_Register writes
// its first, without reports.
BOOL RegisterAlias(REFCLSID clsid, LPCSTR szAlias)
{
    CString sCLSID;
    if (!ClsidRegistryText(clsid, sCLSID))
        return FALSE;
    BOOL fWritten = TRUE;
    return WriteExtensionEntry(szAlias, sCLSID, FALSE, &fWritten) && fWritten;
}

// The class's key below HKEY_CLASSES_ROOT.
CString ClassKey(const CString &sCLSID)
{
    CString sClassKey = REG_CLSID_KEY "\\";
    sClassKey += sCLSID;
    return sClassKey;
}

// Removes an extension entry of the class once no view has the class, and
// only while it names the class.
BOOL RemoveExtensionOnceUnused(const CString &sCLSID, LPCSTR szExtension)
{
    return IsClassInAnyView(ClassKey(sCLSID)) || RemoveExtensionEntry(szExtension, sCLSID);
}

// Removes the second entry as Kestrova_Unregister removes the first.
BOOL UnregisterAlias(REFCLSID clsid, LPCSTR szAlias)
{
    CString sCLSID;
    return ClsidRegistryText(clsid, sCLSID) && RemoveExtensionOnceUnused(sCLSID, szAlias);
}

} // namespace

// TRUE when the extension entry could be reached; *pfWritten tells whether
// every entry of the class was written.
BOOL Kestrova_Register(REFCLSID clsid, LPCSTR szModulePath, LPCSTR szExtension, BOOL *pfWritten)
{
    BOOL fWritten = TRUE;
    *pfWritten = FALSE;
    CRegistryKey clsreg(REG_CLSID_KEY);

    CString sCLSID;
    if (!ClsidRegistryText(clsid, sCLSID))
        return FALSE;

    CString sName = "Lumavex ";
    sName += szExtension;
    sName += " Sequence";

    REG_WRITE(clsreg.CreateSubKeyValued(sCLSID,sName));
    BOOL fClassKey = clsreg.Open(sCLSID);
    ZPX_VERIFY_TEXT(fClassKey, "clsreg.Open(sCLSID)");
    if (fClassKey) {
        REG_WRITE(clsreg.CreateSubKeyValued(REG_AVIFILE_KEY,REG_AVIFILE_FLAGS));

        PATHNAME mod16 = "";
        PATHNAME_Copy(mod16, szModulePath);
        PATHNAME_SetName(mod16, REG_COMPANION16_NAME);
        PATHNAME szShort;
        DWORD cch = GetShortPathNameA(mod16, szShort, sizeof(szShort));
        if (cch != 0 && cch < sizeof(szShort))
            lstrcpyA(mod16, szShort);
        REG_WRITE(clsreg.CreateSubKeyValued(REG_INPROCSERVER16_KEY,mod16));

        REG_WRITE(clsreg.CreateSubKeyValued(REG_INPROCSERVER_KEY,szModulePath));
        if (clsreg.Open(REG_INPROCSERVER_KEY))
            REG_WRITE(clsreg.SetValue(REG_THREADING_KEY, REG_THREADING_VALUE ));
        else
            fWritten = FALSE;
    } else {
        fWritten = FALSE;
    }
    clsreg.Close();

    const BOOL fResult = WriteExtensionEntry(szExtension, sCLSID, TRUE, &fWritten);
    *pfWritten = fResult && fWritten;
    return fResult;
}

// Removes what Kestrova_Register wrote for the class: its class key in this
// view, and the extension entry once no view has the class.  TRUE when
// everything is gone that should go, also when it was gone already.
BOOL Kestrova_Unregister(REFCLSID clsid, LPCSTR szExtension)
{
    CString sCLSID;
    return ClsidRegistryText(clsid, sCLSID) && DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKey(sCLSID))
           && RemoveExtensionOnceUnused(sCLSID, szExtension);
}

STDAPI DllRegisterServer(void)
{
    // The module the entry point was given, under whatever name.  In a
    // program that links the handler in there is none, and the program's
    // own path must not be registered.
    HMODULE hModule = KestrovaModule();
    if (hModule == NULL)
        return SELFREG_E_CLASS;
    PATHNAME module;
    DWORD cch = GetModuleFileNameA(hModule, module, sizeof(module));
    if (cch == 0 || cch >= sizeof(module))
        return SELFREG_E_CLASS;
    PATHNAME_MakeLong(module);

    BOOL fAllWritten = TRUE;
    for (UINT i = 0; i < g_cHandlerClasses; ++i) {
        const HandlerClass &c = g_HandlerClasses[i];
        BOOL fWritten;
        ZPX_VERIFY_TEXT(Kestrova_Register(*c.pclsid, module, c.lpszExtension, &fWritten),
                        c.lpszRegisterCall);
        if (!fWritten || (c.lpszAlias != NULL && !RegisterAlias(*c.pclsid, c.lpszAlias)))
            fAllWritten = FALSE;
    }
    return fAllWritten ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer(void)
{
    BOOL fAllRemoved = TRUE;
    for (UINT i = 0; i < g_cHandlerClasses; ++i) {
        const HandlerClass &c = g_HandlerClasses[i];
        if (!Kestrova_Unregister(*c.pclsid, c.lpszExtension)
            || (c.lpszAlias != NULL && !UnregisterAlias(*c.pclsid, c.lpszAlias)))
            fAllRemoved = FALSE;
    }
    return fAllRemoved ? S_OK : SELFREG_E_CLASS;
}
