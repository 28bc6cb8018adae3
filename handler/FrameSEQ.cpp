#include "FrameSEQ.h"
#include "Classes.h"
#include "Server.h"
#include "guids.h"
#include "resource.h"

#include <new>

static const char THIS_FILE[] = "FrameSEQ";

namespace {

const DWORD FILEINFO_SIZE = sizeof(AVIFILEINFOW);
static_assert(sizeof(AVIFILEINFOW) == 172, "the file information record is 172 bytes");

} // namespace

// ---- creation and destruction ---------------------------------------------------

CFrameSEQ::CFrameSEQ(IUnknown *pUnkOuter, REFCLSID clsid)
    : m_dwMode(0),
      m_lCurrentFrame(-1),
      m_fRowsElsewhere(FALSE),
      m_fDirty(FALSE),
      m_clsid(clsid),
      m_Unknown(this),
      m_AVIFile(this),
      m_AVIStreaming(this),
      m_Video(this),
      m_Audio(this),
      m_PersistFile(this),
      m_pUnkOuter(pUnkOuter != NULL ? pUnkOuter : &m_Unknown)
{
    InterlockedIncrement(&g_cObjects);   // the construction reference
    InitializeCriticalSection(&m_csLock);
    ResetFileInfo();
    const HandlerClass *pClass = FindHandlerClass(clsid);
    m_Frames.SetFileFormat(pClass != NULL ? pClass->nFrameFormat : FRAMEFORMAT_DIB);
}

HRESULT CFrameSEQ::Create(IUnknown *pUnkOuter, REFIID riid, void **ppv, REFCLSID clsid)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    // An aggregated object hands out its inner unknown only: any other
    // interface would forward to the outer object and never reach us.
    if (pUnkOuter != NULL && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;

    CFrameSEQ *pThis = new (std::nothrow) CFrameSEQ(pUnkOuter, clsid);
    if (pThis == NULL)
        return E_OUTOFMEMORY;

    HRESULT hr = pThis->m_Unknown.QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        InterlockedDecrement(&g_cObjects);
        delete pThis;
        return hr;
    }
    pThis->m_Unknown.Release();
    return hr;
}

// Nothing is saved at the end, dirty or not.
CFrameSEQ::~CFrameSEQ()
{
    m_Audio.Close();
    DeleteCriticalSection(&m_csLock);
}

// ---- the object's own operations ------------------------------------------------

BOOL CFrameSEQ::IsReadOnly() const
{
    return (m_dwMode & OF_ACCESS_MASK) == OF_READ;
}

void CFrameSEQ::SetDirty(BOOL fDirty)
{
    if (!IsReadOnly())
        m_fDirty = fDirty;
}

HRESULT CFrameSEQ::Open(LPCSTR szFile, DWORD dwMode)
{
    // An object opened again lets go of what its previous open held: the
    // sound track is written back and closed, the decompressor closed.
    m_Audio.Close();
    m_dwMode = dwMode;
    m_FileName = szFile;
    m_lCurrentFrame = -1;
    m_fRowsElsewhere = FALSE;
    ResetFileInfo();
    SetDirty(FALSE);

    m_Video.Open(szFile);
    HRESULT hr;
    if (dwMode & OF_CREATE) {
        // A new file is being written; the streams come with CreateStream.
        m_Video.SetCreated(FALSE);
        hr = m_Audio.Open(szFile, dwMode);
    } else {
        ZPX_VERIFY(m_Frames.ReadFile(szFile));
        const DWORD dwFrames = m_Frames.GetFrameCount();
        if (dwFrames == 0) {
            hr = AVIERR_FILEREAD;
        } else {
            m_Video.SetCreated(TRUE);
            m_Video.SetRateAndLength(m_Frames.GetFrameRate(), m_Frames.GetTimeScale(), dwFrames);
            m_finfo.dwRate = m_Frames.GetFrameRate();
            m_finfo.dwScale = m_Frames.GetTimeScale();
            m_finfo.dwLength = dwFrames;

            hr = LoadCurrentFrame(0);
            if (SUCCEEDED(hr)) {
                m_finfo.dwSuggestedBufferSize = m_Buffer.GetBitsSize();
                m_Video.SetSuggestedBufferSize(m_Buffer.GetBitsSize());
                LONG lWidth, lHeight;
                m_Buffer.GetFrameSize(&lWidth, &lHeight);
                m_finfo.dwWidth = (DWORD)lWidth;
                m_finfo.dwHeight = (DWORD)lHeight;
                m_Video.SetFrameRect(lWidth, lHeight);

                PATHNAME szWaveFile;
                if (m_Frames.GetWaveFile(szWaveFile)) {
                    hr = m_Audio.Open(szWaveFile, dwMode);
                    if (SUCCEEDED(hr) && m_Audio.HasFormat())
                        ++m_finfo.dwStreams;
                }
            }
        }
    }
    ZPX_VERIFY(SUCCEEDED(hr));
    return hr;
}

HRESULT CFrameSEQ::Save(LPCSTR szFile)
{
    if (!m_Frames.SaveFile(szFile))
        return AVIERR_FILEWRITE;
    SetDirty(FALSE);
    return AVIERR_OK;
}

HRESULT CFrameSEQ::LoadCurrentFrame(LONG n)
{
    if (n == m_lCurrentFrame && !m_fRowsElsewhere && m_Buffer.HasFormat() && m_Buffer.HasBits())
        return AVIERR_OK;
    // A frame whose rows went straight to a client was the last frame read,
    // but the block still holds the one before it: that frame is read into
    // the block first, so that a frame that cannot be read shows it, as it
    // shows the last frame read whenever it is read.
    const LONG lReadLast = m_fRowsElsewhere ? m_lCurrentFrame : -1;
    // The buffer serves the frame from the block that the frame was read
    // into: no copy between reader and buffer.  That block may be released
    // or replaced by the read, so the buffer lets go of it first.
    m_Buffer.Free();
    m_lCurrentFrame = -1;
    m_fRowsElsewhere = FALSE;
    if (lReadLast >= 0 && lReadLast != n)
        m_Frames.ReadFrame((DWORD)lReadLast);
    LPDIB lpDIB = m_Frames.ReadFrame((DWORD)n);
    if (lpDIB != NULL && m_Buffer.ServePackedDIB(lpDIB)) {
        m_lCurrentFrame = n;
        return AVIERR_OK;
    }
    return AVIERR_MEMORY;
}

HRESULT CFrameSEQ::LoadCurrentFormat(LONG n)
{
    if (n == m_lCurrentFrame && m_Buffer.HasFormat() && m_Buffer.HasBits())
        return AVIERR_OK;
    return LoadCurrentFrame(n);
}

// Frames of one format follow each other: the rows of each go from its file
// to the client with no copy, while the buffer keeps the format.
BOOL CFrameSEQ::ReadFrameInto(LONG n, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes)
{
    if (m_lCurrentFrame < 0 || (n == m_lCurrentFrame && !m_fRowsElsewhere) || !m_Buffer.HasFormat()
        || !m_Buffer.HasBits() || lpBuffer == NULL || cbBuffer < 0)
        return FALSE;
    const DWORD cbBits = m_Buffer.GetBitsSize();
    if ((DWORD)cbBuffer < cbBits
        || !m_Frames.ReadFramePixels((DWORD)n, m_Buffer.GetFormatPointer(), m_Buffer.GetFormatSize(), lpBuffer,
                                     cbBits))
        return FALSE;
    m_lCurrentFrame = n;
    m_fRowsElsewhere = TRUE;
    if (plBytes != NULL)
        *plBytes = (LONG)cbBits;
    return TRUE;
}

// The frame's block is the sequence's from here on, whatever it does with it.
HRESULT CFrameSEQ::AddFrame(LONG n, LPDIB lpDIB)
{
    if (!LPDIB_IsValid(lpDIB))
        return AVIERR_MEMORY;
    m_Frames.WriteFrame(lpDIB, n < 0 ? -1 : n);
    m_Video.SetLength(m_Frames.GetFrameCount());
    m_finfo.dwLength = m_Frames.GetFrameCount();
    m_Video.SetSuggestedBufferSize(m_finfo.dwSuggestedBufferSize);
    SetDirty(TRUE);
    return AVIERR_OK;
}

// The buffer's format no longer belongs to the frame it held: the next read
// loads that frame again.
BOOL CFrameSEQ::SetCurrentFormat(const BITMAPINFOHEADER *lpFormat, DWORD cbFormat)
{
    m_lCurrentFrame = -1;
    m_fRowsElsewhere = FALSE;
    return m_Buffer.SetDIBFormat(lpFormat, cbFormat, BI_RGB);
}

void CFrameSEQ::ResetFileInfo()
{
    ZeroMemory(&m_finfo, sizeof(m_finfo));
    m_finfo.dwCaps = AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES;
    m_finfo.dwStreams = 1;
    m_finfo.dwScale = 1;
    m_finfo.dwRate = 1;
    char szType[64];
    if (LoadStringA(KestrovaModule(), IDS_FILETYPE, szType, sizeof(szType)) > 0)
        MultiByteToWideChar(CP_ACP, 0, szType, -1, m_finfo.szFileType, ARRAYSIZE(m_finfo.szFileType));
    m_finfo.szFileType[ARRAYSIZE(m_finfo.szFileType) - 1] = L'\0';
}

// ---- IUnknown (not delegating) ----------------------------------------------------

STDMETHODIMP CFrameSEQ::CImpUnknown::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    IUnknown *pUnk;
    if (IsEqualIID(riid, IID_IAVIFile))
        pUnk = &m_pThis->m_AVIFile;
    else if (IsEqualIID(riid, IID_IUnknown))
        pUnk = &m_pThis->m_Unknown;
    else if (IsEqualIID(riid, IID_IAVIStreaming))
        pUnk = &m_pThis->m_AVIStreaming;
    else if (IsEqualIID(riid, IID_IAVIStream))
        pUnk = &m_pThis->m_Video;
    else if (IsEqualIID(riid, IID_IPersistFile))
        pUnk = &m_pThis->m_PersistFile;
    else {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    pUnk->AddRef();
    *ppv = pUnk;
    return S_OK;
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpUnknown::AddRef()
{
    InterlockedIncrement(&g_cObjects);
    return (ULONG)InterlockedIncrement(&m_cRef);
}

// The object's destructor cannot throw (destructors are noexcept), so the
// last release deletes it without a guard.
STDMETHODIMP_(ULONG) CFrameSEQ::CImpUnknown::Release()
{
    InterlockedDecrement(&g_cObjects);
    const ULONG cRef = (ULONG)InterlockedDecrement(&m_cRef);
    if (cRef == 0)
        delete m_pThis;
    return cRef;
}

// ---- IAVIFile ------------------------------------------------------------------

STDMETHODIMP CFrameSEQ::CImpAVIFile::QueryInterface(REFIID riid, void **ppv)
{
    return m_pThis->m_pUnkOuter->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpAVIFile::AddRef()
{
    return m_pThis->m_pUnkOuter->AddRef();
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpAVIFile::Release()
{
    return m_pThis->m_pUnkOuter->Release();
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::Info(AVIFILEINFOW *pfi, LONG lSize)
{
    DWORD cb = (DWORD)lSize < FILEINFO_SIZE ? (DWORD)lSize : FILEINFO_SIZE;
    if (pfi == NULL && cb != 0)
        return AVIERR_BADPARAM;
    CopyMemory(pfi, &m_pThis->m_finfo, cb);
    return AVIERR_OK;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::GetStream(PAVISTREAM *ppStream, DWORD fccType, LONG lParam)
{
    HRESULT hr;
    IAVIStream *pStream = NULL;
    CFrameSEQ *pThis = m_pThis;
    if ((fccType == streamtypeVIDEO || fccType == 0) && lParam == 0) {
        if (pThis->m_Video.IsCreated())
            pStream = &pThis->m_Video;
        hr = pStream ? AVIERR_OK : AVIERR_ERROR;
    } else if ((fccType == streamtypeAUDIO && lParam == 0) || (fccType == 0 && lParam == 1)) {
        if (pThis->m_Audio.HasFormat())
            pStream = &pThis->m_Audio;
        hr = pStream ? AVIERR_OK : AVIERR_ERROR;
    } else {
        hr = AVIERR_NODATA;
    }
    if (SUCCEEDED(hr) && ppStream == NULL)
        hr = AVIERR_BADPARAM;
    if (SUCCEEDED(hr)) {
        AddRef();
        *ppStream = pStream;
    }
    ZPX_VERIFY(SUCCEEDED(hr));
    return hr;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::CreateStream(PAVISTREAM *ppStream, AVISTREAMINFOW *psi)
{
    if (ppStream == NULL || psi == NULL)
        return AVIERR_BADPARAM;
    if (psi->fccType == streamtypeVIDEO)
        return m_pThis->m_Video.CreateFromInfo(psi, ppStream);
    if (psi->fccType == streamtypeAUDIO) {
        HRESULT hr = m_pThis->m_Audio.CreateFromInfo(psi);
        if (SUCCEEDED(hr)) {
            *ppStream = &m_pThis->m_Audio;
            AddRef();
        }
        return hr;
    }
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::WriteData(DWORD, LPVOID, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::ReadData(DWORD, LPVOID, LONG *)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::EndRecord()
{
    return AVIERR_OK;
}

STDMETHODIMP CFrameSEQ::CImpAVIFile::DeleteStream(DWORD, LONG)
{
    return AVIERR_UNSUPPORTED;
}

// ---- IAVIStreaming -----------------------------------------------------------------

STDMETHODIMP CFrameSEQ::CImpAVIStreaming::QueryInterface(REFIID riid, void **ppv)
{
    return m_pThis->m_pUnkOuter->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpAVIStreaming::AddRef()
{
    return m_pThis->m_pUnkOuter->AddRef();
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpAVIStreaming::Release()
{
    return m_pThis->m_pUnkOuter->Release();
}

STDMETHODIMP CFrameSEQ::CImpAVIStreaming::Begin(LONG, LONG, LONG)
{
    return AVIERR_OK;
}

STDMETHODIMP CFrameSEQ::CImpAVIStreaming::End()
{
    return AVIERR_OK;
}

// ---- IPersistFile --------------------------------------------------------------------

STDMETHODIMP CFrameSEQ::CImpPersistFile::QueryInterface(REFIID riid, void **ppv)
{
    return m_pThis->m_pUnkOuter->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpPersistFile::AddRef()
{
    return m_pThis->m_pUnkOuter->AddRef();
}

STDMETHODIMP_(ULONG) CFrameSEQ::CImpPersistFile::Release()
{
    return m_pThis->m_pUnkOuter->Release();
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::GetClassID(CLSID *pClassID)
{
    if (pClassID == NULL)
        return E_POINTER;
    *pClassID = m_pThis->m_clsid;
    return S_OK;
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::IsDirty()
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::Load(LPCOLESTR pszFileName, DWORD grfMode)
{
    CString name = ZpxOleToAnsi(pszFileName);
    if (name.IsEmpty())
        return AVIERR_ERROR;
    return m_pThis->Open(name, grfMode);
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::Save(LPCOLESTR pszFileName, BOOL)
{
    return m_pThis->Save(ZpxOleToAnsi(pszFileName));
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::SaveCompleted(LPCOLESTR)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CFrameSEQ::CImpPersistFile::GetCurFile(LPOLESTR *)
{
    return AVIERR_UNSUPPORTED;
}
