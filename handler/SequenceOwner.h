// ISequenceOwner: what the streams of a file object may ask of it.  The
// streams are parts of the object and share its reference count; they reach
// its mode, its frames and its current-frame buffer only through these
// operations.
#ifndef KESTROVA_SEQUENCEOWNER_H
#define KESTROVA_SEQUENCEOWNER_H

#include <windows.h>
#include <ole2.h>

#include "DIBUFFER.h"
#include "LPDIB.h"

// The access part of an open mode: OF_READ, OF_WRITE or OF_READWRITE.
const DWORD OF_ACCESS_MASK = 0x0003;

class ISequenceOwner {
public:
    // The object's controlling unknown: the streams' QueryInterface, AddRef
    // and Release go to it unchanged.
    virtual IUnknown *GetControllingUnknown() const = 0;
    // The mode of the client's open (OF_READ, OF_WRITE, OF_READWRITE, with
    // OF_CREATE and sharing flags).
    virtual DWORD GetOpenMode() const = 0;
    virtual DWORD GetFrameCount() const = 0;

    // Makes frame n the content of the current-frame buffer, format and
    // bits; AVIERR_OK, or AVIERR_MEMORY when it cannot be loaded.
    virtual HRESULT LoadCurrentFrame(LONG n) = 0;
    // Makes frame n's format the buffer's, as LoadCurrentFrame does; the
    // buffer's bits may then be those of an earlier frame of that format,
    // of the same size.
    virtual HRESULT LoadCurrentFormat(LONG n) = 0;
    // Reads frame n's rows straight into the client's lpBuffer, of cbBuffer
    // bytes, when the buffer holds the format of a frame read before and
    // frame n's file has exactly that format and all its rows: frame n is
    // then the current frame and *plBytes its size.  FALSE when the frame
    // must be loaded and copied instead.
    virtual BOOL ReadFrameInto(LONG n, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes) = 0;
    virtual const CDIBuffer &GetCurrentFrame() const = 0;
    // Puts a client's format, taken as uncompressed, into the current-frame
    // buffer; the frame that the buffer held is loaded again when next read.
    virtual BOOL SetCurrentFormat(const BITMAPINFOHEADER *lpFormat, DWORD cbFormat) = 0;
    // Hands on a written frame, whose ownership passes on success;
    // AVIERR_OK or AVIERR_MEMORY.
    virtual HRESULT AddFrame(LONG n, LPDIB lpDIB) = 0;

    // Clients may read through one object from several threads: the
    // current-frame buffer and the sound track's file position are held for
    // one reader at a time, from its load or seek to its last copy.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~ISequenceOwner() = default;
};

// Holds the owner's lock for its scope.
class CSequenceLock {
public:
    explicit CSequenceLock(ISequenceOwner *pOwner) : m_pOwner(pOwner) { m_pOwner->Lock(); }
    ~CSequenceLock() { m_pOwner->Unlock(); }
    CSequenceLock(const CSequenceLock &) = delete;
    CSequenceLock &operator=(const CSequenceLock &) = delete;

private:
    ISequenceOwner *m_pOwner;
};

#endif
