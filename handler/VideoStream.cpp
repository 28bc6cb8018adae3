#include "VideoStream.h"
#include "StreamName.h"
#include "Server.h"
#include "resource.h"
#include "zpx.h"

#include <stdio.h>

static const char THIS_FILE[] = "FrameSEQ";

static_assert(sizeof(AVISTREAMINFOW) == 204, "the stream information record is 204 bytes");

// Formats come from the client and are read by the buffer, the decompressor
// and the output picture alike, so a format is taken only when its header,
// its colour table and its geometry all lie inside cbFormat and describe a
// picture this system can hold.  The compression plays no part here.
static BOOL IsAcceptableFormat(LPCVOID lpFormat, LONG cbFormat)
{
    if (lpFormat == NULL || cbFormat < (LONG)sizeof(BITMAPINFOHEADER))
        return FALSE;
    BITMAPINFOHEADER bi;
    CopyMemory(&bi, lpFormat, sizeof(bi));
    if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biSize > (DWORD)cbFormat)
        return FALSE;
    bi.biCompression = BI_RGB;
    if (!LPDIB_IsSaneHeader(&bi))
        return FALSE;
    return (ULONGLONG)bi.biSize + LPDIB_ColorTableSize(&bi) <= (ULONGLONG)cbFormat;
}

// Bytes of one uncompressed frame of the format; the header is sane, so the
// product fits.
static ULONGLONG UncompressedSize(const BITMAPINFOHEADER *lpbi)
{
    return (ULONGLONG)LPDIB_RowBytes(const_cast<LPDIB>(lpbi)) * (ULONGLONG)lpbi->biHeight;
}

// The decompressor reads the input's colour table behind its header, so it
// is given a whole format: m_biIn and the client's table, which the output
// picture keeps (same depth, same number of colours).  ICDecompress has no
// length argument: biSizeImage carries the length of the data, which for
// uncompressed input is the frame's size whatever the client wrote there,
// because the decompressor copies that many bytes.
struct InputFormat {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

static void MakeInputFormat(InputFormat *pFormat, const BITMAPINFOHEADER &biIn, DWORD cbData,
                            LPDIB lpbiOut)
{
    pFormat->bmiHeader = biIn;
    pFormat->bmiHeader.biSizeImage =
        biIn.biCompression == BI_RGB ? (DWORD)UncompressedSize(&biIn) : cbData;
    DWORD cbTable = LPDIB_ColorTableSize(lpbiOut);
    if (cbTable > sizeof(pFormat->bmiColors))
        cbTable = sizeof(pFormat->bmiColors);
    CopyMemory(pFormat->bmiColors, (LPBYTE)lpbiOut + lpbiOut->biSize, cbTable);
}

CVideoStream::CVideoStream(ISequenceOwner *pOwner)
    : m_pOwner(pOwner),
      m_fCreated(FALSE),
      m_hIC(NULL),
      m_fDecompressing(FALSE),
      m_fFormatSet(FALSE),
      m_lpbiOut(NULL)
{
    Reset();
}

CVideoStream::~CVideoStream()
{
    Close();
}

// ---- what the file object calls ---------------------------------------------

// A stream opened again must not leak the decompressor and picture of its
// previous life, so they are closed before the values are reset.
void CVideoStream::Reset()
{
    Close();
    ZeroMemory(&m_sinfo, sizeof(m_sinfo));
    m_sinfo.fccType = streamtypeVIDEO;
    m_sinfo.dwScale = 1;
    m_sinfo.dwRate = 1;
    m_fFormatSet = FALSE;
    ZeroMemory(&m_biIn, sizeof(m_biIn));
}

void CVideoStream::Open(LPCSTR lpszPath)
{
    Reset();
    FormatStreamName(lpszPath, m_sinfo.szName, ARRAYSIZE(m_sinfo.szName));
}

void CVideoStream::SetRateAndLength(DWORD dwRate, DWORD dwScale, DWORD dwLength)
{
    m_sinfo.dwRate = dwRate;
    m_sinfo.dwScale = dwScale;
    m_sinfo.dwLength = dwLength;
}

void CVideoStream::SetFrameRect(LONG lWidth, LONG lHeight)
{
    SetRect(&m_sinfo.rcFrame, 0, 0, lWidth, lHeight);
}

HRESULT CVideoStream::CreateFromInfo(const AVISTREAMINFOW *psi, PAVISTREAM *ppStream)
{
    if (m_fCreated)
        return AVIERR_UNSUPPORTED;
    CopyMemory(&m_sinfo, psi, sizeof(m_sinfo));
    m_fCreated = TRUE;
    *ppStream = this;
    AddRef();
    return AVIERR_OK;
}

void CVideoStream::Close()
{
    if (m_hIC != NULL) {
        // Ended whether or not decompression had begun.
        ZPX_VERIFY(ICDecompressEnd(m_hIC)==ICERR_OK);
        ZPX_VERIFY(SUCCEEDED(ICClose(m_hIC)));
        m_hIC = NULL;
    }
    m_fDecompressing = FALSE;
    LPDIB_Free(m_lpbiOut);
    m_lpbiOut = NULL;
}

// ---- IUnknown: the owner's one count ----------------------------------------

STDMETHODIMP CVideoStream::QueryInterface(REFIID riid, void **ppv)
{
    return m_pOwner->GetControllingUnknown()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CVideoStream::AddRef()
{
    return m_pOwner->GetControllingUnknown()->AddRef();
}

STDMETHODIMP_(ULONG) CVideoStream::Release()
{
    return m_pOwner->GetControllingUnknown()->Release();
}

// ---- IAVIStream ---------------------------------------------------------------

// Streams come from the file object, never from this call.
STDMETHODIMP CVideoStream::Create(LPARAM lParam1, LPARAM lParam2)
{
    ZPX_VERIFY(FALSE);
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CVideoStream::Info(AVISTREAMINFOW *psi, LONG lSize)
{
    DWORD cb = (DWORD)lSize < sizeof(m_sinfo) ? (DWORD)lSize : sizeof(m_sinfo);
    if (psi == NULL && cb != 0)
        return AVIERR_BADPARAM;
    CopyMemory(psi, &m_sinfo, cb);
    return AVIERR_OK;
}

// Every frame is a key frame: a search finds the position itself.
STDMETHODIMP_(LONG) CVideoStream::FindSample(LONG lPos, LONG lFlags)
{
    return (DWORD)lPos < m_pOwner->GetFrameCount() ? lPos : -1;
}

STDMETHODIMP CVideoStream::ReadFormat(LONG lPos, LPVOID lpFormat, LONG *lpcbFormat)
{
    CSequenceLock lock(m_pOwner);
    HRESULT hr = m_pOwner->LoadCurrentFormat(lPos);
    if (FAILED(hr))
        return hr;
    if (!m_pOwner->GetCurrentFrame().GetFormat(lpFormat, lpcbFormat))
        return AVIERR_MEMORY;
    return AVIERR_OK;
}

// Failures here show at the next Write, as AVIERR_ERROR: the call itself
// always succeeds.  A format that is not acceptable is ignored, so a stream
// given only such formats stays without decompressor and picture.
STDMETHODIMP CVideoStream::SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat)
{
    CSequenceLock lock(m_pOwner);
    if (!IsAcceptableFormat(lpFormat, cbFormat))
        return AVIERR_OK;
    const BITMAPINFOHEADER *lpbi = (const BITMAPINFOHEADER *)lpFormat;

    // Located once, for the first format; later formats use the same one.
    if (m_hIC == NULL) {
        m_hIC = ICLocate(ICTYPE_VIDEO, m_sinfo.fccHandler, (LPBITMAPINFOHEADER)lpFormat, NULL,
                         ICMODE_DECOMPRESS);
        ZPX_VERIFY_TEXT(m_hIC != NULL, "m_hIC = ICLocate(ICTYPE_VIDEO, m_sinfo.fccHandler, "
                                       "(LPBITMAPINFOHEADER)lpFormat, NULL,ICMODE_DECOMPRESS)");
    }
    if (m_hIC == NULL)
        return AVIERR_OK;

    // Only the compression decides whether the format changed.
    if (m_fFormatSet && lpbi->biCompression == m_biIn.biCompression)
        return AVIERR_OK;

    if (m_fDecompressing) {
        ZPX_VERIFY(ICDecompressEnd(m_hIC)==ICERR_OK);
        m_fDecompressing = FALSE;
    }

    CopyMemory(&m_biIn, lpbi, sizeof(m_biIn));
    m_fFormatSet = TRUE;

    if (!m_pOwner->SetCurrentFormat(lpbi, (DWORD)cbFormat))
        return AVIERR_OK;

    LPDIB_Free(m_lpbiOut);
    m_lpbiOut = LPDIB_ConstructLike(m_pOwner->GetCurrentFrame().GetFormatPointer());
    if (m_lpbiOut == NULL)
        return AVIERR_OK;
    // The picture is uncompressed: its size is its geometry's, not what the
    // client gave for its compressed frames.  It takes the client's colours,
    // since the decompressor maps input colours to the nearest output colour
    // and a blank table would turn every pixel into colour 0.
    m_lpbiOut->biSizeImage = 0;
    LPDIB_FillSizeImage(m_lpbiOut);
    CopyMemory((LPBYTE)m_lpbiOut + m_lpbiOut->biSize, (LPBYTE)lpbi + lpbi->biSize,
               LPDIB_ColorTableSize(m_lpbiOut));

    InputFormat input;
    MakeInputFormat(&input, m_biIn, m_biIn.biSizeImage, m_lpbiOut);
    m_fDecompressing = ICDecompressBegin(m_hIC, &input.bmiHeader, m_lpbiOut) == ICERR_OK;
    return AVIERR_OK;
}

STDMETHODIMP CVideoStream::Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                                LONG *plBytes, LONG *plSamples)
{
    if (lStart < 0 || (DWORD)lStart >= m_sinfo.dwLength) {
        if (plBytes != NULL)
            *plBytes = 0;
        if (plSamples != NULL)
            *plSamples = 0;
        return AVIERR_OK;
    }

    // One frame per call, whatever lSamples asks for.
    CSequenceLock lock(m_pOwner);
    const BOOL fSizeOnly = lpBuffer == NULL || cbBuffer == 0;
    LONG lBytes;
    if (!fSizeOnly && m_pOwner->ReadFrameInto(lStart, lpBuffer, cbBuffer, &lBytes)) {
        if (plBytes != NULL)
            *plBytes = lBytes;
        if (plSamples != NULL)
            *plSamples = 1;
        return AVIERR_OK;
    }
    // A frame's size is its format's.
    HRESULT hr = fSizeOnly ? m_pOwner->LoadCurrentFormat(lStart) : m_pOwner->LoadCurrentFrame(lStart);
    if (FAILED(hr))
        return hr;

    const CDIBuffer &buffer = m_pOwner->GetCurrentFrame();
    LONG lBitsSize = (LONG)buffer.GetBitsSize();
    if (fSizeOnly) {
        if (plBytes != NULL)
            *plBytes = lBitsSize;
        if (plSamples != NULL)
            *plSamples = 1;
        return AVIERR_OK;
    }
    if ((LONGLONG)cbBuffer < (LONGLONG)buffer.GetBitsSize()) {
        if (plBytes != NULL)
            *plBytes = lBitsSize;
        return AVIERR_BUFFERTOOSMALL;
    }
    if (!buffer.CopyBits(lpBuffer, plBytes))
        return AVIERR_MEMORY;
    if (plSamples != NULL)
        *plSamples = 1;
    return AVIERR_OK;
}

// One frame per call.  Uncompressed data must hold the whole frame, since
// the decompressor copies that much; data that cannot be read as long as
// cbBuffer says is AVIERR_BADPARAM, like a count other than one frame.  A
// frame with cbBuffer 0 is a null frame: the picture stays as it was and is
// handed on again.
STDMETHODIMP CVideoStream::Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                                 DWORD dwFlags, LONG *plSampWritten, LONG *plBytesWritten)
{
    CSequenceLock lock(m_pOwner);
    const DWORD dwAccess = m_pOwner->GetOpenMode() & OF_ACCESS_MASK;
    if (dwAccess != OF_WRITE && dwAccess != OF_READWRITE)
        return AVIERR_READONLY;
    if (lSamples != 1 || cbBuffer < 0 || (lpBuffer == NULL && cbBuffer != 0))
        return AVIERR_BADPARAM;
    if (m_hIC == NULL || m_lpbiOut == NULL)
        return AVIERR_ERROR;

    if (m_biIn.biCompression == BI_RGB && cbBuffer != 0
        && (ULONGLONG)cbBuffer < UncompressedSize(&m_biIn))
        return AVIERR_BADPARAM;

    InputFormat input;
    MakeInputFormat(&input, m_biIn, (DWORD)cbBuffer, m_lpbiOut);
    if (cbBuffer != 0) {
        if (ICDecompress(m_hIC, ICDECOMPRESS_NOTKEYFRAME, &input.bmiHeader, lpBuffer, m_lpbiOut,
                         LPDIB_Bits(m_lpbiOut))
            != ICERR_OK)
            return AVIERR_ERROR;
    } else {
        // Decompressors that ignore the flag would decode whatever the
        // pointer shows, so they get none; one that refuses a frame without
        // data has still left the picture as it was, which is what a null
        // frame means.
        ICDecompress(m_hIC, ICDECOMPRESS_NULLFRAME, &input.bmiHeader, NULL, m_lpbiOut,
                     LPDIB_Bits(m_lpbiOut));
    }

    // m_lpbiOut stays as the reference picture for the next delta frame.
    LPDIB lpFrame = LPDIB_Copy(m_lpbiOut);
    if (lpFrame == NULL)
        return AVIERR_ERROR;
    HRESULT hr = m_pOwner->AddFrame(lStart, lpFrame);
    if (FAILED(hr)) {
        LPDIB_Free(lpFrame);
        return hr;
    }

    if (plSampWritten != NULL)
        *plSampWritten = lSamples;
    if (plBytesWritten != NULL)
        *plBytesWritten = cbBuffer;
    return AVIERR_OK;
}

STDMETHODIMP CVideoStream::Delete(LONG lStart, LONG lSamples)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CVideoStream::ReadData(DWORD fcc, LPVOID lp, LONG *lpcb)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CVideoStream::WriteData(DWORD fcc, LPVOID lp, LONG cb)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CVideoStream::SetInfo(AVISTREAMINFOW *lpInfo, LONG cbInfo)
{
    return AVIERR_UNSUPPORTED;
}
