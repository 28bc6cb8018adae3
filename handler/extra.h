// Kept RIFF chunks: the chunks of a WAV file that the audio stream does not
// interpret, and those a client adds, held as the bytes that go back into
// the file behind the data chunk.
#ifndef KESTROVA_EXTRA_H
#define KESTROVA_EXTRA_H

#include <windows.h>
#include <mmsystem.h>

#include "Wav.h"

// A chunk's identifier and size, before its data.
const DWORD RIFF_CHUNK_HEADER = image::kRiffChunkHeaderBytes;
// mmio offsets are 32-bit signed: nothing of a RIFF file may lie beyond.
const ULONGLONG RIFF_MAX_OFFSET = image::kRiffMaxOffset;

// A chunk as the portable WAV checks take it.
inline image::RiffChunk RiffChunkOf(const MMCKINFO &ck)
{
    image::RiffChunk chunk;
    chunk.id = ck.ckid;
    chunk.size = ck.cksize;
    chunk.data_offset = ck.dwDataOffset;
    return chunk;
}

// A run of chunk images: identifier, 32-bit little-endian size (unpadded),
// the data, a zero pad byte after odd sizes.  lp is a locked pointer into a
// moveable global block, NULL while nothing is kept; cb counts the bytes
// used.
struct ExtraChunks {
    LPBYTE lp;
    LONG cb;
};

// The first chunk with identifier ckid: up to *lpcbData bytes of its data
// into lpData (when not NULL), its size into *lpcbData.  AVIERR_NODATA, with
// 0 in *lpcbData, when there is none.
HRESULT ExtraLookup(const ExtraChunks *extra, FOURCC ckid, LPVOID lpData, LONG *lpcbData);

// Adds a chunk; AVIERR_MEMORY (and a report) leaves the block unchanged.
HRESULT ExtraAppend(ExtraChunks *extra, FOURCC ckid, LPCVOID lpData, LONG cbData);

// Adds the chunk lpck that the file was descended into, its data read from
// the file; AVIERR_FILEREAD when the data is not all there.
HRESULT ExtraAppendChunk(ExtraChunks *extra, HMMIO hmmio, const MMCKINFO *lpck);

// Descends to the chunk that uFlags and lpck ask for (MMIO_FINDCHUNK,
// MMIO_FINDRIFF, MMIO_FINDLIST), keeping every other chunk it passes; with
// no flags it keeps every chunk up to the end of the parent.  0 when done;
// else the multimedia I/O error, AVIERR_FILEREAD for a chunk that runs past
// its parent, or AVIERR_ERROR when a chunk could not be kept.
LONG DescendKeepingExtras(ExtraChunks *extra, HMMIO hmmio, LPMMCKINFO lpck,
                          const MMCKINFO *lpckParent, UINT uFlags);

// Takes every chunk with identifier ckid out of the block.
void ExtraRemove(ExtraChunks *extra, FOURCC ckid);

// Frees the block and leaves it empty.
void ExtraFree(ExtraChunks *extra);

#endif
