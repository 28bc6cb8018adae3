// The frame-sequence model: a run of numbered image files in one directory.
#ifndef KESTROVA_FRAMESEQ_H
#define KESTROVA_FRAMESEQ_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "DIBUFFER.h"
#include "FrameReader.h"
#include "LPDIB.h"
#include "extra.h"
#include "zpx.h"

#include <memory>

#define FRAMEFORMAT_DIB 0
#define FRAMEFORMAT_TGA 1
#define FRAMEFORMAT_WIC 2   // the platform's imaging component: PNG, JPEG, TIFF

class CFrameSEQ;

// Frame files share a directory, a stem, a decimal number of at least
// m_nDigits digits and an extension: walk0001.bmp, walk0002.bmp, ...
// Index i is the file numbered m_dwFrameStart + i.
class CNumberedFrames : public CObject {
    DECLARE_DYNAMIC(CNumberedFrames)

public:
    CNumberedFrames();
    ~CNumberedFrames() override;

    // Chooses the reader of the frame files: FRAMEFORMAT_TGA for TGA files,
    // FRAMEFORMAT_WIC for the imaging component's formats, anything else
    // for bitmap files (the default).
    void SetFileFormat(int nFileFormat);

    // Derives the sequence from the path of one of its files and counts it.
    BOOL ReadFile(LPCSTR szFile);

    DWORD GetFrameCount() const { return m_dwFrameCount; }
    BOOL IsValidFrame(DWORD dwIndex) const { return dwIndex < m_dwFrameCount; }

    // Builds the path of the frame numbered dwFrame (a number, not an
    // index); TRUE when that file exists.
    BOOL GetFrameFileName(CPathName &name, DWORD dwFrame) const;
    // The same path, whether or not the file exists; FALSE when it cannot
    // be named.
    BOOL FormatFrameFileName(CPathName &name, DWORD dwFrame) const;

    void CountFrames();
    DWORD GetTimeScale() const { return 1; }

    // Frames are never written: saving shows the name and succeeds.
    BOOL SaveFile(LPCSTR szFile);

    // Reads frame dwIndex with the reader of the sequence's format into the
    // one block of ours that holds the loaded frame; the image stays ours
    // (the caller must not release it) and is valid until the next read.  A missing file, or one whose header is short or refused, gives
    // the previous image, or none; one whose pixels end early gives its rows
    // as far as they go and black for the rest.
    LPDIB ReadFrame(DWORD dwIndex);
    // Takes the image over and stores nothing; FALSE.
    BOOL WriteFrame(LPDIB lpDIB, LONG lFrame);
    // From the sequence settings (which may ask the user); 30 when the first
    // frame is missing.
    DWORD GetFrameRate();
    // The enabled, existing WAV file of the sequence into szWaveFile (at
    // least 261 bytes).
    BOOL GetWaveFile(LPSTR szWaveFile);

    DWORD m_dwFrameStart;
    DWORD m_dwFrameCount;
    LPDIB m_lpLoadedDIB;
    CPathName m_Extension;
    CPathName m_BaseName;
    CPathName m_Directory;
    int m_nDigits;

private:
    std::unique_ptr<CFrameReader> m_pReader;
};

// ---- the streams ----------------------------------------------------------

// The frames as a video stream: one frame per sample, read through the
// owner's current-frame buffer; written frames are decompressed and handed
// to the owner.  It shares the owner's reference count.
class CVideoStream : public IAVIStream {
public:
    explicit CVideoStream(CFrameSEQ *pOwner);
    virtual ~CVideoStream();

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
    void Reset();
    HRESULT Open(LPCSTR lpszPath);
    void SetRateAndLength(DWORD dwRate, DWORD dwScale, DWORD dwLength);
    void SetFrameRect(LONG lWidth, LONG lHeight);
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi, PAVISTREAM *ppStream);
    void Close();

    CFrameSEQ *m_pOwner;
    AVISTREAMINFOW m_sinfo;
    BOOL m_fCreated;
    HIC m_hIC;
    BOOL m_fDecompressing;
    BOOL m_fFormatSet;
    BITMAPINFOHEADER m_biIn;
    LPDIB m_lpbiOut;
};

// The WAV file behind the sound track: where its samples lie, its format,
// the chunks it carries for writing it back, and the stream information.
// Samples are read and written in place; only the chunks in front of the
// data and those behind it are ever rewritten.
class CWaveFile {
public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile &) = delete;
    CWaveFile &operator=(const CWaveFile &) = delete;

    // An existing WAV file, or (with OF_CREATE) the place for a new one
    // beside lpszPath, which is not created before a format is set.
    HRESULT Open(LPCSTR lpszPath, DWORD dwMode);
    // Writes the RIFF structure back when it changed, closes the file and
    // forgets the format; the kept chunks stay.
    void Close();
    BOOL HasFormat() const { return m_lpFormat != NULL; }
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi);
    HRESULT ReadFormat(LPVOID lpFormat, LONG *lpcbFormat) const;
    HRESULT SetFormat(LPCVOID lpFormat, LONG cbFormat);
    HRESULT Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes,
                 LONG *plSamples);
    HRESULT Write(LONG lStart, LONG lSamples, LPCVOID lpBuffer, LONG cbBuffer,
                  LONG *plSampWritten, LONG *plBytesWritten);
    BOOL WriteBack();
    WORD BlockAlign() const;

    HMMIO m_hmmio;
    MMCKINFO m_ckWaveData;
    LPBYTE m_lpFormat;
    LONG m_cbFormat;
    BOOL m_fDirty;
    ExtraChunks m_extra;
    AVISTREAMINFOW m_sinfo;
    // Create mode: the WAV file that a format will create; empty otherwise.
    PATHNAME m_szCreatePath;
    DWORD m_dwMode;

private:
    void Reset();
    void SetName(LPCSTR lpszPath);
    HRESULT Parse();
    HMMIO OpenQuietly(LPCSTR lpszPath, DWORD dwFlags) const;
};

// The sequence's sound track: the IAVIStream over its WAV file.  It shares
// the owner's reference count.
class CAudioStream : public IAVIStream {
public:
    explicit CAudioStream(CFrameSEQ *pOwner);
    virtual ~CAudioStream();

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
    HRESULT Open(LPCSTR lpszPath, DWORD dwMode);
    BOOL HasFormat() const;
    HRESULT CreateFromInfo(const AVISTREAMINFOW *psi);
    void Close();

    CFrameSEQ *m_pOwner;
    CWaveFile m_wave;
};

// ---- the file object --------------------------------------------------------

// One open frame sequence, as AVIFile holds it.  The interface parts and
// both streams are members sharing the one reference count in m_Unknown;
// all but m_Unknown forward to the controlling unknown.
class CFrameSEQ {
public:
    static HRESULT Create(IUnknown *pUnkOuter, REFIID riid, void **ppv, REFCLSID clsid);
    virtual ~CFrameSEQ();

    HRESULT Open(LPCSTR szFile, DWORD dwMode);
    HRESULT Save(LPCSTR szFile);
    BOOL IsReadOnly() const;
    void SetDirty(BOOL fDirty);
    HRESULT LoadCurrentFrame(LONG n);
    HRESULT AddFrame(LONG n, LPDIB lpDIB);

    class CImpUnknown : public IUnknown {
    public:
        explicit CImpUnknown(CFrameSEQ *pThis) : m_pThis(pThis), m_cRef(1) {}
        virtual ~CImpUnknown() = default;
        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

        CFrameSEQ *m_pThis;
        ULONG m_cRef;
    };

    class CImpAVIFile : public IAVIFile {
    public:
        explicit CImpAVIFile(CFrameSEQ *pThis);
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

        void Reset();

        AVIFILEINFOW m_finfo;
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

        CFrameSEQ *m_pThis;
    };

    CString m_FileName;
    DWORD m_dwMode;
    CDIBuffer m_Buffer;
    LONG m_lCurrentFrame;
    CNumberedFrames m_Frames;
    BOOL m_fDirty;
    CLSID m_clsid;
    CImpUnknown m_Unknown;
    CImpAVIFile m_AVIFile;
    CImpAVIStreaming m_AVIStreaming;
    CVideoStream m_Video;
    CAudioStream m_Audio;
    CImpPersistFile m_PersistFile;
    IUnknown *m_pUnkOuter;

private:
    CFrameSEQ(IUnknown *pUnkOuter, REFCLSID clsid);
};

// ---- the server -------------------------------------------------------------

// Library-wide counts: the references of all live file objects, and the
// locks of LockServer.  Changed atomically.
extern volatile LONG g_cObjects;
extern volatile LONG g_cLocks;

// The module of this library, found by its name (NULL in a program that
// links the handler in).
HMODULE KestrovaModule();

#endif
