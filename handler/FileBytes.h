// CFileBytes: the bytes of one file, held in memory in one piece and
// fetched in as few requests as the reader allows: each request costs a
// trip through the system, so each asks for all that is known to be needed
// and never for more than the file holds.
#ifndef KESTROVA_FILEBYTES_H
#define KESTROVA_FILEBYTES_H

#include <windows.h>

#include <memory>
#include <string>

class CFileBytes {
public:
    // At most this much of the file is held at once.
    static const DWORD WINDOW = 64u << 20;

    CFileBytes() = default;
    ~CFileBytes();
    CFileBytes(const CFileBytes &) = delete;
    CFileBytes &operator=(const CFileBytes &) = delete;

    // Opens the file for reading, forgetting the one held before.
    BOOL Open(LPCSTR lpszPath);
    // Closes the file and forgets its bytes; the storage stays for the next.
    void Close();
    ULONGLONG Size() const { return m_cbFile; }

    // The bytes [off, off + cb) of the file, as far as it holds them, in
    // one piece: *pcbHeld of them at the result.  What is not held yet is
    // read, keeping what is; cb is at most WINDOW.  Fewer bytes come back
    // when a read fails, or when the file is kept and they were not read.
    const BYTE *Hold(ULONGLONG off, DWORD cb, DWORD *pcbHeld);

    // Closes the file, keeping its bytes held so far for a later Hold of
    // the same path.
    void Keep();
    BOOL IsKeptFor(LPCSTR lpszPath) const { return m_fKept && m_path == lpszPath; }

private:
    ULONGLONG HeldEnd() const { return m_offStart + m_cbHeld; }
    BOOL Reserve(DWORD cb);
    void Fetch(DWORD cb);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    ULONGLONG m_offFile = 0;   // where the handle's own position is
    std::string m_path;
    ULONGLONG m_cbFile = 0;
    bool m_fKept = false;   // closed, its bytes kept

    // Storage is kept from frame to frame; what it gains is left as it is,
    // since a read fills it at once.
    std::unique_ptr<BYTE[]> m_pBytes;
    DWORD m_cbCapacity = 0;
    ULONGLONG m_offStart = 0;   // the file offset of m_pBytes[0]
    DWORD m_cbHeld = 0;
};

#endif
