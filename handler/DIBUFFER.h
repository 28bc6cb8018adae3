// CDIBuffer: one picture held as two blocks, its format (header and colour
// table) and its pixel bits.  The file object keeps the current frame here.
// A packed DIB of another owner can also be served as it is, without a
// copy: format and bits are then the parts of that block.
#ifndef KESTROVA_DIBUFFER_H
#define KESTROVA_DIBUFFER_H

#include "LPDIB.h"
#include "zpx.h"

class CDIBuffer {
public:
    CDIBuffer();
    virtual ~CDIBuffer();
    CDIBuffer(const CDIBuffer &) = delete;
    CDIBuffer &operator=(const CDIBuffer &) = delete;

    void Free();
    BOOL HasFormat() const { return m_lpFormat != NULL; }
    BOOL HasBits() const { return m_lpBits != NULL; }

    BOOL SetDIBFormat(const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, DWORD dwCompression);
    BOOL SetDIBits(const void *pDIBits, DWORD dwSizeBits);
    BOOL SetPackedDIB(LPDIB lpDIB);
    // Serves lpDIB's picture from lpDIB itself, which stays its owner's and
    // must stay as it is until the next Set, Serve or Free.  The same checks
    // as SetPackedDIB; FALSE leaves the buffer empty.
    BOOL ServePackedDIB(LPDIB lpDIB);

    // With lpFormat NULL: stores the format's size in *pdwSizeFmt.
    // Otherwise copies min(*pdwSizeFmt, format size) bytes and stores the
    // format's size.  FALSE without a format.
    BOOL GetFormat(LPVOID lpFormat, LONG *pdwSizeFmt) const;
    BITMAPINFOHEADER *GetFormatPointer() const { return m_lpFormat; }
    DWORD GetFormatSize() const { return m_dwSizeFmt; }
    BOOL CopyBits(LPVOID lpBuffer, LONG *plBytes) const;
    const BYTE *GetBitsPointer() const { return m_lpBits; }
    DWORD GetBitsSize() const { return m_dwSizeBits; }
    void GetFrameSize(LONG *plWidth, LONG *plHeight) const;

private:
    BITMAPINFOHEADER *m_lpFormat;
    DWORD m_dwSizeFmt;
    LPBYTE m_lpBits;
    DWORD m_dwSizeBits;
    // Format and bits are parts of a served block, not blocks of ours.
    BOOL m_fServed;

    void ForgetServed();
};

#endif
