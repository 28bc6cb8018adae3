// The sound track of a sequence the way AVIFile programs meet it: the built
// KESTROVA.dll registered with the platform's regsvr32, a sequence of bitmaps
// whose settings name a WAV file, opened through the platform's own AVIFile
// library.  The samples read back are compared with the WAV file's bytes, an
// AVI saved with both streams is decoded by ffmpeg, and a second process
// checks how the open sequence shares its WAV file.  No display: a properties
// dialog that an open asks for counts as cancelled.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

#include "AviSave.h"
#include "TempFolder.h"
#include "WineHost.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- fixtures: frames, sound and settings ------------------------------------------

void PutFourCC(std::vector<BYTE> &b, const char *psz)
{
    b.insert(b.end(), psz, psz + 4);
}

// A 24-bit bitmap file of frame n, its pixels moving with n.
std::vector<BYTE> BmpBytes(LONG width, LONG height, int n)
{
    const unsigned long stride = ((unsigned long)width * 24 + 31) / 32 * 4;
    const unsigned long cbBits = stride * height;
    std::vector<BYTE> b;
    PutBitmapFileHeaders(b, width, height, 24, 0, cbBits);
    for (LONG y = 0; y < height; ++y) {
        for (unsigned long i = 0; i < stride; ++i)
            b.push_back(i < 3ul * width ? (BYTE)(i * 8 + y * 12 + n * 5) : 0);
    }
    return b;
}

// The sound of every test: PCM, 22050 Hz, 16 bits, stereo.
const DWORD RATE = 22050;
const WORD CHANNELS = 2, BITS = 16, BLOCK = CHANNELS * BITS / 8;

// The 'fmt ' chunk's contents: a WAVEFORMATEX with no extra bytes.
std::vector<BYTE> PcmFormatBytes()
{
    std::vector<BYTE> b;
    Put16(b, WAVE_FORMAT_PCM);
    Put16(b, CHANNELS);
    Put32(b, RATE);
    Put32(b, RATE * BLOCK);
    Put16(b, BLOCK);
    Put16(b, BITS);
    Put16(b, 0);   // cbSize
    return b;
}

// Sample bytes of the given number of blocks; the two channels run apart,
// so that a swapped, shifted or dropped sample shows.
std::vector<BYTE> SampleBytes(DWORD blocks)
{
    std::vector<BYTE> b;
    for (DWORD i = 0; i < blocks; ++i) {
        Put16(b, (i * 97 + 20000) & 0xFFFF);
        Put16(b, ~(i * 311) & 0xFFFF);
    }
    return b;
}

std::vector<BYTE> WavBytes(const std::vector<BYTE> &format, const std::vector<BYTE> &samples)
{
    std::vector<BYTE> b;
    PutFourCC(b, "RIFF");
    Put32(b, 4 + 8 + format.size() + 8 + samples.size());
    PutFourCC(b, "WAVE");
    PutFourCC(b, "fmt ");
    Put32(b, format.size());
    b.insert(b.end(), format.begin(), format.end());
    PutFourCC(b, "data");
    Put32(b, samples.size());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Settings a user confirmed at 15 frames a second, with the sound track
// switched on or off and the WAV file named as given.
std::string Settings(bool fWaveFile, const std::string &waveFileName)
{
    return std::string("[FRAME SEQUENCE SETTINGS]\nfWaveFile=") + (fWaveFile ? "1" : "0")
           + "\nWaveFileName=" + waveFileName + "\nFrameRateInFPS=15\nfSaved=1\n";
}

std::string FrameName(int number, const char *pszExtension)
{
    char sz[MAX_PATH];
    wsprintfA(sz, "walk%04d%s", number, pszExtension);
    return sz;
}

// Writes walk0001.bmp, walk0002.bmp, ... and, when pszSettings is given,
// walk0001.INI beside them.  Gives the path of the first frame.
std::string WriteSequence(const TempFolder &folder, int frames, const char *pszSettings,
                          LONG width = 9, LONG height = 5)
{
    for (int n = 0; n < frames; ++n)
        folder.Write(FrameName(n + 1, ".bmp"), BmpBytes(width, height, n));
    if (pszSettings != nullptr) {
        const std::string ini = pszSettings;
        folder.Write(FrameName(1, ".INI"), std::vector<BYTE>(ini.begin(), ini.end()));
    }
    return folder.Path() + FrameName(1, ".bmp");
}

std::string Bytes(const std::vector<BYTE> &b)
{
    return std::string(b.begin(), b.end());
}

// Where two runs of sample bytes first differ, counted in blocks from
// firstBlock, or "" when they are the same.
std::string FirstDifference(const std::vector<BYTE> &expected, const BYTE *pActual, size_t cbActual,
                            DWORD firstBlock = 0)
{
    if (cbActual != expected.size())
        return "size " + std::to_string(cbActual) + ", expected " + std::to_string(expected.size());
    auto mismatch = std::mismatch(expected.begin(), expected.end(), pActual);
    if (mismatch.first == expected.end())
        return std::string();
    const size_t i = mismatch.first - expected.begin();
    std::ostringstream text;
    text << "block " << firstBlock + i / BLOCK << ", byte " << i % BLOCK << ": "
         << (int)*mismatch.second << ", expected " << (int)*mismatch.first;
    return text.str();
}

// ---- the library, registered for the whole run ------------------------------------

// The sharing probe: set in the second process this program starts.
const char PROBE_WAV[] = "KESTROVA_PROBE_WAV";
const char PROBE_READ[] = "KESTROVA_PROBE_READ";
const char PROBE_WRITE[] = "KESTROVA_PROBE_WRITE";

// The sharing probe needs no registration of its own.
::testing::Environment *const g_pRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisteredLibrary(PROBE_WAV));

class AviFileAudio : public ::testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }

    static HRESULT Open(const std::string &path, UINT uMode, PAVIFILE *ppfile)
    {
        *ppfile = (PAVIFILE)(ULONG_PTR)0xdeadbeef;
        return AVIFileOpenW(ppfile, Wide(path).c_str(), uMode, nullptr);
    }

    static DWORD StreamCount(PAVIFILE pfile)
    {
        AVIFILEINFOW fi;
        FillMemory(&fi, sizeof(fi), 0xCD);
        EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
        return fi.dwStreams;
    }

    static const UINT READ_MODE = OF_READ | OF_SHARE_DENY_WRITE;
};

// ---- reading ----------------------------------------------------------------------

TEST_F(AviFileAudio, NamedWaveIsTheSecondStream)
{
    const DWORD BLOCKS = 2500;
    const std::vector<BYTE> format = PcmFormatBytes();
    const std::vector<BYTE> samples = SampleBytes(BLOCKS);
    TempFolder folder("kaud");
    const std::string wav = folder.Write("track.wav", WavBytes(format, samples));
    const std::string wavOnDisk = ReadFileBytes(wav);
    const std::string first = WriteSequence(folder, 4, Settings(true, wav).c_str());

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    ASSERT_NE(nullptr, pfile);
    AVIFILEINFOW fi;
    FillMemory(&fi, sizeof(fi), 0xCD);
    EXPECT_HR(AVIERR_OK, AVIFileInfoW(pfile, &fi, sizeof(fi)));
    EXPECT_EQ(2u, fi.dwStreams);
    EXPECT_EQ(4u, fi.dwLength) << "the file's length counts frames";
    EXPECT_EQ(15u, fi.dwRate);

    // The audio stream by number and by type; the video stream stays first.
    PAVISTREAM pAudio = nullptr, pVideo = nullptr;
    const struct {
        DWORD fccType;
        LONG lParam;
        HRESULT hr;
        PAVISTREAM *ppExpected;
    } cases[] = {
        {0, 1, AVIERR_OK, &pAudio},
        {streamtypeAUDIO, 0, AVIERR_OK, &pAudio},
        {0, 0, AVIERR_OK, &pVideo},
        {streamtypeVIDEO, 0, AVIERR_OK, &pVideo},
        {streamtypeAUDIO, 1, AVIERR_NODATA, nullptr},
        {0, 2, AVIERR_NODATA, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + HrText((HRESULT)c.fccType) + ", number " + std::to_string(c.lParam));
        PAVISTREAM ps = (PAVISTREAM)(ULONG_PTR)0xdeadbeef;
        const HRESULT hr = AVIFileGetStream(pfile, &ps, c.fccType, c.lParam);
        EXPECT_HR(c.hr, hr);
        if (FAILED(hr)) {
            EXPECT_EQ((PAVISTREAM)(ULONG_PTR)0xdeadbeef, ps) << "left alone on failure";
            continue;
        }
        ASSERT_NE(nullptr, ps);
        if (c.ppExpected == nullptr) {
            AVIStreamRelease(ps);
            continue;
        }
        if (*c.ppExpected == nullptr)
            *c.ppExpected = ps;
        EXPECT_EQ(*c.ppExpected, ps);
        EXPECT_EQ(1u, AVIStreamRelease(ps)) << "the file holds the rest";
    }
    ASSERT_NE(nullptr, pAudio);
    EXPECT_NE(pVideo, pAudio);
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &pAudio, streamtypeAUDIO, 0));

    AVISTREAMINFOW si;
    FillMemory(&si, sizeof(si), 0xCD);
    EXPECT_HR(AVIERR_OK, AVIStreamInfoW(pAudio, &si, sizeof(si)));
    EXPECT_EQ(streamtypeAUDIO, si.fccType);
    EXPECT_EQ(0u, si.fccHandler);
    EXPECT_EQ(0u, si.dwFlags);
    EXPECT_EQ(0u, si.dwCaps);
    EXPECT_EQ(0u, si.wPriority);
    EXPECT_EQ(0u, si.wLanguage);
    EXPECT_EQ((DWORD)BLOCK, si.dwScale);
    EXPECT_EQ(RATE * BLOCK, si.dwRate);
    EXPECT_EQ(0u, si.dwStart);
    EXPECT_EQ(BLOCKS, si.dwLength);
    EXPECT_EQ(0u, si.dwInitialFrames);
    EXPECT_EQ(0u, si.dwSuggestedBufferSize);
    EXPECT_EQ(0u, si.dwQuality);
    EXPECT_EQ((DWORD)BLOCK, si.dwSampleSize);
    EXPECT_EQ(0, si.rcFrame.left);
    EXPECT_EQ(0, si.rcFrame.top);
    EXPECT_EQ(0, si.rcFrame.right);
    EXPECT_EQ(0, si.rcFrame.bottom);
    EXPECT_EQ(0u, si.dwEditCount);
    EXPECT_EQ(0u, si.dwFormatChangeCount);
    EXPECT_EQ("Lumavex Frame Sequence track.wav", Narrow(si.szName));
    EXPECT_EQ(0, AVIStreamStart(pAudio));
    EXPECT_EQ((LONG)BLOCKS, AVIStreamLength(pAudio));

    // The format: its size, all of it, and a buffer two bytes short.
    LONG cbFormat = -1;
    EXPECT_HR(AVIERR_OK, AVIStreamReadFormat(pAudio, 0, nullptr, &cbFormat));
    EXPECT_EQ((LONG)format.size(), cbFormat);
    std::vector<BYTE> got(format.size() + 8, 0xCD);
    cbFormat = (LONG)got.size();
    EXPECT_HR(AVIERR_OK, AVIStreamReadFormat(pAudio, 0, got.data(), &cbFormat));
    ASSERT_EQ((LONG)format.size(), cbFormat);
    EXPECT_EQ(Bytes(format), std::string(got.begin(), got.begin() + cbFormat));
    std::fill(got.begin(), got.end(), 0xCD);
    cbFormat = (LONG)format.size() - 2;
    EXPECT_HR(AVIERR_BUFFERTOOSMALL, AVIStreamReadFormat(pAudio, 0, got.data(), &cbFormat));
    EXPECT_EQ(Bytes(format).substr(0, format.size() - 2),
              std::string(got.begin(), got.begin() + format.size() - 2));

    // Every sample at once, then reads at the edges of the data.
    std::vector<BYTE> buffer(samples.size() + 64, 0xCD);
    LONG cb = -1, cSamples = -1;
    EXPECT_HR(AVIERR_OK, AVIStreamRead(pAudio, 0, BLOCKS, buffer.data(), (LONG)buffer.size(), &cb, &cSamples));
    EXPECT_EQ((LONG)BLOCKS, cSamples);
    EXPECT_EQ("", FirstDifference(samples, buffer.data(), cb < 0 ? 0 : (size_t)cb));

    const LONG L = (LONG)BLOCKS;
    const struct {
        const char *label;
        LONG lStart, lSamples, cbBuffer;
        HRESULT hr;
        LONG cSamples;   // read, or -1 when the call fails
    } reads[] = {
        {"a size query", 10, 25, 0, AVIERR_OK, 25},
        {"a middle stretch", 100, 250, 1000, AVIERR_OK, 250},
        {"more than the buffer holds", 7, 300, 40, AVIERR_OK, 10},
        {"as many as fit, near the end", L - 10, -1, 1000, AVIERR_OK, 10},
        {"past the end", L - 3, 10, 1000, AVIERR_OK, 3},
        {"at the end", L, 1, 1000, AVIERR_OK, 0},
        {"one past the end", L + 1, 1, 1000, AVIERR_ERROR, -1},
        {"before the start", -1, 1, 1000, AVIERR_ERROR, -1},
        {"a buffer smaller than a block", 0, 1, BLOCK - 1, AVIERR_ERROR, -1},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.label);
        std::fill(buffer.begin(), buffer.end(), 0xCD);
        cb = cSamples = -1;
        const HRESULT hr = AVIStreamRead(pAudio, r.lStart, r.lSamples, r.cbBuffer != 0 ? buffer.data() : nullptr,
                                         r.cbBuffer, &cb, &cSamples);
        EXPECT_HR(r.hr, hr);
        if (FAILED(r.hr))
            continue;
        EXPECT_EQ(r.cSamples, cSamples);
        EXPECT_EQ(r.cSamples * BLOCK, cb);
        if (r.cbBuffer == 0 || cSamples <= 0 || cb != cSamples * BLOCK)
            continue;
        const std::vector<BYTE> expected(samples.begin() + r.lStart * BLOCK,
                                         samples.begin() + (r.lStart + r.cSamples) * BLOCK);
        EXPECT_EQ("", FirstDifference(expected, buffer.data(), (size_t)cb, (DWORD)r.lStart));
        EXPECT_EQ(0xCD, buffer[(size_t)cb]) << "nothing written after the samples read";
    }

    EXPECT_EQ(1u, AVIStreamRelease(pAudio));
    EXPECT_EQ(0u, AVIFileRelease(pfile));
    EXPECT_EQ(wavOnDisk, ReadFileBytes(wav)) << "an open for reading changed the WAV file";
}

// Whether an open has a sound track follows the settings: the track must be
// switched on and its file must exist.  An unconfirmed sequence asks for a
// dialog, which cannot show here; the open goes on with the defaults, whose
// WAV file is the one beside the first frame.  No open writes settings.
// A WAV file in a deep folder: its path of 259 characters is beyond what
// the multimedia library opens by name (128), and the track must not be
// lost for it.
TEST_F(AviFileAudio, WaveOnALongPath)
{
    const DWORD BLOCKS = 700;
    const std::vector<BYTE> samples = SampleBytes(BLOCKS);
    TempFolder folder("kaud");
    const std::string deep(259 - folder.Path().size() - 1 - strlen("track.wav"), 'w');
    ASSERT_TRUE(CreateDirectoryA((folder.Path() + deep).c_str(), nullptr)) << GetLastError();
    const std::string wav = folder.Write(deep + "\\track.wav", WavBytes(PcmFormatBytes(), samples));
    ASSERT_EQ(259u, wav.size());
    const std::string first = WriteSequence(folder, 2, Settings(true, wav).c_str());

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    EXPECT_EQ(2u, StreamCount(pfile));
    PAVISTREAM pAudio = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &pAudio, streamtypeAUDIO, 0));
    EXPECT_EQ((LONG)BLOCKS, AVIStreamLength(pAudio));
    std::vector<BYTE> buffer(samples.size(), 0xCD);
    LONG cb = -1, cSamples = -1;
    EXPECT_HR(AVIERR_OK, AVIStreamRead(pAudio, 0, BLOCKS, buffer.data(), (LONG)buffer.size(), &cb, &cSamples));
    EXPECT_EQ((LONG)BLOCKS, cSamples);
    EXPECT_EQ("", FirstDifference(samples, buffer.data(), cb < 0 ? 0 : (size_t)cb));
    AVIStreamRelease(pAudio);
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

TEST_F(AviFileAudio, SoundTrackFollowsTheSettings)
{
    const std::vector<BYTE> wavBytes = WavBytes(PcmFormatBytes(), SampleBytes(100));
    const struct {
        const char *label;
        const char *wavWritten;   // or nullptr
        bool fWaveFile;
        const char *wavNamed;     // in the settings, or nullptr for no settings file
        DWORD streams;
        const char *audioName;
    } cases[] = {
        {"named WAV present", "track.wav", true, "track.wav", 2, "Lumavex Frame Sequence track.wav"},
        {"named WAV missing", "track.wav", true, "gone.wav", 1, nullptr},
        {"sound track switched off", "track.wav", false, "track.wav", 1, nullptr},
        {"no name: the WAV beside the first frame", "walk0001.WAV", true, "", 2,
         "Lumavex Frame Sequence walk0001.WAV"},
        {"unconfirmed, WAV beside the first frame", "walk0001.WAV", true, nullptr, 2,
         "Lumavex Frame Sequence walk0001.WAV"},
        {"unconfirmed, no WAV", nullptr, true, nullptr, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kaud");
        if (c.wavWritten != nullptr)
            folder.Write(c.wavWritten, wavBytes);
        const std::string settings =
            c.wavNamed == nullptr
                ? std::string()
                : Settings(c.fWaveFile, *c.wavNamed != 0 ? folder.Path() + c.wavNamed : std::string());
        const std::string first = WriteSequence(folder, 2, c.wavNamed == nullptr ? nullptr : settings.c_str());
        const std::vector<std::string> before = folder.FileNames();

        PAVIFILE pfile;
        ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
        EXPECT_EQ(c.streams, StreamCount(pfile));
        for (const LONG lParam : {0L, 1L}) {
            const DWORD fccType = lParam == 0 ? streamtypeAUDIO : 0;
            PAVISTREAM ps = (PAVISTREAM)(ULONG_PTR)0xdeadbeef;
            const HRESULT hr = AVIFileGetStream(pfile, &ps, fccType, lParam);
            if (c.audioName == nullptr) {
                EXPECT_HR(AVIERR_ERROR, hr) << "GetStream(" << fccType << ", " << lParam << ")";
                EXPECT_EQ((PAVISTREAM)(ULONG_PTR)0xdeadbeef, ps);
                continue;
            }
            EXPECT_HR(AVIERR_OK, hr) << "GetStream(" << fccType << ", " << lParam << ")";
            if (FAILED(hr))
                continue;
            AVISTREAMINFOW si;
            EXPECT_HR(AVIERR_OK, AVIStreamInfoW(ps, &si, sizeof(si)));
            EXPECT_EQ(streamtypeAUDIO, si.fccType);
            EXPECT_EQ(100u, si.dwLength);
            EXPECT_EQ(c.audioName, Narrow(si.szName));
            AVIStreamRelease(ps);
        }
        EXPECT_EQ(0u, AVIFileRelease(pfile));

        EXPECT_EQ(before, folder.FileNames());
        if (c.wavNamed != nullptr) {
            EXPECT_EQ(settings, ReadFileBytes(folder.Path() + FrameName(1, ".INI")));
        }
    }
}

// ---- a real client's whole job --------------------------------------------------------

// Both streams saved through AVISaveV without compression: ffprobe finds a
// video and an audio stream, and ffmpeg decodes the sound to the WAV's bytes.
TEST_F(AviFileAudio, SavedAviCarriesTheSoundTrack)
{
    if (!UnixFileExists("/usr/bin/ffprobe") || !UnixFileExists("/usr/bin/ffmpeg")) {
        FAIL() << "/usr/bin/ffprobe or /usr/bin/ffmpeg is missing: install Debian's ffmpeg "
                  "(bash tools/setup-machine.sh)";
    }

    const DWORD BLOCKS = 5000;
    const std::vector<BYTE> samples = SampleBytes(BLOCKS);
    TempFolder folder("kaud");
    const std::string wav = folder.Write("track.wav", WavBytes(PcmFormatBytes(), samples));
    const std::string first = WriteSequence(folder, 6, Settings(true, wav).c_str(), 33, 20);

    PAVIFILE pfile;
    ASSERT_HR(AVIERR_OK, Open(first, READ_MODE, &pfile));
    const std::string avi = folder.Path() + "walk.avi";
    EXPECT_HR(AVIERR_OK, SaveAsUncompressedAvi(pfile, avi, true));
    EXPECT_EQ(0u, AVIFileRelease(pfile));
    ASSERT_TRUE(FileExists(avi));

    std::string output;
    EXPECT_EQ(0, RunUnix(folder,
                         "/usr/bin/ffprobe -v error -show_entries "
                         "stream=codec_type,codec_name,sample_rate,channels,width,height "
                         "-of csv=p=0 walk.avi",
                         &output))
        << output;
    EXPECT_EQ("rawvideo,video,33,20\npcm_s16le,audio,22050,2\n", output);

    ASSERT_EQ(0, RunUnix(folder,
                         "/usr/bin/ffmpeg -v error -nostdin -y -i walk.avi -map 0:a -f s16le "
                         "-acodec pcm_s16le walk.raw",
                         &output))
        << output;
    const std::string raw = ReadFileBytes(folder.Path() + "walk.raw");
    EXPECT_EQ("", FirstDifference(samples, (const BYTE *)raw.data(), raw.size()));
}

// ---- sharing the WAV file with other programs -------------------------------------------

// The WAV file's sharing as another process sees it, while the sequence is
// held open in a given mode and after it is released.  The probe is this
// program again, running only the disabled test below; what it finds comes
// back as its exit code and output.
TEST_F(AviFileAudio, OtherProcessesMayReadTheWaveButNotWriteIt)
{
    TempFolder folder("kaud");
    const std::string wav = folder.Write("track.wav", WavBytes(PcmFormatBytes(), SampleBytes(100)));
    const std::string wavOnDisk = ReadFileBytes(wav);
    const std::string first = WriteSequence(folder, 2, Settings(true, wav).c_str());
    const std::string output = folder.Path() + "probe.txt";

    const struct {
        const char *label;
        UINT uMode;       // of the open held during the probe
        bool fHeld;
        DWORD readError;  // of the probe's opens, 0 when they succeed
        DWORD writeError;
    } cases[] = {
        {"open for reading", READ_MODE, true, 0, ERROR_SHARING_VIOLATION},
        {"open for reading, no share flags", OF_READ, true, 0, ERROR_SHARING_VIOLATION},
        // The client's own sharing gives way to exclusive access.
        {"open for reading and writing", OF_READWRITE | OF_SHARE_DENY_NONE, true, ERROR_SHARING_VIOLATION,
         ERROR_SHARING_VIOLATION},
        {"released", READ_MODE, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        PAVIFILE pfile = nullptr;
        ASSERT_HR(AVIERR_OK, Open(first, c.uMode, &pfile));
        EXPECT_EQ(2u, StreamCount(pfile));
        if (!c.fHeld) {
            EXPECT_EQ(0u, AVIFileRelease(pfile));
            pfile = nullptr;
        }

        SetEnvironmentVariableA(PROBE_WAV, wav.c_str());
        SetEnvironmentVariableA(PROBE_READ, std::to_string(c.readError).c_str());
        SetEnvironmentVariableA(PROBE_WRITE, std::to_string(c.writeError).c_str());
        const int exitCode = RunProgram("\"" + ExePath() + "\" --gtest_color=no --gtest_also_run_disabled_tests"
                                        " --gtest_filter=AviFileAudioProbe.DISABLED_OpenWave",
                                        output.c_str());
        SetEnvironmentVariableA(PROBE_WAV, nullptr);
        SetEnvironmentVariableA(PROBE_READ, nullptr);
        SetEnvironmentVariableA(PROBE_WRITE, nullptr);
        const std::string text = ReadFileBytes(output);
        EXPECT_EQ(0, exitCode) << text;
        EXPECT_NE(std::string::npos, text.find("[  PASSED  ] 1 test.")) << "the probe did not run:\n" << text;

        if (pfile != nullptr) {
            EXPECT_EQ(0u, AVIFileRelease(pfile));
        }
        EXPECT_EQ(wavOnDisk, ReadFileBytes(wav)) << "the WAV file changed";
    }
}

// The probe itself, run only in the second process: opens the WAV file for
// reading and then for writing, sharing everything itself, so that only the
// holder's sharing can refuse it.
TEST(AviFileAudioProbe, DISABLED_OpenWave)
{
    const char *pszWav = getenv(PROBE_WAV);
    ASSERT_NE(nullptr, pszWav) << PROBE_WAV << " is not set";
    const struct {
        const char *label;
        DWORD dwAccess;
        const char *pszExpected;
    } opens[] = {
        {"GENERIC_READ", GENERIC_READ, getenv(PROBE_READ)},
        {"GENERIC_WRITE", GENERIC_WRITE, getenv(PROBE_WRITE)},
    };
    for (const auto &o : opens) {
        ASSERT_NE(nullptr, o.pszExpected);
        HANDLE h = CreateFileA(pszWav, o.dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD dwError = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_EQ(strtoul(o.pszExpected, nullptr, 10), dwError) << o.label << " of " << pszWav;
    }
}

} // namespace
