/*
 * Keeps a window of one file's bytes in a single buffer that only grows. Open records the file's
 * size, and Hold works out which part of the request is already held. The bytes are then kept and
 * extended, slid to the front, or dropped and read again from the new offset, and Fetch reads the
 * missing tail through Reserve. m_offFile follows the handle's position so that reads in order
 * skip the seek. After Keep the handle is gone, and Hold gives back only what was already held for
 * that path.
 */
#include "FileBytes.h"

#include <string.h>

#include <new>

CFileBytes::~CFileBytes()
{
    Close();
}

BOOL CFileBytes::Open(LPCSTR lpszPath)
{
    // Drops the previous file's handle and state. The storage is not freed.
    Close();
    // Others may write, rename or delete the file while it is held open here.
    m_hFile = CreateFileA(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size)) {
        Close();
        return FALSE;
    }
    m_path = lpszPath;
    m_cbFile = (ULONGLONG)size.QuadPart;
    m_offFile = 0;
    return TRUE;
}

void CFileBytes::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_path.clear();
    m_cbFile = 0;
    // A closed file is no longer kept, so IsKeptFor is FALSE until the next Keep.
    m_fKept = false;
    m_offStart = 0;
    m_cbHeld = 0;
}

void CFileBytes::Keep()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    // m_path, m_offStart and m_cbHeld stay, so a later Hold of the same range is served from
    // memory.
    m_fKept = true;
}

const BYTE *CFileBytes::Hold(ULONGLONG off, DWORD cb, DWORD *pcbHeld)
{
    if (cb > WINDOW)
        cb = WINDOW;
    // The end is cut at the file's size: with 100 bytes, off 90 and cb 20 give end 100. An off at
    // or past the size gives end == off, so nothing is read.
    const ULONGLONG end = off < m_cbFile ? (m_cbFile - off < cb ? m_cbFile : off + cb) : off;
    if (m_hFile != INVALID_HANDLE_VALUE) {
        // An off before the held bytes, or past their end, leaves nothing to keep, so the window
        // starts again empty at off. An off equal to HeldEnd() still extends.
        if (off < m_offStart || off > HeldEnd()) {
            m_offStart = off;
            m_cbHeld = 0;
        } else if (end - m_offStart > WINDOW) {
            // What is held from off on moves to the front; the rest is read.
            const DWORD cbKept = (DWORD)(HeldEnd() - off);
            if (cbKept != 0)
                memmove(m_pBytes.get(), m_pBytes.get() + (off - m_offStart), cbKept);
            m_offStart = off;
            m_cbHeld = cbKept;
        }
        if (end > HeldEnd())
            Fetch((DWORD)(end - HeldEnd()));
    }
    // With no handle, or after a short read, only the held part of [off, end) counts, and none of
    // it when off lies outside the window.
    const ULONGLONG heldEnd = HeldEnd() < end ? HeldEnd() : end;
    *pcbHeld = off >= m_offStart && heldEnd > off ? (DWORD)(heldEnd - off) : 0;
    return *pcbHeld != 0 ? m_pBytes.get() + (off - m_offStart) : NULL;
}

BOOL CFileBytes::Reserve(DWORD cb)
{
    if (cb <= m_cbCapacity)
        return TRUE;
    std::unique_ptr<BYTE[]> pBytes(new (std::nothrow) BYTE[cb]);
    if (!pBytes)
        return FALSE;
    // Held bytes move to the new storage, so the window survives the growth.
    if (m_cbHeld != 0)
        memcpy(pBytes.get(), m_pBytes.get(), m_cbHeld);
    m_pBytes = std::move(pBytes);
    m_cbCapacity = cb;
    return TRUE;
}

// Appends cb bytes read at the end of what is held; a failed or short read
// keeps what arrived.
void CFileBytes::Fetch(DWORD cb)
{
    if (!Reserve(m_cbHeld + cb))
        return;
    const ULONGLONG off = HeldEnd();
    LARGE_INTEGER li;
    li.QuadPart = (LONGLONG)off;
    DWORD cbRead = 0;
    // The seek is skipped when the handle already stands at off, which is the case for reads that
    // follow on.
    if ((off != m_offFile && !SetFilePointerEx(m_hFile, li, NULL, FILE_BEGIN))
        || !ReadFile(m_hFile, m_pBytes.get() + m_cbHeld, cb, &cbRead, NULL)) {
        cbRead = 0;
        m_offFile = ~0ULL;   // unknown: the next read seeks
    } else {
        m_offFile = off + cbRead;
    }
    m_cbHeld += cbRead;
}
