// Whole sequences the way AVIFile programs meet them: the built KESTROVA.dll
// registered with the platform's regsvr32, then sequences of bitmap and TGA
// frames opened, read, saved as AVI and written to through the platform's
// own AVIFile library.  The saved AVI is checked with ffprobe and ffmpeg,
// started as Unix programs.  The program runs without a display.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "AviSave.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "guids.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- small helpers ----------------------------------------------------------

std::string GuidText(REFGUID guid)
{
    WCHAR wsz[64];
    if (StringFromGUID2(guid, wsz, 64) == 0)
        return "<bad guid>";
    std::string text;
    for (const WCHAR *p = wsz; *p != 0; ++p)
        text += (char)*p;
    return text;
}

// ---- frames and sequences ---------------------------------------------------------

// One frame as the video stream must give it: bottom-up rows, each padded
// to 4 bytes, and at 8 bits a colour table of 256 entries.
struct Frame {
    LONG width = 0;
    LONG height = 0;
    WORD bits = 24;
    std::vector<RGBQUAD> palette;
    std::vector<BYTE> rows;

    DWORD Stride() const { return ((DWORD)width * bits + 31) / 32 * 4; }
    const BYTE *Row(LONG y) const { return &rows[(size_t)y * Stride()]; }
};

// Frame n of a sequence.  Each colour channel of a pixel moves with n by an
// odd step, so every pixel of a frame differs from the same pixel in any of
// the next 255 frames.
Frame MakeFrame(LONG width, LONG height, WORD bits, int n)
{
    Frame f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.rows.assign((size_t)f.Stride() * height, 0);
    for (LONG y = 0; y < height; ++y) {
        BYTE *p = &f.rows[(size_t)y * f.Stride()];
        for (LONG x = 0; x < width; ++x) {
            if (bits == 24) {
                p[3 * x] = (BYTE)(x * 8 + n * 5);
                p[3 * x + 1] = (BYTE)(y * 12 + n * 3);
                p[3 * x + 2] = (BYTE)((x ^ y) * 4 + n * 7);
            } else {
                p[x] = (BYTE)(x + y * 5 + n * 9);
            }
        }
    }
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            f.palette.push_back(RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 7), 0});
    }
    return f;
}

std::vector<Frame> MakeFrames(int count, LONG width, LONG height, WORD bits)
{
    std::vector<Frame> frames;
    for (int n = 0; n < count; ++n)
        frames.push_back(MakeFrame(width, height, bits, n));
    return frames;
}

// The header a bitmap file of the frame carries, and the one the stream
// reports as its format.
BITMAPINFOHEADER FrameHeader(const Frame &f)
{
    BITMAPINFOHEADER bi;
    ZeroMemory(&bi, sizeof(bi));
    bi.biSize = sizeof(bi);
    bi.biWidth = f.width;
    bi.biHeight = f.height;
    bi.biPlanes = 1;
    bi.biBitCount = f.bits;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = (DWORD)f.rows.size();
    bi.biClrUsed = (DWORD)f.palette.size();
    return bi;
}

std::vector<BYTE> BmpBytes(const Frame &f)
{
    std::vector<BYTE> b;
    PutBitmapFileHeaders(b, f.width, f.height, f.bits, (DWORD)f.palette.size(), (DWORD)f.rows.size());
    for (const RGBQUAD &q : f.palette) {
        b.push_back(q.rgbBlue);
        b.push_back(q.rgbGreen);
        b.push_back(q.rgbRed);
        b.push_back(0);
    }
    b.insert(b.end(), f.rows.begin(), f.rows.end());
    return b;
}

// An uncompressed true-colour TGA, stored top row first without padding.
std::vector<BYTE> TgaBytes(const Frame &f)
{
    std::vector<BYTE> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, (unsigned)f.width);
    Put16(b, (unsigned)f.height);
    b.push_back(24);
    b.push_back(0x20);   // top-down
    for (LONG y = f.height - 1; y >= 0; --y)
        b.insert(b.end(), f.Row(y), f.Row(y) + 3 * f.width);
    return b;
}

const char CONFIRMED_SETTINGS[] =
    "[FRAME SEQUENCE SETTINGS]\nfWaveFile=0\nWaveFileName=\nFrameRateInFPS=15\nfSaved=1\n";

std::string FrameName(const char *pszStem, int number, const char *pszExtension)
{
    char sz[MAX_PATH];
    wsprintfA(sz, "%s%04d%s", pszStem, number, pszExtension);
    return sz;
}

// Writes stem0001.ext, stem0002.ext, ... and, when fSettings, the settings
// file a user confirmed at 15 frames a second beside the first frame.
// Gives the path of the first frame.
std::string WriteSequence(const TempFolder &folder, const char *pszStem, const char *pszExtension,
                          const std::vector<Frame> &frames, bool fSettings = true)
{
    const bool fTga = lstrcmpiA(pszExtension, ".tga") == 0;
    for (size_t i = 0; i < frames.size(); ++i)
        folder.Write(FrameName(pszStem, (int)i + 1, pszExtension),
                     fTga ? TgaBytes(frames[i]) : BmpBytes(frames[i]));
    if (fSettings) {
        std::string ini = CONFIRMED_SETTINGS;
        folder.Write(FrameName(pszStem, 1, ".INI"), std::vector<BYTE>(ini.begin(), ini.end()));
    }
    return folder.Path() + FrameName(pszStem, 1, pszExtension);
}

std::string HeaderText(const BITMAPINFOHEADER &bi)
{
    std::ostringstream text;
    text << "size " << bi.biSize << ", " << bi.biWidth << " x " << bi.biHeight << ", planes "
         << bi.biPlanes << ", bits " << bi.biBitCount << ", compression " << bi.biCompression
         << ", image " << bi.biSizeImage << ", ppm " << bi.biXPelsPerMeter << "/"
         << bi.biYPelsPerMeter << ", colours " << bi.biClrUsed << "/" << bi.biClrImportant;
    return text.str();
}

// The first place where a frame read back differs from the frame written,
// or "" when it is all the same.
std::string FirstDifference(const Frame &expected, const BYTE *pActual, size_t cbActual)
{
    if (cbActual != expected.rows.size())
        return "size " + std::to_string(cbActual) + ", expected " + std::to_string(expected.rows.size());
    for (size_t i = 0; i < cbActual; ++i) {
        if (pActual[i] != expected.rows[i]) {
            std::ostringstream text;
            text << "byte " << i % expected.Stride() << " of row " << i / expected.Stride()
                 << " (bottom-up): " << (int)pActual[i] << ", expected " << (int)expected.rows[i];
            return text.str();
        }
    }
    return std::string();
}

// The library registered once for the whole run; nothing here works without it.
::testing::Environment *const g_pRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisteredLibrary);

class AviFile : public ::testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }

    static HRESULT Open(const std::string &path, UINT uMode, PAVIFILE *ppfile)
    {
        *ppfile = (PAVIFILE)(ULONG_PTR)0xdeadbeef;
        return AVIFileOpenW(ppfile, Wide(path).c_str(), uMode, nullptr);
    }

    static const UINT READ_MODE = OF_READ | OF_SHARE_DENY_WRITE;
};

// ---- reading ----------------------------------------------------------------------

struct SequenceCase {
    const char *label;
    const char *extension;
    WORD bits;
    LONG width, height;
    const CLSID *pClsid;
};

const SequenceCase SEQUENCES[] = {
    {"24-bit bitmaps", ".bmp", 24, 33, 20, &CLSID_Kestrova_BMP},
    {"8-bit bitmaps", ".bmp", 8, 17, 9, &CLSID_Kestrova_BMP},
    {"24-bit DIBs", ".dib", 24, 12, 7, &CLSID_Kestrova_DIB},
    {"24-bit TGAs", ".tga", 24, 33, 20, &CLSID_Kestrova_TGA},
};

TEST_F(AviFile, OpensSequencesAndReadsEveryFrame)
{
    const int FRAMES = 4;
    for (const SequenceCase &c : SEQUENCES) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kavi");
        const std::vector<Frame> frames = MakeFrames(FRAMES, c.width, c.height, c.bits);
        const std::string first = WriteSequence(folder, "walk", c.extension, frames);
        const DWORD cbFrame = (DWORD)frames[0].rows.size();

        PAVIFILE pfile;
        ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
        ASSERT_NE(nullptr, pfile);

        AVIFILEINFOW fi;
        FillMemory(&fi, sizeof(fi), 0xCD);
        EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
        EXPECT_EQ(0u, fi.dwMaxBytesPerSec);
        EXPECT_EQ(0u, fi.dwFlags);
        EXPECT_EQ(0x13u, fi.dwCaps);
        EXPECT_EQ(1u, fi.dwStreams);
        EXPECT_EQ(cbFrame, fi.dwSuggestedBufferSize);
        EXPECT_EQ((DWORD)c.width, fi.dwWidth);
        EXPECT_EQ((DWORD)c.height, fi.dwHeight);
        EXPECT_EQ(1u, fi.dwScale);
        EXPECT_EQ(15u, fi.dwRate);
        EXPECT_EQ((DWORD)FRAMES, fi.dwLength);
        EXPECT_EQ(0u, fi.dwEditCount);
        EXPECT_EQ("Lumavex Frame Sequence", Narrow(fi.szFileType));

        IPersistFile *pPersist = nullptr;
        ASSERT_HR(S_OK, pfile->QueryInterface(IID_IPersistFile, (void **)&pPersist));
        CLSID clsid = GUID_NULL;
        EXPECT_HR(S_OK, pPersist->GetClassID(&clsid));
        EXPECT_EQ(GuidText(*c.pClsid), GuidText(clsid));
        pPersist->Release();

        PAVISTREAM ps = nullptr;
        ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
        ASSERT_NE(nullptr, ps);

        AVISTREAMINFOW si;
        FillMemory(&si, sizeof(si), 0xCD);
        EXPECT_HR(AVIERR_OK, AVIStreamInfoW(ps, &si, sizeof(si)));
        EXPECT_EQ(streamtypeVIDEO, si.fccType);
        EXPECT_EQ(0u, si.fccHandler);
        EXPECT_EQ(0u, si.dwFlags);
        EXPECT_EQ(0u, si.dwCaps);
        EXPECT_EQ(0u, si.wPriority);
        EXPECT_EQ(0u, si.wLanguage);
        EXPECT_EQ(1u, si.dwScale);
        EXPECT_EQ(15u, si.dwRate);
        EXPECT_EQ(0u, si.dwStart);
        EXPECT_EQ((DWORD)FRAMES, si.dwLength);
        EXPECT_EQ(0u, si.dwInitialFrames);
        EXPECT_EQ(cbFrame, si.dwSuggestedBufferSize);
        EXPECT_EQ(0u, si.dwQuality);
        EXPECT_EQ(0u, si.dwSampleSize);
        EXPECT_EQ(0, si.rcFrame.left);
        EXPECT_EQ(0, si.rcFrame.top);
        EXPECT_EQ(c.width, si.rcFrame.right);
        EXPECT_EQ(c.height, si.rcFrame.bottom);
        EXPECT_EQ(0u, si.dwEditCount);
        EXPECT_EQ(0u, si.dwFormatChangeCount);
        EXPECT_EQ(std::string("Lumavex Frame Sequence walk0001") + c.extension, Narrow(si.szName));

        // The format: its size first, then the header and the colour table.
        const LONG cbFormatExpected = (LONG)(sizeof(BITMAPINFOHEADER) + 4 * frames[0].palette.size());
        LONG cbFormat = 0;
        EXPECT_HR(AVIERR_OK, AVIStreamReadFormat(ps, 0, nullptr, &cbFormat));
        EXPECT_EQ(cbFormatExpected, cbFormat);
        std::vector<BYTE> format((size_t)cbFormatExpected, 0xCD);
        cbFormat = cbFormatExpected;
        EXPECT_HR(AVIERR_OK, AVIStreamReadFormat(ps, 0, format.data(), &cbFormat));
        EXPECT_EQ(cbFormatExpected, cbFormat);
        BITMAPINFOHEADER bi;
        CopyMemory(&bi, format.data(), sizeof(bi));
        EXPECT_EQ(HeaderText(FrameHeader(frames[0])), HeaderText(bi));
        EXPECT_EQ(0, memcmp(format.data() + sizeof(bi), frames[0].palette.data(),
                            4 * frames[0].palette.size()))
            << "colour table";

        // A size query, then every frame, then the end.
        LONG cb = -1, cSamples = -1;
        EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, 0, 1, nullptr, 0, &cb, &cSamples));
        EXPECT_EQ((LONG)cbFrame, cb);
        EXPECT_EQ(1, cSamples);
        for (int n = 0; n < FRAMES; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            std::vector<BYTE> bits(cbFrame + 16, 0xCD);
            cb = cSamples = -1;
            EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, bits.data(), (LONG)bits.size(), &cb, &cSamples));
            EXPECT_EQ(1, cSamples);
            EXPECT_EQ("", FirstDifference(frames[n], bits.data(), cb < 0 ? 0 : (size_t)cb));
        }
        cb = cSamples = -1;
        std::vector<BYTE> bits(cbFrame);
        EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, FRAMES, 1, bits.data(), (LONG)bits.size(), &cb, &cSamples));
        EXPECT_EQ(0, cb);
        EXPECT_EQ(0, cSamples);

        // What a player asks for: the platform's frame getter over the stream.
        PGETFRAME pgf = AVIStreamGetFrameOpen(ps, nullptr);
        ASSERT_NE(nullptr, pgf);
        for (int n = FRAMES - 1; n >= 0; --n) {
            SCOPED_TRACE("frame " + std::to_string(n) + " from the frame getter");
            const BYTE *pDIB = (const BYTE *)AVIStreamGetFrame(pgf, n);
            ASSERT_NE(nullptr, pDIB);
            CopyMemory(&bi, pDIB, sizeof(bi));
            EXPECT_EQ(HeaderText(FrameHeader(frames[n])), HeaderText(bi));
            EXPECT_EQ("", FirstDifference(frames[n], pDIB + cbFormatExpected, cbFrame));
        }
        AVIStreamGetFrameClose(pgf);

        EXPECT_EQ(1u, AVIStreamRelease(ps));
        EXPECT_EQ(0u, AVIFileRelease(pfile));
    }
}

TEST_F(AviFile, GetStreamByTypeAndNumber)
{
    TempFolder folder("kavi");
    const std::string first = WriteSequence(folder, "walk", ".bmp", MakeFrames(2, 8, 4, 24));
    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));

    const struct {
        DWORD fccType;
        LONG lParam;
        HRESULT hr;
    } cases[] = {
        {streamtypeVIDEO, 0, AVIERR_OK},
        {0, 0, AVIERR_OK},
        {streamtypeVIDEO, 1, AVIERR_NODATA},
        {streamtypeAUDIO, 0, AVIERR_ERROR},   // no sound track
        {0, 1, AVIERR_ERROR},
        {streamtypeAUDIO, 1, AVIERR_NODATA},
        {streamtypeTEXT, 0, AVIERR_NODATA},
    };
    PAVISTREAM pVideo = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + HrText((HRESULT)c.fccType) + ", number " + std::to_string(c.lParam));
        PAVISTREAM ps = (PAVISTREAM)(ULONG_PTR)0xdeadbeef;
        EXPECT_HR(c.hr, AVIFileGetStream(pfile, &ps, c.fccType, c.lParam));
        if (FAILED(c.hr)) {
            EXPECT_EQ((PAVISTREAM)(ULONG_PTR)0xdeadbeef, ps) << "left alone on failure";
            continue;
        }
        ASSERT_NE(nullptr, ps);
        if (pVideo == nullptr)
            pVideo = ps;
        EXPECT_EQ(pVideo, ps) << "the one video stream";
        EXPECT_EQ(1u, AVIStreamRelease(ps));
    }
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

TEST_F(AviFile, FileObjectInterfaces)
{
    TempFolder folder("kavi");
    const std::string first = WriteSequence(folder, "walk", ".bmp", MakeFrames(2, 8, 4, 24));
    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));

    IUnknown *pIdentity = nullptr;
    ASSERT_HR(S_OK, pfile->QueryInterface(IID_IUnknown, (void **)&pIdentity));
    PAVISTREAM pVideo = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &pVideo, streamtypeVIDEO, 0));

    const struct {
        const char *name;
        const IID *piid;
    } offered[] = {
        {"IAVIFile", &IID_IAVIFile},   {"IUnknown", &IID_IUnknown},
        {"IAVIStreaming", &IID_IAVIStreaming}, {"IAVIStream", &IID_IAVIStream},
        {"IPersistFile", &IID_IPersistFile},
    };
    for (const auto &c : offered) {
        SCOPED_TRACE(c.name);
        IUnknown *p = nullptr;
        EXPECT_HR(S_OK, pfile->QueryInterface(*c.piid, (void **)&p));
        ASSERT_NE(nullptr, p);
        if (IsEqualIID(*c.piid, IID_IAVIStream)) {
            EXPECT_EQ((void *)pVideo, (void *)p) << "the video stream";
        }
        if (IsEqualIID(*c.piid, IID_IAVIFile)) {
            EXPECT_EQ((void *)pfile, (void *)p);
        }
        // Every interface leads back to the one object.
        IUnknown *pUnk = nullptr;
        EXPECT_HR(S_OK, p->QueryInterface(IID_IUnknown, (void **)&pUnk));
        EXPECT_EQ(pIdentity, pUnk);
        if (pUnk != nullptr)
            pUnk->Release();
        EXPECT_EQ(3u, p->Release()) << "file, stream and identity references remain";
    }

    // {6F0B4A2E-91C3-4D5B-A7E8-3C1D2B9F0E47}: asked of no one.
    const IID IID_Random = {0x6f0b4a2e, 0x91c3, 0x4d5b, {0xa7, 0xe8, 0x3c, 0x1d, 0x2b, 0x9f, 0x0e, 0x47}};
    void *p = (void *)(ULONG_PTR)0xdeadbeef;
    EXPECT_HR(E_NOINTERFACE, pfile->QueryInterface(IID_Random, &p));
    EXPECT_EQ(nullptr, p);
    p = (void *)(ULONG_PTR)0xdeadbeef;
    EXPECT_HR(E_NOINTERFACE, pVideo->QueryInterface(IID_Random, &p));
    EXPECT_EQ(nullptr, p);

    EXPECT_EQ(2u, pIdentity->Release());
    EXPECT_EQ(1u, AVIStreamRelease(pVideo));
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

// A stream keeps its file object, and the library, alive; the library may
// go only when nothing of it is held.
TEST_F(AviFile, StreamOutlivesFileAndLibraryUnloadsAfterLast)
{
    TempFolder folder("kavi");
    const std::vector<Frame> frames = MakeFrames(3, 9, 5, 24);
    const std::string first = WriteSequence(folder, "walk", ".bmp", frames);
    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    ASSERT_NE(nullptr, GetModuleHandleA("KESTROVA.dll")) << "AVIFile loaded the library";
    EXPECT_HR(S_FALSE, CanUnloadNow()) << "file held";

    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
    EXPECT_EQ(1u, AVIFileRelease(pfile)) << "the stream still holds the file";
    EXPECT_HR(S_FALSE, CanUnloadNow()) << "stream held";

    std::vector<BYTE> bits(frames[2].rows.size());
    LONG cb = 0, cSamples = 0;
    EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, 2, 1, bits.data(), (LONG)bits.size(), &cb, &cSamples));
    EXPECT_EQ("", FirstDifference(frames[2], bits.data(), (size_t)cb));
    AVISTREAMINFOW si;
    EXPECT_HR(AVIERR_OK, AVIStreamInfoW(ps, &si, sizeof(si)));
    EXPECT_EQ(3u, si.dwLength);

    EXPECT_EQ(0u, AVIStreamRelease(ps));
    EXPECT_HR(S_OK, CanUnloadNow()) << "nothing held";
    CoFreeUnusedLibraries();
}

TEST_F(AviFile, UnconfirmedSequenceOpensAtThirtyWithoutWritingSettings)
{
    TempFolder folder("kavi");
    const std::string first =
        WriteSequence(folder, "walk", ".bmp", MakeFrames(2, 8, 4, 24), /*fSettings*/ false);
    const std::vector<std::string> before = folder.FileNames();

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    AVIFILEINFOW fi;
    EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
    EXPECT_EQ(30u, fi.dwRate);
    EXPECT_EQ(2u, fi.dwLength);
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
    AVISTREAMINFOW si;
    EXPECT_HR(AVIERR_OK, AVIStreamInfoW(ps, &si, sizeof(si)));
    EXPECT_EQ(30u, si.dwRate);
    EXPECT_EQ(1u, si.dwScale);
    AVIStreamRelease(ps);
    EXPECT_EQ(0u, AVIFileRelease(pfile));

    EXPECT_EQ(before, folder.FileNames()) << "no settings file written";
}

// Rates written into a confirmed settings file by hand.  Clients divide by
// the rate, so one below 1 is the default; one above the dialog's range is
// the user's and stays.
TEST_F(AviFile, HandWrittenFrameRates)
{
    const struct {
        const char *text;
        DWORD rate;
    } cases[] = {
        {"0", 30}, {"-5", 30}, {"1", 1}, {"15", 15}, {"100", 100}, {"250", 250}, {"abc", 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("FrameRateInFPS=") + c.text);
        TempFolder folder("kavi");
        const std::string first =
            WriteSequence(folder, "walk", ".bmp", MakeFrames(2, 8, 4, 24), /*fSettings*/ false);
        WriteTextFile(folder.Path() + "walk0001.INI",
                      std::string("[FRAME SEQUENCE SETTINGS]\nfWaveFile=0\nWaveFileName=\nFrameRateInFPS=")
                          + c.text + "\nfSaved=1\n");

        PAVIFILE pfile;
        ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
        AVIFILEINFOW fi;
        EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
        EXPECT_EQ(c.rate, fi.dwRate);
        EXPECT_EQ(1u, fi.dwScale);
        PAVISTREAM ps = nullptr;
        ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
        AVISTREAMINFOW si;
        EXPECT_HR(AVIERR_OK, AVIStreamInfoW(ps, &si, sizeof(si)));
        EXPECT_EQ(c.rate, si.dwRate);
        EXPECT_EQ(2, AVIStreamLength(ps));
        AVIStreamRelease(ps);
        EXPECT_EQ(0u, AVIFileRelease(pfile));
    }
}

// Render folders run deep: every first-frame path that fits in MAX_PATH
// opens, with its settings, whatever its length (OpenFile's existence test
// stops at 128 characters).
TEST_F(AviFile, OpensSequencesInDeepFolders)
{
    const std::vector<Frame> frames = MakeFrames(3, 7, 3, 24);
    for (size_t length : {127, 128, 200, 259}) {
        for (const char *extension : {".bmp", ".tga"}) {
            SCOPED_TRACE(std::to_string(length) + " characters, " + extension);
            TempFolder folder("kdeep");
            const size_t cchFixed = folder.Path().size() + 1 + strlen("walk0001") + strlen(extension);
            ASSERT_LT(cchFixed, length);
            const std::string deep(length - cchFixed, 'd');
            ASSERT_TRUE(CreateDirectoryA((folder.Path() + deep).c_str(), nullptr)) << GetLastError();
            const std::string first = WriteSequence(folder, (deep + "\\walk").c_str(), extension, frames);
            ASSERT_EQ(length, first.size());

            PAVIFILE pfile;
            ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
            AVIFILEINFOW fi;
            EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
            EXPECT_EQ(15u, fi.dwRate) << "the settings beside the first frame";
            EXPECT_EQ(3u, fi.dwLength);
            PAVISTREAM ps = nullptr;
            ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
            for (int n = 0; n < 3; ++n) {
                std::vector<BYTE> bits(frames[n].rows.size(), 0xCD);
                LONG cb = -1;
                EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, bits.data(), (LONG)bits.size(), &cb, nullptr));
                EXPECT_EQ("", FirstDifference(frames[n], bits.data(), cb < 0 ? 0 : (size_t)cb)) << "frame " << n;
            }
            AVIStreamRelease(ps);
            EXPECT_EQ(0u, AVIFileRelease(pfile));
        }
    }
}

TEST_F(AviFile, PathWithoutFramesFailsWithFileRead)
{
    TempFolder folder("kavi");
    WriteSequence(folder, "walk", ".bmp", MakeFrames(3, 8, 4, 24));
    // No file of that stem at all; and a number past the end of a sequence.
    for (const char *name : {"none0001.bmp", "walk0004.bmp"}) {
        SCOPED_TRACE(name);
        PAVIFILE pfile;
        EXPECT_HR(AVIERR_FILEREAD, Open(folder.Path() + name, READ_MODE, &pfile));
        EXPECT_EQ(nullptr, pfile);
        EXPECT_HR(S_OK, CanUnloadNow()) << "the failed object was released";
    }
}

// A frame cut short shows its own rows and black for the rest, never rows
// of the frame read before it; an empty frame, like a missing one, shows
// the whole frame read last.  Frames are read in the order 1, 2, 3, 2.
TEST_F(AviFile, FrameCutShortOrEmptyShowsNoMixedPicture)
{
    const LONG WIDTH = 6, HEIGHT = 4;
    const std::vector<Frame> frames = MakeFrames(3, WIDTH, HEIGHT, 24);
    // The rows that the file of frames[1] keeps when cut to half its pixel
    // bytes: the first half of the file, bottom rows in a bitmap file, top
    // rows in these top-down TGAs.
    auto halfOfSecond = [&](bool fTopRows) {
        Frame f = frames[1];
        const size_t cbHalf = f.rows.size() / 2;
        if (fTopRows)
            std::fill(f.rows.begin(), f.rows.begin() + cbHalf, 0);
        else
            std::fill(f.rows.begin() + cbHalf, f.rows.end(), 0);
        return f;
    };
    const struct {
        const char *label;
        const char *extension;
        bool fEmpty;
        Frame shown[4];   // for the reads of frames 1, 2, 3, 2
    } cases[] = {
        {"bitmaps, half the pixels", ".bmp", false,
         {frames[0], halfOfSecond(false), frames[2], halfOfSecond(false)}},
        {"TGAs, half the pixels", ".tga", false,
         {frames[0], halfOfSecond(true), frames[2], halfOfSecond(true)}},
        {"bitmaps, empty file", ".bmp", true, {frames[0], frames[0], frames[2], frames[2]}},
        {"TGAs, empty file", ".tga", true, {frames[0], frames[0], frames[2], frames[2]}},
    };
    const LONG kOrder[] = {0, 1, 2, 1};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kavi");
        const std::string first = WriteSequence(folder, "walk", c.extension, frames);
        const bool fTga = lstrcmpiA(c.extension, ".tga") == 0;
        std::vector<BYTE> second = fTga ? TgaBytes(frames[1]) : BmpBytes(frames[1]);
        const size_t cbPixels = fTga ? (size_t)WIDTH * 3 * HEIGHT : frames[1].rows.size();
        second.resize(c.fEmpty ? 0 : second.size() - cbPixels / 2);
        folder.Write(FrameName("walk", 2, c.extension), second);

        PAVIFILE pfile;
        ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
        PAVISTREAM ps = nullptr;
        ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
        for (size_t i = 0; i < ARRAYSIZE(kOrder); ++i) {
            SCOPED_TRACE("read " + std::to_string(i + 1) + ", frame " + std::to_string(kOrder[i] + 1));
            std::vector<BYTE> bits(frames[0].rows.size(), 0xCD);
            LONG cb = -1, cSamples = -1;
            EXPECT_HR(AVIERR_OK,
                      AVIStreamRead(ps, kOrder[i], 1, bits.data(), (LONG)bits.size(), &cb, &cSamples));
            EXPECT_EQ(1, cSamples);
            EXPECT_EQ("", FirstDifference(c.shown[i], bits.data(), cb < 0 ? 0 : (size_t)cb));
        }
        EXPECT_EQ(1u, AVIStreamRelease(ps));
        EXPECT_EQ(0u, AVIFileRelease(pfile));
    }
}

// One open of a sequence of files (some deleted after the open), read
// forwards, backwards and to and from the deleted frame; at each step the
// rows and the format are what a model of "the last frame read" says.
// nFormatFirst: 1 the format before the rows, 0 after, -1 in turn.
struct SequenceFile {
    Frame picture;             // what reading the file gives
    std::vector<BYTE> bytes;
    bool fGone;                // deleted after the open
};

void ReadInAnyOrder(const std::vector<SequenceFile> &files, const char *pszExtension, int nFormatFirst)
{
    TempFolder folder("kavi");
    const int cFiles = (int)files.size();
    for (int i = 0; i < cFiles; ++i)
        folder.Write(FrameName("walk", i + 1, pszExtension), files[i].bytes);
    const std::string ini = CONFIRMED_SETTINGS;
    folder.Write(FrameName("walk", 1, ".INI"), std::vector<BYTE>(ini.begin(), ini.end()));

    PAVIFILE pfile = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileOpenW(&pfile, Wide(folder.Path() + FrameName("walk", 1, pszExtension)).c_str(),
                                      OF_READ | OF_SHARE_DENY_WRITE, nullptr));
    for (int i = 0; i < cFiles; ++i) {
        if (files[i].fGone) {
            ASSERT_TRUE(DeleteFileA((folder.Path() + FrameName("walk", i + 1, pszExtension)).c_str()));
        }
    }
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));

    std::vector<int> order;
    for (int i = 0; i < cFiles; ++i)
        order.push_back(i);
    for (int i = cFiles - 1; i >= 0; --i)
        order.push_back(i);
    const int nGone =
        (int)(std::find_if(files.begin(), files.end(), [](const SequenceFile &f) { return f.fGone; }) - files.begin());
    for (int i : {1, nGone, 2, nGone, nGone - 1, nGone, 0, nGone, nGone + 1})
        order.push_back(i);

    const Frame *pLast = &files[0].picture;   // the open reads the first frame
    for (size_t step = 0; step < order.size(); ++step) {
        const int n = order[step];
        SCOPED_TRACE("step " + std::to_string(step) + ", frame " + std::to_string(n + 1));
        if (!files[n].fGone)
            pLast = &files[n].picture;
        const Frame &shown = *pLast;
        std::vector<BYTE> format(sizeof(BITMAPINFOHEADER) + 4 * shown.palette.size());
        const BITMAPINFOHEADER bi = FrameHeader(shown);
        memcpy(format.data(), &bi, sizeof(bi));
        if (!shown.palette.empty())
            memcpy(&format[sizeof(bi)], shown.palette.data(), 4 * shown.palette.size());

        const bool fFormatFirst = nFormatFirst < 0 ? step % 2 == 0 : nFormatFirst == 1;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == fFormatFirst) {
                std::vector<BYTE> got(format.size() + 16, 0xCD);
                LONG cb = (LONG)got.size();
                EXPECT_HR(AVIERR_OK, AVIStreamReadFormat(ps, n, got.data(), &cb));
                got.resize(cb < 0 ? 0 : (size_t)cb);
                EXPECT_EQ(format, got) << "format";
            } else {
                std::vector<BYTE> bits(shown.rows.size() + 64, 0xCD);
                LONG cb = -1;
                EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, bits.data(), (LONG)bits.size(), &cb, nullptr));
                EXPECT_EQ("", FirstDifference(shown, bits.data(), cb < 0 ? 0 : (size_t)cb)) << "rows";
            }
        }
    }
    EXPECT_EQ(1u, AVIStreamRelease(ps));
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

// Frames of one format go from their files straight into the client's
// buffer; the others are read into the handler's own.  Whatever the files
// and the order of the reads, each read and each format is the frame's own
// picture, or, for a file gone after the open, the picture of the last
// frame read, as a model of "the last frame read" says.
TEST_F(AviFile, EveryReadAndFormatIsTheFramesOwnInAnyOrder)
{
    using File = SequenceFile;
    auto plain = [](const Frame &f) { return File{f, BmpBytes(f), false}; };
    // Rows stored top row first: a negative height, the rows turned over.
    auto topDown = [](const Frame &f) {
        std::vector<BYTE> b = BmpBytes(f);
        const LONG lHeight = -f.height;
        memcpy(&b[22], &lHeight, 4);
        const size_t offRows = b.size() - f.rows.size();
        for (LONG y = 0; y < f.height; ++y)
            memcpy(&b[offRows + (size_t)y * f.Stride()], f.Row(f.height - 1 - y), f.Stride());
        return File{f, b, false};
    };
    // Eight bytes between the colour table and the rows, which bfOffBits skips.
    auto gap = [](const Frame &f) {
        std::vector<BYTE> b = BmpBytes(f);
        b.insert(b.end() - f.rows.size(), 8, 0xEE);
        b[10] += 8;
        return File{f, b, false};
    };
    // Half the pixel bytes: the first half of the rows, black for the rest.
    // (TGAs below: an ID field, alpha, run-length rows, padded rows, rows
    // cut short.)
    auto cut = [](const Frame &f) {
        File file{f, BmpBytes(f), false};
        file.bytes.resize(file.bytes.size() - f.rows.size() / 2);
        std::fill(file.picture.rows.begin() + f.rows.size() / 2, file.picture.rows.end(), 0);
        return file;
    };
    auto gone = [&](const Frame &f) { return File{f, BmpBytes(f), true}; };
    // Run-length files hold each row as one raw packet.
    auto tga = [](const Frame &f, BYTE bDescriptor, BYTE cbId, bool fAlpha, bool fRunLength = false) {
        std::vector<BYTE> b = {cbId, 0, (BYTE)(fRunLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
        Put16(b, (unsigned)f.width);
        Put16(b, (unsigned)f.height);
        b.push_back(fAlpha ? 32 : 24);
        b.push_back(bDescriptor);
        b.insert(b.end(), cbId, 0x55);
        for (LONG n = 0; n < f.height; ++n) {
            const BYTE *row = f.Row((bDescriptor & 0x20) ? f.height - 1 - n : n);
            if (fRunLength)
                b.push_back((BYTE)(f.width - 1));
            for (LONG x = 0; x < f.width; ++x) {
                b.insert(b.end(), row + 3 * x, row + 3 * x + 3);
                if (fAlpha)
                    b.push_back((BYTE)(0x80 + x));
            }
        }
        return File{f, b, false};
    };
    // A row and a half of the rows: the first row the file stores, black
    // for the rest.
    auto tgaCut = [&](const Frame &f, BYTE bDescriptor) {
        File file = tga(f, bDescriptor, 0, false);
        const size_t cbRow = 3 * (size_t)f.width;
        file.bytes.resize(18 + cbRow + cbRow / 2);
        const LONG yKept = (bDescriptor & 0x20) ? f.height - 1 : 0;
        for (LONG y = 0; y < f.height; ++y)
            if (y != yKept)
                std::fill(file.picture.rows.begin() + y * f.Stride(), file.picture.rows.begin() + (y + 1) * f.Stride(), 0);
        return file;
    };
    Frame otherColours = MakeFrame(6, 3, 8, 2);
    otherColours.palette[otherColours.rows[0]].rgbGreen ^= 0xFF;

    const struct {
        const char *label;
        const char *extension;
        std::vector<SequenceFile> files;
    } cases[] = {
        {"bitmaps", ".bmp",
         {plain(MakeFrame(6, 3, 8, 0)), plain(MakeFrame(6, 3, 8, 1)), plain(otherColours),
          plain(MakeFrame(6, 3, 8, 3)), plain(MakeFrame(5, 3, 24, 4)), topDown(MakeFrame(5, 3, 24, 5)),
          gap(MakeFrame(5, 3, 24, 6)), gone(MakeFrame(5, 3, 24, 7)), cut(MakeFrame(5, 3, 24, 8)),
          plain(MakeFrame(5, 3, 24, 9))}},
        {"TGAs", ".tga",
         {tga(MakeFrame(4, 2, 24, 0), 0, 0, false), tga(MakeFrame(4, 2, 24, 1), 0x20, 0, false),
          tga(MakeFrame(4, 2, 24, 2), 0, 5, false), tga(MakeFrame(4, 2, 24, 3), 0x28, 0, true),
          tga(MakeFrame(4, 2, 24, 4), 0x20, 0, false, true), tga(MakeFrame(5, 2, 24, 5), 0, 0, false),
          tga(MakeFrame(5, 2, 24, 6), 0x20, 0, true, true), tga(MakeFrame(4, 2, 24, 7), 0, 0, false),
          File{MakeFrame(4, 2, 24, 8), TgaBytes(MakeFrame(4, 2, 24, 8)), true},
          tga(MakeFrame(4, 2, 24, 9), 0x20, 0, false), tgaCut(MakeFrame(4, 2, 24, 10), 0),
          tgaCut(MakeFrame(4, 2, 24, 11), 0x20), tga(MakeFrame(4, 2, 24, 12), 0, 0, false)}},
    };
    // Each sequence is read three times: the rows of each step before its
    // format, the format before the rows, and the two orders in turn.
    enum { ROWS_FIRST, FORMAT_FIRST, IN_TURN };
    for (const auto &c : cases) {
        for (int nMode : {ROWS_FIRST, FORMAT_FIRST, IN_TURN}) {
            SCOPED_TRACE(std::string(c.label) + ", reading mode " + std::to_string(nMode));
            ReadInAnyOrder(c.files, c.extension, nMode == IN_TURN ? -1 : nMode == FORMAT_FIRST);
        }
    }
}

TEST(AviFileIds, OurInterfaceIdsAreTheDocumentedOnes)
{
    const struct {
        const char *name;
        const IID *pOurs;
        const char *documented;
    } cases[] = {
        {"IID_IAVIFile", &IID_IAVIFile, "{00020020-0000-0000-C000-000000000046}"},
        {"IID_IAVIStream", &IID_IAVIStream, "{00020021-0000-0000-C000-000000000046}"},
        {"IID_IAVIStreaming", &IID_IAVIStreaming, "{00020022-0000-0000-C000-000000000046}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.documented, GuidText(*c.pOurs)) << c.name;
}

// ---- a real client's whole job --------------------------------------------------------

// 120 frames saved through AVISaveV as an uncompressed AVI; ffprobe counts
// them and ffmpeg decodes every one back to the pixels the files hold.
TEST_F(AviFile, SavesUncompressedAviThatFfmpegDecodes)
{
    if (!UnixFileExists("/usr/bin/ffprobe") || !UnixFileExists("/usr/bin/ffmpeg")) {
        FAIL() << "/usr/bin/ffprobe or /usr/bin/ffmpeg is missing: install Debian's ffmpeg "
                  "(bash tools/setup-machine.sh)";
    }

    const int FRAMES = 120;
    const LONG WIDTH = 33, HEIGHT = 20;   // odd width: every row padded
    TempFolder folder("kavi");
    const std::vector<Frame> frames = MakeFrames(FRAMES, WIDTH, HEIGHT, 24);
    const std::string first = WriteSequence(folder, "walk", ".bmp", frames);

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    const std::string avi = folder.Path() + "walk.avi";
    EXPECT_HR(AVIERR_OK, SaveAsUncompressedAvi(pfile, avi, false));
    EXPECT_EQ(0u, AVIFileRelease(pfile));
    ASSERT_TRUE(FileExists(avi));

    std::string output;
    EXPECT_EQ(0, RunUnix(folder,
                         "/usr/bin/ffprobe -v error -count_frames -show_entries "
                         "stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 walk.avi",
                         &output))
        << output;
    EXPECT_EQ("33,20,15/1,120\n", output);

    ASSERT_EQ(0, RunUnix(folder,
                         "/usr/bin/ffmpeg -v error -nostdin -y -i walk.avi -f rawvideo "
                         "-pix_fmt bgr24 walk.raw",
                         &output))
        << output;
    const std::string raw = ReadFileBytes(folder.Path() + "walk.raw");
    const size_t cbRow = 3 * WIDTH, cbFrame = cbRow * HEIGHT;
    ASSERT_EQ(cbFrame * FRAMES, raw.size());
    // ffmpeg gives rows top-down, without padding.
    for (int n = 0; n < FRAMES; ++n) {
        for (LONG y = 0; y < HEIGHT; ++y) {
            const BYTE *pDecoded = (const BYTE *)raw.data() + n * cbFrame + y * cbRow;
            const BYTE *pSource = frames[n].Row(HEIGHT - 1 - y);
            const BYTE *pEnd = pSource + cbRow;
            auto mismatch = std::mismatch(pSource, pEnd, pDecoded);
            if (mismatch.first != pEnd) {
                const size_t i = mismatch.first - pSource;
                ADD_FAILURE() << "frame " << n << ", pixel (" << i / 3 << ", " << y
                              << ") from the top, channel " << i % 3 << ": decoded "
                              << (int)*mismatch.second << ", source " << (int)*mismatch.first;
                return;
            }
        }
    }
}

// The command-line client: its exit codes, what it prints, and an AVI it
// saves, read back through AVIFile.
TEST_F(AviFile, ToolReportsAndSaves)
{
    const std::string tool = ExeFolder() + "avitool.exe";
    ASSERT_TRUE(FileExists(tool)) << tool << " is not built";
    TempFolder folder("kavi");
    const std::vector<Frame> frames = MakeFrames(3, 33, 20, 24);
    const std::string first = WriteSequence(folder, "walk", ".bmp", frames);
    const std::string avi = folder.Path() + "tool.avi";
    const std::string output = folder.Path() + "tool.txt";

    const struct {
        std::string arguments;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 2, {"usage: avitool info FILE"}},
        {"info", 2, {"usage: avitool info FILE"}},
        {"play \"" + first + "\"", 2, {"usage: avitool info FILE"}},
        {"info \"" + folder.Path() + "none0001.bmp\"", 1,
         {"avitool: AVIFileOpen of " + folder.Path() + "none0001.bmp failed: hr 0x8004406D"}},
        {"info \"" + first + "\"", 0,
         {"file type:          Lumavex Frame Sequence",
          "caps:               0x00000013 (can read, can write, all key frames)",
          "size:               33 x 20", "rate/scale:         15/1 (15.000 a second)",
          "length:             3", "suggested buffer:   2000", "stream 0",
          "  type:             'vids'", "  frame:            0,0 - 33,20",
          "  name:             Lumavex Frame Sequence walk0001.bmp",
          "  compression:      BI_RGB", "  bit count:        24"}},
        {"save \"" + first + "\" \"" + avi + "\"", 0,
         {"stream 0: video, 3 frames, 33 x 20, rate 15/1 (15.000 a second)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("avitool " + c.arguments);
        EXPECT_EQ(c.exitCode, RunProgram("\"" + tool + "\" " + c.arguments, output.c_str()));
        std::string text = ReadFileBytes(output);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        for (const std::string &line : c.lines)
            EXPECT_NE(std::string::npos, ("\n" + text).find("\n" + line + "\n"))
                << "no line \"" << line << "\" in:\n" << text;
    }

    // The AVI that the tool saved, through the platform's own AVI handler.
    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(avi, READ_MODE, &pfile));
    AVIFILEINFOW fi;
    EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
    EXPECT_EQ(3u, fi.dwLength);
    EXPECT_EQ(15u, fi.dwRate);
    EXPECT_EQ(1u, fi.dwScale);
    EXPECT_EQ(33u, fi.dwWidth);
    EXPECT_EQ(20u, fi.dwHeight);
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
    for (int n = 0; n < 3; ++n) {
        std::vector<BYTE> bits(frames[n].rows.size());
        LONG cb = 0;
        EXPECT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, bits.data(), (LONG)bits.size(), &cb, nullptr));
        EXPECT_EQ("", FirstDifference(frames[n], bits.data(), (size_t)cb)) << "frame " << n;
    }
    AVIStreamRelease(ps);
    AVIFileRelease(pfile);
}

// ---- writing --------------------------------------------------------------------------

// Create mode accepts a stream and frames but makes no file: neither the
// frame file named in the open, which already holds a frame, nor any other.
TEST_F(AviFile, CreateModeTakesFramesAndLeavesTheDiskAlone)
{
    TempFolder folder("kavi");
    const Frame frame = MakeFrame(8, 4, 24, 0);
    const std::string path = folder.Write("out0001.bmp", BmpBytes(frame));
    const std::string original = ReadFileBytes(path);

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(path, OF_CREATE | OF_WRITE, &pfile));
    EXPECT_EQ(original, ReadFileBytes(path)) << "the open changed the frame file";

    PAVISTREAM ps = (PAVISTREAM)(ULONG_PTR)0xdeadbeef;
    EXPECT_HR(AVIERR_ERROR, AVIFileGetStream(pfile, &ps, 0, 0)) << "no stream before one is created";

    AVISTREAMINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    si.dwSuggestedBufferSize = (DWORD)frame.rows.size();
    SetRect(&si.rcFrame, 0, 0, frame.width, frame.height);
    ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileCreateStreamW(pfile, &ps, &si));
    ASSERT_NE(nullptr, ps);
    PAVISTREAM pGot = nullptr;
    EXPECT_HR(AVIERR_OK, AVIFileGetStream(pfile, &pGot, 0, 0));
    EXPECT_EQ(ps, pGot);
    if (pGot != nullptr)
        AVIStreamRelease(pGot);

    BITMAPINFOHEADER bi = FrameHeader(frame);
    EXPECT_HR(AVIERR_OK, AVIStreamSetFormat(ps, 0, &bi, sizeof(bi)));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Frame f = MakeFrame(8, 4, 24, n);
        LONG cSamples = -1, cb = -1;
        EXPECT_HR(AVIERR_OK, AVIStreamWrite(ps, n, 1, (LPVOID)f.rows.data(), (LONG)f.rows.size(),
                                            AVIIF_KEYFRAME, &cSamples, &cb));
        EXPECT_EQ(1, cSamples);
        EXPECT_EQ((LONG)f.rows.size(), cb);
    }

    AVIFILEINFOW fi;
    EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
    EXPECT_EQ(0u, fi.dwLength) << "written frames are not kept";

    IPersistFile *pPersist = nullptr;
    ASSERT_HR(S_OK, pfile->QueryInterface(IID_IPersistFile, (void **)&pPersist));
    EXPECT_HR(AVIERR_UNSUPPORTED, pPersist->IsDirty());
    // Saving only tells the user, in a message box that returns at once here.
    EXPECT_HR(S_OK, pPersist->Save(Wide(path).c_str(), TRUE));
    pPersist->Release();

    AVIStreamRelease(ps);
    EXPECT_EQ(0u, AVIFileRelease(pfile));
    EXPECT_EQ(std::vector<std::string>{"out0001.bmp"}, folder.FileNames());
    EXPECT_EQ(original, ReadFileBytes(path));
}

} // namespace
