/*
 * Copies, scans and parses ANSI text. Copying steps with CharNextA so that a double-byte character
 * is never split. Both number parsers share one overflow-checked digit loop and differ only in
 * their upper limit and in how a '-' is applied.
 */
#include "Strings.h"
#include "Diagnostics.h"

static const char MODULE_NAME[] = "Strings";
#define PRECONDITION_FAILED() DIAGNOSTICS_PreCondition(NULL, MODULE_NAME, __LINE__)

namespace {

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Shared by both parsers: the sign, then digits up to dwLimit.
// dwLimit / 10 is checked before each multiplication so nothing wraps.
BOOL ParseDecimal(LPCSTR lpszText, DWORD dwLimit, DWORD *pdwValue, BOOL *pfNegative)
{
    LPCSTR p = lstrskipws(lpszText);
    BOOL fNegative = FALSE;
    if (*p == '-') {
        fNegative = TRUE;
        ++p;
    }
    // Text with no digit after the optional sign, such as "" or "-", fails; the digits may be
    // followed by any other text, so "12px" gives 12.
    if (!IsDigit(*p))
        return FALSE;

    DWORD dwValue = 0;
    for (; IsDigit(*p); ++p) {
        // Example with lstrtol's limit 2147483647: before the last digit of "2147483648" the value
        // 214748364 passes this test and becomes 2147483640. Then 2147483640 > 2147483647 - 8
        // stops the loop on that digit.
        if (dwValue > dwLimit / 10)
            break;
        dwValue *= 10;
        DWORD dwDigit = (DWORD)(*p - '0');
        if (dwValue > dwLimit - dwDigit)
            break;
        dwValue += dwDigit;
    }
    if (IsDigit(*p))
        return FALSE;   // stopped on a digit: the number does not fit

    *pdwValue = dwValue;
    *pfNegative = fNegative;
    return TRUE;
}

} // namespace

LPSTR lstrncopy(LPSTR lpszDest, LPCSTR lpszSource, UINT cbSize)
{
    if (lpszDest == NULL || lpszSource == NULL || cbSize == 0) {
        PRECONDITION_FAILED();
        return NULL;
    }
    UINT cbWritten = 0;
    LPCSTR p = lpszSource;
    while (*p != '\0') {
        LPCSTR pNext = CharNextA(p);
        UINT cbChar = (UINT)(pNext - p);
        // A character that would not fit whole is dropped along with everything after it: at
        // cbSize 4, "ab" followed by a double-byte character gives "ab". A zero step ends the loop
        // instead of repeating forever.
        if (cbChar == 0 || cbWritten + cbChar > cbSize - 1)
            break;
        CopyMemory(lpszDest + cbWritten, p, cbChar);
        cbWritten += cbChar;
        p = pNext;
    }
    lpszDest[cbWritten] = '\0';
    return lpszDest;
}

LPCSTR lstrskipws(LPCSTR lpszText)
{
    if (lpszText == NULL) {
        PRECONDITION_FAILED();
        return NULL;
    }
    while (IsWhiteSpace(*lpszText))
        ++lpszText;
    return lpszText;
}

BOOL lstrtol(LPCSTR lpszText, LONG *plValue)
{
    if (lpszText == NULL || plValue == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    DWORD dwValue;
    BOOL fNegative;
    // The magnitude limit is the same for both signs, so "-2147483648" fails.
    if (!ParseDecimal(lpszText, 2147483647UL, &dwValue, &fNegative))
        return FALSE;
    *plValue = fNegative ? -(LONG)dwValue : (LONG)dwValue;
    return TRUE;
}

BOOL lstrtoul(LPCSTR lpszText, DWORD *pdwValue)
{
    if (lpszText == NULL || pdwValue == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    DWORD dwValue;
    BOOL fNegative;
    if (!ParseDecimal(lpszText, 4294967295UL, &dwValue, &fNegative))
        return FALSE;
    *pdwValue = fNegative ? 0UL - dwValue : dwValue;
    return TRUE;
}

LPSTR lstrappendc(LPSTR lpszText, UINT ch)
{
    if (lpszText == NULL) {
        PRECONDITION_FAILED();
        return NULL;
    }
    LPSTR pEnd = lpszText + lstrlenA(lpszText);
    *pEnd++ = (char)(ch & 0xFF);
    // A zero trail byte means a single-byte character, so only one byte is written.
    if ((ch >> 8) & 0xFF)
        *pEnd++ = (char)((ch >> 8) & 0xFF);
    *pEnd = '\0';
    return lpszText;
}
