// Frames in the formats that the platform's imaging component decodes (PNG,
// JPEG, TIFF, and the bitmap files that the bitmap reader leaves to it).
// Every frame is served as an uncompressed bottom-up DIB: 32 bits with the
// alpha in the fourth byte for pixel formats that carry transparency, 24
// bits for all others, greyscale and palette images included.
#ifndef KESTROVA_WICFRAMEREADER_H
#define KESTROVA_WICFRAMEREADER_H

#include "FrameReader.h"

#include <wincodec.h>

#include <memory>

class CWicFrameReader : public CFrameReader {
public:
    CWicFrameReader() = default;
    ~CWicFrameReader() override;
    CWicFrameReader(const CWicFrameReader &) = delete;
    CWicFrameReader &operator=(const CWicFrameReader &) = delete;

    // A file that the imaging component cannot open or decode is refused:
    // lpBlock comes back unchanged.
    LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) override;

private:
    IWICImagingFactory *Factory();

    // What a pixel format says of transparency.
    struct FormatFacts {
        bool fIndexed = false;   // transparency then comes from each frame's palette
        bool fAlpha = false;
    };
    static FormatFacts FactsOf(IWICImagingFactory *pFactory, const WICPixelFormatGUID &format);
    bool HasAlpha(IWICImagingFactory *pFactory, IWICBitmapFrameDecode *pFrame, const WICPixelFormatGUID &format);
    // The facts of the last frame's pixel format.
    bool m_fFactsKnown = false;
    WICPixelFormatGUID m_factsFormat = {};
    FormatFacts m_facts;

    // Created at the first read, so that the library loads and the other
    // formats work where the imaging component is missing.
    IWICImagingFactory *m_pFactory = nullptr;

    // The converted pixels of the last frame; the storage stays for the next.
    class CBuffer {
    public:
        bool resize(size_t cb);
        BYTE *data() const { return m_p.get(); }

    private:
        std::unique_ptr<BYTE[]> m_p;
        size_t m_cbCapacity = 0;
    };
    CBuffer m_source;
};

#endif
