#include "HFILE.h"

// The largest single read the file interface is given.
static const UINT HFILE_CHUNK = 32768;

DWORD HFILE_Read(HFILE hFile, void *lpBuffer, DWORD dwCount)
{
    if (dwCount == 0)
        return 0;
    BYTE *p = static_cast<BYTE *>(lpBuffer);
    DWORD dwLeft = dwCount;
    while (dwLeft > HFILE_CHUNK) {
        if (_lread(hFile, p, HFILE_CHUNK) != HFILE_CHUNK)
            return 0;
        p += HFILE_CHUNK;
        dwLeft -= HFILE_CHUNK;
    }
    return _lread(hFile, p, dwLeft) == dwLeft ? dwCount : 0;
}
