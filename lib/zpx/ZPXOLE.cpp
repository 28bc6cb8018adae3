#include "zpx.h"

#include <new>

CString ZpxOleToAnsi(LPCOLESTR lpszWide)
{
    CString str;
    if (lpszWide == NULL)
        return str;

    // Ask for the size first: in a double-byte code page the ANSI text can
    // need more bytes than the wide text has characters.
    int cb = WideCharToMultiByte(CP_ACP, 0, lpszWide, -1, NULL, 0, NULL, NULL);
    if (cb <= 0)
        return str;
    char *pszAnsi = new (std::nothrow) char[cb];
    if (pszAnsi == NULL)
        return str;
    if (WideCharToMultiByte(CP_ACP, 0, lpszWide, -1, pszAnsi, cb, NULL, NULL) != 0)
        str = pszAnsi;
    delete[] pszAnsi;
    return str;
}
