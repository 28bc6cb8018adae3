// Strings: bounded copying, white space, decimal numbers, appending a
// character.  Texts are ANSI in the system code page; forward scans step with
// CharNext so that a double-byte character is never split.
#ifndef KESTROVA_STRINGS_H
#define KESTROVA_STRINGS_H

#include <windows.h>

// Copies at most cbSize - 1 bytes of whole characters and terminates.
// Null on a null argument or a size of 0.
LPSTR lstrncopy(LPSTR lpszDest, LPCSTR lpszSource, UINT cbSize);

// First character that is not space, tab, LF, VT, FF or CR.
LPCSTR lstrskipws(LPCSTR lpszText);

// Decimal text (white space, optional '-', digits) to a number; FALSE on
// no digits or overflow, in which case the output is left alone.
BOOL lstrtol(LPCSTR lpszText, LONG *plValue);
BOOL lstrtoul(LPCSTR lpszText, DWORD *pdwValue);

// Appends one character; a double-byte character is passed as
// lead byte | trail byte << 8.  The text must have room for it.
LPSTR lstrappendc(LPSTR lpszText, UINT ch);

#endif
