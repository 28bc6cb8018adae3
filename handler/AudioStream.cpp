/*
 * Exposes the sequence's sound track as an IAVIStream whose data calls all forward to a CWaveFile
 * member. QueryInterface, AddRef and Release go to the owner's controlling unknown, so the stream
 * has no count of its own and is kept alive by its owner's count. Read and Write hold the owner's
 * sequence lock for the whole wave call. Write also checks the owner's open mode before taking the
 * lock. Create, Delete and SetInfo always return AVIERR_UNSUPPORTED.
 */
#include "AudioStream.h"

CAudioStream::CAudioStream(ISequenceOwner *pOwner)
    : m_pOwner(pOwner)
{
}

// ---- IUnknown: the owner's one count ----------------------------------------

STDMETHODIMP CAudioStream::QueryInterface(REFIID riid, void **ppv)
{
    return m_pOwner->GetControllingUnknown()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CAudioStream::AddRef()
{
    return m_pOwner->GetControllingUnknown()->AddRef();
}

STDMETHODIMP_(ULONG) CAudioStream::Release()
{
    return m_pOwner->GetControllingUnknown()->Release();
}

// ---- IAVIStream ---------------------------------------------------------------

// Streams come from the file object, never from this call.
STDMETHODIMP CAudioStream::Create(LPARAM, LPARAM)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::Info(AVISTREAMINFOW *psi, LONG lSize)
{
    const AVISTREAMINFOW &sinfo = m_wave.GetInfo();
    // Copies the smaller of the caller's size and the structure's, so a short lSize gets only the
    // beginning of the info.
    DWORD cb = (DWORD)lSize < sizeof(sinfo) ? (DWORD)lSize : sizeof(sinfo);
    // A NULL psi passes only when nothing is to be copied, that is when lSize is 0.
    if (psi == NULL && cb != 0)
        return AVIERR_BADPARAM;
    CopyMemory(psi, &sinfo, cb);
    return AVIERR_OK;
}

// Every block is a key, and the one format starts at 0.
STDMETHODIMP_(LONG) CAudioStream::FindSample(LONG lPos, LONG lFlags)
{
    // Without FIND_FORMAT the asked position is itself the answer.
    if (!(lFlags & FIND_FORMAT))
        return lPos;
    // With FIND_FORMAT and FIND_NEXT, position 0 gives 0 and position 5 gives -1, since no later
    // format exists; every other search gives 0.
    return (lFlags & FIND_NEXT) && lPos > 0 ? -1 : 0;
}

STDMETHODIMP CAudioStream::ReadFormat(LONG, LPVOID lpFormat, LONG *lpcbFormat)
{
    // The position is ignored: the stream has one format throughout.
    return m_wave.ReadFormat(lpFormat, lpcbFormat);
}

STDMETHODIMP CAudioStream::SetFormat(LONG, LPVOID lpFormat, LONG cbFormat)
{
    return m_wave.SetFormat(lpFormat, cbFormat);
}

STDMETHODIMP CAudioStream::Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                                LONG *plBytes, LONG *plSamples)
{
    // Held for the whole read, so it cannot overlap another call that takes the same owner's lock.
    CSequenceLock lock(m_pOwner);
    return m_wave.Read(lStart, lSamples, lpBuffer, cbBuffer, plBytes, plSamples);
}

STDMETHODIMP CAudioStream::Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                                 DWORD, LONG *plSampWritten, LONG *plBytesWritten)
{
    // A read-only open is refused here, before the lock is taken; dwFlags plays no part.
    const DWORD dwAccess = m_pOwner->GetOpenMode() & OF_ACCESS_MASK;
    if (dwAccess != OF_WRITE && dwAccess != OF_READWRITE)
        return AVIERR_READONLY;
    CSequenceLock lock(m_pOwner);
    return m_wave.Write(lStart, lSamples, lpBuffer, cbBuffer, plSampWritten, plBytesWritten);
}

STDMETHODIMP CAudioStream::Delete(LONG, LONG)
{
    return AVIERR_UNSUPPORTED;
}

STDMETHODIMP CAudioStream::ReadData(DWORD fcc, LPVOID lp, LONG *lpcb)
{
    return m_wave.ReadData(fcc, lp, lpcb);
}

// Kept for the next write-back; a chunk alone does not make one.
STDMETHODIMP CAudioStream::WriteData(DWORD fcc, LPVOID lp, LONG cb)
{
    return m_wave.WriteData(fcc, lp, cb);
}

STDMETHODIMP CAudioStream::SetInfo(AVISTREAMINFOW *, LONG)
{
    return AVIERR_UNSUPPORTED;
}
