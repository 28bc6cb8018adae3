#include "DIBUFFER.h"
#include "GlobalBlock.h"

static const char THIS_FILE[] = "DIBUFFER";

// Width, height and depth from which a stride and a bits size can be
// computed without overflow; the layout is bottom-up only.
static BOOL HasSaneGeometry(const BITMAPINFOHEADER *lpbi)
{
    return lpbi->biWidth >= 1 && lpbi->biWidth <= LPDIB_MAX_DIMENSION
        && lpbi->biHeight >= 1 && lpbi->biHeight <= LPDIB_MAX_DIMENSION
        && lpbi->biBitCount >= 1 && lpbi->biBitCount <= 32;
}

CDIBuffer::CDIBuffer()
    : m_lpFormat(NULL),
      m_dwSizeFmt(0),
      m_lpBits(NULL),
      m_dwSizeBits(0),
      m_fServed(FALSE)
{
}

CDIBuffer::~CDIBuffer()
{
    Free();
}

// A served block is its owner's: only our pointers into it go.
void CDIBuffer::ForgetServed()
{
    if (!m_fServed)
        return;
    m_lpFormat = NULL;
    m_dwSizeFmt = 0;
    m_lpBits = NULL;
    m_dwSizeBits = 0;
    m_fServed = FALSE;
}

void CDIBuffer::Free()
{
    ForgetServed();
    GLOBALBLOCK_Free(m_lpFormat);
    m_lpFormat = NULL;
    m_dwSizeFmt = 0;
    GLOBALBLOCK_Free(m_lpBits);
    m_lpBits = NULL;
    m_dwSizeBits = 0;
}

// A block of the size wanted is kept and overwritten: frames of one size
// follow each other, and a new block costs its allocation and its zeroing.
// Anything else releases the block; the caller allocates the new one.
static LPVOID KeepOrRelease(LPVOID lpBlock, DWORD cbBlock, DWORD cbWanted)
{
    if (lpBlock != NULL && cbBlock == cbWanted)
        return lpBlock;
    GLOBALBLOCK_Free(lpBlock);
    return NULL;
}

BOOL CDIBuffer::SetDIBFormat(const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, DWORD dwCompression)
{
    ForgetServed();
    // The header's own fields are read and written below.
    const BOOL fAcceptable = lpFormat != NULL && cbFormat >= sizeof(BITMAPINFOHEADER);
    BITMAPINFOHEADER *lpCopy =
        (BITMAPINFOHEADER *)KeepOrRelease(m_lpFormat, m_dwSizeFmt, fAcceptable ? cbFormat : 0);
    m_lpFormat = NULL;
    m_dwSizeFmt = 0;
    if (!fAcceptable)
        return FALSE;

    if (lpCopy == NULL)
        lpCopy = (BITMAPINFOHEADER *)GLOBALBLOCK_Alloc(cbFormat, TRUE);
    if (lpCopy == NULL)
        return FALSE;
    CopyMemory(lpCopy, lpFormat, cbFormat);
    lpCopy->biCompression = dwCompression;
    m_lpFormat = lpCopy;
    m_dwSizeFmt = cbFormat;
    return TRUE;
}

BOOL CDIBuffer::SetDIBits(const void *pDIBits, DWORD dwSizeBits)
{
    ForgetServed();
    // Up to 65535 rows of 256 KiB: the product needs more than 32 bits.
    const BOOL fAcceptable =
        m_lpFormat != NULL && pDIBits != NULL && HasSaneGeometry(m_lpFormat)
        && (ULONGLONG)LPDIB_RowBytes(m_lpFormat) * (ULONGLONG)m_lpFormat->biHeight == dwSizeBits;
    LPBYTE lpCopy = (LPBYTE)KeepOrRelease(m_lpBits, m_dwSizeBits, fAcceptable ? dwSizeBits : 0);
    m_lpBits = NULL;
    m_dwSizeBits = 0;
    if (!fAcceptable)
        return FALSE;

    if (lpCopy == NULL)
        lpCopy = (LPBYTE)GLOBALBLOCK_Alloc(dwSizeBits, TRUE);
    if (lpCopy == NULL)
        return FALSE;
    CopyMemory(lpCopy, pDIBits, dwSizeBits);
    m_lpBits = lpCopy;
    m_dwSizeBits = dwSizeBits;
    return TRUE;
}

// A packed DIB that cannot be taken whole leaves the buffer empty rather
// than holding the previous picture under the new one's name.  Its sizes are
// computed from its header, so the header is checked before anything is
// measured, and the whole block must be readable before it is copied.
// Compressed bits are shorter than the geometry says, and bit-field masks
// would sit where the layout expects pixels: only BI_RGB is taken.
static BOOL IsServable(LPDIB lpDIB)
{
    return IsReadable(lpDIB, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD)) && LPDIB_IsSaneHeader(lpDIB)
           && lpDIB->biCompression == BI_RGB && IsReadable(lpDIB, LPDIB_Size(lpDIB));
}

BOOL CDIBuffer::SetPackedDIB(LPDIB lpDIB)
{
    if (!IsServable(lpDIB)) {
        Free();
        return FALSE;
    }
    DWORD dwSize = LPDIB_Size(lpDIB);

    LPBYTE pDIBits = LPDIB_Bits(lpDIB);
    DWORD dwSizeFmt = (DWORD)(pDIBits - (LPBYTE)lpDIB);
    if (!SetDIBFormat(lpDIB, dwSizeFmt, BI_RGB)) {
        Free();
        return FALSE;
    }

    DWORD dwSizeBits = dwSize - dwSizeFmt;
    BOOL fOk;
    ZPX_VERIFY(fOk=SetDIBits((LPVOID)pDIBits,dwSizeBits));
    if (!fOk)
        Free();
    return fOk;
}

BOOL CDIBuffer::ServePackedDIB(LPDIB lpDIB)
{
    Free();
    if (!IsServable(lpDIB))
        return FALSE;
    m_lpFormat = lpDIB;
    m_lpBits = LPDIB_Bits(lpDIB);
    m_dwSizeFmt = (DWORD)(m_lpBits - (LPBYTE)lpDIB);
    m_dwSizeBits = LPDIB_Size(lpDIB) - m_dwSizeFmt;
    m_fServed = TRUE;
    return TRUE;
}

BOOL CDIBuffer::GetFormat(LPVOID lpFormat, LONG *pdwSizeFmt) const
{
    if (m_lpFormat == NULL || pdwSizeFmt == NULL)
        return FALSE;
    if (lpFormat == NULL) {
        *pdwSizeFmt = (LONG)m_dwSizeFmt;
        return TRUE;
    }

    ZPX_VERIFY(*pdwSizeFmt==(LONG)m_dwSizeFmt);
    // A short destination gets the beginning of the format; a negative size
    // is an empty destination.
    DWORD cbCopy = 0;
    if (*pdwSizeFmt > 0)
        cbCopy = (DWORD)*pdwSizeFmt < m_dwSizeFmt ? (DWORD)*pdwSizeFmt : m_dwSizeFmt;
    CopyMemory(lpFormat, m_lpFormat, cbCopy);
    *pdwSizeFmt = (LONG)m_dwSizeFmt;
    return TRUE;
}

BOOL CDIBuffer::CopyBits(LPVOID lpBuffer, LONG *plBytes) const
{
    if (lpBuffer == NULL || m_lpBits == NULL)
        return FALSE;
    CopyMemory(lpBuffer, m_lpBits, m_dwSizeBits);
    if (plBytes != NULL)
        *plBytes = (LONG)m_dwSizeBits;
    return TRUE;
}

void CDIBuffer::GetFrameSize(LONG *plWidth, LONG *plHeight) const
{
    LONG lWidth = 0;
    LONG lHeight = 0;
    if (m_lpFormat != NULL) {
        lWidth = m_lpFormat->biWidth;
        lHeight = m_lpFormat->biHeight;
    }
    if (plWidth != NULL)
        *plWidth = lWidth;
    if (plHeight != NULL)
        *plHeight = lHeight;
}
