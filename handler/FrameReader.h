// How a sequence reads its frame files.  The sequence chooses one reader
// when it learns its format and owns the block that holds the decoded
// frame; a reader only fills the block it is lent and never keeps it.
#ifndef KESTROVA_FRAMEREADER_H
#define KESTROVA_FRAMEREADER_H

#include "LPDIB.h"

class CFrameReader {
public:
    virtual ~CFrameReader() = default;

    // Reads the frame file lpszPath into lpBlock, a packed DIB of the
    // caller's or NULL, and gives back the block that holds the frame from
    // then on: lpBlock itself when the frame fits it, else a new block, with
    // lpBlock released.  A file that cannot be opened, or is refused before
    // its pixels, gives lpBlock back unchanged, with the picture it held;
    // NULL means no picture at all (lpBlock released).
    virtual LPDIB Read(LPCSTR lpszPath, LPDIB lpBlock) = 0;

    // Reads the pixel rows of the frame file lpszPath straight into lpBits
    // (cbBits bytes, bottom row first), without a block: only when the
    // file's frame has exactly the format lpFormat (header and colour
    // table, cbFormat bytes, as Read would make it), the rows Read would
    // give are the file's own, and the file holds them all.  FALSE
    // otherwise, lpBits then holding anything; the caller uses Read.
    // Nothing is reported and no state of the reader changes.
    virtual BOOL ReadPixels(LPCSTR lpszPath, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat, LPVOID lpBits,
                            DWORD cbBits)
    {
        return FALSE;
    }
};

#endif
