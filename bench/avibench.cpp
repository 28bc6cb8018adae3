// avibench: the measuring half of the frame-throughput benchmark.  Each mode
// does one measure in this process and prints key=value lines for the
// script that drives it (bench/run.py).
//
//   avibench avifile FRAMEFILE            open the sequence through AVIFile,
//                                         read every frame of its video stream
//   avibench open FRAMEFILE               open and release only: discovery
//   avibench floor PATTERN FIRST COUNT    open, read exactly the file's size
//                                         and close, for each file
//   avibench exist PATTERN FIRST COUNT    ask whether each file exists
//   avibench memcpy BYTES COUNT           copy a frame's bytes COUNT times
//   avibench decode PATTERN FIRST COUNT   the platform's imaging component
//                                         alone: decode each file and copy
//                                         its pixels out as 24-bit BGR
//
// PATTERN is a printf pattern for the frame numbers, as in
// C:\seq\walk%04lu.bmp.  Times come from the performance counter; memory is
// the process's working set, now and at its peak, before the open (the
// client's own baseline), after it and at the end.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <vfw.h>
#include <wincodec.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

double Now()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}

void PrintMemory(const char *key)
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) {
        printf("%s_peak_kb=%lu\n", key, (unsigned long)(pmc.PeakWorkingSetSize / 1024));
        printf("%s_now_kb=%lu\n", key, (unsigned long)(pmc.WorkingSetSize / 1024));
    }
}

int Fail(const char *what, HRESULT hr)
{
    fprintf(stderr, "avibench: %s failed (%#lx)\n", what, (unsigned long)hr);
    return 1;
}

int ReadThroughAVIFile(const char *path, bool fReadFrames)
{
    AVIFileInit();
    PrintMemory("before_open");
    PAVIFILE pFile = NULL;
    const double t0 = Now();
    HRESULT hr = AVIFileOpenA(&pFile, path, OF_READ | OF_SHARE_DENY_WRITE, NULL);
    const double t1 = Now();
    if (FAILED(hr))
        return Fail("AVIFileOpen", hr);
    printf("open_s=%.9f\n", t1 - t0);
    PrintMemory("after_open");

    int rc = 0;
    if (fReadFrames) {
        PAVISTREAM pStream = NULL;
        hr = AVIFileGetStream(pFile, &pStream, streamtypeVIDEO, 0);
        if (FAILED(hr)) {
            AVIFileRelease(pFile);
            return Fail("AVIFileGetStream", hr);
        }
        AVISTREAMINFOA si = {};
        AVIStreamInfoA(pStream, &si, sizeof(si));
        const LONG lFirst = AVIStreamStart(pStream);
        const LONG lLength = AVIStreamLength(pStream);
        LONG cbFrame = 0;
        AVIStreamRead(pStream, lFirst, 1, NULL, 0, &cbFrame, NULL);
        std::vector<BYTE> buffer(cbFrame > 0 ? (size_t)cbFrame : 1);
        ULONGLONG cbTotal = 0;
        LONG lRead = 0;
        const double t2 = Now();
        for (LONG l = lFirst; l < lFirst + lLength; ++l) {
            LONG cb = 0, lSamples = 0;
            hr = AVIStreamRead(pStream, l, 1, buffer.data(), (LONG)buffer.size(), &cb, &lSamples);
            if (FAILED(hr)) {
                rc = Fail("AVIStreamRead", hr);
                break;
            }
            cbTotal += (ULONGLONG)cb;
            ++lRead;
        }
        const double t3 = Now();
        // A checksum of the last frame, so that the reads cannot be skipped
        // and runs can be compared.
        DWORD dwSum = 0;
        for (BYTE b : buffer)
            dwSum = dwSum * 31 + b;
        printf("frames=%ld\nbytes=%llu\nframe_bytes=%ld\nloop_s=%.9f\nlast_sum=%08lx\n", lRead,
               (unsigned long long)cbTotal, cbFrame, t3 - t2, (unsigned long)dwSum);
        AVIStreamRelease(pStream);
    }
    AVIFileRelease(pFile);
    PrintMemory("end");
    AVIFileExit();
    return rc;
}

bool FrameName(char *name, size_t cch, const char *pattern, unsigned long n)
{
    const int cchName = snprintf(name, cch, pattern, n);
    return cchName > 0 && (size_t)cchName < cch;
}

int ReadFloor(const char *pattern, unsigned long first, unsigned long count)
{
    std::vector<BYTE> buffer(1 << 20);
    ULONGLONG cbTotal = 0;
    char name[MAX_PATH];
    const double t0 = Now();
    for (unsigned long n = first; n < first + count; ++n) {
        if (!FrameName(name, sizeof(name), pattern, n))
            return Fail("the frame name", E_INVALIDARG);
        HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return Fail(name, HRESULT_FROM_WIN32(GetLastError()));
        const DWORD cbFile = GetFileSize(h, NULL);
        if (cbFile > buffer.size())
            buffer.resize(cbFile);
        DWORD cbRead = 0;
        if (!ReadFile(h, buffer.data(), cbFile, &cbRead, NULL) || cbRead != cbFile) {
            CloseHandle(h);
            return Fail(name, HRESULT_FROM_WIN32(GetLastError()));
        }
        CloseHandle(h);
        cbTotal += cbRead;
    }
    const double t1 = Now();
    printf("frames=%lu\nbytes=%llu\nloop_s=%.9f\n", count, (unsigned long long)cbTotal, t1 - t0);
    return 0;
}

int AskExistence(const char *pattern, unsigned long first, unsigned long count)
{
    char name[MAX_PATH];
    unsigned long found = 0;
    const double t0 = Now();
    for (unsigned long n = first; n < first + count; ++n) {
        if (!FrameName(name, sizeof(name), pattern, n))
            return Fail("the frame name", E_INVALIDARG);
        if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
            ++found;
    }
    const double t1 = Now();
    printf("frames=%lu\nloop_s=%.9f\n", found, t1 - t0);
    return found == count ? 0 : Fail("a frame is missing", E_FAIL);
}

int CopyFrames(size_t cb, unsigned long count)
{
    std::vector<BYTE> source(cb), target(cb);
    for (size_t i = 0; i < cb; ++i)
        source[i] = (BYTE)(i * 131 + 7);
    // Volatile, so the compiler keeps every copy.
    void *(*volatile copy)(void *, const void *, size_t) = memcpy;
    const double t0 = Now();
    for (unsigned long n = 0; n < count; ++n) {
        source[n % cb] ^= 1;
        copy(target.data(), source.data(), cb);
    }
    const double t1 = Now();
    printf("frames=%lu\nbytes=%llu\nloop_s=%.9f\n", count, (unsigned long long)cb * count, t1 - t0);
    return 0;
}

// What serving a PNG or JPEG frame through the imaging component cannot go
// below: its decoder for the file, the first frame, and the pixels copied
// out as 24-bit BGR (the frame's own format for the benchmark's files; any
// other goes through the converter), one file after the other.
int DecodeFloor(const char *pattern, unsigned long first, unsigned long count)
{
    CoInitialize(NULL);
    IWICImagingFactory *pFactory = NULL;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  (void **)&pFactory);
    if (FAILED(hr))
        return Fail("the imaging factory", hr);
    std::vector<BYTE> pixels;
    char name[MAX_PATH];
    WCHAR wszName[MAX_PATH];
    int rc = 0;
    const double t0 = Now();
    for (unsigned long n = first; n < first + count && rc == 0; ++n) {
        if (!FrameName(name, sizeof(name), pattern, n)
            || MultiByteToWideChar(CP_ACP, 0, name, -1, wszName, MAX_PATH) == 0) {
            rc = Fail("the frame name", E_INVALIDARG);
            break;
        }
        IWICBitmapDecoder *pDecoder = NULL;
        IWICBitmapFrameDecode *pFrame = NULL;
        IWICFormatConverter *pConverter = NULL;
        WICPixelFormatGUID format;
        UINT cx = 0, cy = 0;
        hr = pFactory->CreateDecoderFromFilename(wszName, NULL, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                 &pDecoder);
        if (SUCCEEDED(hr))
            hr = pDecoder->GetFrame(0, &pFrame);
        if (SUCCEEDED(hr))
            hr = pFrame->GetPixelFormat(&format);
        if (SUCCEEDED(hr))
            hr = pFrame->GetSize(&cx, &cy);
        IWICBitmapSource *pSource = pFrame;
        if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
            hr = pFactory->CreateFormatConverter(&pConverter);
            if (SUCCEEDED(hr))
                hr = pConverter->Initialize(pFrame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, NULL,
                                            0.0, WICBitmapPaletteTypeCustom);
            pSource = pConverter;
        }
        const UINT cbRow = (3 * cx + 3) & ~3u;
        if (SUCCEEDED(hr)) {
            if (pixels.size() < (size_t)cbRow * cy)
                pixels.resize((size_t)cbRow * cy);
            hr = pSource->CopyPixels(NULL, cbRow, cbRow * cy, pixels.data());
        }
        if (pConverter != NULL)
            pConverter->Release();
        if (pFrame != NULL)
            pFrame->Release();
        if (pDecoder != NULL)
            pDecoder->Release();
        if (FAILED(hr))
            rc = Fail(name, hr);
    }
    const double t1 = Now();
    pFactory->Release();
    CoUninitialize();
    if (rc == 0)
        printf("frames=%lu\nloop_s=%.9f\n", count, t1 - t0);
    return rc;
}

int Usage()
{
    fputs("usage: avibench avifile|open FRAMEFILE\n"
          "       avibench floor|exist|decode PATTERN FIRST COUNT\n"
          "       avibench memcpy BYTES COUNT\n",
          stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const char *mode = argv[1];
    if (argc == 3 && strcmp(mode, "avifile") == 0)
        return ReadThroughAVIFile(argv[2], true);
    if (argc == 3 && strcmp(mode, "open") == 0)
        return ReadThroughAVIFile(argv[2], false);
    if (argc == 5 && strcmp(mode, "floor") == 0)
        return ReadFloor(argv[2], strtoul(argv[3], NULL, 10), strtoul(argv[4], NULL, 10));
    if (argc == 5 && strcmp(mode, "exist") == 0)
        return AskExistence(argv[2], strtoul(argv[3], NULL, 10), strtoul(argv[4], NULL, 10));
    if (argc == 5 && strcmp(mode, "decode") == 0)
        return DecodeFloor(argv[2], strtoul(argv[3], NULL, 10), strtoul(argv[4], NULL, 10));
    if (argc == 4 && strcmp(mode, "memcpy") == 0)
        return CopyFrames(strtoul(argv[2], NULL, 10), strtoul(argv[3], NULL, 10));
    return Usage();
}
