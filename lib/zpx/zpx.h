// The in-house class library: debug output and verification, path names,
// wide-to-ANSI conversion.
#ifndef KESTROVA_ZPX_H
#define KESTROVA_ZPX_H

#include <windows.h>
#include <ole2.h>

#include "Diagnostics.h"
#include "PATHNAME.h"
#include "Strings.h"
#include "framework.h"

// Static objects of the handler library start in this order, before any
// entry point is called (lower first).
#define ZPX_INIT_MODULE      101
#define ZPX_INIT_DIAGNOSTICS 102
#define ZPX_INIT_REGISTRY    103
#define ZPX_INIT_INIFILE     104

// ---- ZPXDBG ---------------------------------------------------------------

// Writes one line to the debugger output: "<module file>: [<thread id>]:"
// followed by the formatted text, cut to 512 bytes in all.
void ZpxDebugPrintf(LPCSTR lpszFormat, ...);

// Checks that go on when they fail: a false expression writes one debugger
// line naming the source, the line and the expression, and the code after
// the check deals with the failure.  Every source file that uses them names
// its module in a THIS_FILE array.
#define ZPX_VERIFY(f) ZPX_VERIFY_TEXT(f, #f)
#define ZPX_VERIFY_TEXT(f, text)                                                  \
    do {                                                                          \
        if (!(f))                                                                 \
            ZpxDebugPrintf("ZPX_VERIFY failed: in %Fs (#:%d) %Fs\n", THIS_FILE,   \
                           __LINE__, text);                                       \
    } while (0)

// ---- PATH -----------------------------------------------------------------

// Owns one PATHNAME buffer; users pass m_PathName to the PATHNAME functions.
class CPathName : public CObject {
    DECLARE_DYNAMIC(CPathName)

public:
    CPathName();
    explicit CPathName(LPCSTR lpszPath);
    CPathName(LPCSTR lpszDirectory, LPCSTR lpszName);
    ~CPathName() override;

    CPathName &operator=(const CPathName &other);
    CPathName &operator=(LPCSTR lpszPath);

    LPSTR m_PathName;
};

// ---- BYTEBUFF -------------------------------------------------------------

// A heap buffer for texts the platform fills in, with four guard bytes
// "0ZO0" behind it; every access checks the guard and reports (but goes on)
// when something wrote past the end.
class CByteBuffer {
public:
    CByteBuffer(DWORD sizeofBuffer, BOOL fZero);
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer &) = delete;
    CByteBuffer &operator=(const CByteBuffer &) = delete;

    LPSTR GetBuffer();
    DWORD GetSize();
    void Clear();
    void SetGuard();
    BOOL IsGuard() const;

    LPSTR m_pBuffer;
    DWORD m_sizeofBuffer;
};

// ---- INIFILE --------------------------------------------------------------

// A section name from a text: upper case, cut at the first '.'.
class CIniSection {
public:
    explicit CIniSection(LPCSTR lpszText);
    operator LPCSTR() const { return m_Name; }

    CString m_Name;
};

// A key name from the text of a member expression: pThis->m_fSaved,
// Settings.m_fSaved, (int)m_fSaved and m_fSaved all give fSaved.
class CIniKey {
public:
    explicit CIniKey(LPCSTR lpszText);
    virtual ~CIniKey();
    operator LPCSTR() const { return m_Name; }

    CString m_Name;
};

// One INI file, reached only through the platform's profile calls.
class CIniFile {
public:
    CIniFile();   // the library's own KESTROVA.INI
    explicit CIniFile(LPCSTR lpszPath);

    BOOL SetPath(LPCSTR lpszPath);
    BOOL SetFromModule(HINSTANCE hInstance);

    // Characters read; a missing or empty value leaves the text as it was.
    int Read(LPCSTR lpszSection, LPCSTR lpszKey, CString &value);
    // TRUE when the value was a decimal number and was stored.
    BOOL Read(LPCSTR lpszSection, LPCSTR lpszKey, int *pValue);
    BOOL Write(LPCSTR lpszSection, LPCSTR lpszKey, const CString &value);
    BOOL Write(LPCSTR lpszSection, LPCSTR lpszKey, int value);

    CString m_Path;
};

// ---- ZPXOLE ---------------------------------------------------------------

// Wide text to an ANSI string of the system code page; null gives "".
CString ZpxOleToAnsi(LPCOLESTR lpszWide);

// ---- REGKEY ---------------------------------------------------------------

#define REG_OK(x) ((x) == ERROR_SUCCESS)

// A position in HKEY_CLASSES_ROOT: m_hKey is the key it stands on, or NULL
// for none.  Failures are reported and returned, never thrown.
class CRegistryKey {
public:
    explicit CRegistryKey(LPCSTR SubKey);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey &) = delete;
    CRegistryKey &operator=(const CRegistryKey &) = delete;

    // Moves to SubKey below the current key (HKEY_CLASSES_ROOT when none);
    // on failure the wrapper stays where it was.
    BOOL Open(LPCSTR SubKey);
    BOOL OpenRoot();
    // FALSE, and no change, on no key or on HKEY_CLASSES_ROOT.
    BOOL Close();
    // SubKey's default value; the wrapper stays where it is.
    BOOL CreateSubKeyValued(LPCSTR SubKey, LPCSTR KeyValue);
    BOOL DeleteSubKey(LPCSTR SubKey);
    BOOL SetValue(LPCSTR szName, LPCSTR KeyValue);

    HKEY m_hKey;
};

// ---- task memory ----------------------------------------------------------

// The COM task allocator, for freeing what the platform hands out.
class CTaskAllocator {
public:
    CTaskAllocator();
    ~CTaskAllocator();
    CTaskAllocator(const CTaskAllocator &) = delete;
    CTaskAllocator &operator=(const CTaskAllocator &) = delete;

    void Free(void *p);

    IMalloc *m_pMalloc;
};

// Owns one block of task memory, such as a StringFromCLSID text, and frees
// it when it goes.
class CTaskMemHolder {
public:
    explicit CTaskMemHolder(void *pv = NULL) : m_pv(pv) {}
    ~CTaskMemHolder();
    CTaskMemHolder(const CTaskMemHolder &) = delete;
    CTaskMemHolder &operator=(const CTaskMemHolder &) = delete;

    void *m_pv;
};

#endif
