// The video stream, in process: frames of sequences written here read back
// through IAVIStream, the stream information, and the writing path through
// the platform's decompressor with uncompressed and RLE8 frames.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "FrameSEQ.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "guids.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Fill byte for buffers and structs before a call, so any byte the call writes, or leaves alone,
// shows up when the buffer is compared afterwards.
const BYTE SENTINEL = 0xcd;
// Preset into out-parameters; a value still equal to this after a call shows that the call did not
// write that out-parameter.
const LONG UNTOUCHED = (LONG)0xdeadbeef;
const DWORD OF_CREATE_WRITE = OF_CREATE | OF_WRITE;

// Copies cb bytes from p into a vector, so raw structs and buffers can be compared with EXPECT_EQ
// and printed byte by byte; p must be readable for cb bytes.
std::vector<BYTE> Bytes(const void *p, size_t cb)
{
    return std::vector<BYTE>((const BYTE *)p, (const BYTE *)p + cb);
}

// ---- pictures -----------------------------------------------------------------

DWORD Stride(LONG lWidth, WORD wBitCount)
{
    // Bytes per DIB row, rounded up to a multiple of 4: 5 pixels of 24 bits give (120 + 31) / 32 *
    // 4 = 16 bytes, 6 pixels of 8 bits give (48 + 31) / 32 * 4 = 8.
    return ((DWORD)lWidth * wBitCount + 31) / 32 * 4;
}

// Builds an uncompressed or compressed header with one plane; only BI_RGB with positive width and
// height gets biSizeImage (stride times height, so 5x3x24 gives 48), every other case keeps 0
// unless the caller sets it afterwards, as Rle8Format and the size tests do.
BITMAPINFOHEADER Header(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD dwCompression = BI_RGB,
                        DWORD dwClrUsed = 0)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = lWidth;
    bi.biHeight = lHeight;
    bi.biPlanes = 1;
    bi.biBitCount = wBitCount;
    bi.biCompression = dwCompression;
    bi.biClrUsed = dwClrUsed;
    if (dwCompression == BI_RGB && lWidth > 0 && lHeight > 0)
        bi.biSizeImage = Stride(lWidth, wBitCount) * (DWORD)lHeight;
    return bi;
}

// A header followed by cColors distinct colours.
std::vector<BYTE> Format(const BITMAPINFOHEADER &bi, DWORD cColors)
{
    // The header's bytes come first and the colour table is appended after them, 4 bytes per
    // entry, so 256 colours add 1024 bytes, as the 40 + 1024 of kSequences expects.
    std::vector<BYTE> format = Bytes(&bi, sizeof(bi));
    for (DWORD i = 0; i < cColors; ++i) {
        // Entries differ from each other in their first byte for any i below 256; the products
        // wrap modulo 256 through the casts, and the fourth byte is always 0.
        const BYTE colour[4] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 5 + 1), 0};
        format.insert(format.end(), colour, colour + 4);
    }
    return format;
}

// Rows bottom-up with zero padding; every seed gives other pixels.
std::vector<BYTE> Pixels(LONG lWidth, LONG lHeight, WORD wBitCount, int nSeed)
{
    // cbUsed counts only the bytes that carry pixels: 5 pixels of 24 bits use 15 of the 16 stride
    // bytes, and the last one stays padding.
    DWORD cbStride = Stride(lWidth, wBitCount);
    DWORD cbUsed = ((DWORD)lWidth * wBitCount + 7) / 8;
    // Zero-filled, so row padding is 0 as in a bitmap file, and Read is expected to return these
    // padding bytes unchanged.
    std::vector<BYTE> pixels(cbStride * (DWORD)lHeight, 0);
    for (LONG y = 0; y < lHeight; ++y)
        for (DWORD x = 0; x < cbUsed; ++x)
            pixels[y * cbStride + x] = (BYTE)(nSeed * 29 + y * 7 + x * 3 + 1);
    return pixels;
}

// What WriteSequence put on disk for one frame, kept so ReadFormat and Read results can be
// compared with it.
struct Frame {
    std::vector<BYTE> format;   // header and colour table, as ReadFormat gives them
    // Rows bottom-up, each padded to its stride, exactly the bytes that Read is expected to
    // return.
    std::vector<BYTE> bits;
};

// A bitmap file of the frame.  biClrUsed and biSizeImage are filled in, as
// the reader fills them, so the file's header is what ReadFormat returns.
std::vector<BYTE> BitmapFile(const Frame &frame)
{
    // Pixels follow a 14-byte file header and the header with its colour table: a 5x3 frame of 24
    // bits has 14 + 40 = 54 as offset and 54 + 48 = 102 bytes in all.
    DWORD cbOffBits = 14 + (DWORD)frame.format.size();
    DWORD cbFile = cbOffBits + (DWORD)frame.bits.size();
    // File header written byte by byte in little-endian order: "BM", the file size, two zero
    // reserved words, the pixel offset; the file size's top byte and the offset's upper two bytes
    // are written as 0, so frames here must stay below those sizes.
    std::vector<BYTE> file = {'B', 'M',
                              (BYTE)cbFile, (BYTE)(cbFile >> 8), (BYTE)(cbFile >> 16), 0,
                              0, 0, 0, 0,
                              (BYTE)cbOffBits, (BYTE)(cbOffBits >> 8), 0, 0};
    file.insert(file.end(), frame.format.begin(), frame.format.end());
    file.insert(file.end(), frame.bits.begin(), frame.bits.end());
    return file;
}

// Written beside the first frame; the rate of 15 here is what the stream info test expects back as
// dwRate 15 over dwScale 1.
const char SETTINGS[] =
    "[FRAME SEQUENCE SETTINGS]\nfWaveFile=0\nWaveFileName=\nFrameRateInFPS=15\nfSaved=1\n";

// stem0001.bmp, stem0002.bmp, ... with confirmed settings (15 frames per
// second, no WAV file), so that opening asks nothing.
std::vector<Frame> WriteSequence(const TempFolder &folder, const std::string &stem, int cFrames,
                                 LONG lWidth, LONG lHeight, WORD wBitCount)
{
    // A full palette for depths up to 8 bits (256 colours for 8 bits), none for deeper pixels.
    DWORD cColors = wBitCount <= 8 ? 1UL << wBitCount : 0;
    std::vector<Frame> frames;
    for (int i = 0; i < cFrames; ++i) {
        Frame frame;
        // biClrUsed is set to the full palette count so the header on disk already holds what
        // ReadFormat hands back.
        frame.format = Format(Header(lWidth, lHeight, wBitCount, BI_RGB, cColors), cColors);
        frame.bits = Pixels(lWidth, lHeight, wBitCount, i);
        char szNumber[16];
        // Numbers start at 0001, four digits wide, so frame i goes to stem plus i + 1, e.g.
        // walk0003.bmp for i = 2.
        sprintf(szNumber, "%04d", i + 1);
        folder.Write(stem + szNumber + ".bmp", BitmapFile(frame));
        frames.push_back(frame);
    }
    // Settings file named after the first frame, with the .INI ending.
    folder.Write(stem + "0001.INI", std::vector<BYTE>(SETTINGS, SETTINGS + strlen(SETTINGS)));
    return frames;
}

// ---- the file object ------------------------------------------------------------

// A file object loaded from a path, and its video stream once asked for.
// The stream's reference and the file's are dropped at the end: the stream
// first (the file still holds the object), then the file (the last).
class FileObject {
public:
    // Creates the object through CFrameSEQ::Create with no outer object and asks for IAVIFile; on
    // failure it records a test failure and keeps m_pFile null, so the macros' first ASSERT stops
    // the test and the destructor releases nothing.
    FileObject(const std::string &path, DWORD dwMode)
    {
        HRESULT hr = CFrameSEQ::Create(NULL, IID_IAVIFile, (void **)&m_pFile, CLSID_Kestrova_BMP);
        if (FAILED(hr) || m_pFile == nullptr) {
            ADD_FAILURE() << "Create: " << std::hex << hr;
            m_pFile = nullptr;
            return;
        }
        // Kept for LoadResult, which the macros check before they touch any stream.
        m_hrLoad = Load(path, dwMode);
    }

    // The stream's release must leave 1 (the file's own reference) and the file's must reach 0, so
    // a reference that a test leaks or drops twice fails here.
    ~FileObject()
    {
        if (m_pStream != nullptr) {
            EXPECT_EQ(1u, m_pStream->Release());
        }
        if (m_pFile != nullptr) {
            EXPECT_EQ(0u, m_pFile->Release());
        }
    }

    FileObject(const FileObject &) = delete;
    FileObject &operator=(const FileObject &) = delete;

    // Loads through IPersistFile and drops that interface at once, so the reference count stays
    // balanced; it can be called again on an object already loaded, as
    // OpeningAgainClosesTheDecompressor does.
    HRESULT Load(const std::string &path, DWORD dwMode)
    {
        IPersistFile *pPersist = nullptr;
        HRESULT hr = m_pFile->QueryInterface(IID_IPersistFile, (void **)&pPersist);
        if (FAILED(hr))
            return hr;
        hr = pPersist->Load(Wide(path).c_str(), dwMode);
        pPersist->Release();
        return hr;
    }

    HRESULT LoadResult() const { return m_hrLoad; }
    IAVIFile *File() const { return m_pFile; }
    IAVIStream *Stream() const { return m_pStream; }
    // The cast takes the IAVIStream pointer to be the CVideoStream object itself; it is usable
    // only after GetVideo or CreateVideo has set m_pStream.
    CVideoStream *Video() const { return static_cast<CVideoStream *>(m_pStream); }

    // Asks for the first video stream; the reference it returns is kept in m_pStream and released
    // by the destructor.
    HRESULT GetVideo() { return m_pFile->GetStream(&m_pStream, streamtypeVIDEO, 0); }

    // Info with only the type and a rate of 15 frames per second (scale 1, rate 15); every other
    // field is zero.
    HRESULT CreateVideo()
    {
        AVISTREAMINFOW si = {};
        si.fccType = streamtypeVIDEO;
        si.dwScale = 1;
        si.dwRate = 15;
        return m_pFile->CreateStream(&m_pStream, &si);
    }

private:
    // Owned reference from Create; null when creation failed.
    IAVIFile *m_pFile = nullptr;
    // Owned reference from GetVideo or CreateVideo; null until one of them succeeds.
    IAVIStream *m_pStream = nullptr;
    // E_FAIL until the constructor's Load has run.
    HRESULT m_hrLoad = E_FAIL;
};

// An existing sequence opened read-only with its video stream.
#define OPEN_VIDEO(object, path, mode)                                          \
    FileObject object(path, mode);                                              \
    ASSERT_NE(nullptr, object.File());                                          \
    ASSERT_EQ(S_OK, object.LoadResult()) << std::hex << object.LoadResult();    \
    ASSERT_EQ(S_OK, object.GetVideo())

// A new file with a video stream made by CreateStream.
#define CREATE_VIDEO(object, path)                                              \
    FileObject object(path, OF_CREATE_WRITE);                                   \
    ASSERT_NE(nullptr, object.File());                                          \
    ASSERT_EQ(S_OK, object.LoadResult()) << std::hex << object.LoadResult();    \
    ASSERT_EQ(S_OK, object.CreateVideo())

// The one verification report of FrameSEQ, with its line read from it.
void ExpectVerifyReport(const std::vector<std::string> &texts, const std::string &expression)
{
    // Exactly one debug string is expected; the line number in it is read with atoi and put back
    // into the expected text, so any positive line passes while the rest, trailing newline
    // included, must match exactly, e.g. prefix, "123) FALSE\n".
    ASSERT_EQ(1u, texts.size()) << ::testing::PrintToString(texts);
    const std::string prefix =
        ThisModuleName() + ": " + ThreadTag() + ":ZPX_VERIFY failed: in FrameSEQ (#:";
    int nLine = 0;
    if (texts[0].compare(0, prefix.size(), prefix) == 0)
        nLine = atoi(texts[0].c_str() + prefix.size());
    EXPECT_GT(nLine, 0) << texts[0];
    EXPECT_EQ(prefix + std::to_string(nLine) + ") " + expression + "\n", texts[0]);
}

std::vector<BYTE> PictureBits(const BITMAPINFOHEADER *lpDIB)
{
    // Copies stride times height bytes from the pixel data that LPDIB_Bits locates; it expects an
    // uncompressed picture with positive height, e.g. 6x3 of 8 bits gives 8 * 3 = 24 bytes.
    return Bytes(LPDIB_Bits(const_cast<LPDIB>(lpDIB)), Stride(lpDIB->biWidth, lpDIB->biBitCount) * lpDIB->biHeight);
}

// ---- reading ---------------------------------------------------------------------

const struct SequenceCase {
    LONG lWidth;
    LONG lHeight;
    WORD wBitCount;
    // Bytes ReadFormat reports: the 40-byte header, plus 4 per colour for paletted depths.
    LONG cbFormat;
    // Bytes Read reports for one frame: stride times height.
    LONG cbBits;
} kSequences[] = {
    {5, 3, 24, 40, 3 * 16},          // rows of 15 bytes padded to 16
    {6, 3, 8, 40 + 1024, 3 * 8},
};

TEST(VideoStreamTest, InfoDescribesTheOpenedSequence)
{
    TempFolder folder("kvid");
    WriteSequence(folder, "walk", 3, 5, 3, 24);
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);

    AVISTREAMINFOW si;
    // Filled first, so a field Info does not write would show SENTINEL bytes instead of the
    // expected values.
    memset(&si, SENTINEL, sizeof(si));
    EXPECT_EQ(S_OK, file.Stream()->Info(&si, sizeof(si)));
    EXPECT_EQ(streamtypeVIDEO, si.fccType);
    EXPECT_EQ(0u, si.fccHandler);
    EXPECT_EQ(0u, si.dwFlags);
    EXPECT_EQ(0u, si.dwCaps);
    EXPECT_EQ(0, si.wPriority);
    EXPECT_EQ(0, si.wLanguage);
    EXPECT_EQ(1u, si.dwScale);
    EXPECT_EQ(15u, si.dwRate);
    EXPECT_EQ(0u, si.dwStart);
    // One sample per frame written, so three.
    EXPECT_EQ(3u, si.dwLength);
    EXPECT_EQ(0u, si.dwInitialFrames);
    // One frame's rows, 3 * 16 = 48, so a caller can size a Read buffer from it.
    EXPECT_EQ(48u, si.dwSuggestedBufferSize);
    EXPECT_EQ(0u, si.dwQuality);
    EXPECT_EQ(0u, si.dwSampleSize);
    EXPECT_EQ(0, si.rcFrame.left);
    EXPECT_EQ(0, si.rcFrame.top);
    // rcFrame spans the frame's width and height from the origin.
    EXPECT_EQ(5, si.rcFrame.right);
    EXPECT_EQ(3, si.rcFrame.bottom);
    EXPECT_EQ(0u, si.dwEditCount);
    EXPECT_EQ(0u, si.dwFormatChangeCount);
    // A fixed prefix followed by the first frame's file name, without its folder.
    EXPECT_EQ(std::wstring(L"Lumavex Frame Sequence walk0001.bmp"), std::wstring(si.szName));
    // The name is terminated and the rest of it cleared.
    const BYTE *pAfterName = (const BYTE *)(si.szName + wcslen(si.szName));
    // Every byte from the terminator to the end of the 64-character field must be zero, although
    // the struct was filled with SENTINEL first.
    EXPECT_EQ(std::vector<BYTE>((const BYTE *)(si.szName + 64) - pAfterName, 0),
              Bytes(pAfterName, (const BYTE *)(si.szName + 64) - pAfterName));

    // Info copies exactly min(size, 204) bytes; a negative size is a large one.
    for (LONG lSize : {0L, 10L, 204L, 1000L, -1L}) {
        SCOPED_TRACE(lSize);
        BYTE buffer[1024];
        memset(buffer, SENTINEL, sizeof(buffer));
        EXPECT_EQ(S_OK, file.Stream()->Info((AVISTREAMINFOW *)buffer, lSize));
        // The cast turns -1 into the largest DWORD, so min gives all 204 bytes; 0 copies nothing
        // and the whole buffer must keep its fill.
        size_t cbCopied = std::min<DWORD>((DWORD)lSize, sizeof(si));
        EXPECT_EQ(Bytes(&si, cbCopied), Bytes(buffer, cbCopied));
        // Past the copied bytes the buffer must keep SENTINEL, so Info writes no more than it is
        // allowed to.
        EXPECT_EQ(std::vector<BYTE>(sizeof(buffer) - cbCopied, SENTINEL),
                  Bytes(buffer + cbCopied, sizeof(buffer) - cbCopied));
    }
}

TEST(VideoStreamTest, LongFileNamesAreCutToTheNameField)
{
    TempFolder folder("kvid");
    // Long enough that prefix and file name together pass the 63 characters the name field can
    // hold.
    const std::string stem = "a_rather_long_name_for_the_frames_of_a_walk_cycle_";
    WriteSequence(folder, stem, 1, 2, 2, 24);
    OPEN_VIDEO(file, folder.Path() + stem + "0001.bmp", OF_READ);

    AVISTREAMINFOW si;
    memset(&si, SENTINEL, sizeof(si));
    ASSERT_EQ(S_OK, file.Stream()->Info(&si, sizeof(si)));
    // The first 63 characters are expected, with the terminator in the last slot.
    std::wstring expected = Wide("Lumavex Frame Sequence " + stem + "0001.bmp").substr(0, 63);
    EXPECT_EQ(expected, std::wstring(si.szName, 63));
    EXPECT_EQ(L'\0', si.szName[63]);
}

TEST(VideoStreamTest, StreamSharesTheFileObjectsCount)
{
    TempFolder folder("kvid");
    WriteSequence(folder, "walk", 1, 2, 2, 24);
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);

    IAVIFile *pFile = nullptr;
    // Each interface asked for here is the same object and adds a reference that the releases
    // below give back.
    ASSERT_EQ(S_OK, file.Stream()->QueryInterface(IID_IAVIFile, (void **)&pFile));
    EXPECT_EQ(file.File(), pFile);
    IAVIStream *pStream = nullptr;
    ASSERT_EQ(S_OK, file.File()->QueryInterface(IID_IAVIStream, (void **)&pStream));
    EXPECT_EQ(file.Stream(), pStream);

    ULONG cRef = file.Stream()->AddRef();
    EXPECT_EQ(5u, cRef);   // file, stream, the two interfaces above, this one
    // The file's AddRef returns one more than the stream's, so both interfaces count on one shared
    // counter.
    EXPECT_EQ(cRef + 1, file.File()->AddRef());
    EXPECT_EQ(cRef, file.Stream()->Release());
    EXPECT_EQ(cRef - 1, file.File()->Release());
    EXPECT_EQ(cRef - 2, pStream->Release());
    // After this, 2 references remain, the FileObject's two, which its destructor expects to bring
    // to 1 and then 0.
    EXPECT_EQ(cRef - 3, pFile->Release());
}

TEST(VideoStreamTest, ReadGivesEachFramesFormatAndRows)
{
    for (const SequenceCase &c : kSequences) {
        SCOPED_TRACE(::testing::Message() << c.lWidth << "x" << c.lHeight << "x" << c.wBitCount);
        TempFolder folder("kvid");
        std::vector<Frame> frames = WriteSequence(folder, "walk", 3, c.lWidth, c.lHeight, c.wBitCount);
        OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);
        IAVIStream *ps = file.Stream();
        DebugOutputCapture capture;

        // Counting down makes each read move to a frame other than the current one, instead of
        // following the order the sequence was opened in.
        for (LONG n = 2; n >= 0; --n) {
            SCOPED_TRACE(n);
            const Frame &frame = frames[n];
            // Checks the test data against the table before the stream is compared with it.
            ASSERT_EQ((size_t)c.cbFormat, frame.format.size());
            ASSERT_EQ((size_t)c.cbBits, frame.bits.size());

            LONG cbFormat = UNTOUCHED;
            // A null buffer makes ReadFormat a size query that only writes the needed size.
            EXPECT_EQ(S_OK, ps->ReadFormat(n, nullptr, &cbFormat));
            EXPECT_EQ(c.cbFormat, cbFormat);
            std::vector<BYTE> format(cbFormat, SENTINEL);
            EXPECT_EQ(S_OK, ps->ReadFormat(n, format.data(), &cbFormat));
            EXPECT_EQ(frame.format, format);

            // Size queries: no buffer, or a buffer of no size.
            BYTE byte = SENTINEL;
            // Null buffer with a size of 100, or a real buffer of size 0: both must report the
            // frame size and one sample without writing a byte.
            for (LPVOID lpBuffer : {(LPVOID) nullptr, (LPVOID)&byte}) {
                LONG lBytes = UNTOUCHED, lSamples = UNTOUCHED;
                EXPECT_EQ(S_OK, ps->Read(n, 1, lpBuffer, lpBuffer ? 0 : 100, &lBytes, &lSamples));
                EXPECT_EQ(c.cbBits, lBytes);
                EXPECT_EQ(1, lSamples);
            }
            EXPECT_EQ(SENTINEL, byte);
            // Even a size query loads frame n into the owner, whose current frame index then
            // equals n.
            EXPECT_EQ(n, static_cast<CFrameSEQ *>(file.Video()->GetOwner())->GetCurrentFrameIndex());

            // Asking for five samples still gives one frame.
            std::vector<BYTE> bits(c.cbBits + 4, SENTINEL);
            LONG lBytes = UNTOUCHED, lSamples = UNTOUCHED;
            // Four spare bytes after the frame must keep their fill, so Read writes exactly cbBits
            // bytes and reports one sample for the five asked.
            EXPECT_EQ(S_OK, ps->Read(n, 5, bits.data(), (LONG)bits.size(), &lBytes, &lSamples));
            EXPECT_EQ(c.cbBits, lBytes);
            EXPECT_EQ(1, lSamples);
            EXPECT_EQ(frame.bits, std::vector<BYTE>(bits.begin(), bits.begin() + c.cbBits));
            EXPECT_EQ(std::vector<BYTE>(4, SENTINEL), std::vector<BYTE>(bits.end() - 4, bits.end()));
            // Both out-pointers may be null.
            EXPECT_EQ(S_OK, ps->Read(n, 1, bits.data(), c.cbBits, nullptr, nullptr));
        }
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
    }
}

TEST(VideoStreamTest, ReadRefusesShortBuffersAndPositionsOutsideTheStream)
{
    TempFolder folder("kvid");
    WriteSequence(folder, "walk", 3, 5, 3, 24);
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);
    IAVIStream *ps = file.Stream();
    // Makes frame 1 current, so the index check below shows that reads outside the stream load
    // nothing.
    ASSERT_EQ(S_OK, ps->Read(1, 1, nullptr, 0, nullptr, nullptr));

    // A short buffer learns the size and gets nothing; the sample count is
    // left alone.
    for (LONG cbBuffer : {47L, 1L, -1L, LONG_MIN}) {
        SCOPED_TRACE(cbBuffer);
        BYTE buffer[64];
        memset(buffer, SENTINEL, sizeof(buffer));
        LONG lBytes = UNTOUCHED, lSamples = UNTOUCHED;
        EXPECT_EQ(AVIERR_BUFFERTOOSMALL, ps->Read(1, 1, buffer, cbBuffer, &lBytes, &lSamples));
        EXPECT_EQ(48, lBytes);
        EXPECT_EQ(UNTOUCHED, lSamples);
        EXPECT_EQ(std::vector<BYTE>(sizeof(buffer), SENTINEL), Bytes(buffer, sizeof(buffer)));
    }

    // Outside the stream nothing is read and no frame is loaded.
    for (LONG lStart : {3L, -1L, LONG_MIN, LONG_MAX}) {
        SCOPED_TRACE(lStart);
        BYTE buffer[64];
        LONG lBytes = UNTOUCHED, lSamples = UNTOUCHED;
        EXPECT_EQ(S_OK, ps->Read(lStart, 1, buffer, sizeof(buffer), &lBytes, &lSamples));
        EXPECT_EQ(0, lBytes);
        EXPECT_EQ(0, lSamples);
        EXPECT_EQ(S_OK, ps->Read(lStart, 1, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(1, static_cast<CFrameSEQ *>(file.Video()->GetOwner())->GetCurrentFrameIndex());
    }
}

TEST(VideoStreamTest, FindSampleFindsEveryFrameItself)
{
    TempFolder folder("kvid");
    WriteSequence(folder, "walk", 3, 2, 2, 24);
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);

    // Direction, key, any and format flags, and none: every frame is expected to answer as key and
    // format frame alike.
    const LONG kFlags[] = {FIND_PREV | FIND_KEY, FIND_NEXT | FIND_ANY, FIND_FROM_START | FIND_FORMAT, 0};
    const struct {
        LONG lPos;
        LONG lFound;
    } kCases[] = {{0, 0}, {2, 2}, {3, -1}, {-1, -1}, {LONG_MIN, -1}, {LONG_MAX, -1}};
    for (const auto &c : kCases)
        for (LONG lFlags : kFlags)
            EXPECT_EQ(c.lFound, file.Stream()->FindSample(c.lPos, lFlags))
                << "at " << c.lPos << ", flags " << std::hex << lFlags;
}

TEST(VideoStreamTest, UnsupportedOperationsChangeNothing)
{
    TempFolder folder("kvid");
    WriteSequence(folder, "walk", 1, 2, 2, 24);
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READ);
    IAVIStream *ps = file.Stream();
    AVISTREAMINFOW before, after;
    ASSERT_EQ(S_OK, ps->Info(&before, sizeof(before)));

    DebugOutputCapture capture;
    // Create is the only one of these calls expected to leave a verification report, and its
    // expression is "FALSE".
    EXPECT_EQ(AVIERR_UNSUPPORTED, ps->Create(0, 0));
    ExpectVerifyReport(capture.Texts(), "FALSE");
    capture.Clear();

    AVISTREAMINFOW si = before;
    // A different rate, so a SetInfo that took it would show in the final comparison of Info.
    si.dwRate = 99;
    BYTE data[16] = {};
    LONG cbData = sizeof(data);
    EXPECT_EQ(AVIERR_UNSUPPORTED, ps->Delete(0, 1));
    EXPECT_EQ(AVIERR_UNSUPPORTED, ps->ReadData(ckidSTREAMHANDLERDATA, data, &cbData));
    // ReadData leaves the size it was given unchanged.
    EXPECT_EQ((LONG)sizeof(data), cbData);
    EXPECT_EQ(AVIERR_UNSUPPORTED, ps->WriteData(ckidSTREAMHANDLERDATA, data, sizeof(data)));
    EXPECT_EQ(AVIERR_UNSUPPORTED, ps->SetInfo(&si, sizeof(si)));
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();

    ASSERT_EQ(S_OK, ps->Info(&after, sizeof(after)));
    // The info must be byte-for-byte unchanged after all the refused calls.
    EXPECT_EQ(Bytes(&before, sizeof(before)), Bytes(&after, sizeof(after)));
}

// ---- writing ---------------------------------------------------------------------

// Writes are refused by the open mode first, then by the count, then for
// want of a format.
TEST(VideoStreamTest, WriteChecksModeCountAndFormatInThatOrder)
{
    TempFolder folder("kvid");
    std::vector<Frame> frames = WriteSequence(folder, "walk", 1, 5, 3, 24);
    // hrTwoSamples is the result of asking for two samples with a null buffer and size -1:
    // read-only modes give AVIERR_READONLY and writable ones AVIERR_BADPARAM, so the mode is
    // checked before the count.
    const struct {
        DWORD dwMode;
        HRESULT hrTwoSamples;   // with everything else wrong as well
    } kModes[] = {
        {OF_READ, AVIERR_READONLY},
        {OF_READ | OF_SHARE_DENY_WRITE, AVIERR_READONLY},
        {3, AVIERR_READONLY},   // no access of the three
        {OF_WRITE, AVIERR_BADPARAM},
        {OF_READWRITE | OF_SHARE_EXCLUSIVE, AVIERR_BADPARAM},
    };
    for (const auto &c : kModes) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << c.dwMode);
        OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", c.dwMode);
        IAVIStream *ps = file.Stream();
        LONG lSamples = UNTOUCHED, lBytes = UNTOUCHED;
        EXPECT_EQ(c.hrTwoSamples, ps->Write(0, 2, nullptr, -1, 0, &lSamples, &lBytes));
        // A proper one-frame write still meets the mode check first; in writable modes it fails
        // with AVIERR_ERROR because no format was ever set.
        HRESULT hrOneFrame = c.hrTwoSamples == AVIERR_READONLY ? AVIERR_READONLY : AVIERR_ERROR;
        std::vector<BYTE> bits = frames[0].bits;
        EXPECT_EQ(hrOneFrame, ps->Write(0, 1, bits.data(), (LONG)bits.size(), AVIIF_KEYFRAME,
                                        &lSamples, &lBytes));
        // No refused write touches either out-parameter.
        EXPECT_EQ(UNTOUCHED, lSamples);
        EXPECT_EQ(UNTOUCHED, lBytes);
    }
}

// Writes one format's frames to a new file, with biSizeImage as given.
void WriteUncompressedFrames(const TempFolder &folder, DWORD dwSizeImage)
{
    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    IAVIStream *ps = file.Stream();
    // A second CreateStream on the same object is refused.
    EXPECT_EQ(AVIERR_UNSUPPORTED, file.CreateVideo());
    IAVIStream *pGot = nullptr;
    // Type 0 matches any stream; the same stream comes back, and its extra reference is released
    // so the destructor's counts hold.
    ASSERT_EQ(S_OK, file.File()->GetStream(&pGot, 0, 0));
    EXPECT_EQ(ps, pGot);
    pGot->Release();

    DebugOutputCapture capture;
    BITMAPINFOHEADER bi = Header(5, 3, 24);
    // Replaces the 48 that Header computed, so the stream must not depend on the field.
    bi.biSizeImage = dwSizeImage;
    ASSERT_EQ(S_OK, ps->SetFormat(0, &bi, sizeof(bi)));
    CVideoStream *pVideo = file.Video();
    ASSERT_NE(nullptr, pVideo->GetDecompressor());
    ASSERT_NE(nullptr, pVideo->GetPicture());
    EXPECT_TRUE(pVideo->IsDecompressing());
    // 48 whatever dwSizeImage was: the picture's size comes from 5x3 pixels of 24 bits.
    EXPECT_EQ(48u, pVideo->GetPicture()->biSizeImage);

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Seeds from 7 upward, so each frame differs from the last and from what Pixels gives
        // elsewhere.
        std::vector<BYTE> bits = Pixels(5, 3, 24, n + 7);
        LONG lSamples = UNTOUCHED, lBytes = UNTOUCHED;
        EXPECT_EQ(S_OK, ps->Write(n, 1, bits.data(), (LONG)bits.size(), AVIIF_KEYFRAME,
                                  &lSamples, &lBytes));
        EXPECT_EQ(1, lSamples);
        EXPECT_EQ(48, lBytes);
        // For uncompressed input the picture holds exactly the rows just written.
        EXPECT_EQ(bits, PictureBits(pVideo->GetPicture()));
    }
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();

    // The frames go to a sequence that keeps none of them.
    AVIFILEINFOW fi;
    ASSERT_EQ(S_OK, file.File()->Info(&fi, sizeof(fi)));
    // File and stream both report no frames.
    EXPECT_EQ(0u, fi.dwLength);
    AVISTREAMINFOW si;
    ASSERT_EQ(S_OK, ps->Info(&si, sizeof(si)));
    EXPECT_EQ(0u, si.dwLength);
    EXPECT_EQ(0u, pVideo->GetOwner()->GetFrameCount());
}

// biSizeImage of an uncompressed format may be 0, or anything: the frame's
// size comes from its geometry.  Nothing reaches the disk, also when the
// object goes.
TEST(VideoStreamTest, UncompressedFramesAreTakenWhateverTheirSizeField)
{
    // 0, the exact 48, and a value far larger than the frame, each in a fresh folder.
    for (DWORD dwSizeImage : {0UL, 48UL, 1UL << 20}) {
        SCOPED_TRACE(dwSizeImage);
        TempFolder folder("kvid");
        WriteUncompressedFrames(folder, dwSizeImage);
        // Checked after WriteUncompressedFrames has returned and its object is gone, so writing
        // out on release would show up as files here.
        EXPECT_TRUE(folder.FileNames().empty()) << ::testing::PrintToString(folder.FileNames());
    }
}

TEST(VideoStreamTest, WriteNeverReadsPastTheDataItIsGiven)
{
    TempFolder folder("kvid");
    // Position -1 is used below for every write, and it is accepted.
    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    IAVIStream *ps = file.Stream();
    BITMAPINFOHEADER bi = Header(5, 3, 24);
    // Sets up an uncompressed 5x3 picture of 24 bits, 48 bytes per frame.
    ASSERT_EQ(S_OK, ps->SetFormat(0, &bi, sizeof(bi)));
    const BITMAPINFOHEADER *lpbiOut = file.Video()->GetPicture();
    ASSERT_NE(nullptr, lpbiOut);

    std::vector<BYTE> first = Pixels(5, 3, 24, 1);
    std::vector<BYTE> longer = Pixels(16, 1, 32, 2);   // 48 bytes and 16 more
    std::vector<BYTE> other = Pixels(5, 3, 24, 3);
    const struct {
        const char *label;
        LPVOID lpBuffer;
        LONG cbBuffer;
        HRESULT hr;
        std::vector<BYTE> picture;   // afterwards
    } kCases[] = {
        {"whole frame", first.data(), 48, S_OK, first},
        {"one byte short", other.data(), 47, AVIERR_BADPARAM, first},
        {"negative size", other.data(), -1, AVIERR_BADPARAM, first},
        {"no data", nullptr, 48, AVIERR_BADPARAM, first},
        {"more than a frame", longer.data(), 64, S_OK, std::vector<BYTE>(longer.begin(), longer.begin() + 48)},
        {"null frame with data", other.data(), 0, S_OK, std::vector<BYTE>(longer.begin(), longer.begin() + 48)},
        {"null frame", nullptr, 0, S_OK, std::vector<BYTE>(longer.begin(), longer.begin() + 48)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        LONG lSamples = UNTOUCHED, lBytes = UNTOUCHED;
        EXPECT_EQ(c.hr, ps->Write(-1, 1, c.lpBuffer, c.cbBuffer, 0, &lSamples, &lBytes));
        EXPECT_EQ(c.hr == S_OK ? 1 : UNTOUCHED, lSamples);
        // lBytes echoes the size given, 64 for the longer buffer and 0 for null frames, while the
        // picture takes only 48 bytes.
        EXPECT_EQ(c.hr == S_OK ? c.cbBuffer : UNTOUCHED, lBytes);
        EXPECT_EQ(c.picture, PictureBits(lpbiOut));
    }
}

// A 6x3 picture of 8 bits with 16 colours, RLE8-coded: runs (count,
// index), 0,0 end of line, 0,1 end of picture, 0,2,dx,dy move, 0,n and n
// indices (padded to a word) literally.
const BYTE kKeyFrame[] = {
    3, 1,  3, 2,  0, 0,              // bottom row: 1 1 1 2 2 2
    0, 4,  5, 6, 7, 8,  2, 9,  0, 0, // 5 6 7 8 9 9
    6, 10,  0, 1,                    // top row: six of 10
};
// Applied to kKeyPicture: a run of one 11 at (0,0), a move of 2 right and 1 up from (1,0) to
// (3,1), a run of two 12s, then the end; all other pixels keep the previous picture.
const BYTE kDeltaFrame[] = {
    1, 11,                           // (0,0) becomes 11
    0, 2, 2, 1,                      // on to (3,1)
    2, 12,                           // (3,1) and (4,1) become 12
    0, 1,
};
// Bottom row first, each row 6 pixels and 2 zero bytes of padding up to the stride of 8.
const std::vector<BYTE> kKeyPicture = {
    1, 1, 1, 2, 2, 2, 0, 0,
    5, 6, 7, 8, 9, 9, 0, 0,
    10, 10, 10, 10, 10, 10, 0, 0,
};
// Differs from kKeyPicture only at (0,0), (3,1) and (4,1).
const std::vector<BYTE> kDeltaPicture = {
    11, 1, 1, 2, 2, 2, 0, 0,
    5, 6, 7, 12, 12, 9, 0, 0,
    10, 10, 10, 10, 10, 10, 0, 0,
};

// The RLE8 format with 16 colours; biSizeImage is a compressed frame's.
std::vector<BYTE> Rle8Format()
{
    // 16 colours make a 64-byte table, so the format is 104 bytes; biSizeImage is the 20 bytes of
    // kKeyFrame.
    BITMAPINFOHEADER bi = Header(6, 3, 8, BI_RLE8, 16);
    bi.biSizeImage = sizeof(kKeyFrame);
    return Format(bi, 16);
}

TEST(VideoStreamTest, RleFramesDecompressAgainstThePreviousPicture)
{
    TempFolder folder("kvid");
    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    IAVIStream *ps = file.Stream();
    DebugOutputCapture capture;
    std::vector<BYTE> format = Rle8Format();
    ASSERT_EQ(S_OK, ps->SetFormat(0, format.data(), (LONG)format.size()));
    const BITMAPINFOHEADER *lpbiOut = file.Video()->GetPicture();
    ASSERT_NE(nullptr, lpbiOut);

    // The picture is uncompressed and keeps the client's colours.
    EXPECT_EQ((DWORD)BI_RGB, lpbiOut->biCompression);
    // 8-byte stride times 3 rows.
    EXPECT_EQ(24u, lpbiOut->biSizeImage);
    // The 64 colour bytes after the picture's header equal those after the client's 40-byte
    // header.
    EXPECT_EQ(std::vector<BYTE>(format.begin() + 40, format.end()), Bytes(lpbiOut + 1, 64));

    const struct {
        const char *label;
        const BYTE *pData;
        LONG cbData;
        const std::vector<BYTE> &picture;
    } kFrames[] = {
        {"key frame", kKeyFrame, sizeof(kKeyFrame), kKeyPicture},
        {"delta frame", kDeltaFrame, sizeof(kDeltaFrame), kDeltaPicture},
        {"null frame", nullptr, 0, kDeltaPicture},
    };
    for (const auto &f : kFrames) {
        SCOPED_TRACE(f.label);
        // Empty for the null frame, whose write passes a null pointer instead.
        std::vector<BYTE> data(f.pData, f.pData + f.cbData);
        LONG lSamples = UNTOUCHED, lBytes = UNTOUCHED;
        EXPECT_EQ(S_OK, ps->Write(0, 1, f.pData ? data.data() : nullptr, f.cbData, 0, &lSamples,
                                  &lBytes));
        EXPECT_EQ(1, lSamples);
        // lBytes is the compressed size given, not the picture's 24 bytes.
        EXPECT_EQ(f.cbData, lBytes);
        // The null frame leaves the delta picture as it was.
        EXPECT_EQ(f.picture, PictureBits(lpbiOut));
    }
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

TEST(VideoStreamTest, OnlyAChangeOfCompressionChangesTheFormat)
{
    TempFolder folder("kvid");
    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    IAVIStream *ps = file.Stream();
    CVideoStream *pVideo = file.Video();
    DebugOutputCapture capture;

    BITMAPINFOHEADER bi = Header(5, 3, 24);
    ASSERT_EQ(S_OK, ps->SetFormat(0, &bi, sizeof(bi)));
    HIC hIC = pVideo->GetDecompressor();
    const BITMAPINFOHEADER *lpbiOut = pVideo->GetPicture();
    ASSERT_NE(nullptr, hIC);
    ASSERT_NE(nullptr, lpbiOut);

    // Same compression, other dimensions: nothing changes, and frames of
    // the first format are still taken.
    BITMAPINFOHEADER larger = Header(7, 9, 24);
    // Accepted but ignored: the input header and picture stay those of the first format.
    EXPECT_EQ(S_OK, ps->SetFormat(0, &larger, sizeof(larger)));
    EXPECT_EQ(Bytes(&bi, sizeof(bi)), Bytes(&pVideo->GetInputFormat(), sizeof(bi)));
    EXPECT_EQ(lpbiOut, pVideo->GetPicture());
    EXPECT_EQ(5, pVideo->GetPicture()->biWidth);
    std::vector<BYTE> bits = Pixels(5, 3, 24, 4);
    // Frames of the first format's 48 bytes are still decompressed.
    EXPECT_EQ(S_OK, ps->Write(0, 1, bits.data(), 48, 0, nullptr, nullptr));
    EXPECT_EQ(bits, PictureBits(pVideo->GetPicture()));

    // A refused format changes nothing either.
    std::vector<BYTE> cut = Rle8Format();
    // The colour table is 4 bytes short, so the format is refused, though SetFormat still returns
    // S_OK.
    EXPECT_EQ(S_OK, ps->SetFormat(0, cut.data(), (LONG)cut.size() - 4));
    EXPECT_EQ(Bytes(&bi, sizeof(bi)), Bytes(&pVideo->GetInputFormat(), sizeof(bi)));
    EXPECT_EQ(lpbiOut, pVideo->GetPicture());

    // Another compression: the same decompressor, begun again on a new
    // picture.
    std::vector<BYTE> format = Rle8Format();
    // A new compression keeps the decompressor handle and starts it again on a new 8-bit picture.
    EXPECT_EQ(S_OK, ps->SetFormat(0, format.data(), (LONG)format.size()));
    EXPECT_EQ(hIC, pVideo->GetDecompressor());
    EXPECT_EQ(Bytes(format.data(), 40), Bytes(&pVideo->GetInputFormat(), 40));
    ASSERT_NE(nullptr, pVideo->GetPicture());
    EXPECT_EQ(8, pVideo->GetPicture()->biBitCount);
    EXPECT_TRUE(pVideo->IsDecompressing());
    std::vector<BYTE> data(kKeyFrame, kKeyFrame + sizeof(kKeyFrame));
    EXPECT_EQ(S_OK, ps->Write(1, 1, data.data(), (LONG)data.size(), 0, nullptr, nullptr));
    EXPECT_EQ(kKeyPicture, PictureBits(pVideo->GetPicture()));
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// Formats whose header, colour table or geometry cannot be trusted are
// ignored: the stream stays without decompressor and picture.
TEST(VideoStreamTest, SetFormatIgnoresFormatsItCannotHold)
{
    const struct {
        const char *label;
        LONG lWidth;
        LONG lHeight;
        WORD wBitCount;
        DWORD dwClrUsed;
        DWORD biSize;
        // Bytes offered to SetFormat; biSize is the header's own size field.
        LONG cbFormat;
    } kCases[] = {
        {"shorter than a header", 5, 3, 24, 0, 40, 39},
        {"negative size", 5, 3, 24, 0, 40, -1},
        {"header size below 40", 5, 3, 24, 0, 39, 40},
        {"header size past the format", 5, 3, 24, 0, 44, 40},
        {"larger kind of header", 5, 3, 24, 0, 108, 108},
        {"colour table cut short", 6, 3, 8, 0, 40, 40 + 1020},
        {"few colours cut short", 6, 3, 8, 16, 40, 40 + 60},
        {"no width", 0, 3, 24, 0, 40, 40},
        {"no height", 5, 0, 24, 0, 40, 40},
        {"rows top-down", 5, -3, 24, 0, 40, 40},
        {"no depth", 5, 3, 0, 0, 40, 40},
        {"depth past 32", 5, 3, 33, 0, 40, 40},
        {"width past the limit", 65536, 3, 24, 0, 40, 40},
        {"more colours than the depth has", 6, 3, 8, 257, 40, 40 + 257 * 4},
    };
    TempFolder folder("kvid");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
        // Readable well past cbFormat, so that only the stream's checks count.
        std::vector<BYTE> format(2048, 0);
        // BI_RGB in every case; biSizeImage is computed only where width and height are positive.
        BITMAPINFOHEADER bi = Header(c.lWidth, c.lHeight, c.wBitCount, BI_RGB, c.dwClrUsed);
        bi.biSize = c.biSize;
        memcpy(format.data(), &bi, sizeof(bi));

        DebugOutputCapture capture;
        EXPECT_EQ(S_OK, file.Stream()->SetFormat(0, format.data(), c.cbFormat));
        CVideoStream *pVideo = file.Video();
        EXPECT_EQ(nullptr, pVideo->GetDecompressor());
        EXPECT_EQ(nullptr, pVideo->GetPicture());
        EXPECT_FALSE(pVideo->IsFormatSet());
        // The owner's current frame is given no format either.
        EXPECT_FALSE(pVideo->GetOwner()->GetCurrentFrame().HasFormat());
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
        std::vector<BYTE> bits(4096, 1);
        // With nothing set, even a large write fails.
        EXPECT_EQ(AVIERR_ERROR, file.Stream()->Write(0, 1, bits.data(), 4096, 0, nullptr, nullptr));
    }

    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    // A null format pointer with a plausible size is ignored in the same way.
    EXPECT_EQ(S_OK, file.Stream()->SetFormat(0, nullptr, 40));
    EXPECT_EQ(nullptr, file.Video()->GetDecompressor());
    // A null frame fails too, because no format was set.
    EXPECT_EQ(AVIERR_ERROR, file.Stream()->Write(0, 1, nullptr, 0, 0, nullptr, nullptr));
}

TEST(VideoStreamTest, WithoutADecompressorWritesFail)
{
    TempFolder folder("kvid");
    CREATE_VIDEO(file, folder.Path() + "out0001.bmp");
    IAVIStream *ps = file.Stream();
    // A compression for which the test expects no decompressor to be found.
    BITMAPINFOHEADER bi = Header(5, 3, 24, mmioFOURCC('K', 'S', 'T', 'X'));
    // Header leaves biSizeImage 0 for compressed formats; 20 matches the write below.
    bi.biSizeImage = 20;

    DebugOutputCapture capture;
    EXPECT_EQ(S_OK, ps->SetFormat(0, &bi, sizeof(bi)));
    // The one report names the ICLocate call that failed; SetFormat still returns S_OK.
    ExpectVerifyReport(capture.Texts(), "m_hIC = ICLocate(ICTYPE_VIDEO, m_sinfo.fccHandler, "
                                        "(LPBITMAPINFOHEADER)lpFormat, NULL,ICMODE_DECOMPRESS)");
    EXPECT_EQ(nullptr, file.Video()->GetDecompressor());
    EXPECT_EQ(nullptr, file.Video()->GetPicture());
    BYTE data[20] = {};
    EXPECT_EQ(AVIERR_ERROR, ps->Write(0, 1, data, sizeof(data), 0, nullptr, nullptr));

    // The next format looks for a decompressor again.
    capture.Clear();
    BITMAPINFOHEADER rgb = Header(5, 3, 24);
    // A later uncompressed format looks again and finds a decompressor.
    EXPECT_EQ(S_OK, ps->SetFormat(0, &rgb, sizeof(rgb)));
    EXPECT_NE(nullptr, file.Video()->GetDecompressor());
    std::vector<BYTE> bits = Pixels(5, 3, 24, 0);
    EXPECT_EQ(S_OK, ps->Write(0, 1, bits.data(), 48, 0, nullptr, nullptr));
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

// Opening the object again closes the decompressor and frees the picture
// of the first open instead of dropping them.
TEST(VideoStreamTest, OpeningAgainClosesTheDecompressor)
{
    TempFolder folder("kvid");
    const std::string path = folder.Path() + "out0001.bmp";
    CREATE_VIDEO(file, path);
    std::vector<BYTE> format = Rle8Format();
    ASSERT_EQ(S_OK, file.Stream()->SetFormat(0, format.data(), (LONG)format.size()));
    CVideoStream *pVideo = file.Video();
    HIC hIC = pVideo->GetDecompressor();
    ASSERT_NE(nullptr, hIC);
    ICINFO info = {};
    // A nonzero result shows the handle is open before the reload.
    ASSERT_NE(0, ICGetInfo(hIC, &info, sizeof(info)));

    DebugOutputCapture capture;
    // Reloads the same object over the open stream.
    ASSERT_EQ(S_OK, file.Load(path, OF_CREATE_WRITE));
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
    // ICERR_BADHANDLE shows the reload closed the handle rather than dropping it.
    EXPECT_EQ(ICERR_BADHANDLE, ICGetInfo(hIC, &info, sizeof(info)));
    EXPECT_EQ(nullptr, pVideo->GetDecompressor());
    EXPECT_EQ(nullptr, pVideo->GetPicture());
    EXPECT_FALSE(pVideo->IsDecompressing());
    EXPECT_FALSE(pVideo->IsFormatSet());
    // After the reload no format is set, so writing fails.
    EXPECT_EQ(AVIERR_ERROR, file.Stream()->Write(0, 1, nullptr, 0, 0, nullptr, nullptr));

    // The stream can be created and given a format afresh.
    IAVIStream *pAgain = nullptr;
    AVISTREAMINFOW si = {};
    si.fccType = streamtypeVIDEO;
    // CreateStream gives back the same stream object; the extra reference is released so the
    // destructor's counts hold.
    ASSERT_EQ(S_OK, file.File()->CreateStream(&pAgain, &si));
    EXPECT_EQ(file.Stream(), pAgain);
    pAgain->Release();
    ASSERT_EQ(S_OK, file.Stream()->SetFormat(0, format.data(), (LONG)format.size()));
    std::vector<BYTE> data(kKeyFrame, kKeyFrame + sizeof(kKeyFrame));
    EXPECT_EQ(S_OK, file.Stream()->Write(0, 1, data.data(), (LONG)data.size(), 0, nullptr, nullptr));
    // The new format's decompressor works as on the first open.
    EXPECT_EQ(kKeyPicture, PictureBits(pVideo->GetPicture()));
}

// A format set on a sequence opened for reading and writing takes the
// owner's buffer; reads load their frame again instead of pairing the
// frame's rows with the client's format.
TEST(VideoStreamTest, ReadsAfterSetFormatGiveTheFramesOwnFormat)
{
    TempFolder folder("kvid");
    std::vector<Frame> frames = WriteSequence(folder, "walk", 2, 5, 3, 24);
    // Opened for reading and writing, so SetFormat and Write are allowed on an existing sequence.
    OPEN_VIDEO(file, folder.Path() + "walk0001.bmp", OF_READWRITE);
    IAVIStream *ps = file.Stream();
    std::vector<BYTE> format(40, SENTINEL);
    LONG cbFormat = 40;
    // 24 bits carry no colour table, so the format is just the 40-byte header.
    ASSERT_EQ(S_OK, ps->ReadFormat(0, format.data(), &cbFormat));
    ASSERT_EQ(frames[0].format, format);

    std::vector<BYTE> rle = Rle8Format();
    ASSERT_EQ(S_OK, ps->SetFormat(0, rle.data(), (LONG)rle.size()));
    std::vector<BYTE> data(kKeyFrame, kKeyFrame + sizeof(kKeyFrame));
    // The key frame is decompressed into the owner's buffer.
    EXPECT_EQ(S_OK, ps->Write(0, 1, data.data(), (LONG)data.size(), 0, nullptr, nullptr));

    cbFormat = UNTOUCHED;
    // Still 40 bytes, not the 104 of the client's RLE8 format.
    EXPECT_EQ(S_OK, ps->ReadFormat(0, nullptr, &cbFormat));
    ASSERT_EQ(40, cbFormat);
    format.assign(40, SENTINEL);
    EXPECT_EQ(S_OK, ps->ReadFormat(0, format.data(), &cbFormat));
    EXPECT_EQ(frames[0].format, format);
    std::vector<BYTE> bits(48, SENTINEL);
    LONG lBytes = UNTOUCHED;
    EXPECT_EQ(S_OK, ps->Read(0, 1, bits.data(), 48, &lBytes, nullptr));
    EXPECT_EQ(48, lBytes);
    // The rows are the ones on disk, reloaded, not the decompressed picture.
    EXPECT_EQ(frames[0].bits, bits);
}

} // namespace
