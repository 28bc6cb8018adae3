// HFILE: reading through the _lopen family of file handles.
#ifndef KESTROVA_HFILE_H
#define KESTROVA_HFILE_H

#include <windows.h>

// Reads dwCount bytes in one request; dwCount when all of them arrived,
// else 0.  A count of 0 gives 0.
DWORD HFILE_Read(HFILE hFile, void *lpBuffer, DWORD dwCount);

#endif
