// CAudioStream: the sequence's sound track, the IAVIStream over its WAV
// file.  It shares the owner's reference count.
#ifndef KESTROVA_AUDIOSTREAM_H
#define KESTROVA_AUDIOSTREAM_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "SequenceOwner.h"
#include "WaveFile.h"

// Has no reference count of its own: every IUnknown call goes to the owner, and every data call
// goes to m_wave.
class CAudioStream : public IAVIStream {
public:
    explicit CAudioStream(ISequenceOwner *pOwner);
    // Release only forwards to the owner, so nothing in the stream deletes it.
    virtual ~CAudioStream() = default;
    // Copying is deleted, so no second stream can share the owner pointer and a copy of the wave
    // file.
    CAudioStream(const CAudioStream &) = delete;
    CAudioStream &operator=(const CAudioStream &) = delete;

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

    // What the file object calls.
    HRESULT Open(LPCSTR lpszPath, DWORD dwMode) { return m_wave.Open(lpszPath, dwMode); }
    // HasFormat, CreateFromInfo and Close forward to the wave file, as Open does.
    BOOL HasFormat() const { return m_wave.HasFormat(); }
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi) { return m_wave.CreateFromInfo(psi); }
    void Close() { m_wave.Close(); }

    // Read-only access to the wave, for callers outside the IAVIStream interface.
    const CWaveFile &GetWave() const { return m_wave; }

private:
    // Not owned here: every IUnknown call and each lock goes through it, so it must stay valid
    // while the stream is in use.
    ISequenceOwner *m_pOwner;
    // The stream's whole state.
    CWaveFile m_wave;
};

#endif
