// PATHNAME: operations on ANSI paths held in 261-byte buffers.
//
// ':', '\' and '/' all end a directory part.  Outputs are left alone on
// failure unless a function says otherwise, and no output is ever written
// past its 261 bytes: a result that would not fit is a failure (a copy
// that does not fit leaves its output empty).  Paths are walked by
// characters of the ANSI code page, so double-byte names keep their trail
// bytes.
#ifndef KESTROVA_PATHNAME_H
#define KESTROVA_PATHNAME_H

#include <windows.h>

#define PATHNAME_SIZE 261
typedef char PATHNAME[PATHNAME_SIZE];

BOOL PATHNAME_Join(LPSTR lpszOut, LPCSTR lpszDirectory, LPCSTR lpszName);
BOOL PATHNAME_Copy(LPSTR lpszOut, LPCSTR lpszPath);
BOOL PATHNAME_RemoveExtension(LPSTR lpszPath);
BOOL PATHNAME_GetName(LPCSTR lpszPath, LPSTR lpszOut);
BOOL PATHNAME_GetExtension(LPCSTR lpszPath, LPSTR lpszOut);
BOOL PATHNAME_GetDirectory(LPCSTR lpszPath, LPSTR lpszOut);
BOOL PATHNAME_ReplaceName(LPCSTR lpszPath, LPSTR lpszOut, LPCSTR lpszName);
BOOL PATHNAME_SetName(LPSTR lpszPath, LPCSTR lpszName);
BOOL PATHNAME_HasSeparator(LPCSTR lpszPath);
BOOL PATHNAME_Exists(LPCSTR lpszPath);
BOOL PATHNAME_ReplaceExtension(LPSTR lpszPath, LPCSTR lpszExtension);

// Level operations take drive paths only: a letter, ':', then '\' or '/'.
int PATHNAME_CountLevels(LPCSTR lpszPath);
BOOL PATHNAME_GetLevel(LPCSTR lpszPath, LPSTR lpszOut, int nLevel);

BOOL PATHNAME_MakeShort(LPSTR lpszPath);
BOOL PATHNAME_FindName(LPCSTR lpszPath, LPSTR lpszOut);
BOOL PATHNAME_MakeLong(LPSTR lpszPath);

#endif
