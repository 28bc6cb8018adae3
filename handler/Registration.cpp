// DllRegisterServer and the registry entries of one class: the class keys
// that COM needs to load this library in process, and the extension entry
// by which AVIFile finds the class.
#include "FrameSEQ.h"
#include "guids.h"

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

namespace {

// Carries the CLSID text through the ANSI conversion.
CString g_sRegistryText __attribute__((init_priority(ZPX_INIT_REGISTRY)));

} // namespace

BOOL Kestrova_Register(REFCLSID clsid, LPCSTR szModulePath, LPCSTR szExtension)
{
    BOOL fResult = FALSE;
    CRegistryKey clsreg(REG_CLSID_KEY);

    LPOLESTR pszCLSID = NULL;
    HRESULT hr = StringFromCLSID(clsid, &pszCLSID);
    CTaskMemHolder clsidText(SUCCEEDED(hr) ? pszCLSID : NULL);
    if (FAILED(hr))
        return FALSE;

    g_sRegistryText.Empty();
    g_sRegistryText = ZpxOleToAnsi(pszCLSID);
    CString sCLSID = g_sRegistryText;

    CString sName = "Lumavex ";
    sName += szExtension;
    sName += " Sequence";

    ZPX_VERIFY(clsreg.CreateSubKeyValued(sCLSID,sName));
    BOOL fClassKey = clsreg.Open(sCLSID);
    ZPX_VERIFY_TEXT(fClassKey, "clsreg.Open(sCLSID)");
    if (fClassKey) {
        ZPX_VERIFY(clsreg.CreateSubKeyValued(REG_AVIFILE_KEY,REG_AVIFILE_FLAGS));

        PATHNAME mod16 = "";
        PATHNAME_Copy(mod16, szModulePath);
        PATHNAME_SetName(mod16, REG_COMPANION16_NAME);
        PATHNAME szShort;
        DWORD cch = GetShortPathNameA(mod16, szShort, sizeof(szShort));
        if (cch != 0 && cch < sizeof(szShort))
            lstrcpyA(mod16, szShort);
        ZPX_VERIFY(clsreg.CreateSubKeyValued(REG_INPROCSERVER16_KEY,mod16));

        ZPX_VERIFY(clsreg.CreateSubKeyValued(REG_INPROCSERVER_KEY,szModulePath));
        if (clsreg.Open(REG_INPROCSERVER_KEY))
            ZPX_VERIFY(clsreg.SetValue(REG_THREADING_KEY, REG_THREADING_VALUE ));
    }
    clsreg.Close();

    // The extensions key belongs to AVIFile: opened, never created.
    if (clsreg.OpenRoot()) {
        if (clsreg.Open(REG_EXTENSIONS_KEY)) {
            if (!clsreg.CreateSubKeyValued(szExtension, sCLSID)) {
                clsreg.DeleteSubKey(szExtension);
                ZPX_VERIFY(clsreg.CreateSubKeyValued(szExtension,sCLSID));
            }
            fResult = TRUE;
        }
        clsreg.Close();
    }
    return fResult;
}

STDAPI DllRegisterServer(void)
{
    // By name: in a program that links the handler in there is no such
    // module, and the program's own path must not be registered.
    HMODULE hModule = GetModuleHandleA("Kestrova");
    if (hModule == NULL)
        return S_OK;
    PATHNAME module;
    DWORD cch = GetModuleFileNameA(hModule, module, sizeof(module));
    if (cch == 0 || cch >= sizeof(module))
        return S_OK;
    PATHNAME_MakeLong(module);

    ZPX_VERIFY(Kestrova_Register( CLSID_Kestrova_DIB, module, "DIB"));
    ZPX_VERIFY(Kestrova_Register( CLSID_Kestrova_BMP, module, "BMP"));
    ZPX_VERIFY(Kestrova_Register( CLSID_Kestrova_TGA, module, "TGA"));
    return S_OK;
}

// Registration leaves every entry in place.
STDAPI DllUnregisterServer(void)
{
    return S_OK;
}
