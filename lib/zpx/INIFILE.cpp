#include "zpx.h"

#include <string>
#include <vector>

static const char THIS_FILE[] = "INIFILE";

namespace {

// A value read back is at most one less than this.
const DWORD INI_VALUE_BUFFER = 4096;

} // namespace

// ---- CIniSection ----------------------------------------------------------

CIniSection::CIniSection(LPCSTR lpszText)
{
    // CharUpper works in place, so it gets a writable copy of the text.
    std::vector<char> text;
    if (lpszText != NULL)
        text.assign(lpszText, lpszText + lstrlenA(lpszText));
    text.push_back('\0');
    CharUpperA(text.data());

    std::string name(text.data());
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    m_Name = name.c_str();
}

// ---- CIniKey --------------------------------------------------------------

CIniKey::CIniKey(LPCSTR lpszText)
{
    std::string name(lpszText != NULL ? lpszText : "");

    // The member after an object: pThis->member or object.member.
    size_t mark = name.rfind('>');
    if (mark == std::string::npos)
        mark = name.rfind('.');
    if (mark != std::string::npos)
        name.erase(0, mark + 1);

    // A cast in front: (int)member.
    size_t open = name.find('(');
    size_t close = name.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open)
        name.erase(0, close + 1);

    if (name.compare(0, 2, "m_") == 0)
        name.erase(0, 2);
    m_Name = name.c_str();
}

CIniKey::~CIniKey() = default;

// ---- CIniFile -------------------------------------------------------------

CIniFile::CIniFile()
{
    SetFromModule(GetModuleHandleA("Kestrova"));
}

CIniFile::CIniFile(LPCSTR lpszPath)
{
    SetPath(lpszPath);
}

BOOL CIniFile::SetPath(LPCSTR lpszPath)
{
    m_Path = lpszPath;
    return !m_Path.IsEmpty();
}

BOOL CIniFile::SetFromModule(HINSTANCE hInstance)
{
    if (hInstance == NULL)
        return FALSE;
    PATHNAME szPath;
    DWORD cch = GetModuleFileNameA(hInstance, szPath, sizeof(szPath));
    // A path that filled the buffer may have been cut.
    if (cch == 0 || cch >= sizeof(szPath))
        return FALSE;
    // A module file without an extension keeps its name.
    PATHNAME_ReplaceExtension(szPath, ".INI");
    return SetPath(szPath);
}

int CIniFile::Read(LPCSTR lpszSection, LPCSTR lpszKey, CString &value)
{
    CByteBuffer buffer(INI_VALUE_BUFFER, FALSE);
    LPSTR lpszBuffer = buffer.GetBuffer();
    if (lpszBuffer == NULL)
        return 0;
    // The current text is the default, so a missing key gives it back.
    DWORD cch = GetPrivateProfileStringA(lpszSection, lpszKey, value, lpszBuffer,
                                         buffer.GetSize(), m_Path);
    if (cch > 0)
        value = buffer.GetBuffer();
    return (int)cch;
}

BOOL CIniFile::Read(LPCSTR lpszSection, LPCSTR lpszKey, int *pValue)
{
    if (pValue == NULL)
        return FALSE;
    CString text;
    if (Read(lpszSection, lpszKey, text) <= 0)
        return FALSE;
    LONG lValue;
    if (!lstrtol(text, &lValue))
        return FALSE;
    *pValue = (int)lValue;
    return TRUE;
}

BOOL CIniFile::Write(LPCSTR lpszSection, LPCSTR lpszKey, const CString &value)
{
    return WritePrivateProfileStringA(lpszSection, lpszKey, value, m_Path);
}

BOOL CIniFile::Write(LPCSTR lpszSection, LPCSTR lpszKey, int value)
{
    char szValue[32];
    wsprintfA(szValue, "%d", value);
    return WritePrivateProfileStringA(lpszSection, lpszKey, szValue, m_Path);
}
