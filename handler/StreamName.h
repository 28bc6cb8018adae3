// The name a stream reports: the library's string "Lumavex Frame Sequence
// %s" with the file's name, cut to what the stream information holds.
#ifndef KESTROVA_STREAMNAME_H
#define KESTROVA_STREAMNAME_H

#include <windows.h>

// Writes the name for the file lpszPath (NULL: no file name) into pszName,
// cchName characters with the terminator; leaves it alone when the string
// cannot be loaded.
void FormatStreamName(LPCSTR lpszPath, WCHAR *pszName, int cchName);

#endif
