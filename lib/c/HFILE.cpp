#include "HFILE.h"

// One request for the whole count: every request costs a trip through the
// system, and the bitmap reader asks for exactly what the file holds.
DWORD HFILE_Read(HFILE hFile, void *lpBuffer, DWORD dwCount)
{
    if (dwCount == 0)
        return 0;
    return _lread(hFile, lpBuffer, dwCount) == dwCount ? dwCount : 0;
}
