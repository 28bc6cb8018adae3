#include "BitmapFrameReader.h"
#include "LittleEndian.h"

namespace {

// Whether the file's headers say it is a bitmap for the imaging component:
// a header version other than the 40-byte one, or a compression.  Anything
// else, damaged files included, stays with the bitmap-file reader, which
// refuses what it cannot read.
bool IsForImagingComponent(HFILE hFile)
{
    BYTE headers[14 + 20];   // the file header, then the info header up to biCompression
    const UINT cb = _lread(hFile, headers, sizeof(headers));
    if (cb == (UINT)HFILE_ERROR || cb < 18 || GetLE16(headers) != 0x4D42)
        return false;
    switch (GetLE32(headers + 14)) {
    case 12:    // core header
    case 52:    // with the RGB masks
    case 56:    // with the RGBA masks
    case 64:    // OS/2 2.x
    case 108:   // version 4
    case 124:   // version 5
        return true;
    case 40:
        return cb == sizeof(headers) && GetLE32(headers + 30) != BI_RGB;
    }
    return false;
}

} // namespace

LPDIB CBitmapFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    // The file is opened once: a frame that cannot be opened is missing.
    HFILE hFile = _lopen(lpszPath, OF_READ | OF_SHARE_DENY_NONE);
    if (hFile == HFILE_ERROR)
        return lpBlock;
    if (IsForImagingComponent(hFile)) {
        _lclose(hFile);
        return m_wic.Read(lpszPath, lpBlock);
    }
    _llseek(hFile, 0, FILE_BEGIN);
    LPDIB lpDIB = lpBlock == NULL ? LPDIB_ReadHFile(hFile) : LPDIB_ReadHFileInto(hFile, lpBlock);
    _lclose(hFile);
    return lpDIB;
}
