/*
 * Loads the module's stream-name format string, puts the file's name into it, converts the result
 * with the ANSI code page, and cuts it to the caller's buffer.
 */
#include "StreamName.h"
#include "PATHNAME.h"
#include "Server.h"
#include "resource.h"

#include <stdio.h>

void FormatStreamName(LPCSTR lpszPath, WCHAR *pszName, int cchName)
{
    PATHNAME szName = "";
    if (lpszPath != NULL)
        PATHNAME_GetName(lpszPath, szName);
    char szFormat[256];
    if (LoadStringA(KestrovaModule(), IDS_STREAMNAME, szFormat, sizeof(szFormat)) > 0) {
        // Room for the whole text, so that only the conversion below cuts.
        char szText[sizeof(szFormat) + PATHNAME_SIZE];
        snprintf(szText, sizeof(szText), szFormat, szName);
        // The ANSI conversion never gives more wide characters than the text has bytes, so this
        // conversion never runs out of room.
        WCHAR szWide[sizeof(szText)];
        if (MultiByteToWideChar(CP_ACP, 0, szText, -1, szWide, ARRAYSIZE(szWide)) > 0)
            lstrcpynW(pszName, szWide, cchName);
    }
}
