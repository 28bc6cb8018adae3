/*
 * Walks down HKEY_CLASSES_ROOT one subkey at a time with a single HKEY. Each Open opens the next
 * level relative to the current key and then closes the parent, so only one handle is held. Close,
 * which the destructor calls, releases that handle but never the predefined root.
 */
#include "zpx.h"

static const char THIS_FILE[] = "REGKEY";

CRegistryKey::CRegistryKey(LPCSTR SubKey) : m_hKey(NULL)
{
    ZPX_VERIFY(Open(SubKey));
}

CRegistryKey::~CRegistryKey()
{
    Close();
}

BOOL CRegistryKey::Open(LPCSTR SubKey)
{
    BOOL fOk;
    HKEY hKey = m_hKey != NULL ? m_hKey : HKEY_CLASSES_ROOT;

    ZPX_VERIFY(fOk=REG_OK(RegOpenKey(hKey, SubKey, &m_hKey)));
    if (!fOk) {
        // Puts back the key opened from, so after a failure the wrapper stands on it, or on the
        // root when it stood on none.
        m_hKey = hKey;
        return FALSE;
    }

    // An empty subkey gives back the key itself, which must stay open.
    if (m_hKey == hKey)
        return TRUE;

    ZPX_VERIFY(fOk = REG_OK(RegCloseKey(hKey)));
    return fOk;
}

BOOL CRegistryKey::OpenRoot()
{
    Close();
    if (!REG_OK(RegOpenKey(HKEY_CLASSES_ROOT, NULL, &m_hKey))) {
        m_hKey = NULL;
        return FALSE;
    }
    return TRUE;
}

BOOL CRegistryKey::Close()
{
    if (m_hKey == NULL || m_hKey == HKEY_CLASSES_ROOT)
        return FALSE;
    BOOL fOk = REG_OK(RegCloseKey(m_hKey));
    m_hKey = NULL;
    return fOk;
}

BOOL CRegistryKey::CreateSubKeyValued(LPCSTR SubKey, LPCSTR KeyValue)
{
    HKEY hSubKey;
    if (!REG_OK(RegCreateKey(m_hKey, SubKey, &hSubKey)))
        return FALSE;
    RegCloseKey(hSubKey);
    // RegSetValue sets SubKey's default value by name from the current key; the created handle is
    // needed only to make the key exist.
    return REG_OK(RegSetValue(m_hKey, SubKey, REG_SZ, KeyValue, lstrlenA(KeyValue)));
}

BOOL CRegistryKey::DeleteSubKey(LPCSTR SubKey)
{
    return REG_OK(RegDeleteKey(m_hKey, SubKey));
}

BOOL CRegistryKey::SetValue(LPCSTR szName, LPCSTR KeyValue)
{
    BOOL fOk;
    const BYTE *pbValue = (const BYTE *)KeyValue;
    DWORD cbValue = lstrlenA(KeyValue) + 1;
    ZPX_VERIFY(fOk = REG_OK(RegSetValueEx(m_hKey, szName, 0, REG_SZ, pbValue, cbValue)));
    return fOk;
}
