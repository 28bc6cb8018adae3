#include "BitmapFrameReader.h"

LPDIB CBitmapFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    // The file is opened once: a frame that cannot be opened is missing.
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return lpBlock;
    LPDIB lpDIB = lpBlock == NULL ? LPDIB_ReadHFile(hFile) : LPDIB_ReadHFileInto(hFile, lpBlock);
    _lclose(hFile);
    return lpDIB;
}
