// CFrameSEQ: one open frame sequence, as AVIFile holds it.
#ifndef KESTROVA_FRAMESEQ_H
#define KESTROVA_FRAMESEQ_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "AudioStream.h"
#include "DIBUFFER.h"
#include "NumberedFrames.h"
#include "SequenceOwner.h"
#include "VideoStream.h"
#include "zpx.h"

// The interface parts and both streams are members sharing the one
// reference count in m_Unknown; all but m_Unknown forward to the
// controlling unknown.  The streams see the object as their ISequenceOwner.
class CFrameSEQ : public ISequenceOwner {
public:
    // The constructor is private, so objects come only from here. An aggregated object can hand
    // out only IID_IUnknown. The construction reference is dropped once the query has added its
    // own.
    static HRESULT Create(IUnknown *pUnkOuter, REFIID riid, void **ppv, REFCLSID clsid);
    // Only closes the sound track. Frames are never saved here.
    virtual ~CFrameSEQ();
    CFrameSEQ(const CFrameSEQ &) = delete;
    CFrameSEQ &operator=(const CFrameSEQ &) = delete;

    // Resets every trace of the previous open. Without OF_CREATE it counts the frames, loads frame
    // 0 to learn the size and buffer size, and opens the wave file named for the sequence. No
    // frames gives AVIERR_FILEREAD.
    HRESULT Open(LPCSTR szFile, DWORD dwMode);
    HRESULT Save(LPCSTR szFile);
    BOOL IsReadOnly() const;
    void SetDirty(BOOL fDirty);

    // ISequenceOwner
    IUnknown *GetControllingUnknown() const override { return m_pUnkOuter; }
    DWORD GetOpenMode() const override { return m_dwMode; }
    DWORD GetFrameCount() const override { return m_Frames.GetFrameCount(); }
    // Returns at once when n is held with its own rows. Otherwise the buffer is freed before the
    // read, since the reader may release or replace the block.
    HRESULT LoadCurrentFrame(LONG n) override;
    HRESULT LoadCurrentFormat(LONG n) override;
    // Only after a frame is loaded, for a different frame of the same format, into a client buffer
    // of at least GetBitsSize bytes. On success the buffer's rows belong to the frame before.
    BOOL ReadFrameInto(LONG n, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes) override;
    const CDIBuffer &GetCurrentFrame() const override { return m_Buffer; }
    // Clears m_lCurrentFrame, so the next LoadCurrentFrame reads the frame again.
    BOOL SetCurrentFormat(const BITMAPINFOHEADER *lpFormat, DWORD cbFormat) override;
    // Takes ownership of lpDIB in every case.
    HRESULT AddFrame(LONG n, LPDIB lpDIB) override;
    void Lock() override { EnterCriticalSection(&m_csLock); }
    void Unlock() override { LeaveCriticalSection(&m_csLock); }

    // The state of the last open, as it stands.
    LPCSTR GetFileName() const { return m_FileName; }
    LONG GetCurrentFrameIndex() const { return m_lCurrentFrame; }
    BOOL IsDirty() const { return m_fDirty; }
    const CVideoStream &GetVideoStream() const { return m_Video; }
    const CAudioStream &GetAudioStream() const { return m_Audio; }

private:
    // Holds the one reference count of the whole object. Each AddRef and Release also moves
    // g_cObjects, which DllCanUnloadNow checks, and the last Release deletes the CFrameSEQ.
    class CImpUnknown : public IUnknown {
    public:
        // Starts at 1 for the construction reference, which Create releases.
        explicit CImpUnknown(CFrameSEQ *pThis) : m_pThis(pThis), m_cRef(1) {}
        virtual ~CImpUnknown() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CFrameSEQ *m_pThis;
        volatile LONG m_cRef;
    };

    // Keeps only a back pointer. QueryInterface, AddRef and Release go to m_pUnkOuter.
    class CImpAVIFile : public IAVIFile {
    public:
        explicit CImpAVIFile(CFrameSEQ *pThis) : m_pThis(pThis) {}
        virtual ~CImpAVIFile() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Info(AVIFILEINFOW *pfi, LONG lSize) override;
        STDMETHODIMP GetStream(PAVISTREAM *ppStream, DWORD fccType, LONG lParam) override;
        STDMETHODIMP CreateStream(PAVISTREAM *ppStream, AVISTREAMINFOW *psi) override;
        STDMETHODIMP WriteData(DWORD ckid, LPVOID lpData, LONG cbData) override;
        STDMETHODIMP ReadData(DWORD ckid, LPVOID lpData, LONG *lpcbData) override;
        STDMETHODIMP EndRecord() override;
        STDMETHODIMP DeleteStream(DWORD fccType, LONG lParam) override;

    private:
        CFrameSEQ *m_pThis;
    };

    class CImpAVIStreaming : public IAVIStreaming {
    public:
        explicit CImpAVIStreaming(CFrameSEQ *pThis) : m_pThis(pThis) {}
        virtual ~CImpAVIStreaming() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Begin(LONG lStart, LONG lEnd, LONG lRate) override;
        STDMETHODIMP End() override;

    private:
        CFrameSEQ *m_pThis;
    };

    class CImpPersistFile : public IPersistFile {
    public:
        explicit CImpPersistFile(CFrameSEQ *pThis) : m_pThis(pThis) {}
        virtual ~CImpPersistFile() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetClassID(CLSID *pClassID) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD grfMode) override;
        STDMETHODIMP Save(LPCOLESTR pszFileName, BOOL fRemember) override;
        STDMETHODIMP SaveCompleted(LPCOLESTR pszFileName) override;
        STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName) override;

    private:
        CFrameSEQ *m_pThis;
    };

    CFrameSEQ(IUnknown *pUnkOuter, REFCLSID clsid);
    void ResetFileInfo();

    CString m_FileName;
    DWORD m_dwMode;
    // Serves the frame from the block that m_Frames read, with no copy.
    CDIBuffer m_Buffer;
    // The frame whose format the buffer holds.  Its rows went straight to a
    // client when m_fRowsElsewhere: the buffer's bits are then those of the
    // frame read into the block before, of the same format.
    LONG m_lCurrentFrame;
    BOOL m_fRowsElsewhere;
    CNumberedFrames m_Frames;
    BOOL m_fDirty;
    CLSID m_clsid;
    // What IAVIFile::Info answers.
    AVIFILEINFOW m_finfo;
    CImpUnknown m_Unknown;
    CImpAVIFile m_AVIFile;
    CImpAVIStreaming m_AVIStreaming;
    CVideoStream m_Video;
    CAudioStream m_Audio;
    CImpPersistFile m_PersistFile;
    CRITICAL_SECTION m_csLock;
    // The outer unknown when aggregated, else &m_Unknown. It is declared last, so it is set after
    // every part it may point to is built.
    IUnknown *m_pUnkOuter;
};

#endif
