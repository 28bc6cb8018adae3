// The handler under load, the way long-running AVIFile programs use it:
// thousands of open / read / release cycles must leave no handles or memory
// behind, and several threads reading sequences at once (each its own, or
// one shared file object) must get exactly what a single thread gets.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <psapi.h>
#include <vfw.h>
#include <winternl.h>

#include "PngWriter.h"
#include "TempFolder.h"
#include "WineHost.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

::testing::Environment *const g_pRegistered = ::testing::AddGlobalTestEnvironment(new RegisteredLibrary);

// ---- what the process holds -------------------------------------------------------

// GetProcessHandleCount reads 0 under Wine: the process's entries in the
// system handle table are counted instead.
struct HandleEntry {
    // These fields are the per-entry layout that NtQuerySystemInformation returns for the handle
    // class queried below. HandleCount steps through the entries by this struct's size, so the
    // size and padding must match what the system returns, or every entry after the first is
    // misread.
    ULONG UniqueProcessId;
    UCHAR ObjectTypeIndex;
    UCHAR HandleAttributes;
    USHORT HandleValue;
    PVOID Object;
    ULONG GrantedAccess;
};
// Handles[1] is a variable-length tail: NumberOfHandles entries follow the count directly in the
// returned buffer.
struct HandleTable {
    ULONG NumberOfHandles;
    HandleEntry Handles[1];
};

typedef NTSTATUS(NTAPI *NTQUERYSYSTEMINFORMATION)(ULONG, PVOID, ULONG, PULONG);

// Returns -1 when ntdll lacks the export or the query fails. Otherwise it returns the number of
// entries owned by this process. The tests assert a positive result before they trust this as a
// measure.
long HandleCount()
{
    static const ULONG SystemHandleInformation = 16;
    auto pfn = (NTQUERYSYSTEMINFORMATION)(void *)GetProcAddress(GetModuleHandleA("ntdll"),
                                                                "NtQuerySystemInformation");
    if (pfn == nullptr)
        return -1;
    // Starts at 64 KiB and grows until the whole system-wide table fits.
    std::vector<BYTE> buffer(1 << 16);
    for (;;) {
        ULONG cbNeeded = 0;
        NTSTATUS status = pfn(SystemHandleInformation, buffer.data(), (ULONG)buffer.size(), &cbNeeded);
        // On a length mismatch the buffer doubles, or takes cbNeeded plus 4096 bytes of slack when
        // doubling is not enough, because the table can grow between calls. Example: a 65536-byte
        // buffer with cbNeeded 300000 doubles to 131072, which is too small, so it becomes 304096.
        if (status == (NTSTATUS)0xC0000004L /* STATUS_INFO_LENGTH_MISMATCH */) {
            buffer.resize(buffer.size() * 2 > cbNeeded ? buffer.size() * 2 : cbNeeded + 4096);
            continue;
        }
        // Any other negative NTSTATUS is a failure, and the measure is reported as unusable.
        if (status < 0)
            return -1;
        break;
    }
    const HandleTable *pTable = (const HandleTable *)buffer.data();
    long count = 0;
    // The table lists handles of every process, so only entries carrying this process's id are
    // counted.
    for (ULONG i = 0; i < pTable->NumberOfHandles; ++i)
        if (pTable->Handles[i].UniqueProcessId == GetCurrentProcessId())
            ++count;
    return count;
}

// PrivateUsage reads 0 under Wine; the committed memory is in PagefileUsage.
SIZE_T CommittedBytes()
{
    // cb must be set before the call. A failed query yields 0, which MeasuresRegisterGrowth
    // rejects.
    PROCESS_MEMORY_COUNTERS pmc;
    ZeroMemory(&pmc, sizeof(pmc));
    pmc.cb = sizeof(pmc);
    return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)) ? pmc.PagefileUsage : 0;
}

// ---- sequences -------------------------------------------------------------------

const LONG W = 9, H = 5;

// The bytes a 24-bit frame n must read back as: bottom-up rows, padded.
std::vector<BYTE> FrameBits(int n)
{
    // Rows are padded to a multiple of 4 bytes. For W = 9, each row holds 27 pixel bytes and (216
    // + 31) / 32 * 4 = 28, so a frame is 28 * 5 = 140 bytes and the last byte of each row stays 0.
    const DWORD stride = (W * 24 + 31) / 32 * 4;
    std::vector<BYTE> bits(stride * H, 0);
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < 3 * W; ++x)
            bits[y * stride + x] = (BYTE)(x * 7 + y * 29 + n * 13);
    return bits;
}

std::vector<BYTE> BmpFrame(int n)
{
    const std::vector<BYTE> bits = FrameBits(n);
    std::vector<BYTE> b;
    // The header is told the exact size of the padded pixel data that follows it.
    PutBitmapFileHeaders(b, W, H, 24, 0, (DWORD)bits.size());
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

// An uncompressed TGA, stored bottom row first as TGA files are by default.
std::vector<BYTE> TgaFrame(int n)
{
    const std::vector<BYTE> bits = FrameBits(n);
    const DWORD stride = (W * 24 + 31) / 32 * 4;
    // The 12 fixed header bytes are followed by the 16-bit width and height, then 24 bits per
    // pixel and a descriptor of 0. The pixel rows are copied without the padding byte, 27 bytes
    // each, in the same bottom-up order.
    std::vector<BYTE> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, W);
    Put16(b, H);
    b.push_back(24);
    b.push_back(0);
    for (LONG y = 0; y < H; ++y)
        b.insert(b.end(), bits.begin() + y * stride, bits.begin() + y * stride + 3 * W);
    return b;
}

// A PNG: red, green, blue samples, top row first.
std::vector<BYTE> PngFrame(int n)
{
    const std::vector<BYTE> bits = FrameBits(n);
    const DWORD stride = (W * 24 + 31) / 32 * 4;
    std::vector<BYTE> rgb;
    // bits is stored bottom-up, so walking y down from H - 1 emits the top row first. Each pixel's
    // stored blue-green-red order is reversed to red-green-blue.
    for (LONG y = H - 1; y >= 0; --y)
        for (LONG x = 0; x < W; ++x) {
            const BYTE *p = &bits[y * stride + 3 * x];
            rgb.push_back(p[2]);
            rgb.push_back(p[1]);
            rgb.push_back(p[0]);
        }
    return PngBytes(W, H, 3, rgb);
}

std::vector<BYTE> WavFile(DWORD cSamples)
{
    std::vector<BYTE> b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after the size field: "WAVE" (4) + fmt chunk header (8) +
    // fmt body (16) + data chunk header (8) + samples. For 500 samples that is 36 + 1000 = 1036.
    Put32(b, 4 + 8 + 16 + 8 + 2 * cSamples);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, WAVE_FORMAT_PCM);
    Put16(b, 1);
    // 8000 Hz mono 16-bit PCM gives a byte rate of 16000 and a block alignment of 2.
    Put32(b, 8000);
    Put32(b, 16000);
    Put16(b, 2);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, 2 * cSamples);
    for (DWORD i = 0; i < cSamples; ++i)
        Put16(b, (i * 77) & 0xFFFF);
    return b;
}

// The writers and every reader share these counts, so they must stay in step.
const int FRAMES = 3;
const DWORD SAMPLES = 500;

struct Sequence {
    std::string first;
    bool fSound = false;
};

// Frames stem0001.ext ... and the settings a user confirmed, with a sound
// track when fSound.
Sequence WriteSequence(const TempFolder &folder, const std::string &stem, const char *pszExtension, bool fSound)
{
    // The extension is compared without regard to case, and anything that is neither tga nor png
    // gets BMP frames.
    auto frame = lstrcmpiA(pszExtension, "tga") == 0 ? TgaFrame : lstrcmpiA(pszExtension, "png") == 0 ? PngFrame : BmpFrame;
    Sequence s;
    for (int n = 0; n < FRAMES; ++n) {
        char szName[64];
        // Frames are numbered from 0001 with four digits, and only the first path is kept, since
        // opening goes through it.
        wsprintfA(szName, "%s%04d.%s", stem.c_str(), n + 1, pszExtension);
        const std::string path = folder.Write(szName, frame(n));
        if (n == 0)
            s.first = path;
    }
    std::string wav;
    if (fSound)
        wav = folder.Write(stem + ".wav", WavFile(SAMPLES));
    // The INI sits beside the first frame as stem0001.INI. WaveFileName is left empty when there
    // is no sound.
    const std::string ini = std::string("[Frame Sequence Settings]\nfWaveFile=") + (fSound ? "1" : "0")
                            + "\nWaveFileName=" + wav + "\nFrameRateInFPS=25\nfSaved=1\n";
    folder.Write(stem + "0001.INI", std::vector<BYTE>(ini.begin(), ini.end()));
    s.fSound = fSound;
    return s;
}

// One whole use of a sequence: open, read every frame and the sound, release.
// "" when everything came back as written, else what differed.
std::string ReadWhole(const Sequence &s)
{
    PAVIFILE pfile = nullptr;
    // The sequence is opened through its first frame's path.
    HRESULT hr = AVIFileOpenA(&pfile, s.first.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (FAILED(hr))
        return "open: " + HrText(hr);
    std::string problem;
    PAVISTREAM ps = nullptr;
    if (FAILED(hr = AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0)))
        problem = "video stream: " + HrText(hr);
    // Reading stops at the first problem. Each frame is read alone into a buffer prefilled with
    // 0xCD, so any byte the read leaves untouched shows up as a mismatch.
    for (int n = 0; problem.empty() && n < FRAMES; ++n) {
        const std::vector<BYTE> want = FrameBits(n);
        std::vector<BYTE> got(want.size(), 0xCD);
        LONG cb = -1;
        hr = AVIStreamRead(ps, n, 1, got.data(), (LONG)got.size(), &cb, nullptr);
        // The reported size must equal the padded 140 bytes exactly, not merely fit the buffer.
        if (FAILED(hr) || cb != (LONG)want.size() || got != want)
            problem = "frame " + std::to_string(n) + ": " + HrText(hr) + ", " + std::to_string(cb) + " bytes";
    }
    if (ps != nullptr)
        AVIStreamRelease(ps);
    // Audio is checked only when the video passed and the sequence was written with sound.
    if (problem.empty() && s.fSound) {
        PAVISTREAM pa = nullptr;
        if (FAILED(hr = AVIFileGetStream(pfile, &pa, streamtypeAUDIO, 0))) {
            problem = "audio stream: " + HrText(hr);
        } else {
            std::vector<BYTE> got(2 * SAMPLES);
            LONG cb = -1;
            hr = AVIStreamRead(pa, 0, SAMPLES, got.data(), (LONG)got.size(), &cb, nullptr);
            const std::vector<BYTE> wav = WavFile(SAMPLES);
            // The data chunk ends the WAV file, so the PCM samples are the last 2 * SAMPLES bytes
            // of WavFile's output and are compared against that tail.
            if (FAILED(hr) || cb != (LONG)got.size() || !std::equal(got.begin(), got.end(), wav.end() - got.size()))
                problem = "sound: " + HrText(hr) + ", " + std::to_string(cb) + " bytes";
            AVIStreamRelease(pa);
        }
    }
    // The return value is the remaining reference count. A nonzero count is reported only if
    // nothing failed earlier, so the first fault stays the one shown.
    const ULONG cRef = AVIFileRelease(pfile);
    if (problem.empty() && cRef != 0)
        problem = "the file object kept " + std::to_string(cRef) + " references";
    return problem;
}

class Stress : public ::testing::Test {
protected:
    // Every test balances one AVIFileInit with one AVIFileExit.
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }
};

// ---- soak ---------------------------------------------------------------------------

// Each measure must see a growth that is there, or a steady figure proves
// nothing.
TEST_F(Stress, MeasuresRegisterGrowth)
{
    // A count of zero or -1 means this measure cannot see growth, so the test stops here.
    const long handlesBefore = HandleCount();
    ASSERT_GT(handlesBefore, 0) << "no entries of this process in the handle table";
    std::vector<HANDLE> events;
    for (int i = 0; i < 100; ++i)
        events.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // 100 open events must add at least 100 entries, and closing them must bring the count back to
    // within 10 of the start.
    EXPECT_GE(HandleCount() - handlesBefore, 100);
    for (HANDLE h : events)
        CloseHandle(h);
    EXPECT_LT(HandleCount() - handlesBefore, 10);

    const SIZE_T committedBefore = CommittedBytes();
    ASSERT_GT(committedBefore, 0u);
    const SIZE_T cb = 16 << 20;
    void *p = VirtualAlloc(nullptr, cb, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(nullptr, p);
    memset(p, 1, cb);   // pages count once they are touched
    // Touching 16 MiB must raise committed bytes by at least that much.
    EXPECT_GE(CommittedBytes() - committedBefore, cb);
    VirtualFree(p, 0, MEM_RELEASE);
}

TEST_F(Stress, TenThousandCyclesLeaveNothingBehind)
{
    TempFolder folder("ksoak");
    const Sequence s = WriteSequence(folder, "soak", "bmp", true);
    // The baselines are taken after 100 cycles instead of before the first, so one-time
    // allocations in early cycles are not mistaken for leaks. The next 9900 cycles may add at most
    // 5 handles and 1 MiB.
    const int CYCLES = 10000, SETTLE = 100;
    long handlesSettled = 0;
    SIZE_T committedSettled = 0;
    for (int i = 0; i < CYCLES; ++i) {
        const std::string problem = ReadWhole(s);
        ASSERT_EQ("", problem) << "cycle " << i;
        if (i + 1 == SETTLE) {
            handlesSettled = HandleCount();
            committedSettled = CommittedBytes();
        }
    }
    const long handles = HandleCount();
    const SIZE_T committed = CommittedBytes();
    EXPECT_LE(handles, handlesSettled + 5) << "handles after " << SETTLE << " cycles: " << handlesSettled;
    EXPECT_LE(committed, committedSettled + (1 << 20))
        << "committed bytes after " << SETTLE << " cycles: " << committedSettled;
    // With every object released, CanUnloadNow is expected to return S_OK.
    EXPECT_HR(S_OK, CanUnloadNow());
}

// ---- threads --------------------------------------------------------------------------

TEST_F(Stress, EightThreadsOpenTheirOwnSequences)
{
    TempFolder folder("kthr");
    // Eight sequences mix the three formats, with and without sound.
    const struct {
        const char *extension;
        bool fSound;
    } kinds[] = {
        {"bmp", false}, {"bmp", true}, {"tga", false}, {"tga", true},
        {"png", false}, {"png", true}, {"bmp", false}, {"tga", false},
    };
    std::vector<Sequence> sequences;
    for (size_t i = 0; i < ARRAYSIZE(kinds); ++i)
        sequences.push_back(WriteSequence(folder, "thr" + std::to_string(i) + "_", kinds[i].extension, kinds[i].fSound));
    // A single-threaded pass runs first, so a plain read fault is not blamed on threading.
    for (const Sequence &s : sequences)
        ASSERT_EQ("", ReadWhole(s)) << s.first << ", single-threaded";

    // Each thread writes only its own slot, and the slots are read only after every join.
    std::vector<std::string> problems(sequences.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sequences.size(); ++i) {
        threads.emplace_back([&, i] {
            // Each thread sets up its own COM apartment and AVIFile use, and tears them down in
            // reverse order.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            AVIFileInit();
            // Up to 200 rounds per thread, stopping at the thread's first problem.
            for (int k = 0; k < 200 && problems[i].empty(); ++k) {
                const std::string problem = ReadWhole(sequences[i]);
                if (!problem.empty())
                    problems[i] = "round " + std::to_string(k) + ": " + problem;
            }
            AVIFileExit();
            CoUninitialize();
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < sequences.size(); ++i)
        EXPECT_EQ("", problems[i]) << sequences[i].first;
}

// The file and stream are opened once on the main thread, shared by all four threads, and released
// only after every join.
TEST_F(Stress, FourThreadsShareOneFileObject)
{
    TempFolder folder("kshr");
    const Sequence s = WriteSequence(folder, "shared", "bmp", false);
    PAVIFILE pfile = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileOpenA(&pfile, s.first.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr));
    PAVISTREAM ps = nullptr;
    ASSERT_HR(AVIERR_OK, AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0));

    std::atomic<int> failures(0);
    std::vector<std::string> first(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                // (k + t) % FRAMES staggers the threads: at k = 0, threads 0 through 3 read frames
                // 0, 1, 2 and 0.
                const int n = (k + t) % FRAMES;
                const std::vector<BYTE> want = FrameBits(n);
                std::vector<BYTE> got(want.size(), 0xCD);
                LONG cb = -1;
                const HRESULT hr = AVIStreamRead(ps, n, 1, got.data(), (LONG)got.size(), &cb, nullptr);
                std::vector<BYTE> format(sizeof(BITMAPINFOHEADER));
                LONG cbFormat = (LONG)format.size();
                // The format is read on every iteration too, into a buffer the size of just the
                // header, and its width and height are checked.
                const HRESULT hrFormat = AVIStreamReadFormat(ps, n, format.data(), &cbFormat);
                const BITMAPINFOHEADER *pbi = (const BITMAPINFOHEADER *)format.data();
                if (FAILED(hr) || cb != (LONG)want.size() || got != want || FAILED(hrFormat)
                    || pbi->biWidth != W || pbi->biHeight != H) {
                    // failures counts every miss, while first[t] keeps only this thread's first
                    // message because it is written only while empty.
                    if (failures++ == 0 || first[t].empty())
                        first[t] = "frame " + std::to_string(n) + ": " + HrText(hr) + " " + HrText(hrFormat)
                                   + ", " + std::to_string(cb) + " bytes";
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ("", first[t]) << "thread " << t;
    // The stream is released before the file, and the file's release must leave no references.
    AVIStreamRelease(ps);
    EXPECT_EQ(0u, AVIFileRelease(pfile));
}

} // namespace
