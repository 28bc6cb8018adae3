// Sequences in the formats users make today, the way AVIFile programs meet
// them: PNG, JPEG and TIFF frames, and bitmaps with the header versions and
// compressions that other programs write, read through the platform's own
// AVIFile library after regsvr32.  Every frame is compared with what
// ImageMagick decodes from the same file.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "PngWriter.h"
#include "AviSave.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "guids.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

::testing::Environment *const g_pRegistered = ::testing::AddGlobalTestEnvironment(new RegisteredLibrary);

class AviFileFormats : public ::testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }
    static const UINT READ_MODE = OF_READ | OF_SHARE_DENY_WRITE;
};

const char SETTINGS[] = "[FRAME SEQUENCE SETTINGS]\nfWaveFile=0\nWaveFileName=\nFrameRateInFPS=12\nfSaved=1\n";

// Pixels of frame n: red, green, blue, top row first.
std::vector<BYTE> Rgb(LONG width, LONG height, int n)
{
    std::vector<BYTE> rgb;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            rgb.push_back((BYTE)(x * 19 + n * 40));
            rgb.push_back((BYTE)(y * 23 + n * 7));
            rgb.push_back((BYTE)((x ^ y) * 11 + n * 3));
        }
    return rgb;
}

// ImageMagick's decode of a file in the folder: 'rgb' or 'rgba' samples,
// top row first.
std::string MagickDecode(const TempFolder &folder, const std::string &name, const char *pszMap)
{
    std::string output;
    const int rc = RunUnix(folder, "convert '" + name + "' -depth 8 " + pszMap + ":'" + name + ".raw'", &output);
    if (rc != 0) {
        ADD_FAILURE() << "convert " << name << ": " << output;
        return std::string();
    }
    return ReadFileBytes(folder.Path() + name + ".raw");
}

// Where a frame read through AVIFile (bottom-up, padded rows of 24 or 32
// bits) first differs from ImageMagick's decode by more than tolerance, or "".
std::string Compare(const std::vector<BYTE> &frame, const BITMAPINFOHEADER &bi, const std::string &magick,
                    int tolerance)
{
    const int channels = bi.biBitCount / 8;
    const size_t stride = ((size_t)bi.biWidth * bi.biBitCount + 31) / 32 * 4;
    if (magick.size() != (size_t)bi.biWidth * bi.biHeight * channels)
        return "ImageMagick gave " + std::to_string(magick.size()) + " bytes";
    for (LONG y = 0; y < bi.biHeight; ++y)
        for (LONG x = 0; x < bi.biWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                // Ours is blue, green, red (alpha); ImageMagick's red, green, blue (alpha).
                const int ours = frame[(bi.biHeight - 1 - y) * stride + x * channels + c];
                const int mc = c < 3 ? 2 - c : 3;
                const int theirs = (BYTE)magick[((size_t)y * bi.biWidth + x) * channels + mc];
                if (abs(ours - theirs) > tolerance) {
                    std::ostringstream text;
                    text << "pixel (" << x << ", " << y << ") from the top, channel " << c << ": " << ours
                         << ", ImageMagick " << theirs;
                    return text.str();
                }
            }
    return std::string();
}

struct FormatCase {
    const char *label;
    const char *extension;      // as the files are named
    const CLSID *pClsid;
    const char *magickOptions;  // how ImageMagick writes the frames from PNGs
    WORD bits;                  // the stream's depth
    int tolerance;              // per channel, against ImageMagick's decode
};

// JPEG decoders round the inverse transform each their own way.
const FormatCase FORMATS[] = {
    {"PNG", ".png", &CLSID_Kestrova_PNG, nullptr, 24, 0},
    {"PNG with alpha", ".png", &CLSID_Kestrova_PNG, "-alpha set -channel A -fx 0.5", 32, 0},
    {"JPEG", ".jpg", &CLSID_Kestrova_JPG, "-quality 90", 24, 3},
    {"JPEG, four letters", ".jpeg", &CLSID_Kestrova_JPEG, "-quality 90", 24, 3},
    {"TIFF, LZW", ".tif", &CLSID_Kestrova_TIF, "-compress lzw", 24, 0},
    // The platform's AVIFile looks up the first three letters of the
    // extension: .tiff files open with the TIF class, .jpeg ones with the
    // class of JPEG's second entry, JPE.
    {"TIFF, four letters", ".tiff", &CLSID_Kestrova_TIF, "-compress zip", 24, 0},
    {"BMP, ImageMagick's default version-5 header", ".bmp", &CLSID_Kestrova_BMP, "-type truecolor", 24, 0},
};

TEST_F(AviFileFormats, SequencesOpenAndEveryFrameEqualsTheReferenceDecode)
{
    const int FRAMES = 3;
    const LONG W = 13, H = 7;   // odd width: padded rows
    for (const FormatCase &c : FORMATS) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kfmt");
        std::string commands;
        for (int n = 0; n < FRAMES; ++n) {
            char szPng[32], szFrame[32];
            wsprintfA(szPng, "src%d.png", n);
            wsprintfA(szFrame, "walk%04d%s", n + 1, c.extension);
            folder.Write(szPng, PngBytes(W, H, 3, Rgb(W, H, n)));
            if (c.magickOptions == nullptr) {
                CopyFileA((folder.Path() + szPng).c_str(), (folder.Path() + szFrame).c_str(), FALSE);
            } else {
                commands += std::string("convert ") + szPng + " " + c.magickOptions + " " + szFrame + "\n";
            }
        }
        std::string output;
        if (!commands.empty()) {
            ASSERT_EQ(0, RunUnix(folder, commands, &output)) << output;
        }
        folder.Write("walk0001.INI", std::vector<BYTE>(SETTINGS, SETTINGS + sizeof(SETTINGS) - 1));
        const std::string first = folder.Path() + "walk0001" + c.extension;

        PAVIFILE pfile = nullptr;
        ASSERT_HR(AVIERR_OK, AVIFileOpenW(&pfile, Wide(first).c_str(), READ_MODE, nullptr));
        IPersistFile *pPersist = nullptr;
        ASSERT_HR(S_OK, pfile->QueryInterface(IID_IPersistFile, (void **)&pPersist));
        CLSID clsid = GUID_NULL;
        EXPECT_HR(S_OK, pPersist->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualCLSID(*c.pClsid, clsid)) << "the class of the extension";
        pPersist->Release();

        AVIFILEINFOW fi;
        EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
        EXPECT_EQ((DWORD)FRAMES, fi.dwLength);
        EXPECT_EQ(12u, fi.dwRate);
        EXPECT_EQ((DWORD)W, fi.dwWidth);
        EXPECT_EQ((DWORD)H, fi.dwHeight);

        PAVISTREAM ps = nullptr;
        ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
        for (int n = 0; n < FRAMES; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            BITMAPINFOHEADER bi;
            LONG cbFormat = sizeof(bi);
            ASSERT_HR(AVIERR_OK, AVIStreamReadFormat(ps, n, &bi, &cbFormat));
            EXPECT_EQ((LONG)sizeof(bi), cbFormat);
            EXPECT_EQ(c.bits, bi.biBitCount);
            EXPECT_EQ((DWORD)BI_RGB, bi.biCompression);
            EXPECT_EQ(W, bi.biWidth);
            EXPECT_EQ(H, bi.biHeight);
            std::vector<BYTE> frame(bi.biSizeImage, 0xCD);
            LONG cb = -1;
            ASSERT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, frame.data(), (LONG)frame.size(), &cb, nullptr));
            EXPECT_EQ((LONG)frame.size(), cb);
            char szFrame[32];
            wsprintfA(szFrame, "walk%04d%s", n + 1, c.extension);
            EXPECT_EQ("", Compare(frame, bi, MagickDecode(folder, szFrame, c.bits == 32 ? "rgba" : "rgb"),
                                  c.tolerance));
        }
        AVIStreamRelease(ps);
        EXPECT_EQ(0u, AVIFileRelease(pfile));
    }
}

// Frames of one PNG sequence that change size or gain alpha: each is read
// with its own format, as bitmap sequences are.
TEST_F(AviFileFormats, EachPngFrameHasItsOwnFormat)
{
    TempFolder folder("kfmt");
    const struct {
        LONG width, height;
        unsigned channels;
    } kFrames[] = {{8, 4, 3}, {11, 6, 3}, {11, 6, 4}, {8, 4, 3}};
    for (int n = 0; n < (int)ARRAYSIZE(kFrames); ++n) {
        const auto &f = kFrames[n];
        std::vector<BYTE> samples;
        const std::vector<BYTE> rgb = Rgb(f.width, f.height, n);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            samples.insert(samples.end(), rgb.begin() + i, rgb.begin() + i + 3);
            if (f.channels == 4)
                samples.push_back((BYTE)(i * 5));
        }
        char szName[32];
        wsprintfA(szName, "walk%04d.png", n + 1);
        folder.Write(szName, PngBytes(f.width, f.height, f.channels, samples));
    }
    folder.Write("walk0001.INI", std::vector<BYTE>(SETTINGS, SETTINGS + sizeof(SETTINGS) - 1));

    PAVIFILE pfile = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileOpenA(&pfile, (folder.Path() + "walk0001.png").c_str(), READ_MODE, nullptr));
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));
    // Read in an order that changes the format at every step.
    for (int n : {0, 1, 2, 3, 2, 0}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const auto &f = kFrames[n];
        BITMAPINFOHEADER bi;
        LONG cbFormat = sizeof(bi);
        ASSERT_HR(AVIERR_OK, AVIStreamReadFormat(ps, n, &bi, &cbFormat));
        EXPECT_EQ(f.width, bi.biWidth);
        EXPECT_EQ(f.height, bi.biHeight);
        EXPECT_EQ(f.channels == 4 ? 32 : 24, bi.biBitCount);
        const size_t stride = ((size_t)f.width * bi.biBitCount + 31) / 32 * 4;
        std::vector<BYTE> frame(stride * f.height + 16, 0xCD);
        LONG cb = -1;
        ASSERT_HR(AVIERR_OK, AVIStreamRead(ps, n, 1, frame.data(), (LONG)frame.size(), &cb, nullptr));
        EXPECT_EQ((LONG)(stride * f.height), cb);
        // The top-left pixel, blue first, is in the last row.
        const std::vector<BYTE> rgb = Rgb(f.width, f.height, n);
        const BYTE *pTopLeft = &frame[stride * (f.height - 1)];
        EXPECT_EQ(rgb[2], pTopLeft[0]);
        EXPECT_EQ(rgb[1], pTopLeft[1]);
        EXPECT_EQ(rgb[0], pTopLeft[2]);
    }
    AVIStreamRelease(ps);
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

// A frame that the imaging component cannot decode is a failed frame like
// any other: the open of a sequence whose first frame is not a PNG fails.
TEST_F(AviFileFormats, UndecodableFirstFrameFailsTheOpen)
{
    TempFolder folder("kfmt");
    const std::string text = "this is no picture at all";
    folder.Write("walk0001.png", std::vector<BYTE>(text.begin(), text.end()));
    folder.Write("walk0001.INI", std::vector<BYTE>(SETTINGS, SETTINGS + sizeof(SETTINGS) - 1));
    PAVIFILE pfile = (PAVIFILE)(ULONG_PTR)0xdeadbeef;
    EXPECT_HR(AVIERR_MEMORY, AVIFileOpenA(&pfile, (folder.Path() + "walk0001.png").c_str(), READ_MODE, nullptr));
    EXPECT_EQ(nullptr, pfile);
}

// A PNG sequence with a sound track saved as an AVI: ffprobe sees both
// streams and ffmpeg decodes the frames to the pixels written.
TEST_F(AviFileFormats, PngSequenceWithSoundSavesAsAvi)
{
    if (!UnixFileExists("/usr/bin/ffprobe") || !UnixFileExists("/usr/bin/ffmpeg"))
        FAIL() << "ffmpeg is missing: bash tools/setup-machine.sh";
    const int FRAMES = 10;
    const LONG W = 13, H = 7;
    TempFolder folder("kfmt");
    for (int n = 0; n < FRAMES; ++n) {
        char szName[32];
        wsprintfA(szName, "walk%04d.png", n + 1);
        folder.Write(szName, PngBytes(W, H, 3, Rgb(W, H, n)));
    }
    // Half a second of 8 kHz 8-bit mono sound.
    std::vector<BYTE> wav = {'R', 'I', 'F', 'F'};
    Put32(wav, 4 + 8 + 16 + 8 + 4000);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(wav, 16);
    Put16(wav, WAVE_FORMAT_PCM);
    Put16(wav, 1);
    Put32(wav, 8000);
    Put32(wav, 8000);
    Put16(wav, 1);
    Put16(wav, 8);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    Put32(wav, 4000);
    for (int i = 0; i < 4000; ++i)
        wav.push_back((BYTE)(128 + (i % 50) - 25));
    const std::string wavPath = folder.Write("sound.wav", wav);
    const std::string ini = "[FRAME SEQUENCE SETTINGS]\nfWaveFile=1\nWaveFileName=" + wavPath
                            + "\nFrameRateInFPS=20\nfSaved=1\n";
    folder.Write("walk0001.INI", std::vector<BYTE>(ini.begin(), ini.end()));

    PAVIFILE pfile = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileOpenA(&pfile, (folder.Path() + "walk0001.png").c_str(), READ_MODE, nullptr));
    const std::string avi = folder.Path() + "walk.avi";
    EXPECT_HR(AVIERR_OK, SaveAsUncompressedAvi(pfile, avi, true));
    EXPECT_EQ(0u, AVIFileRelease(pfile));

    std::string output;
    EXPECT_EQ(0, RunUnix(folder,
                         "/usr/bin/ffprobe -v error -count_frames -select_streams v -show_entries "
                         "stream=width,height,nb_read_frames -of csv=p=0 walk.avi\n"
                         "/usr/bin/ffprobe -v error -select_streams a -show_entries stream=sample_rate,channels "
                         "-of csv=p=0 walk.avi",
                         &output))
        << output;
    EXPECT_EQ("13,7,10\n8000,1\n", output);
    ASSERT_EQ(0, RunUnix(folder, "/usr/bin/ffmpeg -v error -nostdin -y -i walk.avi -f rawvideo -pix_fmt rgb24 walk.raw",
                         &output))
        << output;
    std::string want;
    for (int n = 0; n < FRAMES; ++n) {
        const std::vector<BYTE> rgb = Rgb(W, H, n);
        want.append(rgb.begin(), rgb.end());
    }
    EXPECT_TRUE(want == ReadFileBytes(folder.Path() + "walk.raw")) << "the frames ffmpeg decodes";
}

} // namespace
