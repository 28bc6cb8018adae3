// CVideoStream: the frames of a sequence as an IAVIStream, one frame per
// sample.  Reads go through the owner's current-frame buffer; written
// frames are decompressed into one output picture and handed to the owner
// as copies.
#ifndef KESTROVA_VIDEOSTREAM_H
#define KESTROVA_VIDEOSTREAM_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "LPDIB.h"
#include "SequenceOwner.h"

class CVideoStream : public IAVIStream {
public:
    explicit CVideoStream(ISequenceOwner *pOwner);
    virtual ~CVideoStream();
    CVideoStream(const CVideoStream &) = delete;
    CVideoStream &operator=(const CVideoStream &) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Create(LPARAM lParam1, LPARAM lParam2) override;
    STDMETHODIMP Info(AVISTREAMINFOW *psi, LONG lSize) override;
    STDMETHODIMP_(LONG) FindSample(LONG lPos, LONG lFlags) override;
    STDMETHODIMP ReadFormat(LONG lPos, LPVOID lpFormat, LONG *lpcbFormat) override;
    STDMETHODIMP SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) override;
    STDMETHODIMP Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes,
                      LONG *plSamples) override;
    STDMETHODIMP Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                       LONG *plSampWritten, LONG *plBytesWritten) override;
    STDMETHODIMP Delete(LONG lStart, LONG lSamples) override;
    STDMETHODIMP ReadData(DWORD fcc, LPVOID lp, LONG *lpcb) override;
    STDMETHODIMP WriteData(DWORD fcc, LPVOID lp, LONG cb) override;
    STDMETHODIMP SetInfo(AVISTREAMINFOW *lpInfo, LONG cbInfo) override;

    // What the file object calls.  Open starts afresh and names the stream
    // after the file; the stream is present once the file object marks it
    // so or a client creates it.
    void Open(LPCSTR lpszPath);
    BOOL IsCreated() const { return m_fCreated; }
    void SetCreated(BOOL fCreated) { m_fCreated = fCreated; }
    void SetRateAndLength(DWORD dwRate, DWORD dwScale, DWORD dwLength);
    void SetLength(DWORD dwLength) { m_sinfo.dwLength = dwLength; }
    void SetSuggestedBufferSize(DWORD cb) { m_sinfo.dwSuggestedBufferSize = cb; }
    void SetFrameRect(LONG lWidth, LONG lHeight);
    // Takes the client's record; *ppStream receives the stream, counted.
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi, PAVISTREAM *ppStream);
    void Close();

    ISequenceOwner *GetOwner() const { return m_pOwner; }
    // The state of writing: the decompressor, whether it has begun, the
    // client's format and the picture that frames are decompressed into.
    HIC GetDecompressor() const { return m_hIC; }
    BOOL IsDecompressing() const { return m_fDecompressing; }
    BOOL IsFormatSet() const { return m_fFormatSet; }
    const BITMAPINFOHEADER &GetInputFormat() const { return m_biIn; }
    const BITMAPINFOHEADER *GetPicture() const { return m_lpbiOut; }

private:
    void Reset();

    ISequenceOwner *m_pOwner;
    AVISTREAMINFOW m_sinfo;
    BOOL m_fCreated;
    HIC m_hIC;
    BOOL m_fDecompressing;
    BOOL m_fFormatSet;
    BITMAPINFOHEADER m_biIn;
    LPDIB m_lpbiOut;
};

#endif
