// The sound track's stream.  It does not read WAV files yet: an open finds
// no format, so the file object reports no audio stream, and an open for
// creating touches no file.
#include "FrameSEQ.h"

CAudioStream::CAudioStream(CFrameSEQ *pOwner)
    : m_pOwner(pOwner)
{
}

CAudioStream::~CAudioStream()
{
}

STDMETHODIMP CAudioStream::QueryInterface(REFIID riid, void **ppv)
{
    return m_pOwner->m_pUnkOuter->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CAudioStream::AddRef()
{
    return m_pOwner->m_pUnkOuter->AddRef();
}

STDMETHODIMP_(ULONG) CAudioStream::Release()
{
    return m_pOwner->m_pUnkOuter->Release();
}

STDMETHODIMP CAudioStream::Create(LPARAM, LPARAM)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::Info(AVISTREAMINFOW *, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP_(LONG) CAudioStream::FindSample(LONG, LONG)
{
    return -1;
}

STDMETHODIMP CAudioStream::ReadFormat(LONG, LPVOID, LONG *)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::SetFormat(LONG, LPVOID, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::Read(LONG, LONG, LPVOID, LONG, LONG *, LONG *)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::Write(LONG, LONG, LPVOID, LONG, DWORD, LONG *, LONG *)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::Delete(LONG, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::ReadData(DWORD, LPVOID, LONG *)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::WriteData(DWORD, LPVOID, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::SetInfo(AVISTREAMINFOW *, LONG)
{
    return AVIERR_UNSUPPORTED;
}

HRESULT CAudioStream::Open(LPCSTR, DWORD)
{
    return AVIERR_OK;
}

BOOL CAudioStream::HasFormat() const
{
    return FALSE;
}

HRESULT CAudioStream::CreateFromInfo(const AVISTREAMINFOW *)
{
    return AVIERR_UNSUPPORTED;
}

void CAudioStream::Close()
{
}
