#include "TGAFrameReader.h"

LPDIB CTGAFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    if (m_TGAFile.ReadHeader(lpszPath) != TGA_OK)
        return lpBlock;

    // The block is lent to the TGA file for PrepareDIB and ReadImage, and
    // taken back before returning.  PrepareDIB keeps it only for a frame of
    // the same width, height and depth; otherwise it releases it, and a new
    // block may come back at the same address, so the header tells whether
    // the previous picture is still there, not the pointer.
    BITMAPINFOHEADER before = {};
    if (lpBlock != NULL)
        before = *lpBlock;
    m_TGAFile.pDIB = lpBlock;
    int nRead = TGA_NO_MEMORY;
    if (m_TGAFile.PrepareDIB())
        nRead = m_TGAFile.ReadImage(lpszPath);
    LPDIB lpNow = m_TGAFile.pDIB;
    m_TGAFile.pDIB = NULL;

    // A file whose pixels end early is the frame as far as it goes, the
    // other rows black, as a bitmap file cut short is.
    if (nRead == TGA_OK || nRead == TGA_BAD_ROW)
        return lpNow;
    const BOOL fKept = lpBlock != NULL && lpNow == lpBlock && lpNow->biWidth == before.biWidth
                       && lpNow->biHeight == before.biHeight && lpNow->biBitCount == before.biBitCount;
    if (fKept)
        return lpBlock;
    LPDIB_Free(lpNow);   // made for this frame, which it does not hold
    return NULL;
}
