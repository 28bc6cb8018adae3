#include "WicFrameReader.h"

#include <objbase.h>
#include <wincodec.h>

#include <string.h>

#include <new>

#include "Destination.h"

namespace {

// Releases a COM pointer at the end of its scope.
template <class T>
class CComRef {
public:
    CComRef() = default;
    ~CComRef()
    {
        if (m_p != nullptr)
            m_p->Release();
    }
    CComRef(const CComRef &) = delete;
    CComRef &operator=(const CComRef &) = delete;

    T **operator&() { return &m_p; }
    T *operator->() const { return m_p; }
    T *get() const { return m_p; }

private:
    T *m_p = nullptr;
};

// Pixel formats whose samples include transparency.  Asked of the
// component's own format information first; this list is for systems
// whose component cannot tell.
const GUID *const ALPHA_FORMATS[] = {
    &GUID_WICPixelFormat32bppBGRA,   &GUID_WICPixelFormat32bppRGBA,  &GUID_WICPixelFormat32bppPBGRA,
    &GUID_WICPixelFormat32bppPRGBA,  &GUID_WICPixelFormat64bppRGBA,  &GUID_WICPixelFormat64bppBGRA,
    &GUID_WICPixelFormat64bppPRGBA,  &GUID_WICPixelFormat64bppPBGRA, &GUID_WICPixelFormat128bppRGBAFloat,
    &GUID_WICPixelFormat128bppPRGBAFloat, &GUID_WICPixelFormat64bppRGBAHalf, &GUID_WICPixelFormat8bppAlpha,
};

} // namespace

// What the component's format information says, or, where it cannot tell,
// the list above.
CWicFrameReader::FormatFacts CWicFrameReader::FactsOf(IWICImagingFactory *pFactory, const WICPixelFormatGUID &format)
{
    FormatFacts facts;
    CComRef<IWICComponentInfo> pInfo;
    CComRef<IWICPixelFormatInfo2> pFormatInfo;
    if (SUCCEEDED(pFactory->CreateComponentInfo(format, &pInfo))
        && SUCCEEDED(pInfo->QueryInterface(IID_IWICPixelFormatInfo2, (void **)&pFormatInfo))) {
        WICPixelFormatNumericRepresentation representation = WICPixelFormatNumericRepresentationUnspecified;
        facts.fIndexed = SUCCEEDED(pFormatInfo->GetNumericRepresentation(&representation))
                         && representation == WICPixelFormatNumericRepresentationIndexed;
        BOOL fTransparent = FALSE;
        facts.fAlpha = SUCCEEDED(pFormatInfo->SupportsTransparency(&fTransparent)) && fTransparent;
    }
    for (const GUID *pAlpha : ALPHA_FORMATS)
        if (IsEqualGUID(format, *pAlpha))
            facts.fAlpha = true;
    return facts;
}

// Indexed formats carry transparency in their palette (a PNG's tRNS chunk,
// also for grey images that the decoder serves as indexed), whatever the
// format's own information says.  What the format says is asked once for
// frames of one format: the question costs a registry search.
bool CWicFrameReader::HasAlpha(IWICImagingFactory *pFactory, IWICBitmapFrameDecode *pFrame,
                               const WICPixelFormatGUID &format)
{
    if (!m_fFactsKnown || !IsEqualGUID(format, m_factsFormat)) {
        m_facts = FactsOf(pFactory, format);
        m_factsFormat = format;
        m_fFactsKnown = true;
    }
    if (!m_facts.fIndexed)
        return m_facts.fAlpha;
    CComRef<IWICPalette> pPalette;
    BOOL fAlpha = FALSE;
    return SUCCEEDED(pFactory->CreatePalette(&pPalette)) && SUCCEEDED(pFrame->CopyPalette(pPalette.get()))
           && SUCCEEDED(pPalette->HasAlpha(&fAlpha)) && fAlpha;
}

namespace {

// The component gives 32-bit rows top row first; the block wants them
// bottom row first, at 24 bits without the alpha byte or at 32 with it.
void StoreRows(const BYTE *lpSource, DWORD cx, DWORD cy, LPBYTE lpBits, DWORD cbRow, WORD wBitCount)
{
    for (DWORD y = 0; y < cy; ++y) {
        const BYTE *s = lpSource + (size_t)y * 4 * cx;
        LPBYTE d = lpBits + (size_t)(cy - 1 - y) * cbRow;
        if (wBitCount == 32) {
            memcpy(d, s, (size_t)4 * cx);
            continue;
        }
        for (DWORD x = 0; x < cx; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

} // namespace

CWicFrameReader::~CWicFrameReader()
{
    if (m_pFactory != nullptr)
        m_pFactory->Release();
}

IWICImagingFactory *CWicFrameReader::Factory()
{
    if (m_pFactory == nullptr
        && FAILED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void **)&m_pFactory)))
        m_pFactory = nullptr;
    return m_pFactory;
}

LPDIB CWicFrameReader::Read(LPCSTR lpszPath, LPDIB lpBlock)
{
    IWICImagingFactory *pFactory = lpszPath != NULL ? Factory() : nullptr;
    if (pFactory == nullptr)
        return lpBlock;

    WCHAR wszPath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, lpszPath, -1, wszPath, MAX_PATH) == 0)
        return lpBlock;
    CComRef<IWICBitmapDecoder> pDecoder;
    CComRef<IWICBitmapFrameDecode> pFrame;
    WICPixelFormatGUID format;
    UINT uWidth = 0, uHeight = 0;
    if (FAILED(pFactory->CreateDecoderFromFilename(wszPath, NULL, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                   &pDecoder))
        || FAILED(pDecoder->GetFrame(0, &pFrame)) || FAILED(pFrame->GetPixelFormat(&format))
        || FAILED(pFrame->GetSize(&uWidth, &uHeight)) || uWidth < 1 || uWidth > LPDIB_MAX_DIMENSION || uHeight < 1
        || uHeight > LPDIB_MAX_DIMENSION)
        return lpBlock;

    // Every other source format converts to 32-bit BGRA (the one conversion
    // that every version of the component has); opaque images drop the
    // alpha byte below.  Frames already in the picture's layout (JPEG and
    // most PNGs decode to 24-bit BGR) skip the converter's pass.
    const bool fAlpha = HasAlpha(pFactory, pFrame.get(), format);
    const WORD wBitCount = fAlpha ? 32 : 24;
    const bool fNative = IsEqualGUID(format, fAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR);
    CComRef<IWICFormatConverter> pConverter;
    if (!fNative
        && (FAILED(pFactory->CreateFormatConverter(&pConverter))
            || FAILED(pConverter->Initialize(pFrame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                             NULL, 0.0, WICBitmapPaletteTypeCustom))))
        return lpBlock;

    // The block of the previous frame serves when it has this frame's
    // geometry; the new one replaces it only once the pixels are in.
    LPDIB lpDIB = lpBlock;
    if (lpDIB == NULL || lpDIB->biSize != sizeof(BITMAPINFOHEADER) || lpDIB->biWidth != (LONG)uWidth
        || lpDIB->biHeight != (LONG)uHeight || lpDIB->biBitCount != wBitCount
        || lpDIB->biCompression != BI_RGB || LPDIB_ColorTableSize(lpDIB) != 0) {
        lpDIB = LPDIB_ConstructSizeDepth((LONG)uWidth, (LONG)uHeight, wBitCount);
        if (lpDIB == NULL)
            return lpBlock;
    } else {
        // Whatever another reader left in the header goes.
        ZeroMemory(lpDIB, sizeof(*lpDIB));
        lpDIB->biSize = sizeof(BITMAPINFOHEADER);
        lpDIB->biWidth = (LONG)uWidth;
        lpDIB->biHeight = (LONG)uHeight;
        lpDIB->biPlanes = 1;
        lpDIB->biBitCount = wBitCount;
        lpDIB->biCompression = BI_RGB;
    }
    const DWORD cbRow = LPDIB_RowBytes(lpDIB);
    const DWORD cbBits = cbRow * uHeight;
    const DWORD cbSourceRow = 4 * uWidth;
    // A file that ends or breaks inside its pixels is a picture that holds
    // none of them: black, as the rows that a cut bitmap file leaves out,
    // whether the block is new or reused.
    if (fNative) {
        // Straight into the block, top row first, then turned over.
        image::Destination rows;
        rows.bits = LPDIB_Bits(lpDIB);
        rows.length = cbBits;
        rows.stride = cbRow;
        rows.rows = uHeight;
        if (FAILED(pFrame->CopyPixels(NULL, cbRow, cbBits, LPDIB_Bits(lpDIB))))
            ZeroMemory(LPDIB_Bits(lpDIB), cbBits);
        else
            image::turn_over(rows);
    } else if (!m_source.resize((size_t)cbSourceRow * uHeight)
               || FAILED(pConverter->CopyPixels(NULL, cbSourceRow, cbSourceRow * uHeight, m_source.data()))) {
        ZeroMemory(LPDIB_Bits(lpDIB), cbBits);
    } else {
        StoreRows(m_source.data(), uWidth, uHeight, LPDIB_Bits(lpDIB), cbRow, wBitCount);
    }
    lpDIB->biSizeImage = cbBits;
    if (lpDIB != lpBlock)
        LPDIB_Free(lpBlock);
    return lpDIB;
}

bool CWicFrameReader::CBuffer::resize(size_t cb)
{
    if (cb <= m_cbCapacity)
        return true;
    m_p.reset(new (std::nothrow) BYTE[cb]);
    m_cbCapacity = m_p ? cb : 0;
    return m_p != nullptr;
}
