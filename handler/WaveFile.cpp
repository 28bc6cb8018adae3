#include "WaveFile.h"
#include "StreamName.h"
#include "GlobalBlock.h"
#include "LittleEndian.h"
#include "Server.h"
#include "resource.h"
#include "zpx.h"

#include <stdio.h>
#include <string.h>

static const char THIS_FILE[] = "FrameSEQ";

namespace {

const FOURCC FOURCC_WAVE = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC FOURCC_FMT = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC FOURCC_DATA = mmioFOURCC('d', 'a', 't', 'a');
const FOURCC FOURCC_JUNK = mmioFOURCC('J', 'U', 'N', 'K');

const DWORD OF_ACCESS_MASK = 0x0003;

// What is read of a format: nAvgBytesPerSec at 8, nBlockAlign at 12.
const LONG MIN_FORMAT = (LONG)image::kWavMinFormatBytes;

// 'RIFF', its size, 'WAVE', then the format chunk's header.
const DWORD RIFF_HEADER = 12;
const DWORD CHUNK_HEADER = RIFF_CHUNK_HEADER;
const ULONGLONG MAX_OFFSET = RIFF_MAX_OFFSET;

void PutChunkHeader(BYTE *p, FOURCC ckid, DWORD cksize)
{
    PutLE32(p, ckid);
    PutLE32(p + 4, cksize);
}

ULONGLONG Even(ULONGLONG cb)
{
    return cb + (cb & 1);
}

// Where the samples of a new file start: the RIFF header, the format chunk
// and the data chunk's header.
ULONGLONG FreshDataOffset(LONG cbFormat)
{
    return RIFF_HEADER + CHUNK_HEADER + Even((ULONGLONG)cbFormat) + CHUNK_HEADER;
}

BOOL SeekTo(HMMIO hmmio, ULONGLONG cbOffset)
{
    return cbOffset <= MAX_OFFSET && mmioSeek(hmmio, (LONG)cbOffset, SEEK_SET) == (LONG)cbOffset;
}

// Buffered writes reach the disk at once and empty the buffer: neither a
// later seek back inside it nor a read of what it held before may lose or
// hide what was written.
BOOL WriteAt(HMMIO hmmio, ULONGLONG cbOffset, const void *pv, LONG cb)
{
    return SeekTo(hmmio, cbOffset) && mmioWrite(hmmio, (const char *)pv, cb) == cb
        && mmioFlush(hmmio, MMIO_EMPTYBUF) == MMSYSERR_NOERROR;
}

// The multimedia open flags for the client's mode: reading only, or reading
// and writing (the structure of an existing file must be read even by a
// client that only writes); exclusive while the client reads and writes,
// else others may read.
DWORD MmioFlags(DWORD dwMode)
{
    const DWORD dwAccess = dwMode & OF_ACCESS_MASK;
    DWORD dwFlags = dwAccess == OF_READ ? MMIO_READ : MMIO_READWRITE;
    dwFlags |= dwAccess == OF_READWRITE ? MMIO_EXCLUSIVE : MMIO_DENYWRITE;
    return dwFlags | MMIO_ALLOCBUF;
}

} // namespace

CWaveFile::CWaveFile()
    : m_hmmio(NULL),
      m_lpFormat(NULL),
      m_cbFormat(0),
      m_fDirty(FALSE),
      m_dwMode(0)
{
    m_extra.lp = NULL;
    m_extra.cb = 0;
    Reset();
}

CWaveFile::~CWaveFile()
{
    Close();
    ExtraFree(&m_extra);
}

// Back to the state of construction; the file must be closed.
void CWaveFile::Reset()
{
    ZeroMemory(&m_ckWaveData, sizeof(m_ckWaveData));
    m_cbFormat = 0;
    m_fDirty = FALSE;
    ExtraFree(&m_extra);
    ZeroMemory(&m_sinfo, sizeof(m_sinfo));
    m_sinfo.fccType = streamtypeAUDIO;
    m_sinfo.dwScale = 1;
    m_sinfo.dwRate = 1;
    m_szCreatePath[0] = '\0';
    m_dwMode = 0;
}

WORD CWaveFile::BlockAlign() const
{
    return m_lpFormat != NULL ? GetLE16(m_lpFormat + 12) : 0;
}

void CWaveFile::SetName(LPCSTR lpszPath)
{
    FormatStreamName(lpszPath, m_sinfo.szName, ARRAYSIZE(m_sinfo.szName));
}

// The multimedia library opens files by name with OpenFile, which refuses
// paths of 128 characters or more; so the file is opened here, with the
// access and sharing the flags ask for, and handed over as an open handle,
// which the library closes with the HMMIO.  A missing or locked file is an
// answer for the caller, never a message box in front of the user.
HMMIO CWaveFile::OpenQuietly(LPCSTR lpszPath, DWORD dwFlags) const
{
    if (lpszPath == NULL || lstrlenA(lpszPath) >= PATHNAME_SIZE)
        return NULL;
    DWORD dwAccess = GENERIC_READ;
    if ((dwFlags & 3) == MMIO_WRITE)
        dwAccess = GENERIC_WRITE;
    else if ((dwFlags & 3) == MMIO_READWRITE)
        dwAccess = GENERIC_READ | GENERIC_WRITE;
    DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (dwFlags & 0x70) {
    case MMIO_EXCLUSIVE: dwShare = 0; break;
    case MMIO_DENYWRITE: dwShare = FILE_SHARE_READ; break;
    case MMIO_DENYREAD: dwShare = FILE_SHARE_WRITE; break;
    }
    const DWORD dwDisposition = (dwFlags & MMIO_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE hFile = CreateFileA(lpszPath, dwAccess, dwShare, NULL, dwDisposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return NULL;

    MMIOINFO info;
    ZeroMemory(&info, sizeof(info));
    info.adwInfo[0] = (DWORD)HandleToUlong(hFile);
    HMMIO hmmio = mmioOpenA(NULL, &info, dwFlags & ~MMIO_CREATE);
    if (hmmio == NULL)
        CloseHandle(hFile);
    return hmmio;
}

HRESULT CWaveFile::Open(LPCSTR lpszPath, DWORD dwMode)
{
    Close();
    Reset();
    if (lpszPath == NULL || *lpszPath == '\0')
        return AVIERR_ERROR;
    m_dwMode = dwMode;

    if (dwMode & OF_CREATE) {
        // The path is the sequence's first frame, which must survive: the
        // sound track goes beside it, and only once there is a format.
        PATHNAME szWave;
        if (!PATHNAME_Copy(szWave, lpszPath))
            return AVIERR_ERROR;
        if (!PATHNAME_ReplaceExtension(szWave, "WAV")) {
            if (lstrlenA(szWave) + 4 >= PATHNAME_SIZE)
                return AVIERR_ERROR;
            lstrcatA(szWave, ".WAV");
        }
        if ((dwMode & OF_ACCESS_MASK) != OF_READ && lstrcmpiA(szWave, lpszPath) != 0)
            lstrcpyA(m_szCreatePath, szWave);
        ZeroMemory(&m_sinfo, sizeof(m_sinfo));
        m_sinfo.fccType = streamtypeAUDIO;
        SetName(szWave);
        return AVIERR_OK;
    }

    m_hmmio = OpenQuietly(lpszPath, MmioFlags(dwMode));
    if (m_hmmio == NULL && (dwMode & OF_ACCESS_MASK) == OF_READ)
        m_hmmio = OpenQuietly(lpszPath, MMIO_READ | MMIO_ALLOCBUF);
    if (m_hmmio == NULL)
        return AVIERR_ERROR;

    ZeroMemory(&m_sinfo, sizeof(m_sinfo));
    SetName(lpszPath);
    HRESULT hr = Parse();
    if (FAILED(hr)) {
        // Half a stream must not read or write anything: it goes back to
        // closed, and the file stays as it was.
        mmioClose(m_hmmio, 0);
        m_hmmio = NULL;
        GLOBALBLOCK_Free(m_lpFormat);
        m_lpFormat = NULL;
        Reset();
    }
    return hr;
}

// Every size from the file is checked against the chunk around it, and the
// RIFF form against the file, before anything is allocated or divided.
HRESULT CWaveFile::Parse()
{
    MMCKINFO ckRIFF;
    ZeroMemory(&ckRIFF, sizeof(ckRIFF));
    if (mmioDescend(m_hmmio, &ckRIFF, NULL, 0) != MMSYSERR_NOERROR)
        return AVIERR_FILEREAD;
    const LONG lFileSize = mmioSeek(m_hmmio, 0, SEEK_END);
    if (lFileSize < 0
        || image::wav_check_form(RiffChunkOf(ckRIFF), ckRIFF.fccType, (uint64_t)lFileSize) != image::Result::ok
        || !SeekTo(m_hmmio, (ULONGLONG)ckRIFF.dwDataOffset + 4))
        return AVIERR_FILEREAD;

    MMCKINFO ck;
    ZeroMemory(&ck, sizeof(ck));
    ck.ckid = FOURCC_FMT;
    if (DescendKeepingExtras(&m_extra, m_hmmio, &ck, &ckRIFF, MMIO_FINDCHUNK) != 0)
        return AVIERR_FILEREAD;
    if (ck.cksize < (DWORD)MIN_FORMAT)
        return AVIERR_FILEREAD;
    LPBYTE lpFormat = (LPBYTE)GLOBALBLOCK_Alloc(ck.cksize, FALSE);
    if (lpFormat == NULL)
        return AVIERR_MEMORY;
    m_lpFormat = lpFormat;
    m_cbFormat = (LONG)ck.cksize;
    image::WavFormat format;
    if (mmioRead(m_hmmio, (HPSTR)m_lpFormat, m_cbFormat) != m_cbFormat
        || image::wav_parse_format(m_lpFormat, (size_t)m_cbFormat, &format) != image::Result::ok
        || mmioAscend(m_hmmio, &ck, 0) != MMSYSERR_NOERROR)
        return AVIERR_FILEREAD;

    m_ckWaveData.ckid = FOURCC_DATA;
    if (DescendKeepingExtras(&m_extra, m_hmmio, &m_ckWaveData, &ckRIFF, MMIO_FINDCHUNK) != 0)
        return AVIERR_FILEREAD;
    // Padding in front of the data is the room that a write-back fills with
    // a 'JUNK' chunk of its own; kept, it would pile up behind the data.
    ExtraRemove(&m_extra, FOURCC_JUNK);

    m_sinfo.fccType = streamtypeAUDIO;
    m_sinfo.dwScale = format.block_align;
    m_sinfo.dwRate = format.avg_bytes_per_sec;
    m_sinfo.dwStart = 0;
    m_sinfo.dwLength = image::wav_blocks(m_ckWaveData.cksize, format.block_align);
    m_sinfo.dwSampleSize = format.block_align;
    m_fDirty = FALSE;

    if (mmioAscend(m_hmmio, &m_ckWaveData, 0) != MMSYSERR_NOERROR)
        return AVIERR_FILEREAD;
    MMCKINFO ckRest;
    ZeroMemory(&ckRest, sizeof(ckRest));
    if (DescendKeepingExtras(&m_extra, m_hmmio, &ckRest, &ckRIFF, 0) != 0)
        return AVIERR_FILEREAD;
    return AVIERR_OK;
}

void CWaveFile::Close()
{
    if (m_hmmio != NULL) {
        if (m_fDirty)
            WriteBack();
        mmioClose(m_hmmio, 0);
        m_hmmio = NULL;
    }
    m_fDirty = FALSE;
    GLOBALBLOCK_Free(m_lpFormat);
    m_lpFormat = NULL;
}

// The samples never move: the format chunk, a 'JUNK' chunk for any room
// left and the data chunk's header are written in front of them, the pad
// byte and the kept chunks behind them.  A layout that does not fit
// around the samples as they lie is not written at all.  Only an open file
// with a format is ever written back.
BOOL CWaveFile::WriteBack()
{
    const ULONGLONG cbHeaders = RIFF_HEADER + CHUNK_HEADER + Even((ULONGLONG)m_cbFormat);
    const ULONGLONG cbRoom =
        m_ckWaveData.dwDataOffset >= CHUNK_HEADER ? m_ckWaveData.dwDataOffset - CHUNK_HEADER : 0;
    BOOL fFits;
    ZPX_VERIFY(fFits = (cbRoom == cbHeaders || cbRoom >= cbHeaders + CHUNK_HEADER));
    if (!fFits)
        return FALSE;
    const ULONGLONG cbSamplesEnd = (ULONGLONG)m_ckWaveData.dwDataOffset + Even(m_ckWaveData.cksize);
    const ULONGLONG cbEnd = cbSamplesEnd + (ULONGLONG)(m_extra.lp != NULL ? m_extra.cb : 0);
    ZPX_VERIFY(fFits = (cbEnd <= MAX_OFFSET));
    if (!fFits)
        return FALSE;

    BYTE header[RIFF_HEADER + CHUNK_HEADER];
    PutChunkHeader(header, FOURCC_RIFF, (DWORD)(cbEnd - CHUNK_HEADER));
    PutLE32(header + CHUNK_HEADER, FOURCC_WAVE);
    PutChunkHeader(header + RIFF_HEADER, FOURCC_FMT, (DWORD)m_cbFormat);
    const BYTE pad = 0;
    if (!WriteAt(m_hmmio, 0, header, sizeof(header))
        || !WriteAt(m_hmmio, sizeof(header), m_lpFormat, m_cbFormat)
        || ((m_cbFormat & 1) && !WriteAt(m_hmmio, sizeof(header) + m_cbFormat, &pad, 1)))
        return FALSE;

    if (cbRoom > cbHeaders) {
        MMCKINFO ck;
        ZeroMemory(&ck, sizeof(ck));
        ck.ckid = FOURCC_JUNK;
        if (!SeekTo(m_hmmio, cbHeaders) || mmioCreateChunk(m_hmmio, &ck, 0) != MMSYSERR_NOERROR
            || !SeekTo(m_hmmio, cbRoom))
            return FALSE;
        BOOL fOk;
        ZPX_VERIFY(fOk = (0==mmioAscend(m_hmmio, &ck, 0)));
        if (!fOk || mmioFlush(m_hmmio, MMIO_EMPTYBUF) != MMSYSERR_NOERROR)
            return FALSE;
    }

    BYTE data[CHUNK_HEADER];
    PutChunkHeader(data, FOURCC_DATA, m_ckWaveData.cksize);
    if (!WriteAt(m_hmmio, cbRoom, data, sizeof(data))
        || ((m_ckWaveData.cksize & 1)
            && !WriteAt(m_hmmio, (ULONGLONG)m_ckWaveData.dwDataOffset + m_ckWaveData.cksize, &pad, 1))
        || (m_extra.lp != NULL && m_extra.cb > 0
            && !WriteAt(m_hmmio, cbSamplesEnd, m_extra.lp, m_extra.cb)))
        return FALSE;
    ZPX_VERIFY(0==mmioFlush(m_hmmio, 0));
    return TRUE;
}

HRESULT CWaveFile::CreateFromInfo(const AVISTREAMINFOW *psi)
{
    if (HasFormat())
        return AVIERR_UNSUPPORTED;
    if (psi == NULL)
        return AVIERR_BADPARAM;
    m_cbFormat = 0;
    CopyMemory(&m_sinfo, psi, sizeof(m_sinfo));
    return AVIERR_OK;
}

HRESULT CWaveFile::ReadFormat(LPVOID lpFormat, LONG *lpcbFormat) const
{
    if (lpcbFormat == NULL)
        return AVIERR_BADPARAM;
    if (lpFormat == NULL || *lpcbFormat <= 0) {
        *lpcbFormat = m_cbFormat;
        return AVIERR_OK;
    }
    if (!HasFormat())
        return AVIERR_OK;
    if (*lpcbFormat < m_cbFormat) {
        CopyMemory(lpFormat, m_lpFormat, (SIZE_T)*lpcbFormat);
        return AVIERR_BUFFERTOOSMALL;
    }
    CopyMemory(lpFormat, m_lpFormat, (SIZE_T)m_cbFormat);
    *lpcbFormat = m_cbFormat;
    return AVIERR_OK;
}

// A stream's one format comes with the file, or is set once on a created
// stream, which then creates its file: a file is never left without one.
HRESULT CWaveFile::SetFormat(LPCVOID lpFormat, LONG cbFormat)
{
    if (HasFormat()) {
        if (lpFormat != NULL && cbFormat == m_cbFormat && memcmp(lpFormat, m_lpFormat, (size_t)cbFormat) == 0)
            return AVIERR_OK;
        return AVIERR_UNSUPPORTED;
    }
    image::WavFormat format;
    if (lpFormat == NULL || cbFormat < 0
        || image::wav_parse_format((const uint8_t *)lpFormat, (size_t)cbFormat, &format) != image::Result::ok
        || FreshDataOffset(cbFormat) > MAX_OFFSET)
        return AVIERR_BADFORMAT;
    if (m_szCreatePath[0] == '\0')
        return AVIERR_UNSUPPORTED;   // nowhere to put the samples

    LPBYTE lp = (LPBYTE)GLOBALBLOCK_Alloc((SIZE_T)cbFormat, FALSE);
    if (lp == NULL)
        return AVIERR_MEMORY;
    CopyMemory(lp, lpFormat, (SIZE_T)cbFormat);

    const DWORD dwShare = (m_dwMode & OF_ACCESS_MASK) == OF_READWRITE ? MMIO_EXCLUSIVE : MMIO_DENYWRITE;
    HMMIO hmmio = OpenQuietly(m_szCreatePath, MMIO_CREATE | MMIO_READWRITE | dwShare | MMIO_ALLOCBUF);
    if (hmmio == NULL) {
        GLOBALBLOCK_Free(lp);
        return AVIERR_FILEWRITE;
    }
    m_hmmio = hmmio;
    m_lpFormat = lp;
    m_cbFormat = cbFormat;
    ZeroMemory(&m_ckWaveData, sizeof(m_ckWaveData));
    m_ckWaveData.ckid = FOURCC_DATA;
    m_ckWaveData.dwDataOffset = (DWORD)FreshDataOffset(cbFormat);
    m_fDirty = TRUE;
    if (!WriteBack()) {
        mmioClose(m_hmmio, 0);
        m_hmmio = NULL;
        DeleteFileA(m_szCreatePath);
        GLOBALBLOCK_Free(m_lpFormat);
        m_lpFormat = NULL;
        m_cbFormat = 0;
        m_fDirty = FALSE;
        return AVIERR_FILEWRITE;
    }
    m_szCreatePath[0] = '\0';

    m_sinfo.dwScale = BlockAlign();
    m_sinfo.dwSampleSize = BlockAlign();
    m_sinfo.dwRate = GetLE32(m_lpFormat + 8);
    m_sinfo.dwLength = 0;
    return AVIERR_OK;
}

HRESULT CWaveFile::Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG *plBytes,
                        LONG *plSamples)
{
    if (!IsOpen() || !HasFormat())
        return AVIERR_ERROR;
    const LONGLONG S = BlockAlign();
    const LONGLONG L = m_sinfo.dwLength;
    if (lStart < 0 || lStart > L)
        return AVIERR_ERROR;
    const LONGLONG llLeft = L - lStart;
    LONGLONG llSamples = lSamples;
    if (lStart + llSamples > L)
        llSamples = llLeft;

    // As many blocks as asked for and as fit; with no buffer and no size,
    // as many as asked for: a size query.
    LONGLONG llCount;
    if (llSamples <= 0)
        llCount = cbBuffer / S;
    else if (lpBuffer != NULL || cbBuffer > 0)
        llCount = llSamples < cbBuffer / S ? llSamples : cbBuffer / S;
    else
        llCount = llSamples;
    if (llCount < 0)
        llCount = 0;
    if (llCount > llLeft)
        llCount = llLeft;
    const LONGLONG llBytes = llCount * S;
    if (llBytes > MAXLONG)
        return AVIERR_ERROR;

    LONG lBytes = (LONG)llBytes;
    LONG lCount = (LONG)llCount;
    if (lpBuffer != NULL && cbBuffer != 0) {
        if (cbBuffer < S)
            return AVIERR_ERROR;
        if (!SeekTo(m_hmmio, (ULONGLONG)m_ckWaveData.dwDataOffset + (ULONGLONG)(lStart * S)))
            return AVIERR_ERROR;
        if (lBytes > 0) {
            const LONG lRead = mmioRead(m_hmmio, (HPSTR)lpBuffer, lBytes);
            if (lRead <= 0)
                return AVIERR_ERROR;
            if (lRead < lBytes) {
                lBytes = lRead;
                lCount = (LONG)(lRead / S);
            }
        }
    }
    if (plBytes != NULL)
        *plBytes = lBytes;
    if (plSamples != NULL)
        *plSamples = lCount;
    return AVIERR_OK;
}

// The bytes given are written as they are and the count given is believed;
// only what cannot lie inside a WAV file's 32-bit offsets is refused.
HRESULT CWaveFile::Write(LONG lStart, LONG lSamples, LPCVOID lpBuffer, LONG cbBuffer,
                         LONG *plSampWritten, LONG *plBytesWritten)
{
    if (!IsOpen() || !HasFormat())
        return AVIERR_ERROR;
    if (cbBuffer < 0 || (lpBuffer == NULL && cbBuffer > 0))
        return AVIERR_BADPARAM;
    const ULONGLONG S = BlockAlign();
    const LONGLONG llStart = lStart < 0 ? (LONGLONG)m_sinfo.dwStart + m_sinfo.dwLength : lStart;
    const ULONGLONG cbOffset = (ULONGLONG)llStart * S;
    const ULONGLONG cbNewEnd = cbOffset + (ULONGLONG)cbBuffer;
    const LONGLONG llNewLength = llStart + lSamples;
    const ULONGLONG cbExtra = m_extra.lp != NULL ? (ULONGLONG)m_extra.cb : 0;
    if (m_ckWaveData.dwDataOffset + Even(cbNewEnd) + cbExtra > MAX_OFFSET || llNewLength > MAXLONG)
        return AVIERR_FILEWRITE;

    m_fDirty = TRUE;
    if (cbBuffer > 0 && !WriteAt(m_hmmio, m_ckWaveData.dwDataOffset + cbOffset, lpBuffer, cbBuffer))
        return AVIERR_FILEWRITE;
    if (llNewLength > (LONGLONG)m_sinfo.dwLength)
        m_sinfo.dwLength = (DWORD)llNewLength;
    if (cbNewEnd > m_ckWaveData.cksize)
        m_ckWaveData.cksize = (DWORD)cbNewEnd;
    if (plSampWritten != NULL)
        *plSampWritten = lSamples;
    if (plBytesWritten != NULL)
        *plBytesWritten = cbBuffer;
    return AVIERR_OK;
}

HRESULT CWaveFile::ReadData(FOURCC ckid, LPVOID lpData, LONG *lpcbData) const
{
    return ExtraLookup(&m_extra, ckid, lpData, lpcbData);
}

HRESULT CWaveFile::WriteData(FOURCC ckid, LPCVOID lpData, LONG cbData)
{
    return ExtraAppend(&m_extra, ckid, lpData, cbData);
}
