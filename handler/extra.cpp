// Kept RIFF chunks: a growable block of chunk images, looked up by
// identifier, and the walk through a RIFF form that sets aside every chunk
// it passes on the way to the one it wants.
#include "extra.h"
#include "GlobalBlock.h"
#include "LittleEndian.h"

#include <vfw.h>

#include "zpx.h"

static const char THIS_FILE[] = "extra";

namespace {

// The block is written behind the samples of a file whose offsets are
// 32-bit signed, so it never grows past what such an offset can reach.
const ULONGLONG MAX_OFFSET = RIFF_MAX_OFFSET;
const ULONGLONG MAX_BLOCK = MAX_OFFSET;

const DWORD CHUNK_HEADER = RIFF_CHUNK_HEADER;

// Header, data and pad byte of a chunk of cbData bytes.
ULONGLONG ChunkImageSize(ULONGLONG cbData)
{
    return CHUNK_HEADER + cbData + (cbData & 1);
}

// Makes room for cbImage more bytes behind extra->cb.  The pointer to the
// grown block, or NULL (with a report) when the memory cannot be had; the
// block is then as it was, still locked.
LPBYTE Grow(ExtraChunks *extra, ULONGLONG cbImage)
{
    const ULONGLONG cbNew = (ULONGLONG)extra->cb + cbImage;
    LPBYTE lp = NULL;
    if (extra->lp == NULL) {
        if (cbNew <= MAX_BLOCK)
            lp = (LPBYTE)GLOBALBLOCK_Alloc((SIZE_T)cbNew, FALSE);
        ZPX_VERIFY_TEXT(lp != NULL, "lp = (LPBYTE) GlobalAllocPtr(GMEM_MOVEABLE, cbData)");
    } else {
        if (cbNew <= MAX_BLOCK) {
            LPVOID pv = extra->lp;
            if (GLOBALBLOCK_Resize(&pv, (SIZE_T)cbNew, FALSE))
                lp = (LPBYTE)pv;
            else
                extra->lp = (LPBYTE)pv;   // as it was, or lost
        }
        ZPX_VERIFY_TEXT(lp != NULL,
                        "lp = (LPBYTE) GlobalReAllocPtr(extra->lp, extra->cb + cbData, GMEM_MOVEABLE)");
    }
    if (lp != NULL)
        extra->lp = lp;
    return lp;
}

} // namespace

HRESULT ExtraLookup(const ExtraChunks *extra, FOURCC ckid, LPVOID lpData, LONG *lpcbData)
{
    if (extra == NULL || lpcbData == NULL)
        return AVIERR_BADPARAM;
    const ULONGLONG cb = extra->lp != NULL && extra->cb > 0 ? (ULONGLONG)extra->cb : 0;
    ULONGLONG at = 0;
    while (at + CHUNK_HEADER <= cb) {
        const BYTE *p = extra->lp + at;
        const DWORD cbChunk = GetLE32(p + 4);
        if (at + CHUNK_HEADER + cbChunk > cb)
            break;
        if (GetLE32(p) == ckid) {
            if (lpData != NULL) {
                LONG cbCopy = *lpcbData < 0 ? 0 : *lpcbData;
                if ((DWORD)cbCopy > cbChunk)
                    cbCopy = (LONG)cbChunk;
                CopyMemory(lpData, p + CHUNK_HEADER, (SIZE_T)cbCopy);
            }
            *lpcbData = (LONG)cbChunk;
            return AVIERR_OK;
        }
        at += ChunkImageSize(cbChunk);
    }
    *lpcbData = 0;
    return AVIERR_NODATA;
}

HRESULT ExtraAppend(ExtraChunks *extra, FOURCC ckid, LPCVOID lpData, LONG cbData)
{
    if (extra == NULL || cbData < 0 || (lpData == NULL && cbData > 0))
        return AVIERR_BADPARAM;
    const ULONGLONG cbImage = ChunkImageSize((ULONGLONG)cbData);
    LPBYTE lp = Grow(extra, cbImage);
    if (lp == NULL)
        return AVIERR_MEMORY;
    BYTE *p = lp + extra->cb;
    PutLE32(p, ckid);
    PutLE32(p + 4, (DWORD)cbData);
    CopyMemory(p + CHUNK_HEADER, lpData, (SIZE_T)cbData);
    if (cbData & 1)
        p[CHUNK_HEADER + cbData] = 0;
    extra->cb += (LONG)cbImage;
    return AVIERR_OK;
}

HRESULT ExtraAppendChunk(ExtraChunks *extra, HMMIO hmmio, const MMCKINFO *lpck)
{
    if (extra == NULL || hmmio == NULL || lpck == NULL)
        return AVIERR_BADPARAM;
    // A size from the file is believed only as far as the file goes.
    const LONG lFileSize = mmioSeek(hmmio, 0, SEEK_END);
    if (lFileSize < 0 || (ULONGLONG)lpck->dwDataOffset + lpck->cksize > (ULONGLONG)lFileSize)
        return AVIERR_FILEREAD;

    const ULONGLONG cbImage = ChunkImageSize(lpck->cksize);
    LPBYTE lp = Grow(extra, cbImage);
    if (lp == NULL)
        return AVIERR_MEMORY;
    BYTE *p = lp + extra->cb;
    PutLE32(p, lpck->ckid);
    PutLE32(p + 4, lpck->cksize);
    if (mmioSeek(hmmio, (LONG)lpck->dwDataOffset, SEEK_SET) != (LONG)lpck->dwDataOffset
        || mmioRead(hmmio, (HPSTR)(p + CHUNK_HEADER), (LONG)lpck->cksize) != (LONG)lpck->cksize)
        return AVIERR_FILEREAD;
    if (lpck->cksize & 1)
        p[CHUNK_HEADER + lpck->cksize] = 0;
    extra->cb += (LONG)cbImage;
    return AVIERR_OK;
}

LONG DescendKeepingExtras(ExtraChunks *extra, HMMIO hmmio, LPMMCKINFO lpck,
                          const MMCKINFO *lpckParent, UINT uFlags)
{
    if (extra == NULL || hmmio == NULL || lpck == NULL)
        return AVIERR_BADPARAM;
    const FOURCC ckidWanted = lpck->ckid;
    const FOURCC fccTypeWanted = lpck->fccType;

    for (;;) {
        MMRESULT mmr = mmioDescend(hmmio, lpck, lpckParent, 0);
        if (mmr != MMSYSERR_NOERROR) {
            // Without a search, running out of chunks is the end of the walk.
            if (mmr == MMIOERR_CHUNKNOTFOUND && (uFlags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) == 0)
                return 0;
            return (LONG)mmr;
        }
        const image::RiffChunk chunk = RiffChunkOf(*lpck);
        if (lpckParent != NULL && !image::riff_inside(chunk, RiffChunkOf(*lpckParent)))
            return AVIERR_FILEREAD;

        BOOL fWanted;
        if (uFlags & MMIO_FINDCHUNK)
            fWanted = lpck->ckid == ckidWanted;
        else if (uFlags & MMIO_FINDRIFF)
            fWanted = lpck->ckid == FOURCC_RIFF && lpck->fccType == fccTypeWanted;
        else if (uFlags & MMIO_FINDLIST)
            fWanted = lpck->ckid == FOURCC_LIST && lpck->fccType == fccTypeWanted;
        else
            fWanted = FALSE;
        if (fWanted)
            return 0;

        if (FAILED(ExtraAppendChunk(extra, hmmio, lpck)))
            return AVIERR_ERROR;
        const ULONGLONG cbNext = image::riff_next(chunk);
        if (cbNext > MAX_OFFSET || mmioSeek(hmmio, (LONG)cbNext, SEEK_SET) != (LONG)cbNext)
            return MMIOERR_CANNOTSEEK;
    }
}

void ExtraRemove(ExtraChunks *extra, FOURCC ckid)
{
    if (extra == NULL || extra->lp == NULL)
        return;
    ULONGLONG at = 0;
    ULONGLONG cbKept = 0;
    const ULONGLONG cb = extra->cb > 0 ? (ULONGLONG)extra->cb : 0;
    while (at + CHUNK_HEADER <= cb) {
        const BYTE *p = extra->lp + at;
        const ULONGLONG cbImage = ChunkImageSize(GetLE32(p + 4));
        if (at + cbImage > cb)
            break;
        if (GetLE32(p) != ckid) {
            MoveMemory(extra->lp + cbKept, p, (SIZE_T)cbImage);
            cbKept += cbImage;
        }
        at += cbImage;
    }
    extra->cb = (LONG)cbKept;
}

void ExtraFree(ExtraChunks *extra)
{
    if (extra == NULL)
        return;
    GLOBALBLOCK_Free(extra->lp);
    extra->lp = NULL;
    extra->cb = 0;
}
