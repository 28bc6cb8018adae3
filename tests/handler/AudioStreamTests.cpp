// The sound track, in process: the kept RIFF chunks, the WAV file under the
// audio stream (opening, reading, writing in place and writing back), and
// the stream as the file object hands it out for a sequence of bitmaps
// whose settings name a WAV file.  WAV fixtures are written here as bytes
// or made by sox; what this code writes is read again by python3's wave
// module and by sox, run as Unix programs.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "FrameSEQ.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "extra.h"
#include "guids.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Layouts that no file leads to, for the write-back's last check: the data
// moved to where the headers would not fit in front of it, and a change to
// write back.
struct WaveFileTestAccess {
    // Setting m_fDirty makes the next Close attempt a write-back, so that write-back has to fit
    // the headers in front of whatever offset is stored here.
    static void SetDataOffset(CWaveFile &wave, DWORD dwDataOffset)
    {
        wave.m_ckWaveData.dwDataOffset = dwDataOffset;
        wave.m_fDirty = TRUE;
    }
};

namespace {

// Byte runs built, read from files and compared throughout; equality is compared byte by byte, so
// a mismatch anywhere fails the check.
typedef std::vector<BYTE> Bytes;
// The expressions taken from ZPX_VERIFY reports, in the order they were printed.
typedef std::vector<std::string> Expressions;

// Buffers are filled with this before a call, so any byte still 0xcd afterwards was not written by
// that call.
const BYTE SENTINEL = 0xcd;
// Stored in an out-pointer before a call; if it is still there afterwards, the call stored
// nothing.
void *const UNTOUCHED = (void *)(ULONG_PTR)0xdeadbeef;

// Copies cb bytes starting at p, so p must point to at least cb readable bytes.
Bytes BytesOf(const void *p, size_t cb)
{
    return Bytes((const BYTE *)p, (const BYTE *)p + cb);
}

// Reads the whole file through ReadFileBytes and turns the string into a byte vector.
Bytes FileBytes(const std::string &path)
{
    const std::string s = ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

// Where two byte runs first differ, or "" when they are the same.
std::string Difference(const Bytes &expected, const Bytes &actual)
{
    // Equal runs give the empty string, which the callers compare against "" so that a passing
    // check prints nothing.
    if (expected == actual)
        return std::string();
    // Only the shorter length is scanned. For expected {1,2,3} and actual {1,2}, i stops at 2 and
    // the text is "sizes 2 (expected 3), first difference at 2" with no byte values.
    const size_t n = std::min(expected.size(), actual.size());
    size_t i = 0;
    while (i < n && expected[i] == actual[i])
        ++i;
    std::ostringstream text;
    text << "sizes " << actual.size() << " (expected " << expected.size() << "), first difference at "
         << i;
    // Byte values are printed only when the first difference lies inside both runs, not when one
    // run is merely shorter.
    if (i < n)
        text << ": " << (int)actual[i] << ", expected " << (int)expected[i];
    return text.str();
}

// ---- RIFF bytes ---------------------------------------------------------------------

void SetLe32(Bytes &b, size_t at, DWORD v)
{
    // Overwrites four existing bytes in little-endian order, so b must already hold at + 4 bytes.
    // For example, 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        b[at + i] = (BYTE)(v >> (8 * i));
}

// Unlike SetLe32, this builds a fresh four-byte run through Put32, ready to be joined with
// operator+.
Bytes Le32(DWORD v)
{
    Bytes b;
    Put32(b, v);
    return b;
}

// Copies exactly four characters with no terminator, so an identifier such as "fmt " needs its
// trailing space.
void PutId(Bytes &b, const char *id)
{
    b.insert(b.end(), id, id + 4);
}

// Builds the FOURCC from the same four characters, in the same order that PutId writes them.
FOURCC Id(const char *id)
{
    return mmioFOURCC(id[0], id[1], id[2], id[3]);
}

// Because a is taken by value, the caller's left-hand run is never changed.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// A chunk as a file holds it: header, data, pad byte after odd sizes.
Bytes Chunk(const char *id, const Bytes &data)
{
    // The size field holds the data size without the pad byte. For example, "xyz" gives 8 + 3 + 1
    // = 12 bytes with a size field of 3.
    Bytes b;
    PutId(b, id);
    Put32(b, (DWORD)data.size());
    b = b + data;
    // An odd size gets one zero byte, so the next chunk starts on an even offset, as RIFF
    // requires.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

// A chunk header whose size says what it likes, followed by data.
Bytes ChunkClaiming(const char *id, DWORD cksize, const Bytes &data)
{
    // No pad byte is added, and the size may disagree with the data that follows; this is how
    // chunks that run past their parent or past the file are built.
    Bytes b;
    PutId(b, id);
    Put32(b, cksize);
    return b + data;
}

// The size counts the form type and the body but not the 8-byte RIFF header. For a 100-byte body
// it is 104.
Bytes Riff(const Bytes &body, const char *form = "WAVE")
{
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, (DWORD)(4 + body.size()));
    PutId(b, form);
    return b + body;
}

// A PCM WAVEFORMAT with wBitsPerSample, 16 bytes.
Bytes PcmFormat(WORD wChannels, DWORD dwRate, WORD wBits)
{
    // The block size is channels times whole bytes per sample, rounding the bits up. Two channels
    // of 16 bits give 4; two channels of 24 bits give 6.
    const WORD wBlock = (WORD)(wChannels * ((wBits + 7) / 8));
    Bytes b;
    // The fields follow in this order: format tag, channels, rate, bytes per second, block
    // alignment, bits per sample.
    Put16(b, WAVE_FORMAT_PCM);
    Put16(b, wChannels);
    Put32(b, dwRate);
    // Bytes per second is rate times block: 22050 * 4 = 88200.
    Put32(b, dwRate * wBlock);
    Put16(b, wBlock);
    Put16(b, wBits);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE around PCM, 40 bytes.
Bytes ExtensibleFormat(WORD wChannels, DWORD dwRate, WORD wBits, DWORD dwChannelMask)
{
    // Starts from the 16-byte PCM layout and rewrites its first two bytes, the format tag, as
    // 0xfffe little-endian.
    Bytes b = PcmFormat(wChannels, dwRate, wBits);
    b[0] = 0xfe;
    b[1] = 0xff;
    // The extension size is 22: 2 bytes of valid bits, 4 of channel mask and 16 of subtype. Added
    // to the 18 bytes up to here, that makes 40.
    Put16(b, 22);
    Put16(b, wBits);
    Put32(b, dwChannelMask);
    // KSDATAFORMAT_SUBTYPE_PCM
    const BYTE subtype[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    return b + BytesOf(subtype, sizeof(subtype));
}

// Sample bytes that differ from block to block and from seed to seed.
Bytes Samples(size_t cb, int nSeed = 0)
{
    // Each byte is i*7 + i/251 + seed*29 + 3, truncated to a byte. Samples(3) gives 3, 10, 17, and
    // seed 1 gives 32, 39, 46.
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i)
        b[i] = (BYTE)(i * 7 + i / 251 + nSeed * 29 + 3);
    return b;
}

// The layout is: before, the format chunk, between, the data chunk, after. The data therefore
// starts at 12 + before + 8 + format + between + 8.
Bytes Wav(const Bytes &format, const Bytes &data, const Bytes &before = {}, const Bytes &between = {},
          const Bytes &after = {})
{
    return Riff(before + Chunk("fmt ", format) + between + Chunk("data", data) + after);
}

// Block 4, rate 88200 bytes a second; most cases use it, so 40 sample bytes make 10 blocks.
const Bytes FORMAT_22K_STEREO = PcmFormat(2, 22050, 16);

// ---- reports ----------------------------------------------------------------------------

// The expressions of the texts, each of which must be one whole ZPX_VERIFY
// line from the source; any other text is kept whole, marked.
Expressions VerifyExpressions(const std::vector<std::string> &texts, const std::string &source)
{
    // A report must start with the module name, thread tag and source name, as the report text
    // lays them out, followed by the count digits.
    const std::string prefix =
        ThisModuleName() + ": " + ThreadTag() + ":ZPX_VERIFY failed: in " + source + " (#:";
    Expressions expressions;
    for (const std::string &text : texts) {
        // The ") " searched for after the prefix marks the end of the digits; the search starts at
        // the prefix end so that the prefix cannot match it.
        size_t end = text.find(") ", prefix.size());
        // Refused as unexpected: a missing prefix, no ") ", no digits, anything other than digits
        // before ") ", or no final newline. Any one of these keeps the whole text, marked.
        if (text.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos
            || end == prefix.size()
            || text.find_first_not_of("0123456789", prefix.size()) != end || text.back() != '\n')
            expressions.push_back("unexpected: " + text);
        else
            expressions.push_back(text.substr(end + 2, text.size() - end - 3));
    }
    return expressions;
}

// ---- Unix programs ------------------------------------------------------------------------

// What python3's wave module and sox find in a WAV file of the folder:
// "channels sample-width rate frames" from one, channels, rate, bits and
// samples from the other; the frames as python reads them in *pFrames.
std::string ReadByOthers(const TempFolder &folder, const std::string &name, Bytes *pFrames)
{
    // The script prints channels, sample width in bytes, rate and frame count, then writes the raw
    // frames to the file named by its second argument.
    folder.Write("readwave.py", Text("import sys, wave\n"
                                     "w = wave.open(sys.argv[1], 'rb')\n"
                                     "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                                     "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n"));
    std::string output;
    // The python line prints one line, and the echo gathers the four sox --i answers onto a second
    // line that starts with "sox". For example: "2 2 22050 15\nsox 2 22050 16 15\n".
    const int rc = RunUnix(folder,
                           "/usr/bin/python3 readwave.py '" + name + "' frames.raw\n"
                           "echo sox $(/usr/bin/sox --i -c '" + name + "') $(/usr/bin/sox --i -r '" + name
                               + "') $(/usr/bin/sox --i -b '" + name + "') $(/usr/bin/sox --i -s '" + name + "')",
                           &output);
    // The output is still returned on a failure, so the caller's comparison shows what the
    // programs printed.
    EXPECT_EQ(0, rc) << output;
    *pFrames = FileBytes(folder.Path() + "frames.raw");
    return output;
}

// ---- sequences and the file object ----------------------------------------------------------

// A 2 x 2, 24-bit bitmap file.
Bytes BmpFile(int nSeed)
{
    // The BITMAPFILEHEADER comes first: 'BM', a file size of 14 + 40 + 16 = 70, reserved 0, and a
    // pixel offset of 54. The 40-byte info header follows.
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 14 + 40 + 16);
    Put32(b, 0);
    Put32(b, 14 + 40);
    Put32(b, 40);
    Put32(b, 2);
    Put32(b, 2);
    Put16(b, 1);
    Put16(b, 24);
    // Zero-fills the rest of the info header, so compression, image size, resolution and palette
    // fields are all 0.
    b.resize(14 + 40, 0);
    // Sixteen pixel bytes: each 2-pixel row is 6 bytes padded to 8, and there are two rows.
    return b + Samples(16, nSeed);
}

std::string Settings(const std::string &waveFile)
{
    // The settings text that turns on the WAV file, names it, and gives a rate of 15 frames a
    // second.
    return "[FRAME SEQUENCE SETTINGS]\nfWaveFile=1\nWaveFileName=" + waveFile
           + "\nFrameRateInFPS=15\nfSaved=1\n";
}

// walk0001.bmp ... walk0003.bmp with confirmed settings naming waveFile; the
// path of the first frame.
std::string WriteSequence(const TempFolder &folder, const std::string &waveFile)
{
    // Each frame gets its own seed, so the three bitmaps differ.
    for (int i = 1; i <= 3; ++i)
        folder.Write("walk000" + std::to_string(i) + ".bmp", BmpFile(i));
    // The settings file carries the first frame's name with an .INI extension.
    folder.Write("walk0001.INI", Text(Settings(waveFile)));
    return folder.Path() + "walk0001.bmp";
}

IAVIFile *NewFile()
{
    // Preset so that a Create returning S_OK without storing an interface is caught as a failure.
    IAVIFile *pFile = (IAVIFile *)UNTOUCHED;
    HRESULT hr = CFrameSEQ::Create(NULL, IID_IAVIFile, (void **)&pFile, CLSID_Kestrova_BMP);
    // A null result, or one left untouched, counts as failure even with S_OK, and the caller
    // receives nullptr.
    if (hr != S_OK || pFile == UNTOUCHED || pFile == nullptr) {
        ADD_FAILURE() << "Create: " << HrText(hr);
        return nullptr;
    }
    return pFile;
}

HRESULT Load(IAVIFile *pFile, const std::string &path, DWORD dwMode)
{
    IPersistFile *pPersist = nullptr;
    // The file object is loaded through its IPersistFile interface, which is released whatever
    // Load returns; the caller's IAVIFile reference is untouched.
    HRESULT hr = pFile->QueryInterface(IID_IPersistFile, (void **)&pPersist);
    if (FAILED(hr))
        return hr;
    // The narrow test path is widened because IPersistFile::Load takes a wide string.
    hr = pPersist->Load(Wide(path).c_str(), dwMode);
    pPersist->Release();
    return hr;
}

CFrameSEQ *Owner(IAVIFile *pFile)
{
    IAVIStream *pStream = nullptr;
    // Asking the file object for IAVIStream gives its video stream, and that stream's owner is the
    // CFrameSEQ behind the file.
    if (FAILED(pFile->QueryInterface(IID_IAVIStream, (void **)&pStream)))
        return nullptr;
    CFrameSEQ *pThis = static_cast<CFrameSEQ *>(static_cast<CVideoStream *>(pStream)->GetOwner());
    // The returned pointer carries no reference of its own, so it is only good while the caller
    // still holds pFile.
    pStream->Release();
    return pThis;
}

DWORD StreamCount(IAVIFile *pFile)
{
    AVIFILEINFOW fi;
    // Sentinel-filled, so an Info that never sets dwStreams gives 0xcdcdcdcd rather than a
    // believable count.
    memset(&fi, SENTINEL, sizeof(fi));
    EXPECT_HR(S_OK, pFile->Info(&fi, sizeof(fi)));
    return fi.dwStreams;
}

// A sequence opened on a WAV file, and its audio stream.
class OpenSequence {
public:
    // Each step runs only if the one before it succeeded; a failure leaves the later results at
    // E_FAIL and m_pAudio null.
    OpenSequence(const std::string &path, DWORD dwMode)
    {
        m_pFile = NewFile();
        if (m_pFile == nullptr)
            return;
        m_hr = Load(m_pFile, path, dwMode);
        // The audio stream is asked for only after a successful Load, as the first stream of type
        // audio.
        if (SUCCEEDED(m_hr))
            m_hrStream = m_pFile->GetStream(&m_pAudio, streamtypeAUDIO, 0);
    }
    ~OpenSequence() { Release(); }
    OpenSequence(const OpenSequence &) = delete;
    OpenSequence &operator=(const OpenSequence &) = delete;

    // The last reference goes with the audio stream.
    void Release()
    {
        // While the audio stream is held, the file's Release must leave 1, because the stream
        // keeps the file object alive; without a stream it must reach 0.
        if (m_pFile != nullptr) {
            EXPECT_EQ(m_pAudio != nullptr ? 1u : 0u, m_pFile->Release());
        }
        if (m_pAudio != nullptr) {
            // The stream's own Release is then the last one, the one a write-back waits for.
            EXPECT_EQ(0u, m_pAudio->Release());
        }
        // Both pointers are cleared, so the destructor's call after an explicit Release does
        // nothing.
        m_pFile = nullptr;
        m_pAudio = nullptr;
    }

    IAVIFile *m_pFile = nullptr;
    IAVIStream *m_pAudio = nullptr;
    HRESULT m_hr = E_FAIL;
    HRESULT m_hrStream = E_FAIL;
};

AVISTREAMINFOW StreamInfo(IAVIStream *pStream)
{
    AVISTREAMINFOW si;
    // Sentinel-filled, so fields that Info leaves unset show up against the zeros of the expected
    // record.
    memset(&si, SENTINEL, sizeof(si));
    EXPECT_HR(S_OK, pStream->Info(&si, sizeof(si)));
    return si;
}

// The record that an open WAV file gives.
AVISTREAMINFOW OpenedInfo(DWORD dwScale, DWORD dwRate, DWORD dwLength, const wchar_t *pszName)
{
    // Zero-initialized because the record is compared as raw bytes. Every field not set here must
    // be 0.
    AVISTREAMINFOW si = {};
    si.fccType = streamtypeAUDIO;
    si.dwScale = dwScale;
    // dwRate is bytes a second and dwScale is bytes a block, so dwRate / dwScale is the sample
    // rate: 88200 / 4 = 22050.
    si.dwRate = dwRate;
    si.dwLength = dwLength;
    // Sample size and scale are both the block size.
    si.dwSampleSize = dwScale;
    wcscpy(si.szName, pszName);
    return si;
}

// ---- kept chunks ---------------------------------------------------------------------------

TEST(ExtraChunks, AppendKeepsChunkImagesAndLookupFindsTheFirst)
{
    // An empty block has no data pointer and no size; a lookup in it must report AVIERR_NODATA and
    // set the size to 0.
    ExtraChunks extra = {NULL, 0};
    LONG cb = 99;
    EXPECT_HR(AVIERR_NODATA, ExtraLookup(&extra, Id("abc "), nullptr, &cb)) << "empty block";
    EXPECT_EQ(0, cb);

    // These chunks include an odd size, a second "abc " and a chunk with no data and no source
    // pointer.
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("abc "), "xyz", 3));
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("four"), "1234", 4));
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("ten "), "0123456789", 10));
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("abc "), "second", 6));
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("none"), nullptr, 0));
    // The block holds whole chunk images, pad bytes included, in the order they were appended.
    const Bytes all = Chunk("abc ", Text("xyz")) + Chunk("four", Text("1234"))
                           + Chunk("ten ", Text("0123456789")) + Chunk("abc ", Text("second"))
                           + Chunk("none", {});
    ASSERT_EQ((LONG)all.size(), extra.cb);
    EXPECT_EQ("", Difference(all, BytesOf(extra.lp, extra.cb)));
    // The first chunk's 8-byte header and 3 data bytes put its pad byte at index 11.
    EXPECT_EQ(0, extra.lp[8 + 3]) << "pad byte";

    const struct {
        const char *id;
        LONG cbDest;   // -1: no destination
        HRESULT hr;
        LONG cbStored;
        const char *copied;
    } kCases[] = {
        {"abc ", 16, AVIERR_OK, 3, "xyz"},   // the first of two
        {"four", 4, AVIERR_OK, 4, "1234"},
        {"ten ", 2, AVIERR_OK, 10, "01"},    // a short destination is no failure
        {"ten ", -1, AVIERR_OK, 10, ""},
        {"ten ", 0, AVIERR_OK, 10, ""},
        {"none", 16, AVIERR_OK, 0, ""},
        {"gone", 16, AVIERR_NODATA, 0, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.id) + ", " + std::to_string(c.cbDest));
        BYTE dest[16];
        memset(dest, SENTINEL, sizeof(dest));
        // With no destination a size of 16 is still passed in; it must come back as the stored
        // size.
        LONG cbData = c.cbDest < 0 ? 16 : c.cbDest;
        EXPECT_HR(c.hr, ExtraLookup(&extra, Id(c.id), c.cbDest < 0 ? nullptr : dest, &cbData));
        // The size returned is always the size stored, never the count copied: "ten " into 2 bytes
        // still reports 10.
        EXPECT_EQ(c.cbStored, cbData);
        const Bytes copied = Text(c.copied);
        // Exactly the expected bytes are copied, and the byte after them stays the sentinel; for
        // "ten " with 2 bytes, dest[2] is 0xcd.
        EXPECT_EQ(copied, BytesOf(dest, copied.size()));
        EXPECT_EQ(SENTINEL, dest[copied.size()]);
    }

    // Taking out a chunk takes out every chunk of its identifier.
    ExtraRemove(&extra, Id("abc "));
    EXPECT_EQ("", Difference(Chunk("four", Text("1234")) + Chunk("ten ", Text("0123456789")) + Chunk("none", {}),
                             BytesOf(extra.lp, extra.cb)));
    ExtraRemove(&extra, Id("gone"));
    // What remains is "four" (8 + 4), "ten " (8 + 10) and "none" (8 + 0), 38 bytes; removing an
    // identifier that is absent changes nothing.
    EXPECT_EQ(8 + 4 + 8 + 10 + 8, extra.cb);

    // Freeing leaves the block empty and ready to reuse.
    ExtraFree(&extra);
    EXPECT_EQ(nullptr, extra.lp);
    EXPECT_EQ(0, extra.cb);
}

// Memory that cannot be had (here: more than a block may ever hold) is
// reported once and leaves the block as it was.
TEST(ExtraChunks, AppendWithoutMemoryReportsAndChangesNothing)
{
    // The block starts empty, so this first failing append goes through the first allocation,
    // which is the expression reported.
    ExtraChunks extra = {NULL, 0};
    BYTE data[4] = {1, 2, 3, 4};
    {
        DebugOutputCapture capture;
        // A LONG_MAX request must fail with AVIERR_MEMORY and leave lp null and cb 0.
        EXPECT_HR(AVIERR_MEMORY, ExtraAppend(&extra, Id("huge"), data, LONG_MAX));
        EXPECT_EQ(Expressions{"lp = (LPBYTE) GlobalAllocPtr(GMEM_MOVEABLE, cbData)"},
                  VerifyExpressions(capture.Texts(), "extra"));
        EXPECT_EQ(nullptr, extra.lp);
        EXPECT_EQ(0, extra.cb);
    }
    // Now that the block holds one 12-byte chunk, the next failing append goes through
    // reallocation instead.
    ASSERT_HR(AVIERR_OK, ExtraAppend(&extra, Id("tiny"), data, 4));
    const Bytes before = BytesOf(extra.lp, extra.cb);
    {
        DebugOutputCapture capture;
        EXPECT_HR(AVIERR_MEMORY, ExtraAppend(&extra, Id("huge"), data, LONG_MAX - 16));
        EXPECT_EQ(Expressions{"lp = (LPBYTE) GlobalReAllocPtr(extra->lp, extra->cb + cbData, GMEM_MOVEABLE)"},
                  VerifyExpressions(capture.Texts(), "extra"));
    }
    // After the failed reallocation the block still holds its old bytes, and "tiny" can still be
    // looked up.
    ASSERT_NE(nullptr, extra.lp);
    EXPECT_EQ(before, BytesOf(extra.lp, extra.cb));
    LONG cb = 0;
    EXPECT_HR(AVIERR_OK, ExtraLookup(&extra, Id("tiny"), nullptr, &cb));
    EXPECT_EQ(4, cb);
    ExtraFree(&extra);
}

// Walks inside the form of a file with a 'LIST' chunk before the format, a
// 'fact' chunk between format and data, and an odd-sized chunk after the
// data.  Each walk starts at the first chunk of the form.
TEST(ExtraChunks, WalkKeepsEveryChunkItPasses)
{
    // The chunks are LIST 20 bytes (11 data plus a pad), fmt 24, fact 12, data 48 and odd 12, laid
    // out one after another from offset 12.
    const Bytes list = Chunk("LIST", Text("INFOabcdefg"));
    const Bytes format = Chunk("fmt ", FORMAT_22K_STEREO);
    const Bytes fact = Chunk("fact", Le32(10));
    const Bytes data = Chunk("data", Samples(40));
    const Bytes odd = Chunk("odd ", Text("xyz"));
    const Bytes all = list + format + fact + data + odd;
    // kept is what the walk must have stored of the chunks it passed before reaching its target; a
    // failed search keeps everything.
    const struct {
        const char *label;
        UINT uFlags;
        const char *ckid;
        const char *fccType;
        LONG lResult;
        Bytes kept;
        DWORD dwStopsAt;   // file offset of the data of the chunk reached
    } kCases[] = {
        {"the format", MMIO_FINDCHUNK, "fmt ", "", 0, list, (DWORD)(12 + list.size() + 8)},
        {"the data", MMIO_FINDCHUNK, "data", "", 0, list + format + fact,
         (DWORD)(12 + list.size() + format.size() + fact.size() + 8)},
        {"a list by its type", MMIO_FINDLIST, "", "INFO", 0, {}, 12 + 8 + 4},
        {"a list of another type", MMIO_FINDLIST, "", "adtl", (LONG)MMIOERR_CHUNKNOTFOUND, all, 0},
        {"a missing chunk", MMIO_FINDCHUNK, "cue ", "", (LONG)MMIOERR_CHUNKNOTFOUND, all, 0},
        {"everything", 0, "", "", 0, all, 0},
    };
    TempFolder folder("kaud");
    const std::string path = folder.Write("walk.wav", Riff(all));
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // Each case reopens the file, so every walk starts at the form's first chunk.
        HMMIO hmmio = mmioOpenA((LPSTR)path.c_str(), NULL, MMIO_READ | MMIO_ALLOCBUF);
        ASSERT_NE(nullptr, hmmio);
        MMCKINFO ckRIFF = {};
        // Descending with no flags enters the RIFF chunk and leaves the position just past its 12
        // bytes of header and form type.
        ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(hmmio, &ckRIFF, NULL, 0));
        ExtraChunks extra = {NULL, 0};
        MMCKINFO ck = {};
        // Empty strings leave ckid or fccType at zero, so only the field being searched for is
        // set.
        if (*c.ckid)
            ck.ckid = Id(c.ckid);
        if (*c.fccType)
            ck.fccType = Id(c.fccType);
        EXPECT_EQ(c.lResult, DescendKeepingExtras(&extra, hmmio, &ck, &ckRIFF, c.uFlags));
        // A walk that kept nothing may leave lp null, which counts as an empty run.
        EXPECT_EQ("", Difference(c.kept, extra.lp ? BytesOf(extra.lp, extra.cb) : Bytes()));
        // Only cases that reach a chunk check where they stopped; a failed search or the flagless
        // walk has no stop point.
        if (c.dwStopsAt != 0) {
            EXPECT_EQ(c.dwStopsAt, (DWORD)mmioSeek(hmmio, 0, SEEK_CUR));
            // For a LIST the data offset points at the list type, and the file position is past
            // it, hence the 4 added.
            EXPECT_EQ(c.dwStopsAt, ck.dwDataOffset + (ck.ckid == FOURCC_LIST ? 4 : 0));
        }
        ExtraFree(&extra);
        mmioClose(hmmio, 0);
    }
}

// A size from the file is not believed beyond the chunk around it or the
// end of the file: nothing is allocated for such a chunk.
TEST(ExtraChunks, ChunksRunningPastTheirParentOrTheFileAreRefused)
{
    // The kept chunk is 8 + 6 = 14 bytes, so "long" has its header at 26 and its data at 34.
    const Bytes kept = Chunk("LIST", Text("INFOab"));
    TempFolder folder("kaud");
    // The form claims less than the file holds: 'long' runs past the form
    // but not past the file.
    Bytes file = Riff(kept + ChunkClaiming("long", 20, Samples(20)));
    // The form now ends 12 bytes into the 20 that "long" claims, while the file holds all 20 of
    // them.
    SetLe32(file, 4, (DWORD)(4 + kept.size() + 8 + 12));
    const std::string path = folder.Write("past.wav", file);

    HMMIO hmmio = mmioOpenA((LPSTR)path.c_str(), NULL, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(nullptr, hmmio);
    MMCKINFO ckRIFF = {};
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(hmmio, &ckRIFF, NULL, 0));
    ExtraChunks extra = {NULL, 0};
    MMCKINFO ck = {};
    // The walk keeps LIST, then refuses "long" because it overruns the form, and stops with
    // AVIERR_FILEREAD.
    EXPECT_HR(AVIERR_FILEREAD, DescendKeepingExtras(&extra, hmmio, &ck, &ckRIFF, 0));
    EXPECT_EQ("", Difference(kept, BytesOf(extra.lp, extra.cb))) << "what came before stays";
    ExtraFree(&extra);

    // Past the end of the file, kept directly.
    MMCKINFO ckPast = {};
    ckPast.ckid = Id("long");
    ckPast.cksize = 0x7ffffff0;
    // This is the data offset 12 + 14 + 8 = 34, the same place where "long" lies in the file.
    ckPast.dwDataOffset = 12 + (DWORD)kept.size() + 8;
    EXPECT_HR(AVIERR_FILEREAD, ExtraAppendChunk(&extra, hmmio, &ckPast));
    EXPECT_EQ(nullptr, extra.lp);
    EXPECT_EQ(0, extra.cb);
    // 21 bytes is one more than the file holds after offset 34, so this is still refused.
    ckPast.cksize = 21;
    EXPECT_HR(AVIERR_FILEREAD, ExtraAppendChunk(&extra, hmmio, &ckPast));
    // Exactly 20 fits, so the chunk is kept as its header and 20 bytes; 20 is even, so there is no
    // pad.
    ckPast.cksize = 20;
    EXPECT_HR(AVIERR_OK, ExtraAppendChunk(&extra, hmmio, &ckPast));
    EXPECT_EQ("", Difference(ChunkClaiming("long", 20, Samples(20)), BytesOf(extra.lp, extra.cb)));
    ExtraFree(&extra);
    mmioClose(hmmio, 0);
}

// ---- opening WAV files ---------------------------------------------------------------------

TEST(WaveFile, StreamInformationFollowsTheFormatAndTheData)
{
    // The numbers expected in each case: dwScale is the block size, dwRate is bytes a second, and
    // dwLength is the whole blocks in the data.
    const struct {
        const char *label;
        Bytes format;
        size_t cbData;
        DWORD dwScale, dwRate, dwLength;
    } kCases[] = {
        {"16-bit stereo, 22050 Hz", FORMAT_22K_STEREO, 10000, 4, 88200, 2500},
        {"an incomplete last block", FORMAT_22K_STEREO, 10001, 4, 88200, 2500},
        {"8-bit mono, 11025 Hz", PcmFormat(1, 11025, 8), 999, 1, 11025, 999},
        {"24-bit stereo, 48000 Hz", PcmFormat(2, 48000, 24), 600, 6, 288000, 100},
        {"extensible, 24-bit, 6 channels", ExtensibleFormat(6, 44100, 24, 0x3f), 1810, 18, 793800, 100},
        {"extensible, 16-bit mono", ExtensibleFormat(1, 8000, 16, 0x4), 10, 2, 16000, 5},
        {"no samples", PcmFormat(1, 8000, 16), 0, 2, 16000, 0},
    };
    TempFolder folder("kaud");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const Bytes samples = Samples(c.cbData);
        const std::string path = folder.Write("sound.wav", Wav(c.format, samples));
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open(path.c_str(), OF_READ));
        ASSERT_TRUE(wave.HasFormat());
        // The stream name is a fixed prefix followed by the WAV file's own name.
        const AVISTREAMINFOW expected =
            OpenedInfo(c.dwScale, c.dwRate, c.dwLength, L"Lumavex Frame Sequence sound.wav");
        EXPECT_EQ(BytesOf(&expected, sizeof(expected)), BytesOf(&wave.GetInfo(), sizeof(wave.GetInfo())));
        // The data comes right after the RIFF header, the format chunk and its own header: 44 for
        // a 16-byte format, 68 for the 40-byte extensible one.
        EXPECT_EQ(12u + 8 + c.format.size() + 8, wave.GetDataChunk().dwDataOffset);
        // cksize keeps the full data size, incomplete block included.
        EXPECT_EQ(c.cbData, wave.GetDataChunk().cksize);
        EXPECT_EQ(0, wave.GetExtra().cb);

        // The buffer is four bytes longer than the format, so an overrun or a wrong size would
        // show.
        Bytes format(c.format.size() + 4, SENTINEL);
        LONG cbFormat = (LONG)format.size();
        EXPECT_HR(AVIERR_OK, wave.ReadFormat(format.data(), &cbFormat));
        EXPECT_EQ((LONG)c.format.size(), cbFormat);
        format.resize(c.format.size());
        EXPECT_EQ(c.format, format);

        // Every whole block, and never the bytes of an incomplete one.
        Bytes got(c.cbData + 8, SENTINEL);
        LONG cb = -1, cSamples = -1;
        // lSamples -1 asks for as many blocks as the buffer holds.
        EXPECT_HR(AVIERR_OK, wave.Read(0, -1, got.data(), (LONG)got.size(), &cb, &cSamples));
        EXPECT_EQ((LONG)c.dwLength, cSamples);
        EXPECT_EQ((LONG)(c.dwLength * c.dwScale), cb);
        EXPECT_EQ("", Difference(Bytes(samples.begin(), samples.begin() + c.dwLength * c.dwScale),
                                 Bytes(got.begin(), got.begin() + std::max(0L, cb))));
        // The first byte past the whole blocks is untouched; with 10001 bytes, got[10000] is still
        // 0xcd.
        EXPECT_EQ(SENTINEL, got[c.dwLength * c.dwScale]);
    }
}

// A file that is not a readable WAV file leaves the stream closed, without
// a format, and the file as it was.
TEST(WaveFile, MalformedFilesAreRefused)
{
    const Bytes format = FORMAT_22K_STEREO;
    const Bytes samples = Samples(40);
    // Thirteen bytes are shorter than the 16 of a PCM format.
    Bytes shortFormat(format.begin(), format.begin() + 13);
    Bytes noBlockAlign = format;
    // Bytes 12 and 13 hold the block alignment; zero makes the block size 0.
    noBlockAlign[12] = noBlockAlign[13] = 0;
    Bytes riffPastFile = Wav(format, samples);
    // Adding 1 to the low byte of the RIFF size claims one byte more than the file holds.
    riffPastFile[4] += 1;
    Bytes notRiff = Wav(format, samples);
    // Changing the fourth byte makes the leading identifier something other than RIFF.
    notRiff[3] = 'X';
    const struct {
        const char *label;
        bool fFile;
        Bytes file;
        HRESULT hr;
    } kCases[] = {
        {"no file", false, {}, AVIERR_ERROR},
        {"an empty file", true, {}, AVIERR_FILEREAD},
        {"not RIFF", true, notRiff, AVIERR_FILEREAD},
        {"another form", true, Riff(Chunk("fmt ", format) + Chunk("data", samples), "AVI "), AVIERR_FILEREAD},
        {"no format", true, Riff(Chunk("data", samples)), AVIERR_FILEREAD},
        {"no data", true, Riff(Chunk("fmt ", format) + Chunk("fact", Text("abcd"))), AVIERR_FILEREAD},
        {"data before the format", true, Riff(Chunk("data", samples) + Chunk("fmt ", format)), AVIERR_FILEREAD},
        {"a format of 13 bytes", true, Wav(shortFormat, samples), AVIERR_FILEREAD},
        {"a block of 0 bytes", true, Wav(noBlockAlign, samples), AVIERR_FILEREAD},
        {"the form runs past the file", true, riffPastFile, AVIERR_FILEREAD},
        {"the format runs past the form", true, Riff(ChunkClaiming("fmt ", 0xfffffff0, format)), AVIERR_FILEREAD},
        {"the data runs past the form", true,
         Riff(Chunk("fmt ", format) + ChunkClaiming("data", 41, samples)), AVIERR_FILEREAD},
        {"a chunk before the format runs past the form", true,
         Riff(ChunkClaiming("LIST", 0x7ffffff0, Text("INFO")) + Chunk("fmt ", format)), AVIERR_FILEREAD},
        {"a chunk after the data runs past the form", true,
         Wav(format, samples, {}, {}, ChunkClaiming("odd ", 5, Text("abcd"))), AVIERR_FILEREAD},
        {"a header cut short", true, Bytes{'R', 'I', 'F', 'F', 4, 0}, AVIERR_FILEREAD},
    };
    TempFolder folder("kaud");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.Path() + "bad.wav";
        // Deleted first, so the no-file case really has none, whatever an earlier case wrote.
        DeleteFileA(path.c_str());
        if (c.fFile)
            folder.Write("bad.wav", c.file);
        DebugOutputCapture capture;
        CWaveFile wave;
        // Opened for reading and writing, so an unchanged file afterwards shows that a refused
        // open writes nothing, even at Close.
        EXPECT_HR(c.hr, wave.Open(path.c_str(), OF_READWRITE));
        EXPECT_FALSE(wave.HasFormat());
        EXPECT_FALSE(wave.IsOpen());
        EXPECT_EQ(0, wave.GetExtra().cb);
        LONG cb = -1, cSamples = -1;
        BYTE buffer[16];
        // A refused open leaves the object closed: reads and writes both answer AVIERR_ERROR.
        EXPECT_HR(AVIERR_ERROR, wave.Read(0, 1, buffer, sizeof(buffer), &cb, &cSamples));
        EXPECT_HR(AVIERR_ERROR, wave.Write(0, 1, buffer, 4, nullptr, nullptr));
        wave.Close();
        if (c.fFile) {
            EXPECT_EQ(c.file, FileBytes(path));
        }
        // Refusals are reported only through the result, with no debug output.
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
    }
}

// ---- reading -----------------------------------------------------------------------------

TEST(WaveFile, ReadTakesWholeBlocksInsideTheData)
{
    const LONG L = 2500;
    const LONG S = 4;
    // One byte more than L whole blocks, so the data ends with an incomplete block that no read
    // may return.
    const Bytes samples = Samples(L * S + 1);
    TempFolder folder("kaud");
    // The tail chunk after the data means a read running past the data would pick up its bytes.
    const std::string path = folder.Write("sound.wav", Wav(FORMAT_22K_STEREO, samples, {}, {},
                                                           Chunk("tail", Text("tail bytes"))));
    CWaveFile wave;
    ASSERT_HR(AVIERR_OK, wave.Open(path.c_str(), OF_READ));
    ASSERT_EQ((DWORD)L, wave.GetInfo().dwLength);

    const LONG NONE = -1;   // a size query: no buffer
    const struct {
        const char *label;
        LONG lStart, lSamples, cbBuffer;
        bool fBuffer;
        HRESULT hr;
        LONG cSamples;   // stored, when the call succeeds
    } kCases[] = {
        {"a stretch in the middle", 100, 250, 1000, true, AVIERR_OK, 250},
        {"more than the buffer holds", 7, 300, 40, true, AVIERR_OK, 10},
        {"a buffer that is not whole blocks", 7, 300, 41, true, AVIERR_OK, 10},
        {"as many as fit", 3, -1, 1000, true, AVIERR_OK, 250},
        {"as many as fit, near the end", L - 10, -1, 1000, true, AVIERR_OK, 10},
        {"no count", 3, 0, 1000, true, AVIERR_OK, 250},
        {"past the end", L - 3, 10, 1000, true, AVIERR_OK, 3},
        {"a count that would overflow", L - 3, LONG_MAX, 1000, true, AVIERR_OK, 3},
        {"at the end", L, 1, 1000, true, AVIERR_OK, 0},
        {"one past the end", L + 1, 1, 1000, true, AVIERR_ERROR, NONE},
        {"far past the end", LONG_MAX, 1, 1000, true, AVIERR_ERROR, NONE},
        {"before the start", -1, 1, 1000, true, AVIERR_ERROR, NONE},
        {"a buffer smaller than a block", 0, 1, S - 1, true, AVIERR_ERROR, NONE},
        {"a negative buffer size", 0, 1, -4, true, AVIERR_ERROR, NONE},
        {"a buffer of no bytes", 0, 5, 0, true, AVIERR_OK, 0},
        {"a size query", 10, 25, 0, false, AVIERR_OK, 25},
        {"a size query past the end", L - 2, 25, 0, false, AVIERR_OK, 2},
        {"a size query for a buffer", 10, 25, 40, false, AVIERR_OK, 10},
        {"a size query for what fits", 10, -1, 40, false, AVIERR_OK, 10},
        {"a size query for nothing", 10, -1, 0, false, AVIERR_OK, 0},
        {"a size query with a negative size", 10, -1, -40, false, AVIERR_OK, 0},
    };
    // The buffer is larger than any case's cbBuffer, so a write past the given size would show as
    // changed sentinel bytes.
    Bytes buffer(1008);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        std::fill(buffer.begin(), buffer.end(), SENTINEL);
        // Preset to -7; a failing call must leave both outputs and the whole buffer untouched.
        LONG cb = -7, cSamples = -7;
        EXPECT_HR(c.hr, wave.Read(c.lStart, c.lSamples, c.fBuffer ? buffer.data() : nullptr, c.cbBuffer,
                                  &cb, &cSamples));
        if (FAILED(c.hr)) {
            EXPECT_EQ(-7, cb);
            EXPECT_EQ(-7, cSamples);
            EXPECT_EQ(Bytes(buffer.size(), SENTINEL), buffer);
            continue;
        }
        EXPECT_EQ(c.cSamples, cSamples);
        EXPECT_EQ(c.cSamples * S, cb);
        // Bytes are copied only with a buffer of positive size; a size query copies nothing even
        // when it reports a count.
        const size_t cbRead = c.fBuffer && c.cbBuffer > 0 ? (size_t)(c.cSamples * S) : 0;
        if (cbRead > 0) {
            EXPECT_EQ("", Difference(Bytes(samples.begin() + c.lStart * S,
                                           samples.begin() + c.lStart * S + cbRead),
                                     Bytes(buffer.begin(), buffer.begin() + cbRead)));
        }
        // Everything after the copied bytes, including the slack past cbBuffer, must still be
        // sentinel.
        EXPECT_EQ(Bytes(buffer.size() - cbRead, SENTINEL), Bytes(buffer.begin() + cbRead, buffer.end()));
    }

    // Results go only where asked for.
    BYTE block[4];
    // Null output pointers are accepted; the read still fills the buffer.
    EXPECT_HR(AVIERR_OK, wave.Read(L - 1, 1, block, sizeof(block), nullptr, nullptr));
    // The last whole block is the four bytes before the stray final byte, so end - 5 to end - 1.
    EXPECT_EQ(Bytes(samples.end() - 5, samples.end() - 1), BytesOf(block, sizeof(block)));
}

TEST(WaveFile, ReadFormatGivesSizeOrBytes)
{
    // A 40-byte extensible format, so the sizes here differ from a plain 16-byte one.
    const Bytes format = ExtensibleFormat(2, 44100, 16, 3);
    TempFolder folder("kaud");
    const std::string path = folder.Write("sound.wav", Wav(format, Samples(8)));
    CWaveFile wave;
    ASSERT_HR(AVIERR_OK, wave.Open(path.c_str(), OF_READ));
    const LONG cbFormat = (LONG)format.size();
    const struct {
        const char *label;
        bool fBuffer;
        LONG cbIn;
        HRESULT hr;
        LONG cbOut;
        LONG cbCopied;
    } kCases[] = {
        {"a size query", false, 0, AVIERR_OK, cbFormat, 0},
        {"a size query with a size", false, 100, AVIERR_OK, cbFormat, 0},
        {"a buffer of no size", true, 0, AVIERR_OK, cbFormat, 0},
        {"the exact size", true, cbFormat, AVIERR_OK, cbFormat, cbFormat},
        {"a larger buffer", true, cbFormat + 10, AVIERR_OK, cbFormat, cbFormat},
        {"two bytes short", true, cbFormat - 2, AVIERR_BUFFERTOOSMALL, cbFormat - 2, cbFormat - 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // A fresh sentinel buffer in each case, so bytes copied by an earlier case cannot pass for
        // this one's.
        Bytes buffer(64, SENTINEL);
        LONG cb = c.cbIn;
        EXPECT_HR(c.hr, wave.ReadFormat(c.fBuffer ? buffer.data() : nullptr, &cb));
        EXPECT_EQ(c.cbOut, cb);
        EXPECT_EQ(Bytes(format.begin(), format.begin() + c.cbCopied), Bytes(buffer.begin(), buffer.begin() + c.cbCopied));
        EXPECT_EQ(Bytes(buffer.size() - c.cbCopied, SENTINEL), Bytes(buffer.begin() + c.cbCopied, buffer.end()));
    }

    // Without a format: a size of 0, and a buffer is left alone.
    CWaveFile created;
    LONG cb = 16;
    EXPECT_HR(AVIERR_OK, created.ReadFormat(nullptr, &cb));
    EXPECT_EQ(0, cb);
    Bytes buffer(16, SENTINEL);
    cb = 16;
    // With a buffer and no format the size stays as passed in and the buffer is left alone, while
    // a size query reports 0.
    EXPECT_HR(AVIERR_OK, created.ReadFormat(buffer.data(), &cb));
    EXPECT_EQ(16, cb);
    EXPECT_EQ(Bytes(16, SENTINEL), buffer);
}

// ---- writing in place and writing back ----------------------------------------------------

// What a write-back must give for samples that stayed at dwDataOffset: the
// format at 12, a 'JUNK' chunk over the room left in front of the data (its
// body the bytes that were there), the data chunk, a zero pad after odd
// data, then the kept chunks.
Bytes WrittenBack(const Bytes &original, const Bytes &format, DWORD dwDataOffset, const Bytes &samples,
                  const Bytes &kept)
{
    Bytes b = Riff(Chunk("fmt ", format));
    // The room in front of the data chunk header. In the padding case, a data offset of 80 gives
    // 72, of which RIFF and format take 36.
    const size_t cbRoom = dwDataOffset - 8;
    // Any room left over is covered by a JUNK chunk. In that case its size is 72 - 36 - 8 = 28 and
    // its body is original[44..72).
    if (cbRoom > b.size()) {
        const size_t at = b.size();
        b = b + ChunkClaiming("JUNK", (DWORD)(cbRoom - at - 8), {});
        b = b + Bytes(original.begin() + at + 8, original.begin() + cbRoom);
    }
    // Chunk pads odd data with a zero, and the kept chunks follow the pad.
    b = b + Chunk("data", samples) + kept;
    // The RIFF size is set once everything is in place, counting all bytes after the first 8.
    SetLe32(b, 4, (DWORD)(b.size() - 8));
    return b;
}

// One write through the stream: an lStart below 0 means "at the current end", as the loops that
// copy into the expected samples treat it.
struct Writing {
    LONG lStart;
    LONG lSamples;
    Bytes bytes;
};

// Samples written through the stream of a sequence opened for reading and
// writing stay where the data was; at the last Release the file is written
// back around them, with every chunk it held and those the client added,
// and other programs read it as it should be.
TEST(WaveFile, WriteBackKeepsTheSamplesInPlaceAndEveryChunk)
{
    // The LIST body is 8 + 4 + 4 + 1 = 17 bytes, an odd size, so its image carries a pad.
    const Bytes list = Chunk("LIST", Text("INFOISFT") + Le32(5) + Text("abcd") + Bytes{0});
    const Bytes fact = Chunk("fact", Le32(10));
    const Bytes odd = Chunk("odd ", Text("xyz"));
    const Bytes tail = Chunk("tail", Text("12345"));
    const struct {
        const char *label;
        Bytes format;
        Bytes data;
        Bytes before, between, after;
        std::vector<Writing> writes;
        std::vector<std::pair<const char *, std::string>> added;   // WriteData
        std::string others;   // what python and sox find
        DWORD dwMode;         // exclusive with OF_READWRITE: nobody else can look meanwhile
        Bytes padding;        // in front of the others, and not kept
    } kCases[] = {
        {"chunks before, between and after, appended over the kept ones", FORMAT_22K_STEREO, Samples(40), list,
         fact, odd,
         {{2, 2, Samples(8, 1)}, {-1, 5, Samples(20, 2)}, {0, 1, Samples(4, 3)}},
         {{"note", "added"}, {"even", "1234"}},
         "2 2 22050 15\nsox 2 22050 16 15\n", OF_WRITE, {}},
        {"odd data padded before the chunks after it", PcmFormat(1, 8000, 8), Samples(7), {}, {}, odd + tail,
         {{-1, 2, Samples(2, 4)}},
         {},
         "1 1 8000 9\nsox 1 8000 8 9\n", OF_WRITE, {}},
        {"only the samples", PcmFormat(1, 11025, 16), Samples(20), {}, {}, {},
         {{10, 3, Samples(6, 5)}},
         {},
         "1 2 11025 13\nsox 1 11025 16 13\n", OF_READWRITE, {}},
        {"padding in front of the format", PcmFormat(2, 44100, 16), Samples(16), {}, {}, tail,
         {{-1, 1, Samples(4, 6)}},
         {},
         "2 2 44100 5\nsox 2 44100 16 5\n", OF_WRITE, Chunk("JUNK", Bytes(28, 0))},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kaud");
        // The padding goes first, in front of before, so it pushes the format and the data further
        // into the file.
        const Bytes original = Wav(c.format, c.data, c.padding + c.before, c.between, c.after);
        const std::string wav = folder.Write("sound.wav", original);
        const std::string path = WriteSequence(folder, wav);
        // The same sum as in Wav, with the padding added in front: 12 for RIFF, before, 8 plus the
        // format, between, and 8 for the data header.
        const DWORD dwDataOffset =
            (DWORD)(12 + c.padding.size() + c.before.size() + 8 + c.format.size() + c.between.size() + 8);
        // The block alignment, read from bytes 12 and 13 of the format, little-endian.
        const LONG S = (LONG)(c.format[12] | (c.format[13] << 8));

        OpenSequence sequence(path, c.dwMode);
        ASSERT_HR(S_OK, sequence.m_hr);
        ASSERT_HR(S_OK, sequence.m_hrStream);
        IAVIStream *pAudio = sequence.m_pAudio;

        Bytes samples = c.data;
        // Only whole blocks belong to the stream, so the model drops any incomplete last block.
        samples.resize(samples.size() / S * S);
        for (const Writing &w : c.writes) {
            // A start below 0 is resolved to the current length in blocks, the same place the
            // stream appends to.
            const size_t at = (w.lStart < 0 ? samples.size() / S : (size_t)w.lStart) * S;
            LONG cSamples = -1, cb = -1;
            EXPECT_HR(S_OK, pAudio->Write(w.lStart, w.lSamples, (LPVOID)w.bytes.data(), (LONG)w.bytes.size(),
                                          AVIIF_KEYFRAME, &cSamples, &cb));
            EXPECT_EQ(w.lSamples, cSamples);
            EXPECT_EQ((LONG)w.bytes.size(), cb);
            // The model grows only when a write reaches past its end.
            if (samples.size() < at + w.bytes.size())
                samples.resize(at + w.bytes.size());
            std::copy(w.bytes.begin(), w.bytes.end(), samples.begin() + at);
        }
        Bytes added;
        for (const auto &a : c.added) {
            // Each added chunk is expected after the kept ones, as the image Chunk would make of
            // it, with a pad after odd sizes.
            EXPECT_HR(S_OK, pAudio->WriteData(Id(a.first), (LPVOID)a.second.data(), (LONG)a.second.size()));
            added = added + Chunk(a.first, Text(a.second));
        }

        // The samples are in place at once, and read back as written.
        const AVISTREAMINFOW si = StreamInfo(pAudio);
        // The length grows with the writes at once, before any write-back.
        EXPECT_EQ(samples.size() / S, si.dwLength);
        Bytes got(samples.size() + 4, SENTINEL);
        LONG cb = -1;
        EXPECT_HR(S_OK, pAudio->Read(0, -1, got.data(), (LONG)got.size(), &cb, nullptr));
        got.resize(std::max(0L, cb));
        EXPECT_EQ("", Difference(samples, got));
        // Only the other modes read the file from disk while it is open; an OF_READWRITE open
        // keeps everyone else out.
        if (c.dwMode != OF_READWRITE) {
            const Bytes onDisk = FileBytes(wav);
            ASSERT_LE(dwDataOffset + samples.size(), onDisk.size());
            EXPECT_EQ("", Difference(samples, Bytes(onDisk.begin() + dwDataOffset,
                                                    onDisk.begin() + dwDataOffset + samples.size())));
            // The first 8 bytes, RIFF and its size, are still the original ones until the last
            // Release.
            EXPECT_EQ(Bytes(original.begin(), original.begin() + 8), Bytes(onDisk.begin(), onDisk.begin() + 8))
                << "the RIFF header waits for the last Release";
        }

        // The write-back on the last Release must not produce any debug report.
        DebugOutputCapture capture;
        sequence.Release();
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
        // The padding is not among the kept chunks; the write-back covers that room with JUNK
        // instead.
        const Bytes expected =
            WrittenBack(original, c.format, dwDataOffset, samples, c.before + c.between + c.after + added);
        EXPECT_EQ("", Difference(expected, FileBytes(wav)));

        Bytes frames;
        // python's and sox's views must match the expected channels, width, rate and frame count,
        // and python's frames must be the model's samples.
        EXPECT_EQ(c.others, ReadByOthers(folder, "sound.wav", &frames));
        EXPECT_EQ("", Difference(samples, frames));

        // Opened again, the file gives the same samples and every chunk.
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open(wav.c_str(), OF_READ));
        // Reopened, the data is found at the same offset: the samples did not move.
        EXPECT_EQ(dwDataOffset, wave.GetDataChunk().dwDataOffset);
        const Bytes kept = c.before + c.between + c.after + added;
        EXPECT_EQ("", Difference(kept, wave.GetExtra().lp ? BytesOf(wave.GetExtra().lp, wave.GetExtra().cb) : Bytes()));
    }
}

// The kept chunks are found by their identifier, and a chunk a client adds
// reaches the file only with a write-back that samples cause.
TEST(WaveFile, ChunksAreReadAndAddedByIdentifier)
{
    // "xyzzy" is 5 bytes, so this chunk is padded in the file and in the kept block.
    const Bytes list = Chunk("LIST", Text("INFOabcdefg"));
    const Bytes fact = Chunk("fact", Le32(10));
    const Bytes odd = Chunk("odd ", Text("xyzzy"));
    const Bytes original = Wav(FORMAT_22K_STEREO, Samples(40), list, fact, odd);
    TempFolder folder("kaud");
    const std::string wav = folder.Write("sound.wav", original);
    const std::string path = WriteSequence(folder, wav);

    // Kept chunks are read and added the same way whether the sequence was opened for reading or
    // for reading and writing.
    for (DWORD dwMode : {(DWORD)OF_READ, (DWORD)OF_READWRITE}) {
        SCOPED_TRACE(dwMode);
        OpenSequence sequence(path, dwMode);
        ASSERT_HR(S_OK, sequence.m_hrStream);
        IAVIStream *pAudio = sequence.m_pAudio;
        const struct {
            const char *id;
            Bytes data;
        } kKept[] = {
            {"LIST", Text("INFOabcdefg")},
            {"fact", Le32(10)},
            {"odd ", Text("xyzzy")},
        };
        for (const auto &k : kKept) {
            BYTE buffer[32];
            memset(buffer, SENTINEL, sizeof(buffer));
            LONG cb = sizeof(buffer);
            EXPECT_HR(S_OK, pAudio->ReadData(Id(k.id), buffer, &cb)) << k.id;
            // Each chunk comes back as its data alone, without header or pad.
            EXPECT_EQ(k.data, BytesOf(buffer, std::max(0L, cb))) << k.id;
        }
        LONG cb = 5;
        // An identifier that is not kept gives AVIERR_NODATA and a size of 0.
        EXPECT_HR(AVIERR_NODATA, pAudio->ReadData(Id("note"), nullptr, &cb));
        EXPECT_EQ(0, cb);

        // "odd" is 3 bytes, so its image gets a pad and "next" starts on an even offset.
        EXPECT_HR(S_OK, pAudio->WriteData(Id("note"), (LPVOID) "odd", 3));
        EXPECT_HR(S_OK, pAudio->WriteData(Id("next"), (LPVOID) "ab", 2));
        BYTE buffer[8];
        cb = sizeof(buffer);
        EXPECT_HR(S_OK, pAudio->ReadData(Id("next"), buffer, &cb));
        EXPECT_EQ(Text("ab"), BytesOf(buffer, 2));
        // The kept block itself is reached through the CFrameSEQ behind the file.
        const LONG cbKept = Owner(sequence.m_pFile)->GetAudioStream().GetWave().GetExtra().cb;
        const Bytes kept = BytesOf(Owner(sequence.m_pFile)->GetAudioStream().GetWave().GetExtra().lp, cbKept);
        EXPECT_EQ("", Difference(list + fact + odd + Chunk("note", Text("odd")) + Chunk("next", Text("ab")), kept))
            << "an odd chunk leaves the next one word-aligned";
        // Added chunks with no sample writes leave the file byte for byte as it was, in both
        // modes.
        sequence.Release();
        EXPECT_EQ(original, FileBytes(wav)) << "no samples, no write-back";
    }
}

// The stream's operations that writes and reads do not go through.
TEST(AudioStream, OperationsWithoutTheFileAnswerAsDocumented)
{
    TempFolder folder("kaud");
    const Bytes original = Wav(FORMAT_22K_STEREO, Samples(40));
    const std::string wav = folder.Write("sound.wav", original);
    OpenSequence sequence(WriteSequence(folder, wav), OF_READ);
    ASSERT_HR(S_OK, sequence.m_hrStream);
    IAVIStream *pAudio = sequence.m_pAudio;

    const struct {
        LONG lPos, lFlags, lResult;
    } kFinds[] = {
        {7, FIND_KEY | FIND_NEXT, 7},
        {7, FIND_ANY | FIND_PREV, 7},
        {0, FIND_FORMAT | FIND_NEXT, 0},
        {5, FIND_FORMAT | FIND_NEXT, -1},
        {5, FIND_FORMAT | FIND_PREV, 0},
        {5, FIND_FORMAT, 0},
    };
    // Every sample is a key frame, so key and any searches return the position itself; the one
    // format is at 0, so a forward format search from 5 finds nothing (-1).
    for (const auto &f : kFinds)
        EXPECT_EQ(f.lResult, pAudio->FindSample(f.lPos, f.lFlags)) << f.lPos << ", " << std::hex << f.lFlags;

    AVISTREAMINFOW si;
    EXPECT_HR(AVIERR_UNSUPPORTED, pAudio->Create(0, 0));
    EXPECT_HR(AVIERR_UNSUPPORTED, pAudio->Delete(0, 1));
    EXPECT_HR(AVIERR_UNSUPPORTED, pAudio->SetInfo(&si, sizeof(si)));

    // Info copies at most the record, however much is asked for.
    Bytes info(sizeof(si) + 8, SENTINEL);
    // The length is 40 / 4 = 10 blocks.
    const AVISTREAMINFOW expected = OpenedInfo(4, 88200, 10, L"Lumavex Frame Sequence sound.wav");
    // -1 becomes the largest DWORD, so min limits the copy to the record; 0 copies nothing and 40
    // copies the first 40 bytes.
    for (LONG lSize : {0L, 40L, (LONG)sizeof(si), (LONG)sizeof(si) + 8, -1L}) {
        std::fill(info.begin(), info.end(), SENTINEL);
        EXPECT_HR(S_OK, pAudio->Info((AVISTREAMINFOW *)info.data(), lSize));
        const size_t cb = std::min((size_t)(DWORD)lSize, sizeof(si));
        EXPECT_EQ(BytesOf(&expected, cb), Bytes(info.begin(), info.begin() + cb)) << lSize;
        EXPECT_EQ(Bytes(info.size() - cb, SENTINEL), Bytes(info.begin() + cb, info.end())) << lSize;
    }

    // A stream read from a file takes no other format, and no writes.
    EXPECT_HR(S_OK, pAudio->SetFormat(0, (LPVOID)FORMAT_22K_STEREO.data(), (LONG)FORMAT_22K_STEREO.size()));
    const Bytes other = PcmFormat(2, 44100, 16);
    EXPECT_HR(AVIERR_UNSUPPORTED, pAudio->SetFormat(0, (LPVOID)other.data(), (LONG)other.size()));
    EXPECT_HR(AVIERR_UNSUPPORTED, pAudio->SetFormat(0, (LPVOID)FORMAT_22K_STEREO.data(), 14));
    BYTE block[4] = {};
    // A stream opened for reading refuses writes with AVIERR_READONLY.
    EXPECT_HR(AVIERR_READONLY, pAudio->Write(0, 1, block, sizeof(block), 0, nullptr, nullptr));
    sequence.Release();
    // None of the above touched the file.
    EXPECT_EQ(original, FileBytes(wav));
}

// Writes that could not lie inside a WAV file's 32-bit offsets, and
// malformed ones, are refused before anything is written.
TEST(WaveFile, WritesBeyondWhatAFileCanHoldAreRefused)
{
    TempFolder folder("kaud");
    const Bytes original = Wav(FORMAT_22K_STEREO, Samples(40), {}, {}, Chunk("tail", Text("tail")));
    const std::string wav = folder.Write("sound.wav", original);
    BYTE block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char *label;
        LONG lStart, lSamples;
        const BYTE *pBuffer;
        LONG cbBuffer;
        HRESULT hr;
    } kCases[] = {
        {"a position past 2 GB", LONG_MAX / 4, 1, block, 4, AVIERR_FILEWRITE},
        {"a length past what a position can count", 2, LONG_MAX, block, 4, AVIERR_FILEWRITE},
        {"no buffer for the bytes", 0, 1, nullptr, 4, AVIERR_BADPARAM},
        {"a negative size", 0, 1, block, -4, AVIERR_BADPARAM},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open(wav.c_str(), OF_READWRITE));
        LONG cSamples = -7, cb = -7;
        EXPECT_HR(c.hr, wave.Write(c.lStart, c.lSamples, c.pBuffer, c.cbBuffer, &cSamples, &cb));
        // A refused write stores no counts, leaves the length at 10 and cksize at 40, and Close
        // then leaves the file unchanged.
        EXPECT_EQ(-7, cSamples);
        EXPECT_EQ(-7, cb);
        EXPECT_EQ(10u, wave.GetInfo().dwLength);
        EXPECT_EQ(40u, wave.GetDataChunk().cksize);
        wave.Close();
        EXPECT_EQ(original, FileBytes(wav));
    }

    // A length believed from the client counts further than the file's
    // offsets reach: reads stop where they would overflow.
    CWaveFile wave;
    ASSERT_HR(AVIERR_OK, wave.Open(wav.c_str(), OF_READWRITE));
    // The length follows lSamples even though only 4 bytes are written, so dwLength becomes
    // LONG_MAX while the data chunk stays at 40 bytes.
    EXPECT_HR(AVIERR_OK, wave.Write(0, LONG_MAX, block, 4, nullptr, nullptr));
    EXPECT_EQ((DWORD)LONG_MAX, wave.GetInfo().dwLength);
    EXPECT_EQ(40u, wave.GetDataChunk().cksize);
    LONG cb = -7, cSamples = -7;
    // Block LONG_MAX - 1 would lie past what a 32-bit offset reaches, so even within the believed
    // length the read is refused and the outputs stay -7.
    EXPECT_HR(AVIERR_ERROR, wave.Read(LONG_MAX - 1, 1, block, 4, &cb, &cSamples));
    EXPECT_HR(AVIERR_ERROR, wave.Read(0, LONG_MAX, nullptr, 0, &cb, &cSamples));
    EXPECT_EQ(-7, cb);
    EXPECT_EQ(-7, cSamples);
    // 100 blocks are within both the believed length and the offsets, so the size query reports
    // 400 bytes, more than the 40 the chunk holds.
    EXPECT_HR(AVIERR_OK, wave.Read(0, 100, nullptr, 0, &cb, &cSamples));
    EXPECT_EQ(400, cb);
    EXPECT_EQ(100, cSamples);
    wave.Close();
    Bytes expected = original;
    // The 4 bytes land at 12 + 24 + 8 = 44, the start of the data; the rest of the file is
    // unchanged.
    std::copy(block, block + 4, expected.begin() + 44);
    EXPECT_EQ("", Difference(expected, FileBytes(wav)));
}

// The samples never move.  Where the format would not fit in front of them
// as they lie, or would leave room too small for a 'JUNK' chunk, the
// write-back writes nothing and says so.
TEST(WaveFile, AWriteBackThatWouldMoveTheSamplesWritesNothing)
{
    const Bytes original = Wav(FORMAT_22K_STEREO, Samples(40), {}, Chunk("fact", Text("abcd")));
    // RIFF 12, format chunk 24, fact chunk 12 and the data header 8 put the samples at 56.
    const DWORD dwDataOffset = 12 + 24 + 12 + 8;
    const struct {
        const char *label;
        DWORD dwDataOffset;
    } kCases[] = {
        {"the format grew past the data", dwDataOffset - 12 - 2},
        {"room for less than a chunk header", dwDataOffset - 12 + 6},
        {"no room at all", 0},
    };
    TempFolder folder("kaud");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string wav = folder.Write("sound.wav", original);
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open(wav.c_str(), OF_READWRITE));
        ASSERT_EQ(dwDataOffset, wave.GetDataChunk().dwDataOffset);
        // Forces a layout no file leads to, and marks the object dirty so that Close attempts the
        // write-back.
        WaveFileTestAccess::SetDataOffset(wave, c.dwDataOffset);
        DebugOutputCapture capture;
        // The refused write-back shows up as exactly one report of the fitting check, from source
        // FrameSEQ.
        wave.Close();
        EXPECT_EQ(Expressions{"fFits = (cbRoom == cbHeaders || cbRoom >= cbHeaders + CHUNK_HEADER)"},
                  VerifyExpressions(capture.Texts(), "FrameSEQ"));
        // In every case the file keeps its original bytes.
        EXPECT_EQ(original, FileBytes(wav));
    }
}

// ---- creating --------------------------------------------------------------------------

// An open for creating touches no file.  The sound track goes to the WAV
// file beside the first frame, created when the client sets the audio
// format and never before: a client that writes only video, or makes an
// audio stream but no format, leaves no WAV file.
TEST(AudioStream, CreateModeMakesTheWaveFileOnlyWithAFormat)
{
    const Bytes format = PcmFormat(2, 22050, 16);
    const struct {
        const char *label;
        bool fVideo;
        bool fAudio;
        bool fFormat;
    } kCases[] = {
        {"video only", true, false, false},
        {"an audio stream without a format", true, true, false},
        {"audio only", false, true, true},
        {"video and audio", true, true, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kaud");
        const std::string frame = folder.Write("out0001.bmp", BmpFile(1));
        // The sound track's file is named after the first frame, with its extension replaced by
        // .WAV.
        const std::string wav = folder.Path() + "out0001.WAV";
        const Bytes frameBytes = FileBytes(frame);
        IAVIFile *pFile = NewFile();
        ASSERT_NE(nullptr, pFile);
        // After a create-mode Load the folder must still hold only the frame.
        ASSERT_HR(S_OK, Load(pFile, frame, OF_CREATE | OF_WRITE));
        EXPECT_EQ(std::vector<std::string>{"out0001.bmp"}, folder.FileNames());
        IAVIStream *pStream = (IAVIStream *)UNTOUCHED;
        // No second stream exists yet; a refused GetStream stores nothing.
        EXPECT_HR(AVIERR_ERROR, pFile->GetStream(&pStream, 0, 1));
        EXPECT_EQ(UNTOUCHED, pStream);

        // The video stream gets a 2 x 2, 24-bit format and one frame of 16 bytes, the same layout
        // that BmpFile writes.
        if (c.fVideo) {
            AVISTREAMINFOW si = {};
            si.fccType = streamtypeVIDEO;
            si.dwScale = 1;
            si.dwRate = 15;
            IAVIStream *pVideo = nullptr;
            ASSERT_HR(S_OK, pFile->CreateStream(&pVideo, &si));
            BITMAPINFOHEADER bi = {};
            bi.biSize = sizeof(bi);
            bi.biWidth = 2;
            bi.biHeight = 2;
            bi.biPlanes = 1;
            bi.biBitCount = 24;
            EXPECT_HR(S_OK, pVideo->SetFormat(0, &bi, sizeof(bi)));
            const Bytes bits = Samples(16);
            EXPECT_HR(S_OK, pVideo->Write(0, 1, (LPVOID)bits.data(), (LONG)bits.size(), AVIIF_KEYFRAME,
                                          nullptr, nullptr));
            pVideo->Release();
        }
        IAVIStream *pAudio = nullptr;
        Bytes samples;
        if (c.fAudio) {
            AVISTREAMINFOW si = {};
            si.fccType = streamtypeAUDIO;
            si.dwScale = 1;
            si.dwRate = 22050;
            si.dwLength = 1000;
            // These numbers are kept only until a format arrives, which recomputes scale, rate and
            // length.
            si.dwSampleSize = 4;
            wcscpy(si.szName, L"new sound");
            ASSERT_HR(S_OK, pFile->CreateStream(&pAudio, &si));
            CFrameSEQ *pThis = Owner(pFile);
            // The stream handed out is the audio stream object held by the sequence.
            EXPECT_EQ(static_cast<const IAVIStream *>(&pThis->GetAudioStream()), pAudio);
            // Until a format is set, the stored information is the client's record byte for byte.
            EXPECT_EQ(BytesOf(&si, sizeof(si)), BytesOf(&pThis->GetAudioStream().GetWave().GetInfo(), sizeof(si)));
            IAVIStream *pSecond = (IAVIStream *)UNTOUCHED;
            // A stream without a format is not offered by GetStream.
            EXPECT_HR(AVIERR_ERROR, pFile->GetStream(&pSecond, streamtypeAUDIO, 0)) << "no format yet";

            // Before a format there is nowhere to write and nothing to read.
            BYTE block[4] = {1, 2, 3, 4};
            EXPECT_HR(AVIERR_ERROR, pAudio->Write(0, 1, block, sizeof(block), 0, nullptr, nullptr));
            LONG cb = -1;
            EXPECT_HR(AVIERR_ERROR, pAudio->Read(0, 1, block, sizeof(block), &cb, nullptr));
            const Bytes twelve(format.begin(), format.begin() + 12);
            Bytes noBlock = format;
            noBlock[12] = noBlock[13] = 0;
            // Twelve bytes are too short for a format, and a block alignment of 0 is refused;
            // neither creates the file.
            EXPECT_HR(AVIERR_BADFORMAT, pAudio->SetFormat(0, (LPVOID)twelve.data(), 12));
            EXPECT_HR(AVIERR_BADFORMAT, pAudio->SetFormat(0, (LPVOID)noBlock.data(), 16));
            EXPECT_EQ(std::vector<std::string>{"out0001.bmp"}, folder.FileNames());

            if (c.fFormat) {
                ASSERT_HR(S_OK, pAudio->SetFormat(0, (LPVOID)format.data(), (LONG)format.size()));
                // SetFormat writes a file holding the format chunk and an empty data chunk right
                // away.
                EXPECT_EQ(Riff(Chunk("fmt ", format) + Chunk("data", {})), FileBytes(wav))
                    << "a created file has its format at once";
                // The format replaces scale and rate (block 4, 88200 bytes a second) and resets
                // the length to 0; dwSampleSize was already 4.
                AVISTREAMINFOW expected = si;
                expected.dwScale = 4;
                expected.dwRate = 88200;
                expected.dwLength = 0;
                const AVISTREAMINFOW got = StreamInfo(pAudio);
                EXPECT_EQ(BytesOf(&expected, sizeof(expected)), BytesOf(&got, sizeof(got)));
                // Setting the same format again is accepted.
                EXPECT_HR(S_OK, pAudio->SetFormat(0, (LPVOID)format.data(), (LONG)format.size()));
                // A second audio stream is refused, while GetStream now finds the one that exists
                // at index 1.
                EXPECT_HR(AVIERR_UNSUPPORTED, pFile->CreateStream(&pSecond, &si));
                EXPECT_HR(S_OK, pFile->GetStream(&pSecond, 0, 1));
                EXPECT_EQ(pAudio, pSecond);
                pSecond->Release();

                // Three blocks at 0, two appended at 3, one overwriting block 1: 5 blocks, 20
                // bytes.
                const Writing writes[] = {{0, 3, Samples(12, 1)}, {-1, 2, Samples(8, 2)}, {1, 1, Samples(4, 3)}};
                for (const Writing &w : writes) {
                    // As in the write-back cases, a start below 0 means the current length in
                    // blocks.
                    const size_t at = (w.lStart < 0 ? samples.size() / 4 : (size_t)w.lStart) * 4;
                    EXPECT_HR(S_OK, pAudio->Write(w.lStart, w.lSamples, (LPVOID)w.bytes.data(),
                                                  (LONG)w.bytes.size(), 0, nullptr, nullptr));
                    samples.resize(std::max(samples.size(), at + w.bytes.size()));
                    std::copy(w.bytes.begin(), w.bytes.end(), samples.begin() + at);
                }
                Bytes got2(32, SENTINEL);
                cb = -1;
                EXPECT_HR(S_OK, pAudio->Read(0, 5, got2.data(), (LONG)got2.size(), &cb, nullptr));
                got2.resize(std::max(0L, cb));
                EXPECT_EQ(samples, got2);
            }
        }
        // The audio stream is released before the caller's file reference, so the file's Release
        // is the last and must return 0.
        if (pAudio != nullptr)
            pAudio->Release();
        EXPECT_EQ(0u, pFile->Release());

        EXPECT_EQ(frameBytes, FileBytes(frame)) << "the frame file must survive";
        // Without a format no WAV file is made, whether or not an audio stream exists.
        if (!c.fFormat) {
            EXPECT_EQ(std::vector<std::string>{"out0001.bmp"}, folder.FileNames());
            continue;
        }
        EXPECT_EQ((std::vector<std::string>{"out0001.WAV", "out0001.bmp"}), folder.FileNames());
        // The data sits right after the format, so the write-back needs no JUNK chunk: the file is
        // the format chunk and a plain data chunk.
        EXPECT_EQ("", Difference(Riff(Chunk("fmt ", format) + Chunk("data", samples)), FileBytes(wav)));
        Bytes frames;
        EXPECT_EQ("2 2 22050 5\nsox 2 22050 16 5\n", ReadByOthers(folder, "out0001.WAV", &frames));
        EXPECT_EQ(samples, frames);
    }
}

// Which file a created stream makes, directly on the WAV file.
TEST(WaveFile, CreatedFileGoesBesideTheFirstFrame)
{
    const Bytes format = PcmFormat(1, 8000, 8);
    const struct {
        const char *label;
        const char *opened;
        DWORD dwMode;
        const char *created;   // or nullptr: SetFormat has nowhere to put the file
        const wchar_t *pszName;
    } kCases[] = {
        {"an extension", "out0001.bmp", OF_CREATE | OF_WRITE, "out0001.WAV", L"Lumavex Frame Sequence out0001.WAV"},
        {"no extension", "out0001", OF_CREATE | OF_READWRITE, "out0001.WAV", L"Lumavex Frame Sequence out0001.WAV"},
        {"the opened file is a WAV file", "out0001.wav", OF_CREATE | OF_WRITE, nullptr,
         L"Lumavex Frame Sequence out0001.WAV"},
        {"opened for reading", "out0001.bmp", OF_CREATE | OF_READ, nullptr, L"Lumavex Frame Sequence out0001.WAV"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kaud");
        // The opened file holds text, not a WAV file; a create-mode Open must succeed on it and
        // never write to it.
        const std::string opened = folder.Write(c.opened, Text("not to be touched"));
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open(opened.c_str(), c.dwMode));
        AVISTREAMINFOW expected = {};
        expected.fccType = streamtypeAUDIO;
        wcscpy(expected.szName, c.pszName);
        // Only the type and name are set before a format; every other field is zero.
        EXPECT_EQ(BytesOf(&expected, sizeof(expected)), BytesOf(&wave.GetInfo(), sizeof(expected)));
        EXPECT_FALSE(wave.HasFormat());
        EXPECT_HR(c.created ? AVIERR_OK : AVIERR_UNSUPPORTED, wave.SetFormat(format.data(), (LONG)format.size()));
        wave.Close();
        EXPECT_EQ(Text("not to be touched"), FileBytes(opened));
        std::vector<std::string> names = {c.opened};
        if (c.created != nullptr)
            names.push_back(c.created);
        // The expected names are sorted before they are compared with the folder listing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, folder.FileNames());
    }
}

// ---- the file object's sound track ----------------------------------------------------------

TEST(AudioStream, SequenceOffersItsWaveFileAsTheSecondStream)
{
    // 10000 bytes in blocks of 4 make 2500 blocks.
    const Bytes wavBytes = Wav(FORMAT_22K_STEREO, Samples(10000));
    const struct {
        const char *label;
        bool fWritten;
        Bytes bytes;
        HRESULT hrLoad;
        DWORD dwStreams;
    } kCases[] = {
        {"a WAV file", true, wavBytes, S_OK, 2},
        {"no WAV file", false, {}, S_OK, 1},
        {"not a WAV file", true, Text("RIFF"), AVIERR_FILEREAD, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kaud");
        const std::string wav = folder.Path() + "sound.wav";
        // In the no-file case the settings name a WAV file that does not exist; the load still
        // succeeds, with video only.
        if (c.fWritten)
            folder.Write("sound.wav", c.bytes);
        const std::string path = WriteSequence(folder, wav);
        IAVIFile *pFile = NewFile();
        ASSERT_NE(nullptr, pFile);
        EXPECT_HR(c.hrLoad, Load(pFile, path, OF_READ));
        EXPECT_EQ(c.dwStreams, StreamCount(pFile));
        CFrameSEQ *pThis = Owner(pFile);
        // The sound track is reached two ways: as stream index 1 of any type, and as the first
        // stream of audio type.
        for (const auto &request : {std::make_pair((DWORD)0, 1L), std::make_pair((DWORD)streamtypeAUDIO, 0L)}) {
            IAVIStream *pStream = (IAVIStream *)UNTOUCHED;
            const HRESULT hr = pFile->GetStream(&pStream, request.first, request.second);
            if (c.dwStreams == 1) {
                EXPECT_HR(AVIERR_ERROR, hr);
                // Without a sound track both requests fail and store nothing.
                EXPECT_EQ(UNTOUCHED, pStream);
                continue;
            }
            ASSERT_HR(S_OK, hr);
            EXPECT_EQ(static_cast<const IAVIStream *>(&pThis->GetAudioStream()), pStream);
            const AVISTREAMINFOW expected = OpenedInfo(4, 88200, 2500, L"Lumavex Frame Sequence sound.wav");
            const AVISTREAMINFOW si = StreamInfo(pStream);
            EXPECT_EQ(BytesOf(&expected, sizeof(expected)), BytesOf(&si, sizeof(si)));
            IAVIFile *pSame = nullptr;
            // The stream leads back to the file object that handed it out.
            EXPECT_HR(S_OK, pStream->QueryInterface(IID_IAVIFile, (void **)&pSame));
            EXPECT_EQ(pFile, pSame);
            // Releasing the extra file reference leaves 2, the caller's and the one the held
            // stream accounts for; releasing the stream leaves 1.
            EXPECT_EQ(2u, pSame->Release());
            EXPECT_EQ(1u, pStream->Release());
        }
        EXPECT_EQ(0u, pFile->Release());
        if (c.fWritten) {
            // Opening for reading leaves the WAV file byte for byte as it was.
            EXPECT_EQ(c.bytes, FileBytes(wav));
        }
    }
}

// Sharing is checked against every open handle of a file, whichever
// process holds it, and the stream's open is one handle: a second handle
// opened here meets the same refusals as another program.
TEST(AudioStream, OtherHandlesMayReadTheWaveButNotWriteIt)
{
    TempFolder folder("kaud");
    const Bytes original = Wav(FORMAT_22K_STEREO, Samples(40));
    const std::string wav = folder.Write("sound.wav", original);
    const std::string path = WriteSequence(folder, wav);
    // Opens with full sharing, so any refusal comes from the access and sharing of the stream's
    // own handle. The result is the last error, or ERROR_SUCCESS after the handle is closed.
    auto openError = [&](DWORD dwAccess) {
        HANDLE h = CreateFileA(wav.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError();
        CloseHandle(h);
        return (DWORD)ERROR_SUCCESS;
    };
    const struct {
        const char *label;
        DWORD dwMode;
        DWORD dwReadError, dwWriteError;
    } kCases[] = {
        {"reading", OF_READ, ERROR_SUCCESS, ERROR_SHARING_VIOLATION},
        {"reading, the client sharing everything", OF_READ | OF_SHARE_DENY_NONE, ERROR_SUCCESS,
         ERROR_SHARING_VIOLATION},
        {"writing", OF_WRITE, ERROR_SUCCESS, ERROR_SHARING_VIOLATION},
        {"reading and writing", OF_READWRITE | OF_SHARE_DENY_NONE, ERROR_SHARING_VIOLATION,
         ERROR_SHARING_VIOLATION},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // The error mode is set before the open, so the check below shows that the open put it
        // back as it was.
        SetErrorMode(SEM_FAILCRITICALERRORS);
        OpenSequence sequence(path, c.dwMode);
        EXPECT_EQ((UINT)SEM_FAILCRITICALERRORS, SetErrorMode(0)) << "the error mode is restored";
        ASSERT_HR(S_OK, sequence.m_hrStream);
        EXPECT_EQ(c.dwReadError, openError(GENERIC_READ));
        EXPECT_EQ(c.dwWriteError, openError(GENERIC_WRITE));
        sequence.Release();
        // After Release, full access succeeds, so no handle remains open.
        EXPECT_EQ((DWORD)ERROR_SUCCESS, openError(GENERIC_READ | GENERIC_WRITE)) << "released";
    }

    // A program writing the file already: reading it needs no sharing of
    // our own; reading and writing it is not possible.
    HANDLE hWriter = CreateFileA(wav.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hWriter);
    {
        OpenSequence reader(path, OF_READ);
        EXPECT_HR(S_OK, reader.m_hrStream);
        BYTE block[4];
        LONG cb = -1;
        if (reader.m_pAudio != nullptr) {
            // Block 9 is the last of the 40 / 4 = 10; reading it succeeds through the read-only
            // open.
            EXPECT_HR(S_OK, reader.m_pAudio->Read(9, 1, block, sizeof(block), &cb, nullptr));
        }
        EXPECT_EQ(4, cb);
    }
    {
        OpenSequence writer(path, OF_READWRITE);
        // An open for reading and writing is refused at Load, since another handle already holds
        // write access.
        EXPECT_HR(AVIERR_ERROR, writer.m_hr);
    }
    CloseHandle(hWriter);
    // Neither sequence changed the file.
    EXPECT_EQ(original, FileBytes(wav));
}

// ---- files made by sox ---------------------------------------------------------------------------

// sox writes the WAV files and their bare samples; the stream must give the
// same rate, block and samples.
TEST(WaveFile, FilesMadeBySoxReadAsSoxReadsThem)
{
    const struct {
        const char *name;
        const char *options;
        const char *tones;   // one a channel
        DWORD dwRate;
        WORD wChannels;
        WORD wBytes;
    } kCases[] = {
        {"u8.wav", "-r 11025 -c 1 -b 8 -e unsigned-integer", "sine 440", 11025, 1, 1},
        {"s16.wav", "-r 22050 -c 2 -b 16 -e signed-integer", "sine 440 square 660", 22050, 2, 2},
        {"s24.wav", "-r 48000 -c 2 -b 24 -e signed-integer", "sine 440 sawtooth 550", 48000, 2, 3},
        {"s16x4.wav", "-r 8000 -c 4 -b 16 -e signed-integer", "sine 440 sine 660 square 880 sine 990", 8000, 4, 2},
    };
    TempFolder folder("kaud");
    std::string commands;
    for (const auto &c : kCases)
        commands += std::string("/usr/bin/sox -n ") + c.options + " " + c.name + " synth 0.05 " + c.tones
                    + "\n/usr/bin/sox " + c.name + " -t raw " + c.name + ".raw\n";
    std::string output;
    ASSERT_EQ(0, RunUnix(folder, commands, &output)) << output;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes raw = FileBytes(folder.Path() + c.name + ".raw");
        const DWORD dwBlock = (DWORD)c.wChannels * c.wBytes;
        ASSERT_FALSE(raw.empty());
        // The raw samples must be whole blocks, or the counts below could not match.
        ASSERT_EQ(0u, raw.size() % dwBlock);
        CWaveFile wave;
        ASSERT_HR(AVIERR_OK, wave.Open((folder.Path() + c.name).c_str(), OF_READ));
        EXPECT_EQ(dwBlock, wave.GetInfo().dwScale);
        EXPECT_EQ(dwBlock, wave.GetInfo().dwSampleSize);
        // dwRate counts bytes a second: for example, 22050 * 4 = 88200.
        EXPECT_EQ(c.dwRate * dwBlock, wave.GetInfo().dwRate);
        EXPECT_EQ(raw.size() / dwBlock, wave.GetInfo().dwLength);
        Bytes got(raw.size(), SENTINEL);
        LONG cb = -1;
        // All samples are read in one call; the byte count and contents must equal sox's raw
        // output.
        EXPECT_HR(AVIERR_OK, wave.Read(0, -1, got.data(), (LONG)got.size(), &cb, nullptr));
        EXPECT_EQ((LONG)raw.size(), cb);
        EXPECT_EQ("", Difference(raw, got));
    }
}

} // namespace
