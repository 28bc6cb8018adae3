// The class factory and the frame-sequence file object, in process: the
// library's counts, the interfaces and their shared reference count,
// aggregation, opening sequences of small BMP and TGA files written here,
// the streams the object hands out, and the frame reading and settings
// queries of the numbered frames underneath.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "FrameSEQ.h"
#include "Server.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "guids.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

// Fill byte written over a buffer before a call, so any byte the call did not write still holds it
// and a byte comparison shows exactly how far the call copied.
const BYTE SENTINEL = 0xcd;
// A non-null pointer put in an out-parameter before a call: finding it unchanged shows the call
// left the out-parameter alone, while nullptr shows the call cleared it.
void *const UNTOUCHED = (void *)(ULONG_PTR)0xdeadbeef;
// Mode passed to Load to put the object in create mode, where, as the tests below show, it reads
// no frames and reports a reset record.
const DWORD OF_CREATE_WRITE = OF_CREATE | OF_WRITE;

// {6B0C1D2E-3F40-4A51-9C62-7D8E9FA0B1C2}: nobody's class or interface.
const GUID GUID_Unrelated = {0x6b0c1d2e, 0x3f40, 0x4a51, {0x9c, 0x62, 0x7d, 0x8e, 0x9f, 0xa0, 0xb1, 0xc2}};

// Copies cb bytes at p into a vector, so records and buffers compare with EXPECT_EQ and are
// printed byte by byte when they differ.
Bytes BytesOf(const void *p, size_t cb)
{
    return Bytes((const BYTE *)p, (const BYTE *)p + cb);
}

// The characters without a terminator; also turns what ReadFileBytes gives into bytes for
// Snapshot.
Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// ---- frame files ------------------------------------------------------------------

// Rows of 24-bit pixels, bottom row first, each padded to 4 bytes as a DIB
// holds them; every seed gives other pixels.
Bytes DibRows(LONG lWidth, LONG lHeight, int nSeed)
{
    // Three bytes per pixel rounded up to a multiple of 4: width 5 gives 15, plus 3 is 18, masked
    // to 16, so a 5 by 3 picture has 48 bytes, the buffer size the opened records below expect.
    const DWORD cbRow = ((DWORD)lWidth * 3 + 3) & ~3u;
    // Padding bytes stay 0, because the loop writes only the first lWidth * 3 bytes of each row.
    Bytes bits(cbRow * (DWORD)lHeight, 0);
    for (LONG y = 0; y < lHeight; ++y)
        for (LONG x = 0; x < lWidth * 3; ++x)
            bits[y * cbRow + x] = (BYTE)(nSeed * 37 + y * 11 + x * 3 + 1);
    return bits;
}

// Writes the low cb bytes of value least significant first; the vector must already reach at + cb.
void PutLe(Bytes &b, size_t at, DWORD value, int cb)
{
    for (int i = 0; i < cb; ++i)
        b[at + i] = (BYTE)(value >> (8 * i));
}

// A 24-bit bottom-up bitmap file.
Bytes BmpFile(LONG lWidth, LONG lHeight, int nSeed)
{
    const Bytes bits = DibRows(lWidth, lHeight, nSeed);
    // A 14-byte file header, a 40-byte info header, then the rows; every field not set below stays
    // 0, which leaves the compression uncompressed.
    Bytes file(14 + 40 + bits.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    // Offset 2 holds the whole file size and offset 10 where the rows start, right after both
    // headers.
    PutLe(file, 2, (DWORD)file.size(), 4);
    PutLe(file, 10, 14 + 40, 4);
    // Offset 14 is the info header's own size, then width and height; a positive height means
    // bottom row first.
    PutLe(file, 14, 40, 4);
    PutLe(file, 18, (DWORD)lWidth, 4);
    PutLe(file, 22, (DWORD)lHeight, 4);
    // One plane and 24 bits per pixel, each field 2 bytes wide.
    PutLe(file, 26, 1, 2);
    PutLe(file, 28, 24, 2);
    std::copy(bits.begin(), bits.end(), file.begin() + 14 + 40);
    return file;
}

// An uncompressed 24-bit TGA file, bottom row first, with the same pixels
// as DibRows gives; cbCut bytes are cut off its end.
Bytes TgaFile(WORD wWidth, WORD wHeight, int nSeed, size_t cbCut = 0)
{
    // TGA rows carry no padding: exactly 3 bytes per pixel.
    const DWORD cbPixelRow = (DWORD)wWidth * 3;
    Bytes file(18 + cbPixelRow * wHeight, 0);
    // Image type 2 is uncompressed true colour; width and height sit at 12 and 14 and the pixel
    // depth at 16, and the descriptor byte stays 0, which puts the origin at the bottom left.
    file[2] = 2;
    PutLe(file, 12, wWidth, 2);
    PutLe(file, 14, wHeight, 2);
    file[16] = 24;
    const Bytes rows = DibRows(wWidth, wHeight, nSeed);
    // The padded stride DibRows uses, so each copy skips the DIB padding and takes only the pixel
    // bytes.
    const DWORD cbRow = (cbPixelRow + 3) & ~3u;
    for (WORD y = 0; y < wHeight; ++y)
        std::copy(rows.begin() + y * cbRow, rows.begin() + y * cbRow + cbPixelRow,
                  file.begin() + 18 + y * cbPixelRow);
    // Drops trailing bytes: TgaFile(2, 2, 2, 3) is 18 + 12 = 30 bytes, cut to 27, which leaves 9
    // pixel bytes, the first row of 6 and half the second.
    file.resize(file.size() - cbCut);
    return file;
}

// The INI text the sequence reader takes; std::to_string gives 1 or 0 for the flag, and fSaved=1
// is what the tests call confirmed settings, which the never-confirmed case below leaves out.
std::string Settings(int nRate, BOOL fWaveFile = FALSE, const std::string &waveFile = "")
{
    return "[FRAME SEQUENCE SETTINGS]\nfWaveFile=" + std::to_string(fWaveFile) + "\nWaveFileName="
         + waveFile + "\nFrameRateInFPS=" + std::to_string(nRate) + "\nfSaved=1\n";
}

// 15 frames per second: the rate the opening tests expect from an opened sequence.
const std::string SETTINGS = Settings(15);

// The number padded to four digits, then a dot: ("walk", 3, "bmp") gives walk0003.bmp; any int
// with its dot and terminator fits in sz.
std::string FrameName(const std::string &stem, int nNumber, const std::string &ext)
{
    char sz[16];
    sprintf(sz, "%04d.", nNumber);
    return stem + sz + ext;
}

// stem0001.ext ... with frame i made by makeFrame(i), and the settings
// stem0001.INI unless settings is empty.  The path of the first frame.
template <typename MakeFrame>
std::string WriteSequence(const TempFolder &folder, const std::string &stem, const std::string &ext,
                          int cFrames, MakeFrame makeFrame, const std::string &settings = SETTINGS)
{
    // Files are numbered from 1 but makeFrame gets the zero-based index, so seed i lands in file i
    // + 1, which ReadFrame reaches as index i.
    for (int i = 0; i < cFrames; ++i)
        folder.Write(FrameName(stem, i + 1, ext), makeFrame(i));
    // The settings sit beside the first frame under its name with the INI extension.
    if (!settings.empty())
        folder.Write(stem + "0001.INI", Text(settings));
    // Names are appended straight to Path(), so the folder path ends with its separator.
    return folder.Path() + FrameName(stem, 1, ext);
}

std::string WriteBitmaps(const TempFolder &folder, int cFrames, LONG lWidth = 5, LONG lHeight = 3,
                         const std::string &settings = SETTINGS)
{
    // The lambda captures width and height by value, so it stays valid however long WriteSequence
    // keeps it.
    return WriteSequence(folder, "walk", "bmp", cFrames,
                         [=](int i) { return BmpFile(lWidth, lHeight, i); }, settings);
}

// Every file of the folder with its bytes.
std::map<std::string, Bytes> Snapshot(const TempFolder &folder)
{
    // Taken before and after a test, so comparing the maps proves no file was added, removed or
    // changed.
    std::map<std::string, Bytes> files;
    for (const std::string &name : folder.FileNames())
        files[name] = Text(ReadFileBytes(folder.Path() + name));
    return files;
}

// ---- reports ------------------------------------------------------------------------

// The expressions of the texts, each of which must be a ZPX_VERIFY line of
// source; any other text is kept whole, marked, so that a comparison shows it.
std::vector<std::string> VerifyExpressions(const std::vector<std::string> &texts,
                                           const std::string &source)
{
    // The fixed start of a report line from source; a run of digits, then ") " and the expression,
    // then a newline follow it.
    const std::string prefix =
        ThisModuleName() + ": " + ThreadTag() + ":ZPX_VERIFY failed: in " + source + " (#:";
    std::vector<std::string> expressions;
    for (const std::string &text : texts) {
        // Searching from the end of the prefix finds the ") " that closes the digit run.
        size_t end = text.find(") ", prefix.size());
        // A line is taken apart only if it starts with the prefix, has at least one digit, only
        // digits before ") ", and ends in a newline; from prefix + "12) SUCCEEDED(hr)\n" the
        // substring skips ") " and drops the newline, leaving SUCCEEDED(hr).
        if (text.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos
            || end == prefix.size()
            || text.find_first_not_of("0123456789", prefix.size()) != end || text.back() != '\n')
            expressions.push_back("unexpected: " + text);
        else
            expressions.push_back(text.substr(end + 2, text.size() - end - 3));
    }
    return expressions;
}

typedef std::vector<std::string> Expressions;

// The library's object count, read once.
LONG Objects()
{
    // Tests compare this against a value taken earlier, never against a fixed number, so
    // references held elsewhere in the process don't matter.
    return g_cObjects;
}

// ---- the file object ------------------------------------------------------------

IAVIFile *NewFile(REFCLSID clsid = CLSID_Kestrova_BMP)
{
    // Preset so that a success that never writes the out-parameter fails the check below.
    IAVIFile *pFile = (IAVIFile *)UNTOUCHED;
    // Calls the object's own Create rather than going through a class factory.
    HRESULT hr = CFrameSEQ::Create(NULL, IID_IAVIFile, (void **)&pFile, clsid);
    // ADD_FAILURE records the failure and lets the caller go on; every caller asserts the pointer
    // is not null.
    if (hr != S_OK || pFile == UNTOUCHED || pFile == nullptr) {
        ADD_FAILURE() << "Create: " << HrText(hr);
        return nullptr;
    }
    return pFile;
}

HRESULT LoadW(IUnknown *pUnk, LPCOLESTR pszName, DWORD dwMode)
{
    // Load lives on IPersistFile, so it is asked for and released before returning, which leaves
    // the object's count where it was.
    IPersistFile *pPersist = nullptr;
    HRESULT hr = pUnk->QueryInterface(IID_IPersistFile, (void **)&pPersist);
    if (FAILED(hr))
        return hr;
    hr = pPersist->Load(pszName, dwMode);
    pPersist->Release();
    return hr;
}

HRESULT Load(IUnknown *pUnk, const std::string &path, DWORD dwMode = OF_READ)
{
    // The wide string is a temporary that lives until the end of the full expression, so its
    // buffer stays valid for the whole call.
    return LoadW(pUnk, Wide(path).c_str(), dwMode);
}

// The object behind an interface, through its video stream.
CFrameSEQ *Owner(IUnknown *pUnk)
{
    // Reaches the C++ object by casting the stream interface to CVideoStream, which holds because
    // the object hands out its video stream member for IAVIStream; the result carries no
    // reference, so it is valid only while the caller holds one.
    IAVIStream *pStream = nullptr;
    if (FAILED(pUnk->QueryInterface(IID_IAVIStream, (void **)&pStream)))
        return nullptr;
    CFrameSEQ *pThis = static_cast<CFrameSEQ *>(static_cast<CVideoStream *>(pStream)->GetOwner());
    pStream->Release();
    return pThis;
}

AVIFILEINFOW ResetInfo()
{
    AVIFILEINFOW fi = {};
    fi.dwCaps = AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES;
    // Pins the combined flag value, so a change in any of the three constants shows here.
    EXPECT_EQ(0x13u, fi.dwCaps);
    // What an unopened object reports: one stream, scale and rate of 1, and zero length and size.
    fi.dwStreams = 1;
    fi.dwScale = 1;
    fi.dwRate = 1;
    wcscpy(fi.szFileType, L"Lumavex Frame Sequence");
    return fi;
}

// The reset record with the frame count as length, the rate from the settings, the frame size, and
// one frame's pixel bytes as the suggested buffer size.
AVIFILEINFOW OpenedInfo(DWORD dwLength, DWORD dwRate, DWORD dwWidth, DWORD dwHeight, DWORD cbBits)
{
    AVIFILEINFOW fi = ResetInfo();
    fi.dwLength = dwLength;
    fi.dwRate = dwRate;
    fi.dwWidth = dwWidth;
    fi.dwHeight = dwHeight;
    fi.dwSuggestedBufferSize = cbBits;
    return fi;
}

// The whole record, byte for byte.
Bytes InfoBytes(IAVIFile *pFile)
{
    AVIFILEINFOW fi;
    // The sentinel shows any byte Info leaves unwritten, including padding.
    memset(&fi, SENTINEL, sizeof(fi));
    EXPECT_EQ(S_OK, pFile->Info(&fi, sizeof(fi)));
    return BytesOf(&fi, sizeof(fi));
}

Bytes InfoBytes(const AVIFILEINFOW &fi)
{
    return BytesOf(&fi, sizeof(fi));
}

// A controlling unknown that only counts: it offers nothing, so what a
// forwarding interface answers is visibly its answer.
class CountingOuter : public IUnknown {
public:
    // Refuses every interface and clears *ppv, so when a forwarding part refuses, the refusal is
    // visibly the outer's; the last IID asked is kept for checking.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        ++m_cQueryInterface;
        m_lastIid = riid;
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        ++m_cAddRef;
        return ++m_cRef;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        ++m_cRelease;
        return --m_cRef;
    }

    // Starts at 10 and never deletes anything, so a count the outer returns can't be mistaken for
    // the inner object's own, which starts at 1.
    ULONG m_cRef = 10;
    int m_cQueryInterface = 0;
    int m_cAddRef = 0;
    int m_cRelease = 0;
    IID m_lastIid = GUID_NULL;
};

// ---- identities ---------------------------------------------------------------------

TEST(Guids, InterfaceIdsAreTheSystemsAndClassesAreDistinct)
{
    const struct {
        const char *label;
        const GUID &ours;
        DWORD dwData1;
    } kInterfaces[] = {
        {"IAVIFile", IID_IAVIFile, 0x00020020},
        {"IAVIStream", IID_IAVIStream, 0x00020021},
        {"IAVIStreaming", IID_IAVIStreaming, 0x00020022},
    };
    for (const auto &c : kInterfaces) {
        // The system's IDs for these interfaces share every field but the first, so only dwData1
        // differs per row.
        const GUID expected = {c.dwData1, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
        EXPECT_TRUE(IsEqualGUID(expected, c.ours)) << c.label;
    }
    // The three class IDs must differ, because the class, not the file, picks the reader.
    EXPECT_FALSE(IsEqualCLSID(CLSID_Kestrova_DIB, CLSID_Kestrova_BMP));
    EXPECT_FALSE(IsEqualCLSID(CLSID_Kestrova_DIB, CLSID_Kestrova_TGA));
    EXPECT_FALSE(IsEqualCLSID(CLSID_Kestrova_BMP, CLSID_Kestrova_TGA));
}

// ---- the class factory ----------------------------------------------------------------

TEST(ClassFactory, MakesObjectsOfItsOwnClassesOnly)
{
    const struct {
        const char *label;
        const CLSID &clsid;
        HRESULT hr;
    } kClasses[] = {
        {"DIB", CLSID_Kestrova_DIB, S_OK},
        {"BMP", CLSID_Kestrova_BMP, S_OK},
        {"TGA", CLSID_Kestrova_TGA, S_OK},
        {"unrelated", GUID_Unrelated, E_UNEXPECTED},
        {"null", GUID_NULL, E_UNEXPECTED},
    };
    const LONG cObjects = Objects();
    for (const auto &c : kClasses) {
        SCOPED_TRACE(c.label);
        IClassFactory *pFactory = (IClassFactory *)UNTOUCHED;
        // A factory comes back even for an unrelated or null class ID; only CreateInstance refuses
        // those, with E_UNEXPECTED.
        ASSERT_EQ(S_OK, DllGetClassObject(c.clsid, IID_IClassFactory, (void **)&pFactory));
        ASSERT_NE(UNTOUCHED, pFactory);

        // Neither success nor refusal here may produce a report line.
        DebugOutputCapture capture;
        IPersistFile *pPersist = (IPersistFile *)UNTOUCHED;
        HRESULT hr = pFactory->CreateInstance(NULL, IID_IPersistFile, (void **)&pPersist);
        EXPECT_EQ(HrText(c.hr), HrText(hr));
        if (hr == S_OK) {
            EXPECT_EQ(cObjects + 1, Objects());
            CLSID clsid = GUID_Unrelated;
            EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
            EXPECT_TRUE(IsEqualCLSID(c.clsid, clsid));
            // Zero: the instance held only this one reference.
            EXPECT_EQ(0u, pPersist->Release());
        } else {
            EXPECT_EQ(nullptr, pPersist);
        }
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
        EXPECT_EQ(cObjects, Objects());
        // Each DllGetClassObject call gives a factory with one reference of its own, released here
        // to 0.
        EXPECT_EQ(0u, pFactory->Release());
    }
}

TEST(ClassFactory, OffersOnlyIUnknownAndIClassFactoryAndIsNotCounted)
{
    const LONG cObjects = Objects();
    const struct {
        const char *label;
        const IID &iid;
        HRESULT hr;
    } kIids[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IClassFactory", IID_IClassFactory, S_OK},
        {"IAVIFile", IID_IAVIFile, E_NOINTERFACE},
        {"IPersistFile", IID_IPersistFile, E_NOINTERFACE},
        {"unrelated", GUID_Unrelated, E_NOINTERFACE},
    };
    // Straight from the library: a refused interface leaves no factory.
    for (const auto &c : kIids) {
        SCOPED_TRACE(c.label);
        IUnknown *pUnk = (IUnknown *)UNTOUCHED;
        // Asked directly, an interface other than IUnknown or IClassFactory gets E_NOINTERFACE and
        // a cleared pointer.
        EXPECT_EQ(HrText(c.hr), HrText(DllGetClassObject(CLSID_Kestrova_BMP, c.iid, (void **)&pUnk)));
        if (c.hr == S_OK) {
            ASSERT_NE(nullptr, pUnk);
            ASSERT_NE(UNTOUCHED, pUnk);
            EXPECT_EQ(0u, pUnk->Release());
        } else {
            EXPECT_EQ(nullptr, pUnk);
        }
        // Factories never add to the object count, whether given or refused.
        EXPECT_EQ(cObjects, Objects());
    }

    // From a factory: the same answers, and one count of its own.
    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrova_TGA, IID_IClassFactory, (void **)&pFactory));
    // 2: a fresh factory starts at 1.
    EXPECT_EQ(2u, pFactory->AddRef());
    ULONG cRef = 2;
    for (const auto &c : kIids) {
        SCOPED_TRACE(c.label);
        IUnknown *pUnk = (IUnknown *)UNTOUCHED;
        EXPECT_EQ(HrText(c.hr), HrText(pFactory->QueryInterface(c.iid, (void **)&pUnk)));
        // Both accepted IIDs return the factory itself and add one reference, so cRef ends at 4
        // and the releases count down to 0.
        EXPECT_EQ(c.hr == S_OK ? (IUnknown *)pFactory : nullptr, pUnk);
        if (c.hr == S_OK)
            ++cRef;
    }
    EXPECT_EQ(cObjects, Objects());
    while (cRef > 0)
        EXPECT_EQ(--cRef, pFactory->Release());
}

TEST(ClassFactory, LocksAndObjectsKeepTheLibraryLoadedFactoriesDoNot)
{
    // Precondition: no earlier test left a lock or an object alive.
    ASSERT_EQ(S_OK, DllCanUnloadNow());
    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrova_DIB, IID_IClassFactory, (void **)&pFactory));
    // A factory alone does not keep the library loaded.
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    // Two locks and one unlock leave one lock, so unloading is refused.
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    // An unlock too many is ignored: one lock locks again.
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    // The count stays at zero instead of going below it.
    EXPECT_EQ(0, (LONG)g_cLocks);
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    IAVIFile *pFile = nullptr;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(NULL, IID_IAVIFile, (void **)&pFile));
    // The object outlives the factory that made it, and on its own keeps the library loaded until
    // its last release.
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, pFile->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// ---- references and interfaces ------------------------------------------------------

TEST(FileObject, EveryInterfaceReachesEveryOtherAndCountsInTheLibrary)
{
    const LONG cObjects = Objects();
    IUnknown *pUnk = (IUnknown *)UNTOUCHED;
    ASSERT_EQ(S_OK, CFrameSEQ::Create(NULL, IID_IUnknown, (void **)&pUnk, CLSID_Kestrova_BMP));
    EXPECT_EQ(cObjects + 1, Objects());
    // A live object keeps the library loaded.
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    CFrameSEQ *pThis = Owner(pUnk);
    ASSERT_NE(nullptr, pThis);

    struct {
        const char *label;
        const IID &iid;
        bool fOffered;
        // Filled in by the first loop for offered interfaces; refused ones keep nullptr, which the
        // later loop takes as the expected answer.
        IUnknown *pExpected;   // the part, as the object's own unknown hands it out
    } kIids[] = {
        {"IAVIFile", IID_IAVIFile, true, nullptr},
        {"IUnknown", IID_IUnknown, true, nullptr},
        {"IAVIStreaming", IID_IAVIStreaming, true, nullptr},
        {"IAVIStream (unopened)", IID_IAVIStream, true, nullptr},
        {"IPersistFile", IID_IPersistFile, true, nullptr},
        {"IPersist", IID_IPersist, false, nullptr},
        {"IClassFactory", IID_IClassFactory, false, nullptr},
        {"unrelated", GUID_Unrelated, false, nullptr},
    };
    for (auto &c : kIids) {
        if (!c.fOffered)
            continue;
        // Each success adds one reference to the count all the interfaces share, so releasing it
        // returns 1, the IUnknown's own.
        ASSERT_EQ(S_OK, pUnk->QueryInterface(c.iid, (void **)&c.pExpected)) << c.label;
        ASSERT_NE(nullptr, c.pExpected) << c.label;
        EXPECT_EQ(1u, c.pExpected->Release()) << c.label;
    }
    // Asked of itself, the object's unknown gives back the same pointer: its identity.
    EXPECT_EQ(pUnk, kIids[1].pExpected);
    // Even before a sequence is opened, IAVIStream is the video stream member.
    EXPECT_EQ(static_cast<const IUnknown *>(&pThis->GetVideoStream()), kIids[3].pExpected);
    // One part per interface.
    for (const auto &a : kIids) {
        for (const auto &b : kIids) {
            if (&a != &b && a.fOffered && b.fOffered) {
                EXPECT_NE(a.pExpected, b.pExpected) << a.label << ", " << b.label;
            }
        }
    }
    // Each part answers as the interface it is handed out for.
    AVIFILEINFOW fi = {};
    // Calling through each pointer checks that its methods belong to the interface it was handed
    // out for.
    EXPECT_EQ(S_OK, static_cast<IAVIFile *>(kIids[0].pExpected)->Info(&fi, sizeof(fi)));
    EXPECT_EQ((DWORD)(AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES), fi.dwCaps);
    EXPECT_EQ(S_OK, static_cast<IAVIStreaming *>(kIids[2].pExpected)->Begin(0, 0, 0));
    CLSID clsid = {};
    EXPECT_EQ(S_OK, static_cast<IPersistFile *>(kIids[4].pExpected)->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_Kestrova_BMP, clsid));

    // Each interface asked from each: every reference counts once in the
    // object and once in the library.
    std::vector<IUnknown *> held;
    for (const auto &from : kIids) {
        if (from.pExpected == nullptr)
            continue;
        IUnknown *pFrom = nullptr;
        ASSERT_EQ(S_OK, pUnk->QueryInterface(from.iid, (void **)&pFrom));
        held.push_back(pFrom);
    }
    // Five offered interfaces plus the first unknown make 6 references, and the library counts
    // each one, so the object count is 6 above the baseline.
    ULONG cRef = 1 + (ULONG)held.size();
    EXPECT_EQ(cObjects + (LONG)cRef, Objects());
    for (IUnknown *pFrom : held) {
        for (const auto &c : kIids) {
            SCOPED_TRACE(c.label);
            IUnknown *pGot = (IUnknown *)UNTOUCHED;
            HRESULT hr = pFrom->QueryInterface(c.iid, (void **)&pGot);
            // An IID left at nullptr must be refused with a cleared pointer from every part, and
            // an offered one answered with the same pointer from every part.
            EXPECT_EQ(HrText(c.pExpected ? S_OK : E_NOINTERFACE), HrText(hr));
            EXPECT_EQ(c.pExpected, pGot);
            if (hr == S_OK) {
                // The temporary reference raises the library count by one; releasing it brings the
                // shared count back to cRef.
                EXPECT_EQ(cObjects + (LONG)cRef + 1, Objects());
                EXPECT_EQ(cRef, pGot->Release());
            }
            EXPECT_EQ(cObjects + (LONG)cRef, Objects());
        }
        EXPECT_EQ(cRef + 1, pFrom->AddRef());
        EXPECT_EQ(cObjects + (LONG)cRef + 1, Objects());
        EXPECT_EQ(cRef, pFrom->Release());
    }
    for (IUnknown *pFrom : held)
        EXPECT_EQ(--cRef, pFrom->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, pUnk->Release());
    EXPECT_EQ(cObjects, Objects());
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    // An interface the object does not offer: nothing is made.
    void *pv = UNTOUCHED;
    // Refusing the IID makes no object, leaves the count alone and clears pv.
    EXPECT_EQ(E_NOINTERFACE, CFrameSEQ::Create(NULL, IID_IClassFactory, &pv, CLSID_Kestrova_BMP));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(cObjects, Objects());
}

// Clients may hold and drop references from several threads at once: no
// reference may be lost, in the object, in the library or in a factory.
TEST(FileObject, ReferencesFromSeveralThreadsAreAllCounted)
{
    const LONG cObjects = Objects();
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrova_BMP, IID_IClassFactory, (void **)&pFactory));

    const int cThreads = 4;
    // Four threads each add and drop 100,000 references twice over, first in runs and then in
    // pairs; a lost or doubled update would leave the count off by some amount.
    const int cRounds = 100000;
    const struct {
        const char *label;
        IUnknown *pUnk;
    } kObjects[] = {{"file object", pFile}, {"class factory", pFactory}};
    for (const auto &o : kObjects) {
        SCOPED_TRACE(o.label);
        std::vector<std::thread> threads;
        for (int t = 0; t < cThreads; ++t) {
            threads.emplace_back([&o] {
                for (int i = 0; i < cRounds; ++i)
                    o.pUnk->AddRef();
                for (int i = 0; i < cRounds; ++i)
                    o.pUnk->Release();
                for (int i = 0; i < cRounds; ++i) {
                    o.pUnk->AddRef();
                    o.pUnk->Release();
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // Back to one reference after all threads join: AddRef must return exactly 2 and Release
        // 1.
        EXPECT_EQ(2u, o.pUnk->AddRef());
        EXPECT_EQ(1u, o.pUnk->Release());
    }
    // Only the file object counts in the library; the factory's references add nothing.
    EXPECT_EQ(cObjects + 1, Objects());
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(0u, pFile->Release());
    EXPECT_EQ(cObjects, Objects());
}

TEST(FileObject, AggregatedObjectCountsOnlyItsInnerUnknown)
{
    const LONG cObjects = Objects();
    CountingOuter outer;

    // Only the inner unknown can be handed out; the factory reports the refusal.
    void *pv = UNTOUCHED;
    // With an outer unknown, any IID but IUnknown is refused, and pv is cleared.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CFrameSEQ::Create(&outer, IID_IAVIFile, &pv, CLSID_Kestrova_BMP));
    EXPECT_EQ(nullptr, pv);
    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrova_BMP, IID_IClassFactory, (void **)&pFactory));
    {
        DebugOutputCapture capture;
        pv = UNTOUCHED;
        EXPECT_EQ(CLASS_E_NOAGGREGATION, pFactory->CreateInstance(&outer, IID_IPersistFile, &pv));
        EXPECT_EQ(nullptr, pv);
        // The factory reports the failed Create as a single report line, with the expression it
        // checked.
        EXPECT_EQ(Expressions{"SUCCEEDED(hr = CFrameSEQ::Create(pUnkOuter, riid, ppv, m_clsid))"},
                  VerifyExpressions(capture.Texts(), "FACTORY"));
    }
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(cObjects, Objects());
    // Neither refusal touched the outer at all.
    EXPECT_EQ(0, outer.m_cQueryInterface + outer.m_cAddRef + outer.m_cRelease);

    IUnknown *pInner = (IUnknown *)UNTOUCHED;
    ASSERT_EQ(S_OK, CFrameSEQ::Create(&outer, IID_IUnknown, (void **)&pInner, CLSID_Kestrova_BMP));
    ASSERT_NE(UNTOUCHED, pInner);
    EXPECT_EQ(cObjects + 1, Objects());
    // Creating the inner object neither AddRefs nor asks the outer.
    EXPECT_EQ(0, outer.m_cQueryInterface + outer.m_cAddRef + outer.m_cRelease);

    // The inner unknown counts itself, not the outer object.
    EXPECT_EQ(2u, pInner->AddRef());
    IUnknown *pSame = nullptr;
    ASSERT_EQ(S_OK, pInner->QueryInterface(IID_IUnknown, (void **)&pSame));
    EXPECT_EQ(pInner, pSame);
    // Three references to the inner unknown, from Create, AddRef and QueryInterface, each counting
    // once in the library.
    EXPECT_EQ(cObjects + 3, Objects());
    EXPECT_EQ(2u, pSame->Release());
    EXPECT_EQ(1u, pInner->Release());
    EXPECT_EQ(0, outer.m_cQueryInterface + outer.m_cAddRef + outer.m_cRelease);

    // Every other interface is AddRef'ed, asked and released through the outer object.
    const struct {
        const char *label;
        const IID &iid;
    } kForwarding[] = {
        {"IAVIFile", IID_IAVIFile},
        {"IAVIStreaming", IID_IAVIStreaming},
        {"IAVIStream", IID_IAVIStream},
        {"IPersistFile", IID_IPersistFile},
    };
    for (const auto &c : kForwarding) {
        SCOPED_TRACE(c.label);
        // A copy of the outer's counters, so each step below is checked as a difference.
        CountingOuter before = outer;
        IUnknown *pPart = nullptr;
        // A part asked through the inner unknown takes its reference on the outer, not on the
        // inner object, so the library count stays put.
        ASSERT_EQ(S_OK, pInner->QueryInterface(c.iid, (void **)&pPart));
        EXPECT_NE(pInner, pPart);
        EXPECT_EQ(before.m_cAddRef + 1, outer.m_cAddRef);
        EXPECT_EQ(cObjects + 1, Objects());

        IUnknown *pGot = (IUnknown *)UNTOUCHED;
        // The part forwards IUnknown to the outer, which refuses.
        EXPECT_EQ(E_NOINTERFACE, pPart->QueryInterface(IID_IUnknown, (void **)&pGot));
        EXPECT_EQ(nullptr, pGot);
        EXPECT_EQ(before.m_cQueryInterface + 1, outer.m_cQueryInterface);
        EXPECT_TRUE(IsEqualIID(IID_IUnknown, outer.m_lastIid));
        // The outer held its start count plus one from the QueryInterface, so AddRef gives 2 above
        // it; the two releases drop both references, which adds 2 releases on the outer.
        EXPECT_EQ(before.m_cRef + 2, pPart->AddRef());
        EXPECT_EQ(before.m_cRef + 1, pPart->Release());
        EXPECT_EQ(before.m_cRef, pPart->Release());
        EXPECT_EQ(before.m_cRelease + 2, outer.m_cRelease);
        EXPECT_EQ(cObjects + 1, Objects());
    }
    // Every forwarded AddRef was matched by a forwarded Release.
    EXPECT_EQ(outer.m_cAddRef, outer.m_cRelease);
    EXPECT_EQ(0u, pInner->Release());
    EXPECT_EQ(cObjects, Objects());
}

// ---- the unopened object --------------------------------------------------------------

TEST(FileObject, InfoOfAnUnopenedObjectCopiesWhatIsAskedFor)
{
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    const AVIFILEINFOW expected = ResetInfo();
    EXPECT_EQ(InfoBytes(expected), InfoBytes(pFile));

    // At most the whole record; a negative size is a large one.
    for (LONG lSize : {0L, 40L, 171L, 172L, 1000L, -1L, LONG_MIN}) {
        SCOPED_TRACE(lSize);
        BYTE buffer[1024];
        memset(buffer, SENTINEL, sizeof(buffer));
        EXPECT_EQ(S_OK, pFile->Info((AVIFILEINFOW *)buffer, lSize));
        // The bytes expected to be copied: the size as a DWORD, capped at the record.
        const size_t cbCopied = (DWORD)lSize < sizeof(expected) ? (DWORD)lSize : sizeof(expected);
        EXPECT_EQ(BytesOf(&expected, cbCopied), BytesOf(buffer, cbCopied));
        // Every byte past what was copied, up to the end of the 1 KB buffer, must still be the
        // sentinel.
        EXPECT_EQ(Bytes(sizeof(buffer) - cbCopied, SENTINEL),
                  BytesOf(buffer + cbCopied, sizeof(buffer) - cbCopied));
    }
    EXPECT_EQ(0u, pFile->Release());
}

// ---- opening ----------------------------------------------------------------------------

// The class, not the extension, picks the reader.
TEST(FileObject, OpensTheSequenceOfItsClassWithoutAsking)
{
    auto bitmaps = [](int i) { return BmpFile(5, 3, i); };
    auto targas = [](int i) { return TgaFile(3, 2, i); };
    const struct {
        const char *label;
        const CLSID &clsid;
        const char *ext;
        bool fTarga;
        HRESULT hr;
        // cbBits is one frame's padded rows: 5 by 3 gives 16 * 3 = 48, and 3 by 2 gives 12 * 2 =
        // 24.
        DWORD dwWidth, dwHeight, cbBits;
    } kCases[] = {
        {"bitmaps as BMP", CLSID_Kestrova_BMP, "bmp", false, S_OK, 5, 3, 48},
        {"bitmaps as DIB", CLSID_Kestrova_DIB, "dib", false, S_OK, 5, 3, 48},
        {"targas as TGA", CLSID_Kestrova_TGA, "tga", true, S_OK, 3, 2, 24},
        {"targas as BMP", CLSID_Kestrova_BMP, "tga", true, AVIERR_MEMORY, 0, 0, 0},
        {"bitmaps as TGA", CLSID_Kestrova_TGA, "bmp", false, AVIERR_MEMORY, 0, 0, 0},
    };
    const LONG cObjects = Objects();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kfob");
        const std::string path = c.fTarga ? WriteSequence(folder, "walk", c.ext, 10, targas)
                                          : WriteSequence(folder, "walk", c.ext, 10, bitmaps);
        const auto files = Snapshot(folder);
        IAVIFile *pFile = NewFile(c.clsid);
        ASSERT_NE(nullptr, pFile);

        DebugOutputCapture capture;
        // The load happens with no dialog or question, and a success reports nothing.
        EXPECT_EQ(HrText(c.hr), HrText(Load(pFile, path)));
        if (c.hr == S_OK) {
            EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
            // Ten frames at the settings' rate of 15.
            EXPECT_EQ(InfoBytes(OpenedInfo(10, 15, c.dwWidth, c.dwHeight, c.cbBits)), InfoBytes(pFile));
        } else {
            EXPECT_EQ(Expressions{"SUCCEEDED(hr)"}, VerifyExpressions(capture.Texts(), "FrameSEQ"));
        }
        EXPECT_EQ(0u, pFile->Release());
        // Opening, failed or not, changes no file in the folder.
        EXPECT_TRUE(files == Snapshot(folder));
    }
    EXPECT_EQ(cObjects, Objects());
}

TEST(FileObject, OpenFailsWithoutAFrameAndAsksNothing)
{
    const struct {
        const char *label;
        const char *name;
        Expressions reports;
    } kCases[] = {
        {"another stem", "run0001.bmp", {"SUCCEEDED(hr)"}},
        {"a later first frame", "walk0004.bmp", {"SUCCEEDED(hr)"}},
        {"digits only", "0001.bmp", {"m_Frames.ReadFile(szFile)", "SUCCEEDED(hr)"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kfob");
        WriteBitmaps(folder, 3);
        const auto files = Snapshot(folder);
        IAVIFile *pFile = NewFile();
        ASSERT_NE(nullptr, pFile);

        DebugOutputCapture capture;
        EXPECT_EQ(HrText(AVIERR_FILEREAD), HrText(Load(pFile, folder.Path() + c.name)));
        EXPECT_EQ(c.reports, VerifyExpressions(capture.Texts(), "FrameSEQ"));
        // After a failed open the record is still the reset one.
        EXPECT_EQ(InfoBytes(ResetInfo()), InfoBytes(pFile));
        EXPECT_EQ(0u, pFile->Release());
        EXPECT_TRUE(files == Snapshot(folder));
    }
}

TEST(FileObject, LoadWithoutANameLeavesTheOpenedSequence)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 10);
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(S_OK, Load(pFile, path, OF_READWRITE));
    CFrameSEQ *pThis = Owner(pFile);
    ASSERT_NE(nullptr, pThis);
    const Bytes info = InfoBytes(pFile);

    DebugOutputCapture capture;
    // An empty or null name fails quietly, with no report line.
    EXPECT_EQ(AVIERR_ERROR, LoadW(pFile, L"", OF_READ));
    EXPECT_EQ(AVIERR_ERROR, LoadW(pFile, NULL, OF_READ));
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
    // The opened sequence, its name, mode and current frame all stay as they were.
    EXPECT_EQ(info, InfoBytes(pFile));
    EXPECT_EQ(path, std::string(pThis->GetFileName()));
    EXPECT_EQ((DWORD)OF_READWRITE, pThis->GetOpenMode());
    EXPECT_EQ(0, pThis->GetCurrentFrameIndex());
    IAVIStream *pStream = nullptr;
    EXPECT_EQ(S_OK, pFile->GetStream(&pStream, streamtypeVIDEO, 0));
    // The video stream is still there; releasing it returns 1, for pFile.
    EXPECT_EQ(1u, pStream->Release());
    EXPECT_EQ(0u, pFile->Release());
}

// Without a display the settings can't be confirmed: the open goes on with
// what was loaded, and nothing is written.  A WAV file adds the second stream.
TEST(FileObject, OpenTakesTheRateFromTheSettings)
{
    // 16-bit mono PCM at 8000 Hz, no samples.
    const BYTE kWave[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const struct {
        const char *label;
        std::string settings;   // empty: none
        bool fWaveFile;           // confirmed settings naming an existing WAV file instead
        DWORD dwRate;
    } kCases[] = {
        {"no settings", "", false, 30},
        {"never confirmed", "[FRAME SEQUENCE SETTINGS]\nFrameRateInFPS=24\n", false, 24},
        {"confirmed with a WAV file", "", true, 12},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kfob");
        std::string settings = c.settings;
        if (c.fWaveFile)
            settings = Settings(12, TRUE, folder.Write("sound.wav", BytesOf(kWave, sizeof(kWave))));
        const std::string path = WriteBitmaps(folder, 2, 5, 3, settings);
        const auto files = Snapshot(folder);
        IAVIFile *pFile = NewFile();
        ASSERT_NE(nullptr, pFile);

        EXPECT_EQ(S_OK, Load(pFile, path));
        AVIFILEINFOW expected = OpenedInfo(2, c.dwRate, 5, 3, 48);
        // The WAV file adds a second stream.
        expected.dwStreams = c.fWaveFile ? 2 : 1;
        EXPECT_EQ(InfoBytes(expected), InfoBytes(pFile));
        IAVIStream *pAudio = (IAVIStream *)UNTOUCHED;
        // With type 0 and number 1, the request selects the second stream: the audio stream if
        // there is one; otherwise the call fails and pAudio stays untouched.
        EXPECT_EQ(c.fWaveFile ? S_OK : AVIERR_ERROR, pFile->GetStream(&pAudio, 0, 1));
        if (c.fWaveFile) {
            EXPECT_EQ(1u, pAudio->Release());
        } else {
            EXPECT_EQ(UNTOUCHED, pAudio);
        }
        EXPECT_EQ(0u, pFile->Release());
        EXPECT_TRUE(files == Snapshot(folder));
    }
}

// ---- streams ------------------------------------------------------------------------------

TEST(FileObject, GetStreamSelectsByTypeAndNumber)
{
    const struct {
        DWORD fccType;
        LONG lParam;
        // A failure is AVIERR_ERROR for index 0 and type 0 at index 1, but AVIERR_NODATA for any
        // higher or negative number or a text type, opened or not.
        HRESULT hrOpened;
        HRESULT hrUnopened;
    } kCases[] = {
        {streamtypeVIDEO, 0, S_OK, AVIERR_ERROR},
        {0, 0, S_OK, AVIERR_ERROR},
        {streamtypeAUDIO, 0, AVIERR_ERROR, AVIERR_ERROR},
        {0, 1, AVIERR_ERROR, AVIERR_ERROR},
        {streamtypeVIDEO, 1, AVIERR_NODATA, AVIERR_NODATA},
        {streamtypeAUDIO, 1, AVIERR_NODATA, AVIERR_NODATA},
        {0, 2, AVIERR_NODATA, AVIERR_NODATA},
        {0, -1, AVIERR_NODATA, AVIERR_NODATA},
        {streamtypeTEXT, 0, AVIERR_NODATA, AVIERR_NODATA},
    };
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 10);
    for (bool fOpened : {false, true}) {
        IAVIFile *pFile = NewFile();
        ASSERT_NE(nullptr, pFile);
        if (fOpened) {
            ASSERT_EQ(S_OK, Load(pFile, path));
        }
        CFrameSEQ *pThis = Owner(pFile);
        ASSERT_NE(nullptr, pThis);
        // Taken after creation, so the reference a successful call hands out adds exactly one.
        const LONG cObjects = Objects();
        for (const auto &c : kCases) {
            SCOPED_TRACE(::testing::Message() << (fOpened ? "opened, " : "unopened, ") << std::hex
                                              << c.fccType << ", " << std::dec << c.lParam);
            const HRESULT hrExpected = fOpened ? c.hrOpened : c.hrUnopened;
            DebugOutputCapture capture;
            IAVIStream *pStream = (IAVIStream *)UNTOUCHED;
            EXPECT_EQ(HrText(hrExpected), HrText(pFile->GetStream(&pStream, c.fccType, c.lParam)));
            if (hrExpected == S_OK) {
                EXPECT_EQ(static_cast<const IAVIStream *>(&pThis->GetVideoStream()), pStream);
                EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
                EXPECT_EQ(cObjects + 1, Objects());
                EXPECT_EQ(1u, pStream->Release());
            } else {
                EXPECT_EQ(UNTOUCHED, pStream);
                // Every refusal leaves the out-parameter untouched and reports once.
                EXPECT_EQ(Expressions{"SUCCEEDED(hr)"}, VerifyExpressions(capture.Texts(), "FrameSEQ"));
            }
            EXPECT_EQ(cObjects, Objects());
        }
        EXPECT_EQ(0u, pFile->Release());
    }
}

TEST(FileObject, StreamKeepsTheObjectAliveAfterTheFileIsReleased)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 3);
    const LONG cObjects = Objects();
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(S_OK, Load(pFile, path));
    IAVIStream *pStream = nullptr;
    ASSERT_EQ(S_OK, pFile->GetStream(&pStream, streamtypeVIDEO, 0));

    // The stream still holds a reference, so releasing the file leaves 1, and the object stays
    // counted in the library.
    EXPECT_EQ(1u, pFile->Release());
    EXPECT_EQ(cObjects + 1, Objects());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    AVISTREAMINFOW si = {};
    EXPECT_EQ(S_OK, pStream->Info(&si, sizeof(si)));
    EXPECT_EQ(3u, si.dwLength);
    BYTE bits[48];
    LONG lBytes = 0;
    // Reads frame index 2, written with seed 2; the 48-byte buffer holds one 5 by 3 frame.
    EXPECT_EQ(S_OK, pStream->Read(2, 1, bits, sizeof(bits), &lBytes, nullptr));
    EXPECT_EQ(DibRows(5, 3, 2), BytesOf(bits, lBytes));

    EXPECT_EQ(0u, pStream->Release());
    EXPECT_EQ(cObjects, Objects());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// ---- create mode -----------------------------------------------------------------------------

TEST(FileObject, CreateModeMakesOneVideoStreamOnRequestAndTouchesNoFile)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 2);
    const auto files = Snapshot(folder);
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    // Create mode on an existing sequence reads none of it: the record stays reset and no stream
    // exists.
    ASSERT_EQ(S_OK, Load(pFile, path, OF_CREATE_WRITE));
    CFrameSEQ *pThis = Owner(pFile);
    ASSERT_NE(nullptr, pThis);
    EXPECT_EQ(InfoBytes(ResetInfo()), InfoBytes(pFile));

    IAVIStream *pStream = (IAVIStream *)UNTOUCHED;
    EXPECT_EQ(AVIERR_ERROR, pFile->GetStream(&pStream, 0, 0));
    EXPECT_EQ(UNTOUCHED, pStream);

    AVISTREAMINFOW si = {};
    si.fccType = streamtypeTEXT;
    // Only a video stream can be created; a refusal leaves the out-parameter untouched.
    EXPECT_EQ(AVIERR_UNSUPPORTED, pFile->CreateStream(&pStream, &si));
    EXPECT_EQ(UNTOUCHED, pStream);

    // The stream takes the record as given.
    si.fccType = streamtypeVIDEO;
    si.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
    si.dwScale = 2;
    si.dwRate = 25;
    SetRect(&si.rcFrame, 0, 0, 5, 3);
    wcscpy(si.szName, L"new frames");
    const LONG cObjects = Objects();
    // Created in the object's video stream member, adding one reference counted in the library.
    ASSERT_EQ(S_OK, pFile->CreateStream(&pStream, &si));
    EXPECT_EQ(static_cast<const IAVIStream *>(&pThis->GetVideoStream()), pStream);
    EXPECT_EQ(cObjects + 1, Objects());
    AVISTREAMINFOW got;
    memset(&got, SENTINEL, sizeof(got));
    EXPECT_EQ(S_OK, pStream->Info(&got, sizeof(got)));
    // The record is handed back byte for byte as it was given.
    EXPECT_EQ(BytesOf(&si, sizeof(si)), BytesOf(&got, sizeof(got)));

    for (DWORD fccType : {(DWORD)0, (DWORD)streamtypeVIDEO}) {
        IAVIStream *pGot = (IAVIStream *)UNTOUCHED;
        EXPECT_EQ(S_OK, pFile->GetStream(&pGot, fccType, 0));
        EXPECT_EQ(pStream, pGot);
        // 2: pStream and pGot both hold the stream.
        EXPECT_EQ(2u, pGot->Release());
    }
    IAVIStream *pSecond = (IAVIStream *)UNTOUCHED;
    // A second stream is refused, and the file record stays the reset one.
    EXPECT_EQ(AVIERR_UNSUPPORTED, pFile->CreateStream(&pSecond, &si));
    EXPECT_EQ(UNTOUCHED, pSecond);
    EXPECT_EQ(InfoBytes(ResetInfo()), InfoBytes(pFile));

    // 1: pFile still holds the object.
    EXPECT_EQ(1u, pStream->Release());
    EXPECT_EQ(0u, pFile->Release());
    EXPECT_TRUE(files == Snapshot(folder));
}

// Writing a frame makes the object dirty, but it never says so; saving
// writes nothing, and neither does the end of the object.
TEST(FileObject, UnsupportedCallsAndSaveLeaveFilesAndInformationAlone)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 2);
    const auto files = Snapshot(folder);
    IAVIFile *pFile = NewFile();
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(S_OK, Load(pFile, path, OF_CREATE_WRITE));
    CFrameSEQ *pThis = Owner(pFile);
    ASSERT_NE(nullptr, pThis);
    IPersistFile *pPersist = nullptr;
    ASSERT_EQ(S_OK, pFile->QueryInterface(IID_IPersistFile, (void **)&pPersist));
    IAVIStreaming *pStreaming = nullptr;
    ASSERT_EQ(S_OK, pFile->QueryInterface(IID_IAVIStreaming, (void **)&pStreaming));
    // IPersistFile::IsDirty is unsupported however the object's own flag stands.
    EXPECT_EQ(AVIERR_UNSUPPORTED, pPersist->IsDirty());

    AVISTREAMINFOW si = {};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    IAVIStream *pStream = nullptr;
    ASSERT_EQ(S_OK, pFile->CreateStream(&pStream, &si));
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = 5;
    bi.biHeight = 3;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // The frame format has to be set before a frame can be written.
    ASSERT_EQ(S_OK, pStream->SetFormat(0, &bi, sizeof(bi)));
    Bytes bits = DibRows(5, 3, 9);
    ASSERT_EQ(S_OK, pStream->Write(0, 1, bits.data(), (LONG)bits.size(), AVIIF_KEYFRAME, nullptr, nullptr));
    EXPECT_TRUE(pThis->IsDirty());
    EXPECT_EQ(AVIERR_UNSUPPORTED, pPersist->IsDirty());
    const Bytes info = InfoBytes(pFile);

    // Saving clears the object's dirty flag, but no saved0001.bmp appears; the snapshot at the end
    // shows that.
    EXPECT_EQ(S_OK, pPersist->Save(Wide(folder.Path() + "saved0001.bmp").c_str(), TRUE));
    EXPECT_FALSE(pThis->IsDirty());
    EXPECT_EQ(S_OK, pPersist->Save(NULL, FALSE));

    LPOLESTR pszName = (LPOLESTR)UNTOUCHED;
    BYTE data[16] = {};
    LONG cbData = sizeof(data);
    const struct {
        const char *label;
        HRESULT hr;
        HRESULT hrExpected;
    } kCalls[] = {
        {"IsDirty", pPersist->IsDirty(), AVIERR_UNSUPPORTED},
        {"SaveCompleted", pPersist->SaveCompleted(Wide(path).c_str()), AVIERR_UNSUPPORTED},
        {"GetCurFile", pPersist->GetCurFile(&pszName), AVIERR_UNSUPPORTED},
        {"WriteData", pFile->WriteData(ckidAVIPADDING, data, sizeof(data)), AVIERR_UNSUPPORTED},
        {"ReadData", pFile->ReadData(ckidAVIPADDING, data, &cbData), AVIERR_UNSUPPORTED},
        {"DeleteStream", pFile->DeleteStream(streamtypeVIDEO, 0), AVIERR_UNSUPPORTED},
        {"EndRecord", pFile->EndRecord(), S_OK},
        {"Begin", pStreaming->Begin(0, 1, 1000), S_OK},
        {"End", pStreaming->End(), S_OK},
    };
    for (const auto &c : kCalls)
        EXPECT_EQ(HrText(c.hrExpected), HrText(c.hr)) << c.label;
    // The refused calls wrote neither the name nor the data size.
    EXPECT_EQ(UNTOUCHED, pszName);
    EXPECT_EQ((LONG)sizeof(data), cbData);
    EXPECT_EQ(info, InfoBytes(pFile));

    // Four references in all, from pFile, pPersist, pStreaming and pStream, share one count, so it
    // goes 3, 2, 1, 0.
    EXPECT_EQ(3u, pStreaming->Release());
    EXPECT_EQ(2u, pPersist->Release());
    EXPECT_EQ(1u, pStream->Release());
    EXPECT_EQ(0u, pFile->Release());
    EXPECT_TRUE(files == Snapshot(folder));
}

// ---- the numbered frames ---------------------------------------------------------------------

Bytes PictureBits(LPDIB lpDIB)
{
    // The bytes from the start to the end of the pixel bits, as the two helpers give them.
    return Bytes(LPDIB_Bits(lpDIB), LPDIB_BitsEnd(lpDIB));
}

TEST(NumberedFramesRead, BitmapFramesOfOneSizeShareOneBlockAndAreReadAnew)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 6);
    CNumberedFrames frames;
    // ReadFile takes the first frame's path and finds six numbered files.
    ASSERT_TRUE(frames.ReadFile(path.c_str()));
    ASSERT_EQ(6u, frames.GetFrameCount());

    LPDIB lpFirst = frames.ReadFrame(0);
    ASSERT_NE(nullptr, lpFirst);
    EXPECT_EQ(DibRows(5, 3, 0), PictureBits(lpFirst));
    LPDIB lpDIB = frames.ReadFrame(5);
    // Frames of one size are all read into one block, overwritten on each read.
    EXPECT_EQ(lpFirst, lpDIB);
    EXPECT_EQ(DibRows(5, 3, 5), PictureBits(lpFirst));

    // Frame 0 is read from its file again, not remembered.
    folder.Write("walk0001.bmp", BmpFile(5, 3, 7));
    // Frame 0 is read from its file again, so the rewritten file's seed-7 pixels appear.
    lpDIB = frames.ReadFrame(0);
    EXPECT_EQ(lpFirst, lpDIB);
    EXPECT_EQ(DibRows(5, 3, 7), PictureBits(lpFirst));

    // Another size: the picture follows, in whatever block it needs.
    folder.Write("walk0003.bmp", BmpFile(9, 4, 2));
    lpDIB = frames.ReadFrame(2);
    ASSERT_NE(nullptr, lpDIB);
    // The block now holds the 9 by 4 frame.
    EXPECT_EQ(9, lpDIB->biWidth);
    EXPECT_EQ(4, lpDIB->biHeight);
    EXPECT_EQ(DibRows(9, 4, 2), PictureBits(lpDIB));
}

TEST(NumberedFramesRead, MissingOrForeignBitmapFrameGivesThePreviousPicture)
{
    TempFolder folder("kfob");
    const std::string path = WriteBitmaps(folder, 4);
    folder.Write("walk0004.bmp", Text("not a picture at all, but long enough to be read"));
    CNumberedFrames frames;
    ASSERT_TRUE(frames.ReadFile(path.c_str()));
    ASSERT_EQ(4u, frames.GetFrameCount());

    // As the very first read, a foreign file gives nothing.
    EXPECT_EQ(nullptr, frames.ReadFrame(3));

    LPDIB lpDIB = frames.ReadFrame(1);
    ASSERT_NE(nullptr, lpDIB);
    // Deleting frame index 2 makes the next read give the block of frame 1 unchanged.
    ASSERT_TRUE(DeleteFileA((folder.Path() + "walk0003.bmp").c_str()));
    EXPECT_EQ(lpDIB, frames.ReadFrame(2));
    EXPECT_EQ(DibRows(5, 3, 1), PictureBits(lpDIB));

    // A foreign file is taken as the previous picture.
    EXPECT_EQ(lpDIB, frames.ReadFrame(3));
    EXPECT_EQ(DibRows(5, 3, 1), PictureBits(lpDIB));
}

// The rows of a picture kept up to cbKept bytes, the rest black.
Bytes Kept(Bytes bits, size_t cbKept)
{
    // Zeroes from cbKept to the end; cbKept must not exceed the size.
    std::fill(bits.begin() + cbKept, bits.end(), 0);
    return bits;
}

// A TGA frame cut short gives its own rows and black for the rest, in the
// sequence's one image; one too short for its header leaves that image as
// it was; one whose image can't be made gives none from then on.
TEST(NumberedFramesRead, FailedTargaFrameGivesItsOwnRowsThePreviousImageOrNone)
{
    TempFolder folder("kfob");
    // Ten bytes of an 18-byte header.
    Bytes noHeader = TgaFile(2, 2, 4);
    noHeader.resize(10);
    const Bytes kFiles[] = {
        TgaFile(2, 2, 0),
        TgaFile(2, 2, 1),
        TgaFile(2, 2, 2, 3),   // the same size, cut within the second row
        TgaFile(0, 0, 3),      // no image can be made for it
        noHeader,
    };
    const std::string path =
        WriteSequence(folder, "walk", "tga", ARRAYSIZE(kFiles), [&](int i) { return kFiles[i]; });
    CNumberedFrames frames;
    // The format is set before ReadFile.
    frames.SetFileFormat(FRAMEFORMAT_TGA);
    ASSERT_TRUE(frames.ReadFile(path.c_str()));
    ASSERT_EQ(5u, frames.GetFrameCount());

    const struct {
        DWORD dwIndex;
        Bytes picture;   // empty: none
    } kReads[] = {
        {0, DibRows(2, 2, 0)},
        {2, Kept(DibRows(2, 2, 2), 8)},
        {4, Kept(DibRows(2, 2, 2), 8)},
        {1, DibRows(2, 2, 1)},
        {4, DibRows(2, 2, 1)},
        {3, {}},
        {7, {}},   // no such file: still none
        {0, DibRows(2, 2, 0)},
    };
    for (const auto &r : kReads) {
        SCOPED_TRACE(r.dwIndex);
        LPDIB lpDIB = frames.ReadFrame(r.dwIndex);
        // Whatever a read returns is also what GetLoadedDIB reports.
        EXPECT_EQ(frames.GetLoadedDIB(), lpDIB);
        if (r.picture.empty()) {
            EXPECT_EQ(nullptr, lpDIB);
            continue;
        }
        ASSERT_NE(nullptr, lpDIB);
        EXPECT_EQ(2, lpDIB->biWidth);
        EXPECT_EQ(2, lpDIB->biHeight);
        EXPECT_EQ(r.picture, PictureBits(lpDIB));
    }
}

// After a change of size the previous image has been released:
// a frame cut short then has its rows in a new image, black for the rest,
// as it would in the old one.
TEST(NumberedFramesRead, TargaFrameCutShortAfterASizeChangeGivesItsOwnRows)
{
    TempFolder folder("kfob");
    const Bytes kFiles[] = {
        TgaFile(2, 2, 0),
        TgaFile(3, 3, 1, 12),   // the first row and half the second
    };
    const std::string path =
        WriteSequence(folder, "walk", "tga", ARRAYSIZE(kFiles), [&](int i) { return kFiles[i]; });
    CNumberedFrames frames;
    frames.SetFileFormat(FRAMEFORMAT_TGA);
    ASSERT_TRUE(frames.ReadFile(path.c_str()));
    ASSERT_EQ(2u, frames.GetFrameCount());

    ASSERT_NE(nullptr, frames.ReadFrame(0));
    LPDIB lpDIB = frames.ReadFrame(1);
    ASSERT_NE(nullptr, lpDIB);
    EXPECT_EQ(3, lpDIB->biWidth);
    EXPECT_EQ(3, lpDIB->biHeight);
    EXPECT_EQ(Kept(DibRows(3, 3, 1), 12), PictureBits(lpDIB));
    // Index 5 is past both files.
    EXPECT_EQ(lpDIB, frames.ReadFrame(5)) << "a missing frame gives the previous image";
}

TEST(NumberedFramesSettings, RateAndWaveFileFollowTheConfirmedSettings)
{
    const struct {
        const char *label;
        BOOL fWaveFile;
        bool fWaveExists;
        bool fFirstFrameGone;
        DWORD dwRate;
        BOOL fResult;
        bool fPathCopied;
    } kCases[] = {
        {"WAV track on", TRUE, true, false, 12, TRUE, true},
        {"WAV track off", FALSE, true, false, 12, FALSE, true},
        {"WAV file missing", TRUE, false, false, 12, FALSE, false},
        {"first frame missing", TRUE, true, true, 30, FALSE, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder("kfob");
        const std::string wave = folder.Path() + "sound.wav";
        if (c.fWaveExists)
            folder.Write("sound.wav", Text("RIFF"));
        const std::string path = WriteBitmaps(folder, 3, 5, 3, Settings(12, c.fWaveFile, wave));
        CNumberedFrames frames;
        ASSERT_TRUE(frames.ReadFile(path.c_str()));
        if (c.fFirstFrameGone) {
            ASSERT_TRUE(DeleteFileA(path.c_str()));
        }
        const auto files = Snapshot(folder);

        EXPECT_EQ(c.dwRate, frames.GetFrameRate());
        char szWave[PATHNAME_SIZE];
        // The sentinel fill shows whether GetWaveFile wrote any byte at all.
        memset(szWave, SENTINEL, sizeof(szWave));
        EXPECT_EQ(c.fResult, frames.GetWaveFile(szWave));
        if (c.fPathCopied)
            EXPECT_EQ(wave, std::string(szWave));
        else
            EXPECT_EQ(Bytes(sizeof(szWave), SENTINEL), BytesOf(szWave, sizeof(szWave)));
        // Neither query writes any file.
        EXPECT_TRUE(files == Snapshot(folder));
    }
}

} // namespace
