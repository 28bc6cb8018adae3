// avitool: a command-line AVIFile client.
//
//   avitool info FILE          what AVIFile reports for FILE and each of its streams
//   avitool save FILE OUT.avi  all streams of FILE saved uncompressed to OUT.avi
//
// It goes through the platform's AVIFile library only, so it sees any file
// the way every other AVIFile program sees it: a frame sequence such as
// walk0001.bmp opens through whatever handler is registered for its
// extension.
//
// Exit codes: 0 done; 1 a call failed (one line on stderr with the HRESULT);
// 2 usage.
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

// The file is opened read-only, and other programs may not write it while it is open.
const UINT OPEN_MODE = OF_READ | OF_SHARE_DENY_WRITE;

int Usage()
{
    fprintf(stderr,
            "usage: avitool info FILE\n"
            "       avitool save FILE OUT.avi\n"
            "  info  prints the file and stream information AVIFile gives for FILE\n"
            "  save  writes every stream of FILE, uncompressed, to OUT.avi\n");
    return EXIT_USAGE;
}

// Returns EXIT_FAILED so that a caller can print and exit in one return statement.
int Fail(const char *pszWhat, const char *pszName, HRESULT hr)
{
    fprintf(stderr, "avitool: %s %s failed: hr 0x%08lX\n", pszWhat, pszName, (unsigned long)hr);
    return EXIT_FAILED;
}

// AVIFile name fields need not be terminated, so the length is counted only up to cchMax. The
// first conversion call sizes the result and the second fills it; a zero or failed size gives an
// empty string.
std::string Narrow(const WCHAR *pwsz, size_t cchMax)
{
    size_t cch = 0;
    while (cch < cchMax && pwsz[cch] != L'\0')
        ++cch;
    if (cch == 0)
        return std::string();
    int cb = WideCharToMultiByte(CP_ACP, 0, pwsz, (int)cch, NULL, 0, NULL, NULL);
    std::string text(cb > 0 ? (size_t)cb : 0, '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_ACP, 0, pwsz, (int)cch, &text[0], cb, NULL, NULL);
    return text;
}

// A four-character code as its letters when they are all printable,
// otherwise as a number (0 for none).
std::string FourCC(DWORD fcc)
{
    char sz[16];
    // Zero is never printable, so a missing code prints as 0x00000000.
    bool fPrintable = fcc != 0;
    for (int i = 0; i < 4; ++i) {
        // Byte i is letter i, low byte first, so 'vids' is stored as 0x73646976.
        BYTE b = (BYTE)(fcc >> (8 * i));
        sz[i] = (char)b;
        if (b < 0x20 || b > 0x7E)
            fPrintable = false;
    }
    if (fPrintable) {
        sz[4] = '\0';
        return std::string("'") + sz + "'";
    }
    // sz is reused: "0x", eight digits and the terminator fit in its 16 bytes.
    snprintf(sz, sizeof(sz), "0x%08lX", (unsigned long)fcc);
    return sz;
}

// The four standard bitmap codes are shown by name; any other value is shown by FourCC.
std::string Compression(DWORD dwCompression)
{
    switch (dwCompression) {
    case BI_RGB: return "BI_RGB";
    case BI_RLE8: return "BI_RLE8";
    case BI_RLE4: return "BI_RLE4";
    case BI_BITFIELDS: return "BI_BITFIELDS";
    default: return FourCC(dwCompression);
    }
}

// Names the known flags set in dwCaps, in table order and separated by commas. Bits without a name
// are left out of the text, which the caller prints beside the hex value.
std::string Caps(DWORD dwCaps)
{
    static const struct {
        DWORD dwFlag;
        const char *pszName;
    } s_names[] = {
        {AVIFILECAPS_CANREAD, "can read"},
        {AVIFILECAPS_CANWRITE, "can write"},
        {AVIFILECAPS_ALLKEYFRAMES, "all key frames"},
        {AVIFILECAPS_NOCOMPRESSION, "no compression"},
    };
    std::string text;
    for (const auto &name : s_names) {
        if (dwCaps & name.dwFlag) {
            if (!text.empty())
                text += ", ";
            text += name.pszName;
        }
    }
    // With no known flag set, the result is empty, so the caller's line shows the hex value alone.
    return text.empty() ? std::string() : " (" + text + ")";
}

// Rate over scale, and what that is in samples a second.
std::string Rate(DWORD dwRate, DWORD dwScale)
{
    char sz[64];
    // A zero scale is printed as it stands, with no division; otherwise 30000/1001 prints as
    // 29.970 a second.
    if (dwScale != 0)
        snprintf(sz, sizeof(sz), "%lu/%lu (%.3f a second)", (unsigned long)dwRate,
                 (unsigned long)dwScale, (double)dwRate / dwScale);
    else
        snprintf(sz, sizeof(sz), "%lu/0", (unsigned long)dwRate);
    return sz;
}

void PrintFileInfo(const AVIFILEINFOW &fi)
{
    // 64 is the length of szFileType, so Narrow stops at the field's end even if the field holds
    // no terminator.
    printf("file type:          %s\n", Narrow(fi.szFileType, 64).c_str());
    printf("caps:               0x%08lX%s\n", (unsigned long)fi.dwCaps, Caps(fi.dwCaps).c_str());
    printf("flags:              0x%08lX\n", (unsigned long)fi.dwFlags);
    printf("streams:            %lu\n", (unsigned long)fi.dwStreams);
    printf("size:               %lu x %lu\n", (unsigned long)fi.dwWidth, (unsigned long)fi.dwHeight);
    printf("rate/scale:         %s\n", Rate(fi.dwRate, fi.dwScale).c_str());
    printf("length:             %lu\n", (unsigned long)fi.dwLength);
    printf("suggested buffer:   %lu\n", (unsigned long)fi.dwSuggestedBufferSize);
    printf("max bytes/second:   %lu\n", (unsigned long)fi.dwMaxBytesPerSec);
    printf("edit count:         %lu\n", (unsigned long)fi.dwEditCount);
}

void PrintStreamInfo(const AVISTREAMINFOW &si)
{
    printf("  type:             %s\n", FourCC(si.fccType).c_str());
    printf("  handler:          %s\n", FourCC(si.fccHandler).c_str());
    printf("  flags:            0x%08lX\n", (unsigned long)si.dwFlags);
    printf("  caps:             0x%08lX\n", (unsigned long)si.dwCaps);
    printf("  priority:         %u\n", (unsigned)si.wPriority);
    printf("  language:         %u\n", (unsigned)si.wLanguage);
    printf("  rate/scale:       %s\n", Rate(si.dwRate, si.dwScale).c_str());
    printf("  start:            %lu\n", (unsigned long)si.dwStart);
    printf("  length:           %lu\n", (unsigned long)si.dwLength);
    printf("  initial frames:   %lu\n", (unsigned long)si.dwInitialFrames);
    printf("  suggested buffer: %lu\n", (unsigned long)si.dwSuggestedBufferSize);
    // Read as signed so that -1, AVIFile's default quality, prints as -1 rather than 4294967295.
    printf("  quality:          %ld\n", (long)(LONG)si.dwQuality);
    printf("  sample size:      %lu\n", (unsigned long)si.dwSampleSize);
    printf("  frame:            %ld,%ld - %ld,%ld\n", (long)si.rcFrame.left, (long)si.rcFrame.top,
           (long)si.rcFrame.right, (long)si.rcFrame.bottom);
    printf("  edit count:       %lu\n", (unsigned long)si.dwEditCount);
    printf("  format changes:   %lu\n", (unsigned long)si.dwFormatChangeCount);
    printf("  name:             %s\n", Narrow(si.szName, 64).c_str());
}

// The stream's format at its start, as far as we understand it.
void PrintFormat(PAVISTREAM ps, DWORD fccType)
{
    LONG cbFormat = 0;
    // The first call passes no buffer and only learns the format's size, in cbFormat.
    HRESULT hr = AVIStreamReadFormat(ps, AVIStreamStart(ps), NULL, &cbFormat);
    // A zero or negative size leaves nothing to read, so the stream shows no format.
    if (FAILED(hr) || cbFormat <= 0) {
        printf("  format:           none (hr 0x%08lX, %ld bytes)\n", (unsigned long)hr, (long)cbFormat);
        return;
    }
    std::vector<BYTE> format((size_t)cbFormat);
    hr = AVIStreamReadFormat(ps, AVIStreamStart(ps), format.data(), &cbFormat);
    if (FAILED(hr)) {
        printf("  format:           unreadable (hr 0x%08lX)\n", (unsigned long)hr);
        return;
    }

    // The size is checked before copying, so a format shorter than the header is never read past
    // its end.
    if (fccType == streamtypeVIDEO && format.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER bi;
        memcpy(&bi, format.data(), sizeof(bi));
        DWORD dwColours = bi.biClrUsed;
        // A biClrUsed of 0 means a full palette for 8 bits or fewer: 8 bits gives 1 << 8 = 256
        // colours. Above 8 bits the count stays 0.
        if (dwColours == 0 && bi.biBitCount <= 8)
            dwColours = 1UL << bi.biBitCount;
        printf("  format:           video, %lu bytes\n", (unsigned long)format.size());
        printf("  width:            %ld\n", (long)bi.biWidth);
        printf("  height:           %ld\n", (long)bi.biHeight);
        printf("  bit count:        %u\n", (unsigned)bi.biBitCount);
        printf("  compression:      %s\n", Compression(bi.biCompression).c_str());
        printf("  image size:       %lu\n", (unsigned long)bi.biSizeImage);
        printf("  colours:          %lu\n", (unsigned long)dwColours);
    } else if (fccType == streamtypeAUDIO && format.size() >= sizeof(PCMWAVEFORMAT)) {
        PCMWAVEFORMAT wf;
        // Only the PCMWAVEFORMAT fields are read, the leading part that every wave format shares,
        // so other tags still print their basic fields.
        memcpy(&wf, format.data(), sizeof(wf));
        printf("  format:           audio, %lu bytes\n", (unsigned long)format.size());
        printf("  format tag:       %u\n", (unsigned)wf.wf.wFormatTag);
        printf("  channels:         %u\n", (unsigned)wf.wf.nChannels);
        printf("  samples/second:   %lu\n", (unsigned long)wf.wf.nSamplesPerSec);
        printf("  bytes/second:     %lu\n", (unsigned long)wf.wf.nAvgBytesPerSec);
        printf("  block align:      %u\n", (unsigned)wf.wf.nBlockAlign);
        printf("  bits/sample:      %u\n", (unsigned)wf.wBitsPerSample);
    } else {
        printf("  format:           %lu bytes\n", (unsigned long)format.size());
    }
}

// The open file and the streams taken from it, released in order.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile()
    {
        for (PAVISTREAM ps : m_streams)
            AVIStreamRelease(ps);
        // m_pfile is NULL until Open sets it, so a file that was never opened releases nothing.
        if (m_pfile != NULL)
            AVIFileRelease(m_pfile);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    // Must succeed before GetStreams, which uses m_pfile.
    HRESULT Open(const char *pszFile)
    {
        return AVIFileOpenA(&m_pfile, pszFile, OPEN_MODE, NULL);
    }

    // Every stream the file gives, by number, until it gives no more.
    void GetStreams()
    {
        for (LONG i = 0;; ++i) {
            PAVISTREAM ps = NULL;
            // Type 0 asks for any type, so i counts every stream. The first failure or null result
            // ends the list, so a file with three streams stops at i = 3.
            if (FAILED(AVIFileGetStream(m_pfile, &ps, 0, i)) || ps == NULL)
                break;
            m_streams.push_back(ps);
        }
    }

    PAVIFILE m_pfile = NULL;
    std::vector<PAVISTREAM> m_streams;
};

int Info(const char *pszFile)
{
    OpenFile file;
    HRESULT hr = file.Open(pszFile);
    if (FAILED(hr))
        return Fail("AVIFileOpen of", pszFile, hr);

    AVIFILEINFOW fi;
    // Zeroed first so that any field the call does not fill prints as 0.
    ZeroMemory(&fi, sizeof(fi));
    hr = AVIFileInfoW(file.m_pfile, &fi, sizeof(fi));
    if (FAILED(hr))
        return Fail("AVIFileInfo of", pszFile, hr);
    printf("%s\n", pszFile);
    PrintFileInfo(fi);

    file.GetStreams();
    for (size_t i = 0; i < file.m_streams.size(); ++i) {
        AVISTREAMINFOW si;
        ZeroMemory(&si, sizeof(si));
        hr = AVIStreamInfoW(file.m_streams[i], &si, sizeof(si));
        // Streams before this one have already been printed when a failing stream ends the run
        // with EXIT_FAILED.
        if (FAILED(hr))
            return Fail("AVIStreamInfo of a stream of", pszFile, hr);
        printf("stream %lu\n", (unsigned long)i);
        PrintStreamInfo(si);
        PrintFormat(file.m_streams[i], si.fccType);
    }
    return EXIT_OK;
}

int Save(const char *pszFile, const char *pszOut)
{
    OpenFile file;
    HRESULT hr = file.Open(pszFile);
    if (FAILED(hr))
        return Fail("AVIFileOpen of", pszFile, hr);
    file.GetStreams();
    if (file.m_streams.empty())
        return Fail("AVIFileGetStream of", pszFile, AVIERR_NODATA);

    const size_t cStreams = file.m_streams.size();
    std::vector<AVISTREAMINFOW> infos(cStreams);
    std::vector<AVICOMPRESSOPTIONS> options(cStreams);
    // AVISaveV takes one options pointer per stream; each points into options, which lives until
    // the call returns.
    std::vector<LPAVICOMPRESSOPTIONS> optionPointers(cStreams);
    for (size_t i = 0; i < cStreams; ++i) {
        ZeroMemory(&infos[i], sizeof(infos[i]));
        hr = AVIStreamInfoW(file.m_streams[i], &infos[i], sizeof(infos[i]));
        if (FAILED(hr))
            return Fail("AVIStreamInfo of a stream of", pszFile, hr);
        // No handler and no flags: every stream is copied as it is read,
        // which for frames means uncompressed.
        ZeroMemory(&options[i], sizeof(options[i]));
        options[i].fccType = infos[i].fccType;
        optionPointers[i] = &options[i];
    }

    // All streams are saved in one call, with no handler class and no progress callback.
    hr = AVISaveVA(pszOut, NULL, NULL, (int)cStreams, file.m_streams.data(), optionPointers.data());
    if (FAILED(hr))
        return Fail("AVISaveV to", pszOut, hr);

    printf("saved %s as %s\n", pszFile, pszOut);
    for (size_t i = 0; i < cStreams; ++i) {
        // The summary comes from the info read from the source before saving, not from OUT.avi.
        const AVISTREAMINFOW &si = infos[i];
        // Video shows the width and height of its frame rectangle; every other type shows its
        // FourCC and sample count.
        if (si.fccType == streamtypeVIDEO)
            printf("stream %lu: video, %lu frames, %ld x %ld, rate %s\n", (unsigned long)i,
                   (unsigned long)si.dwLength, (long)(si.rcFrame.right - si.rcFrame.left),
                   (long)(si.rcFrame.bottom - si.rcFrame.top), Rate(si.dwRate, si.dwScale).c_str());
        else
            printf("stream %lu: %s, %lu samples, rate %s\n", (unsigned long)i,
                   FourCC(si.fccType).c_str(), (unsigned long)si.dwLength,
                   Rate(si.dwRate, si.dwScale).c_str());
    }
    WIN32_FILE_ATTRIBUTE_DATA fad;
    // The size is printed only when OUT.avi's attributes can be read. The two halves join as high
    // << 32 | low, so high 1 and low 0 give 4294967296.
    if (GetFileAttributesExA(pszOut, GetFileExInfoStandard, &fad))
        printf("bytes written: %llu\n",
               ((unsigned long long)fad.nFileSizeHigh << 32) | fad.nFileSizeLow);
    return EXIT_OK;
}

int Run(int argc, char **argv)
{
    // main has already checked the command word, so here only the argument count decides: info
    // needs exactly 3, save exactly 4, and anything else prints usage.
    if (argc == 3 && strcmp(argv[1], "info") == 0)
        return Info(argv[2]);
    if (argc == 4 && strcmp(argv[1], "save") == 0)
        return Save(argv[2], argv[3]);
    return Usage();
}

} // namespace

int main(int argc, char **argv)
{
    // Bad commands are turned away before AVIFileInit, so a usage error never starts the library.
    if (argc < 2 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "save") != 0))
        return Usage();
    AVIFileInit();
    int rc = Run(argc, argv);
    // Run returns only after the OpenFile in Info or Save has been destroyed, so every stream and
    // file is released before AVIFileExit.
    AVIFileExit();
    return rc;
}
