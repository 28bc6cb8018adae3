// Packed DIBs: layout, construction, copies, and the bitmap-file reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DebugOutput.h"
#include "Diagnostics.h"
#include "HFILE.h"
#include "LPDIB.h"
#include "WineHost.h"

// Makes the diagnostics state for this program so that the LPDIB reports checked below are
// actually produced.
static const BOOL g_fDiagnostics = DIAGNOSTICS_Initialize(NULL);

namespace {

typedef std::vector<BYTE> Bytes;

// A bitmap file as a writer would lay it out; the fields can be set wrong
// on purpose.
struct BmpFile {
    // The defaults describe a 3x2 picture at 8 bits with a 40-byte header, leaving biClrUsed and
    // biSizeImage at 0 for the reader to fill in.
    LONG width = 3;
    LONG height = 2;
    WORD bitCount = 8;
    DWORD infoSize = 40;
    DWORD clrUsed = 0;
    DWORD sizeImage = 0;
    bool zeroOffBits = false;
    DWORD gap = 0;            // bytes between the table and the pixels
    DWORD offBitsAs = 0;      // when not 0, bfOffBits as written
    Bytes table;   // colour table bytes as written
    Bytes pixels;  // row bytes as written

    // The layout always assumes a 40-byte info header whatever infoSize says, so changing infoSize
    // changes only the field. With the default 1024-byte table and no gap, bfOffBits is 14 + 40 +
    // 1024 = 1078, and bfSize adds the pixel bytes.
    Bytes Build() const
    {
        Bytes b = {'B', 'M'};
        DWORD offBits = 14 + 40 + (DWORD)table.size() + gap;
        Put32(b, offBits + (DWORD)pixels.size());
        Put32(b, 0);
        // offBitsAs takes precedence over zeroOffBits, which takes precedence over the computed
        // offset.
        Put32(b, offBitsAs != 0 ? offBitsAs : zeroOffBits ? 0 : offBits);
        Put32(b, infoSize);
        Put32(b, (DWORD)width);
        Put32(b, (DWORD)height);
        Put16(b, 1);
        Put16(b, bitCount);
        Put32(b, BI_RGB);
        Put32(b, sizeImage);
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, clrUsed);
        Put32(b, 0);
        b.insert(b.end(), table.begin(), table.end());
        // The gap is filled with 0x77 so that reading it as pixels would show up in a comparison.
        b.insert(b.end(), gap, 0x77);
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

// i * 131 repeats every 256 bytes; the (i >> 8) term shifts each later run, and the seed makes
// patterns of the same length differ, so misplaced or stale bytes show.
Bytes Pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (BYTE)((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return b;
}

// A file in the temp directory that is deleted when the object goes out of scope.
class TempFile {
public:
    explicit TempFile(const char *pszName)
    {
        char szDir[MAX_PATH];
        GetTempPathA(sizeof(szDir), szDir);
        m_path = std::string(szDir) + pszName;
    }
    ~TempFile() { DeleteFileA(m_path.c_str()); }
    const char *Path() const { return m_path.c_str(); }
    void Write(const Bytes &b) const
    {
        // The temporary stream is truncated on opening and closed at the end of the statement, so
        // the file is complete before any reader opens it.
        std::ofstream(m_path, std::ios::binary).write((const char *)b.data(), b.size());
    }

private:
    std::string m_path;
};

// Splits the debugger output into reports of three texts and checks each is
// an LPDIB report of the given kind.
void ExpectReports(const DebugOutputCapture &capture, const char *pszLeading, size_t nReports)
{
    const std::vector<std::string> &texts = capture.Texts();
    // The exact count comes first, so an extra or missing report fails before any text is matched.
    ASSERT_EQ(3 * nReports, texts.size()) << capture.Joined();
    for (size_t i = 0; i < nReports; ++i) {
        std::vector<std::string> one(texts.begin() + 3 * i, texts.begin() + 3 * i + 3);
        std::string why;
        EXPECT_NE(0, MatchModuleReport(one, pszLeading, "LPDIB", &why)) << why;
    }
}

const char PRECONDITION[] = "Pre-condition determined.";
const char ASSERTION[] = "Assertion determined.";

bool AllZero(const BYTE *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

// Rows are padded to 4 bytes and the table holds 4 bytes per colour: 101 pixels at 24 bits give
// 303 bytes, rounded to 304; 33 pixels at 1 bit give 5 bytes, rounded to 8. The size is 40 + table
// + rows, so 100x50x8 gives 40 + 1024 + 5000 = 6064. Depths of 16 bits and above get no table and
// biClrUsed 0.
TEST(LPDIBLayout, ConstructedBlocksFollowTheGeometry)
{
    struct {
        LONG width, height;
        WORD bits;
        DWORD rowBytes, colors, tableBytes, size;
    } cases[] = {
        {100, 50, 8, 100, 256, 1024, 6064},
        {101, 10, 24, 304, 0, 0, 3080},
        {33, 2, 1, 8, 2, 8, 64},
        {5, 3, 4, 4, 16, 64, 116},
        {3, 3, 16, 8, 0, 0, 64},
        {7, 1, 32, 28, 0, 0, 68},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        LPDIB lpDIB = LPDIB_ConstructSizeDepth(c.width, c.height, c.bits);
        ASSERT_NE(nullptr, lpDIB);
        EXPECT_EQ(40u, lpDIB->biSize);
        EXPECT_EQ(1, lpDIB->biPlanes);
        EXPECT_EQ((DWORD)BI_RGB, lpDIB->biCompression);
        EXPECT_EQ(c.colors, lpDIB->biClrUsed);
        EXPECT_EQ(c.rowBytes * c.height, lpDIB->biSizeImage);
        EXPECT_EQ(c.rowBytes, LPDIB_RowBytes(lpDIB));
        EXPECT_EQ(c.colors, LPDIB_NumColors(lpDIB));
        EXPECT_EQ(c.tableBytes, LPDIB_ColorTableSize(lpDIB));
        EXPECT_EQ(c.size, LPDIB_Size(lpDIB));
        // The global block is exactly LPDIB_Size long; ValidityAndRelease shows a single extra
        // byte makes LPDIB_IsValid false.
        EXPECT_EQ(c.size, (DWORD)GlobalSize(GlobalHandle(lpDIB)));
        EXPECT_TRUE(LPDIB_IsValid(lpDIB));
        EXPECT_EQ((LPBYTE)lpDIB + 40 + c.tableBytes, LPDIB_Bits(lpDIB));
        EXPECT_EQ((LPBYTE)lpDIB + c.size, LPDIB_BitsEnd(lpDIB));
        // Construction zero-fills, so the table and all pixels start black.
        EXPECT_TRUE(AllZero((LPBYTE)lpDIB + 40, c.size - 40)) << "black table and pixels";
        LPDIB_Free(lpDIB);
    }
}

// 5 pixels at 24 bits give 15 bytes, padded to 16. Rows are stored bottom first, so the top row is
// the last 16 bytes and row 3 starts at the bits; rows outside 0..3 give null.
TEST(LPDIBLayout, RowsFromTheTop)
{
    LPDIB lpDIB = LPDIB_ConstructSizeDepth(5, 4, 24);
    ASSERT_NE(nullptr, lpDIB);
    EXPECT_EQ(LPDIB_BitsEnd(lpDIB) - 16, LPDIB_RowFromTop(lpDIB, 0)) << "top row is last in memory";
    EXPECT_EQ(LPDIB_Bits(lpDIB), LPDIB_RowFromTop(lpDIB, 3));
    EXPECT_EQ(nullptr, LPDIB_RowFromTop(lpDIB, 4));
    EXPECT_EQ(nullptr, LPDIB_RowFromTop(lpDIB, -1));
    LPDIB_Free(lpDIB);
}

// NumColors takes biClrUsed when it is not 0, otherwise 2 to the bit count for 1, 4 and 8 bits and
// 0 for anything else, including 2 bits. PaletteSize is 4 bytes per colour, while ColorTableSize
// is 0 from 16 bits up even when biClrUsed is set. DepthClass maps 0 and 1 to 1, 2 and 4 to 4, 8
// to 8, and 16 and above to 24.
TEST(LPDIBLayout, MeasuresOfHeadersAsTheyCome)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = 40;
    bi.biWidth = 10;
    bi.biHeight = 2;
    struct {
        WORD bits;
        DWORD clrUsed;
        DWORD colors, palette, table;
        int depthClass;
    } cases[] = {
        {0, 0, 0, 0, 0, 1},     {1, 0, 2, 8, 8, 1},       {2, 0, 0, 0, 0, 4},
        {4, 0, 16, 64, 64, 4},  {4, 3, 3, 12, 12, 4},     {8, 0, 256, 1024, 1024, 8},
        {8, 5, 5, 20, 20, 8},   {16, 0, 0, 0, 0, 24},     {16, 7, 7, 28, 0, 24},
        {24, 0, 0, 0, 0, 24},   {32, 256, 256, 1024, 0, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, biClrUsed " << c.clrUsed);
        bi.biBitCount = c.bits;
        bi.biClrUsed = c.clrUsed;
        EXPECT_EQ(c.colors, LPDIB_NumColors(&bi));
        EXPECT_EQ(c.palette, LPDIB_PaletteSize(&bi));
        EXPECT_EQ(c.table, LPDIB_ColorTableSize(&bi));
        EXPECT_EQ(c.depthClass, LPDIB_DepthClass(&bi));
    }

    // The 12-byte core header keeps its bit count at byte 10.
    BYTE core[40] = {12, 0, 0, 0, 10, 0, 2, 0, 1, 0, 4, 0};
    // The core header holds 16-bit width, height, planes and bit count, so the 4 at byte 10 is its
    // bit count, giving 16 colours.
    EXPECT_EQ(16u, LPDIB_NumColors((LPDIB)core));
}

// Both fillers write only a field that is 0: 8 bits gets 256 colours, and 100 bytes per row times
// 50 rows gives 5000; existing values, even a wrong 77, are kept, and at 16 bits biClrUsed stays
// 0.
TEST(LPDIBLayout, NormalisationFillsOnlyWhatIsMissing)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = 40;
    bi.biWidth = 100;
    bi.biHeight = 50;
    bi.biBitCount = 8;
    LPDIB_FillClrUsed(&bi);
    LPDIB_FillSizeImage(&bi);
    EXPECT_EQ(256u, bi.biClrUsed);
    EXPECT_EQ(5000u, bi.biSizeImage);

    bi.biClrUsed = 5;
    bi.biSizeImage = 77;
    LPDIB_FillClrUsed(&bi);
    LPDIB_FillSizeImage(&bi);
    EXPECT_EQ(5u, bi.biClrUsed);
    EXPECT_EQ(77u, bi.biSizeImage);

    bi.biBitCount = 16;
    bi.biClrUsed = 0;
    LPDIB_FillClrUsed(&bi);
    EXPECT_EQ(0u, bi.biClrUsed);
}

// 0x7FFFFFFF pixels at 4 bytes each times 0x7FFFFFFF rows far exceeds 32 bits, so the size clamps
// to 0xFFFFFFFF instead of wrapping; likewise 0xFFFFFFFF colours at 4 bytes each clamp the table
// size.
TEST(LPDIBLayout, MeasuresNeverWrap)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = 40;
    bi.biBitCount = 32;
    bi.biWidth = 0x7FFFFFFF;
    bi.biHeight = 0x7FFFFFFF;
    // A negative height counts no pixel rows, and 32 bits has no table, leaving just the 40-byte
    // header.
    EXPECT_EQ(0xFFFFFFFFu, LPDIB_Size(&bi)) << "saturates, so no allocation can match it";
    bi.biHeight = -4;
    EXPECT_EQ(40u, LPDIB_Size(&bi)) << "a negative height has no pixel bytes";
    EXPECT_EQ(nullptr, LPDIB_RowFromTop(&bi, 0));
    bi.biBitCount = 8;
    bi.biClrUsed = 0xFFFFFFFF;
    EXPECT_EQ(0xFFFFFFFFu, LPDIB_ColorTableSize(&bi));
}

// LPDIB_Size given a 12-byte header makes exactly two Assertion reports from the LPDIB source in
// one call.
TEST(LPDIBLayout, SizeOfAForeignHeaderIsReportedTwice)
{
    ProfileSwitch on("BrickOwl");
    BYTE header[40] = {12, 0, 0, 0, 4, 0, 2, 0, 1, 0, 24, 0};
    DebugOutputCapture capture;
    LPDIB_Size((LPDIB)header);
    ExpectReports(capture, ASSERTION, 2);
}

// Each case is refused with one Pre-condition report and no block: zero or negative sides, bit
// counts 0 and 33, 65536 on either side, and 65535x65535 at 4 bytes per pixel.
TEST(LPDIBConstruct, RefusesImpossibleGeometryBeforeAllocating)
{
    ProfileSwitch on("BrickOwl");
    struct {
        LONG width, height;
        WORD bits;
    } cases[] = {
        {0, 10, 8},   {-3, 10, 8},      {10, 0, 8},     {10, -10, 24},
        {10, 10, 0},  {10, 10, 33},     {65536, 1, 8},  {1, 65536, 8},
        {65535, 65535, 32},   // 16 GiB
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        DebugOutputCapture capture;
        EXPECT_EQ(nullptr, LPDIB_ConstructSizeDepth(c.width, c.height, c.bits));
        ExpectReports(capture, PRECONDITION, 1);
    }
}

// ConstructLike copies the 40-byte header, including biXPelsPerMeter set to 1234 here, but leaves
// the table and pixels zero; Copy duplicates all cb bytes into a separate block.
TEST(LPDIBConstruct, LikeAndCopy)
{
    LPDIB lpModel = LPDIB_ConstructSizeDepth(9, 3, 8);
    ASSERT_NE(nullptr, lpModel);
    DWORD cb = LPDIB_Size(lpModel);
    Bytes fill = Pattern(cb - 40, 3);
    CopyMemory((LPBYTE)lpModel + 40, fill.data(), fill.size());
    lpModel->biXPelsPerMeter = 1234;

    LPDIB lpLike = LPDIB_ConstructLike(lpModel);
    ASSERT_NE(nullptr, lpLike);
    EXPECT_TRUE(LPDIB_IsValid(lpLike));
    EXPECT_EQ(0, memcmp(lpModel, lpLike, 40));
    EXPECT_TRUE(AllZero((LPBYTE)lpLike + 40, cb - 40)) << "table and pixels are not copied";

    LPDIB lpCopy = LPDIB_Copy(lpModel);
    ASSERT_NE(nullptr, lpCopy);
    EXPECT_NE(lpModel, lpCopy);
    EXPECT_TRUE(LPDIB_IsValid(lpCopy));
    EXPECT_EQ(0, memcmp(lpModel, lpCopy, cb));

    LPDIB_Free(lpModel);
    LPDIB_Free(lpLike);
    LPDIB_Free(lpCopy);
}

// A negative height and a null pointer are each refused with one Pre-condition report, three
// reports in all.
TEST(LPDIBConstruct, CopyRefusesWhatItCannotMeasure)
{
    ProfileSwitch on("BrickOwl");
    BITMAPINFOHEADER bi = {};
    bi.biSize = 40;
    bi.biWidth = 4;
    bi.biHeight = -4;
    bi.biBitCount = 24;
    DebugOutputCapture capture;
    EXPECT_EQ(nullptr, LPDIB_Copy(&bi));
    EXPECT_EQ(nullptr, LPDIB_Copy(nullptr));
    EXPECT_EQ(nullptr, LPDIB_ConstructLike(&bi));
    ExpectReports(capture, PRECONDITION, 3);
}

TEST(LPDIBConstruct, ValidityAndRelease)
{
    LPDIB_Free(nullptr);

    LPDIB lpDIB = LPDIB_ConstructSizeDepth(3, 2, 24);
    ASSERT_NE(nullptr, lpDIB);
    DWORD cb = LPDIB_Size(lpDIB);
    // A block one byte longer than the header claims, made directly with GlobalAlloc and
    // GlobalLock; LPDIB_Free releases it like its own blocks.
    HGLOBAL hLonger = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb + 1);
    LPDIB lpLonger = (LPDIB)GlobalLock(hLonger);
    *lpLonger = *lpDIB;
    EXPECT_TRUE(LPDIB_IsValid(lpDIB));
    EXPECT_FALSE(LPDIB_IsValid(lpLonger)) << "one byte longer than its size";
    EXPECT_FALSE(LPDIB_IsValid(nullptr));
    LPDIB_Free(lpLonger);
    LPDIB_Free(lpDIB);
}

// HFILE_Read returns the count only when every byte arrived and 0 otherwise, including a zero
// count; counts past 32768 and 65535 still come back whole.
TEST(HFILERead, ReadsWholeCountsAndNeedsEveryByte)
{
    TempFile file("kestrova-hfile.bin");
    Bytes content = Pattern(70001, 9);
    file.Write(content);

    struct {
        DWORD count;
        DWORD result;
    } cases[] = {{0, 0}, {1, 1}, {32768, 32768}, {70001, 70001}, {70002, 0}, {100000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        HFILE hFile = _lopen(file.Path(), OF_READ);
        ASSERT_NE(HFILE_ERROR, hFile);
        Bytes buffer(c.count + 1, 0xEE);
        EXPECT_EQ(c.result, HFILE_Read(hFile, buffer.data(), c.count));
        if (c.result != 0) {
            EXPECT_EQ(0, memcmp(buffer.data(), content.data(), c.count));
        }
        // The 0xEE sentinel after the requested count shows nothing was written beyond it, even
        // when the file is shorter than the count.
        EXPECT_EQ(0xEE, buffer[c.count]);
        _lclose(hFile);
    }
}

// With biClrUsed and biSizeImage both 0 in the file, the reader fills in 256 and 5000 and ends
// with the same 6064-byte block that construction gives.
TEST(BitmapReader, EightBitsWithEverythingToFillIn)
{
    BmpFile bmp;
    bmp.width = 100;
    bmp.height = 50;
    bmp.table = Pattern(1024, 1);
    bmp.pixels = Pattern(5000, 2);
    TempFile file("kestrova-8bit.bmp");
    file.Write(bmp.Build());

    LPDIB lpDIB = LPDIB_ReadFile(file.Path());
    ASSERT_NE(nullptr, lpDIB);
    EXPECT_EQ(256u, lpDIB->biClrUsed);
    EXPECT_EQ(5000u, lpDIB->biSizeImage);
    EXPECT_EQ(6064u, LPDIB_Size(lpDIB));
    EXPECT_TRUE(LPDIB_IsValid(lpDIB));
    EXPECT_EQ(0, memcmp((LPBYTE)lpDIB + 40, bmp.table.data(), 1024));
    EXPECT_EQ(0, memcmp(LPDIB_Bits(lpDIB), bmp.pixels.data(), 5000));
    LPDIB_Free(lpDIB);
}

// 5 pixels at 8 bits pad to 8 bytes, so 3 rows are 24 bytes; 3 at 16 bits pad to 8, giving 16; 7
// at 24 bits pad to 24, giving 96; 2 at 1 bit pad to 4, giving 8; 3 at 24 bits pad to 12, giving
// 24.
TEST(BitmapReader, HeaderVariants)
{
    struct Case {
        const char *name;
        BmpFile bmp;
    };
    std::vector<Case> cases;
    {
        BmpFile b;   // five colours listed, no offset to the pixels
        b.width = 5;
        b.height = 3;
        b.clrUsed = 5;
        b.zeroOffBits = true;
        b.table = Pattern(20, 4);
        b.pixels = Pattern(24, 5);
        cases.push_back({"biClrUsed 5, bfOffBits 0", b});
    }
    {
        BmpFile b;   // 16 bits: no colour table whatever biClrUsed is
        b.width = 3;
        b.height = 2;
        b.bitCount = 16;
        b.pixels = Pattern(16, 6);
        cases.push_back({"16 bits", b});
    }
    {
        BmpFile b;   // biSizeImage smaller than the rows (a writer's slip)
        b.width = 7;
        b.height = 4;
        b.bitCount = 24;
        b.sizeImage = 10;
        b.pixels = Pattern(96, 7);
        cases.push_back({"biSizeImage too small", b});
    }
    {
        BmpFile b;   // biSizeImage larger than the rows
        b.width = 2;
        b.height = 2;
        b.bitCount = 1;
        b.sizeImage = 4000;
        b.table = Pattern(8, 8);
        b.pixels = Pattern(8, 9);
        cases.push_back({"biSizeImage too large", b});
    }
    {
        BmpFile b;   // pixels after a gap: found by seeking to bfOffBits
        b.width = 3;
        b.height = 2;
        b.gap = 6;
        b.table = Pattern(1024, 17);
        b.pixels = Pattern(8, 18);
        cases.push_back({"bfOffBits past a gap", b});
    }
    {
        BmpFile b;   // an offset no seek can reach: the pixels follow the table
        b.width = 3;
        b.height = 2;
        b.bitCount = 24;
        b.offBitsAs = 0x80000000;
        b.pixels = Pattern(24, 19);
        cases.push_back({"bfOffBits of 2 GiB", b});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("kestrova-variant.bmp");
        file.Write(c.bmp.Build());
        LPDIB lpDIB = LPDIB_ReadFile(file.Path());
        ASSERT_NE(nullptr, lpDIB);
        EXPECT_TRUE(LPDIB_IsValid(lpDIB));
        // Whether the file's biSizeImage was 0, too small or too large, the result holds the
        // padded row size times the height.
        EXPECT_EQ(LPDIB_RowBytes(lpDIB) * c.bmp.height, lpDIB->biSizeImage);
        EXPECT_EQ(c.bmp.table.size(), LPDIB_ColorTableSize(lpDIB));
        EXPECT_EQ(0, memcmp((LPBYTE)lpDIB + 40, c.bmp.table.data(), c.bmp.table.size()));
        EXPECT_EQ(0, memcmp(LPDIB_Bits(lpDIB), c.bmp.pixels.data(), lpDIB->biSizeImage));
        LPDIB_Free(lpDIB);
    }
}

// A height of -3 marks a file stored top row first; the reader stores it with height 3, bottom row
// first, so row y from the top matches file row y, 12 bytes each.
TEST(BitmapReader, TopDownFilesAreTurnedOver)
{
    BmpFile bmp;
    bmp.width = 3;
    bmp.height = -3;
    bmp.bitCount = 24;
    bmp.pixels = Pattern(36, 10);   // top row first
    TempFile file("kestrova-topdown.bmp");
    file.Write(bmp.Build());

    LPDIB lpDIB = LPDIB_ReadFile(file.Path());
    ASSERT_NE(nullptr, lpDIB);
    EXPECT_EQ(3, lpDIB->biHeight);
    EXPECT_TRUE(LPDIB_IsValid(lpDIB));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, memcmp(LPDIB_RowFromTop(lpDIB, y), &bmp.pixels[12 * y], 12)) << "row " << y;
    LPDIB_Free(lpDIB);
}

// Files shorter than the 14-byte file header or without the "BM" signature are refused silently;
// past that point, each bad info header costs one Pre-condition report. Only the 40-byte header is
// accepted, so 12 and 108 are refused.
TEST(BitmapReader, FilesItRefuses)
{
    ProfileSwitch on("BrickOwl");
    BmpFile good;
    good.pixels = Pattern(8, 11);
    good.table = Pattern(1024, 12);
    Bytes goodBytes = good.Build();

    struct Case {
        const char *name;
        Bytes bytes;
        const char *report;   // null: refused without a report
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, nullptr});
    cases.push_back({"13 bytes", Bytes(goodBytes.begin(), goodBytes.begin() + 13), nullptr});
    Bytes notBM = goodBytes;
    notBM[1] = 'A';
    cases.push_back({"not BM", notBM, nullptr});
    // 30 bytes hold the file header and only 16 bytes of the info header.
    cases.push_back({"short info header", Bytes(goodBytes.begin(), goodBytes.begin() + 30), PRECONDITION});
    auto variant = [&](const char *name, void (*change)(BmpFile &)) {
        BmpFile b = good;
        change(b);
        cases.push_back({name, b.Build(), PRECONDITION});
    };
    variant("core header", [](BmpFile &b) { b.infoSize = 12; });
    variant("108-byte header", [](BmpFile &b) { b.infoSize = 108; });
    variant("width 0", [](BmpFile &b) { b.width = 0; });
    variant("negative width", [](BmpFile &b) { b.width = -3; });
    variant("height 0", [](BmpFile &b) { b.height = 0; });
    // -2^31 has no positive counterpart in a LONG, so the top-down height cannot be turned over.
    variant("height of -2^31", [](BmpFile &b) { b.height = (LONG)0x80000000; });
    // A single side of 100000 is refused, even though 100000x1 would be a small picture.
    variant("width past the limit", [](BmpFile &b) { b.width = 100000; });
    variant("size past the limit", [](BmpFile &b) { b.width = 60000; b.height = 60000; b.bitCount = 32; });
    // 8 bits can index at most 256 colours.
    variant("300 colours at 8 bits", [](BmpFile &b) { b.clrUsed = 300; });
    variant("bit count 0", [](BmpFile &b) { b.bitCount = 0; });

    // The marker 0x5A in the first table byte shows that a refused file leaves the given block
    // untouched and that ReadFileInto returns that same block.
    LPDIB lpExisting = LPDIB_ConstructSizeDepth(3, 2, 8);
    ASSERT_NE(nullptr, lpExisting);
    ((LPBYTE)lpExisting)[40] = 0x5A;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("kestrova-refused.bmp");
        file.Write(c.bytes);
        {
            DebugOutputCapture capture;
            EXPECT_EQ(nullptr, LPDIB_ReadFile(file.Path()));
            if (c.report)
                ExpectReports(capture, c.report, 1);
            else
                EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
        }
        {
            DebugOutputCapture capture;
            // ReadFileInto reports exactly as ReadFile does: three texts for a report, none for a
            // silent refusal.
            EXPECT_EQ(lpExisting, LPDIB_ReadFileInto(file.Path(), lpExisting));
            EXPECT_EQ(0x5A, ((LPBYTE)lpExisting)[40]) << "the old picture stays";
            EXPECT_EQ(c.report ? 3u : 0u, capture.Texts().size());
        }
    }
    // A path that cannot be opened gives null from ReadFile and the unchanged block from
    // ReadFileInto.
    EXPECT_EQ(nullptr, LPDIB_ReadFile("C:\\no such folder\\walk0001.bmp"));
    EXPECT_EQ(lpExisting, LPDIB_ReadFileInto("C:\\no such folder\\walk0001.bmp", lpExisting));
    LPDIB_Free(lpExisting);
}

TEST(BitmapReader, PixelsCutShort)
{
    ProfileSwitch on("BrickOwl");
    BmpFile bmp;
    bmp.width = 4;
    bmp.height = 4;
    bmp.bitCount = 24;
    bmp.pixels = Pattern(48, 13);   // 4 rows of 12 bytes
    Bytes bytes = bmp.Build();
    bytes.resize(bytes.size() - 20);   // the top row and part of the one below
    TempFile file("kestrova-short.bmp");
    file.Write(bytes);

    DebugOutputCapture capture;
    LPDIB lpDIB = LPDIB_ReadFile(file.Path());
    ExpectReports(capture, ASSERTION, 1);
    ASSERT_NE(nullptr, lpDIB);
    EXPECT_TRUE(LPDIB_IsValid(lpDIB));
    // 48 pixel bytes less the 20 cut leave 28: the two bottom rows of 12 and 4 bytes of the third,
    // all in place; the rest stays zero, and the reader still returns the picture with one
    // Assertion report.
    EXPECT_EQ(0, memcmp(LPDIB_Bits(lpDIB), bmp.pixels.data(), 28));
    EXPECT_TRUE(AllZero(LPDIB_Bits(lpDIB) + 28, 20)) << "the missing rows stay black";
    LPDIB_Free(lpDIB);
}

// 5 pixels at 24 bits pad to 16 bytes, giving 48 for 3 rows; 50 pad to 152, giving 4560 for 30
// rows.
TEST(BitmapReader, ReadIntoReusesTheBlockOfEqualFrames)
{
    BmpFile first;
    first.width = 5;
    first.height = 3;
    first.bitCount = 24;
    first.pixels = Pattern(48, 14);
    BmpFile second = first;
    second.pixels = Pattern(48, 15);
    BmpFile larger = first;
    larger.width = 50;
    larger.height = 30;
    larger.pixels = Pattern(4560, 16);
    TempFile f1("kestrova-into1.bmp"), f2("kestrova-into2.bmp"), f3("kestrova-into3.bmp");
    f1.Write(first.Build());
    f2.Write(second.Build());
    f3.Write(larger.Build());

    LPDIB lpDIB = LPDIB_ReadFileInto(f1.Path(), nullptr);
    ASSERT_NE(nullptr, lpDIB);
    HGLOBAL hBlock = GlobalHandle(lpDIB);

    LPDIB lpAgain = LPDIB_ReadFileInto(f2.Path(), lpDIB);
    EXPECT_EQ(lpDIB, lpAgain);
    // Equal geometry lets the reader load the new pixels into the existing block under the same
    // handle.
    EXPECT_EQ(hBlock, GlobalHandle(lpAgain)) << "the same block, not a new one";
    EXPECT_EQ(0, memcmp(LPDIB_Bits(lpAgain), second.pixels.data(), 48));

    // A different geometry still yields a valid picture of the new size, both when growing and
    // when shrinking back.
    LPDIB lpLarger = LPDIB_ReadFileInto(f3.Path(), lpAgain);
    ASSERT_NE(nullptr, lpLarger);
    EXPECT_TRUE(LPDIB_IsValid(lpLarger));
    EXPECT_EQ(50, lpLarger->biWidth);
    EXPECT_EQ(0, memcmp(LPDIB_Bits(lpLarger), larger.pixels.data(), 4560));

    LPDIB lpSmaller = LPDIB_ReadFileInto(f1.Path(), lpLarger);
    ASSERT_NE(nullptr, lpSmaller);
    EXPECT_TRUE(LPDIB_IsValid(lpSmaller));
    EXPECT_EQ(0, memcmp(LPDIB_Bits(lpSmaller), first.pixels.data(), 48));
    LPDIB_Free(lpSmaller);
}

// Whatever a cut file does not hold is zero in the picture, in a new block
// and in one that held an earlier frame of the same size: no pixel or
// colour of the earlier frame shows through.
TEST(BitmapReader, WhatACutFileDoesNotHoldIsZeroInNewAndReusedBlocks)
{
    ProfileSwitch on("BrickOwl");
    BmpFile full;   // 4 rows of 12 bytes, bottom row first
    full.width = 4;
    full.height = 4;
    full.bitCount = 24;
    full.pixels = Pattern(48, 20);
    BmpFile gapped = full;
    gapped.gap = 3;
    BmpFile topDown = full;
    topDown.height = -4;
    BmpFile mapped;   // 8 bits: a colour table of 1024 bytes, rows of 4
    mapped.width = 4;
    mapped.height = 2;
    mapped.table = Pattern(1024, 21);
    mapped.pixels = Pattern(8, 22);

    // full loses 28 of 48 pixel bytes and keeps 20; gapped loses only its last byte; topDown keeps
    // 18 bytes, which are its top rows; the mapped file loses all 8 pixel bytes and 1000 of its
    // 1024 table bytes, keeping 24.
    const struct {
        const char *label;
        const BmpFile *bmp;
        size_t cut;            // bytes cut off the end of the file
        DWORD tableHeld;       // colour-table bytes the file still holds
        DWORD pixelsHeld;      // pixel bytes it holds, in the file's order
    } cases[] = {
        {"usual layout, two rows and a bit missing", &full, 28, 0, 20},
        {"pixels after a gap, one byte missing", &gapped, 1, 0, 47},
        {"top row first, the bottom rows missing", &topDown, 30, 0, 18},
        {"no pixels at all", &full, 48, 0, 0},
        {"cut inside the colour table", &mapped, 8 + 1000, 24, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = c.bmp->Build();
        bytes.resize(bytes.size() - c.cut);
        TempFile cut("kestrova-cut.bmp"), earlier("kestrova-earlier.bmp");
        cut.Write(bytes);
        // The earlier frame has the same geometry but other colours and pixels, so any byte left
        // over from it in a reused block would break the zero checks.
        BmpFile other = *c.bmp;   // same size, other colours and pixels
        other.table = Pattern(other.table.size(), 99);
        other.pixels = Pattern(other.pixels.size(), 98);
        earlier.Write(other.Build());

        for (bool fReused : {false, true}) {
            SCOPED_TRACE(fReused ? "reused block" : "new block");
            LPDIB lpEarlier = fReused ? LPDIB_ReadFile(earlier.Path()) : nullptr;
            DebugOutputCapture capture;
            LPDIB lpDIB = fReused ? LPDIB_ReadFileInto(cut.Path(), lpEarlier) : LPDIB_ReadFile(cut.Path());
            ExpectReports(capture, ASSERTION, 1);
            ASSERT_NE(nullptr, lpDIB);
            if (fReused) {
                EXPECT_EQ(lpEarlier, lpDIB) << "the same block";
            }
            EXPECT_TRUE(LPDIB_IsValid(lpDIB));

            const LPBYTE pTable = (LPBYTE)lpDIB + 40;
            const DWORD cbTable = LPDIB_ColorTableSize(lpDIB);
            EXPECT_EQ(0, memcmp(pTable, c.bmp->table.data(), c.tableHeld));
            EXPECT_TRUE(AllZero(pTable + c.tableHeld, cbTable - c.tableHeld)) << "missing colours are black";

            // The file's rows, as far as it holds them, then zeros; a
            // top-down file's rows come out turned over.
            const DWORD cbRow = LPDIB_RowBytes(lpDIB);
            const LONG rows = lpDIB->biHeight;
            Bytes expected(c.bmp->pixels.begin(), c.bmp->pixels.begin() + c.pixelsHeld);
            // The bytes the file holds, in file order, followed by zeros up to rows times the row
            // size.
            expected.resize(cbRow * rows, 0);
            for (LONG n = 0; n < rows; ++n) {
                // A bottom-up file's n-th row is row rows - 1 - n from the top; a top-down file's
                // n-th row is row n.
                const LONG y = c.bmp->height < 0 ? n : rows - 1 - n;
                EXPECT_EQ(0, memcmp(LPDIB_RowFromTop(lpDIB, y), &expected[cbRow * n], cbRow))
                    << "row " << n << " of the file";
            }
            LPDIB_Free(lpDIB);
        }
    }
}
