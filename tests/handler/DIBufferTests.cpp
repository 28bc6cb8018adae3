// CDIBuffer: splitting packed DIBs into format and bits, the copies handed
// out, and what the buffer refuses.
#include <gtest/gtest.h>

#include "DIBUFFER.h"
#include "DebugOutput.h"

#include <limits.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Releases each picture through LPDIB_Free, so a PackedDIB frees its block on every way out of a
// test, including the early return after a failed ASSERT.
struct DibDeleter {
    void operator()(BITMAPINFOHEADER *lpDIB) const { LPDIB_Free(lpDIB); }
};
using PackedDIB = std::unique_ptr<BITMAPINFOHEADER, DibDeleter>;

// A new picture whose colour table and pixels hold a running pattern, so
// that a copy is told apart from a zero-filled block; cb is its total size.
PackedDIB MakePicture(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD cb)
{
    // The header is left as LPDIB_ConstructSizeDepth wrote it. The fill starts after
    // sizeof(BITMAPINFOHEADER), so only the colour table and pixels get the pattern. For example,
    // byte 40 becomes (40*7+3) mod 256 = 27. The caller must pass a cb that fits the allocation,
    // because the loop writes up to cb.
    PackedDIB dib(LPDIB_ConstructSizeDepth(lWidth, lHeight, wBitCount));
    if (!dib) {
        // ADD_FAILURE is used because this function returns a value, and ASSERT cannot be used in
        // it. Each caller's ASSERT_TRUE(dib) then stops its test.
        ADD_FAILURE() << "no picture " << lWidth << "x" << lHeight << "x" << wBitCount;
        return dib;
    }
    LPBYTE p = (LPBYTE)dib.get();
    for (DWORD i = sizeof(BITMAPINFOHEADER); i < cb; ++i)
        p[i] = (BYTE)(i * 7 + 3);
    return dib;
}

std::vector<BYTE> Bytes(const void *p, size_t cb)
{
    // Copies the bytes into a vector, so EXPECT_EQ can compare whole blocks and print where they
    // differ.
    return std::vector<BYTE>((const BYTE *)p, (const BYTE *)p + cb);
}

// Checks that every text is the one ZPX_VERIFY report of DIBUFFER for the
// expression, byte for byte, all from the same line; returns that line, or 0
// with a failure.
int ExpectVerifyReports(const std::vector<std::string> &texts, size_t cExpected,
                        const std::string &expression)
{
    // The count is checked first. When no report is expected, reaching the return with 0 means the
    // capture stayed empty.
    EXPECT_EQ(cExpected, texts.size()) << ::testing::PrintToString(texts);
    if (texts.size() != cExpected || cExpected == 0)
        return 0;
    // The line number sits between "(#:" at the end of this prefix and the first ')' after it.
    const std::string prefix =
        ThisModuleName() + ": " + ThreadTag() + ":ZPX_VERIFY failed: in DIBUFFER (#:";
    const std::string &first = texts[0];
    size_t close = first.find(')', prefix.size());
    int nLine = 0;
    // If the prefix does not match, or no ')' follows it, nLine stays 0 and the EXPECT_GT below
    // reports the text.
    if (first.compare(0, prefix.size(), prefix) == 0 && close != std::string::npos)
        nLine = atoi(first.substr(prefix.size(), close - prefix.size()).c_str());
    EXPECT_GT(nLine, 0) << first;
    // Rebuilt from the parsed number, so each text must match exactly, trailing newline included.
    // A first text with "(#:120)" makes every text prefix + "120) " + expression + "\n".
    const std::string expected = prefix + std::to_string(nLine) + ") " + expression + "\n";
    for (const std::string &text : texts)
        EXPECT_EQ(expected, text);
    return nLine;
}

// Layout of the pictures used below; the sizes are worked out by hand.
const struct PictureCase {
    LONG lWidth;
    LONG lHeight;
    WORD wBitCount;
    // The 40-byte header plus 4 bytes per colour-table entry, with 2^wBitCount entries up to 8
    // bits. That gives 8 for 1 bit, 64 for 4 bits, 1024 for 8 bits, and none above that.
    DWORD cbFormat;
    // Height times the row stride, where a row of width*wBitCount bits is rounded up to 4 bytes.
    // For 101x10x24, 303 bytes round up to 304, and 10 rows make 3040. For 33x2x1, 33 bits are 5
    // bytes, which round up to 8.
    DWORD cbBits;
} kPictures[] = {
    {3, 2, 8, 40 + 1024, 2 * 4},
    {101, 10, 24, 40, 10 * 304},
    {33, 2, 1, 40 + 8, 2 * 8},
    {5, 3, 4, 40 + 64, 3 * 4},
    {3, 2, 16, 40, 2 * 8},
    {1, 1, 32, 40, 4},
};

TEST(DIBufferTest, EmptyBufferHasNothingToGive)
{
    CDIBuffer buffer;
    EXPECT_FALSE(buffer.HasFormat());
    EXPECT_FALSE(buffer.HasBits());
    EXPECT_EQ(nullptr, buffer.GetFormatPointer());
    EXPECT_EQ(0u, buffer.GetBitsSize());

    BYTE dest[64];
    // The sentinel shows that a failed GetFormat leaves the caller's size untouched.
    LONG lSize = (LONG)0xdeadbeef;
    EXPECT_FALSE(buffer.GetFormat(nullptr, &lSize));
    EXPECT_EQ((LONG)0xdeadbeef, lSize);
    lSize = sizeof(dest);
    memset(dest, 0xcd, sizeof(dest));
    EXPECT_FALSE(buffer.GetFormat(dest, &lSize));
    EXPECT_EQ((LONG)sizeof(dest), lSize);
    // The destination still holds only 0xcd, so nothing was copied into it.
    EXPECT_EQ(std::vector<BYTE>(sizeof(dest), 0xcd), Bytes(dest, sizeof(dest)));

    LONG lBytes = (LONG)0xdeadbeef;
    EXPECT_FALSE(buffer.CopyBits(dest, &lBytes));
    EXPECT_EQ((LONG)0xdeadbeef, lBytes);

    LONG lWidth = (LONG)0xdeadbeef, lHeight = (LONG)0xdeadbeef;
    // Unlike the getters above, GetFrameSize writes zeros into both outputs rather than leaving
    // them as they were.
    buffer.GetFrameSize(&lWidth, &lHeight);
    EXPECT_EQ(0, lWidth);
    EXPECT_EQ(0, lHeight);

    // With no format there is no geometry to check the size against, so bits are refused.
    EXPECT_FALSE(buffer.SetDIBits(dest, 8));
    EXPECT_FALSE(buffer.HasBits());
}

TEST(DIBufferTest, SetPackedDIBSplitsThePictureIntoExactCopies)
{
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(::testing::Message() << c.lWidth << "x" << c.lHeight << "x" << c.wBitCount);
        // The fill covers exactly format plus bits, which is the extent SetPackedDIB reads.
        PackedDIB dib = MakePicture(c.lWidth, c.lHeight, c.wBitCount, c.cbFormat + c.cbBits);
        ASSERT_TRUE(dib);
        const LPBYTE pSource = (LPBYTE)dib.get();

        // Captures debug output, so any ZPX_VERIFY report on valid input fails the test.
        DebugOutputCapture capture;
        CDIBuffer buffer;
        ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));
        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();

        EXPECT_EQ(c.cbFormat, buffer.GetFormatSize());
        EXPECT_EQ(c.cbBits, buffer.GetBitsSize());
        LONG lWidth = 0, lHeight = 0;
        buffer.GetFrameSize(&lWidth, &lHeight);
        EXPECT_EQ(c.lWidth, lWidth);
        EXPECT_EQ(c.lHeight, lHeight);

        // The buffer holds copies, not the caller's block.
        EXPECT_NE((LPVOID)dib.get(), (LPVOID)buffer.GetFormatPointer());
        EXPECT_EQ(Bytes(pSource, c.cbFormat), Bytes(buffer.GetFormatPointer(), c.cbFormat));

        LONG lSize = (LONG)0xdeadbeef;
        // A null destination asks only for the size.
        EXPECT_TRUE(buffer.GetFormat(nullptr, &lSize));
        EXPECT_EQ((LONG)c.cbFormat, lSize);
        std::vector<BYTE> format(c.cbFormat, 0xcd);
        // lSize now equals the format size, so this call copies without a size-mismatch report.
        EXPECT_TRUE(buffer.GetFormat(format.data(), &lSize));
        EXPECT_EQ((LONG)c.cbFormat, lSize);
        EXPECT_EQ(Bytes(pSource, c.cbFormat), format);

        // A guard after the destination shows that exactly the bits go out.
        std::vector<BYTE> bits(c.cbBits + 4, 0xcd);
        LONG lBytes = (LONG)0xdeadbeef;
        EXPECT_TRUE(buffer.CopyBits(bits.data(), &lBytes));
        EXPECT_EQ((LONG)c.cbBits, lBytes);
        std::vector<BYTE> expected = Bytes(pSource + c.cbFormat, c.cbBits);
        expected.insert(expected.end(), 4, 0xcd);
        EXPECT_EQ(expected, bits);
        // A null byte count is accepted, and the bits are still copied.
        EXPECT_TRUE(buffer.CopyBits(bits.data(), nullptr));

        EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
    }
}

// A served picture is the owner's block itself; the buffer gives it out as
// a copied one, and never frees it, whatever replaces it.
TEST(DIBufferTest, ServePackedDIBGivesTheBlockWithoutCopyingOrFreeingIt)
{
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(::testing::Message() << c.lWidth << "x" << c.lHeight << "x" << c.wBitCount);
        PackedDIB dib = MakePicture(c.lWidth, c.lHeight, c.wBitCount, c.cbFormat + c.cbBits);
        ASSERT_TRUE(dib);
        const LPBYTE pSource = (LPBYTE)dib.get();
        // A snapshot of the whole block, compared after each scenario to show the buffer never
        // wrote to it.
        const std::vector<BYTE> before = Bytes(pSource, c.cbFormat + c.cbBits);

        // Each entry ends the buffer's hold on the served block in a different way. "destroyed"
        // leaves that to the destructor at the end of the inner scope.
        const struct {
            const char *label;
            std::function<void(CDIBuffer &)> replace;
        } kNext[] = {
            {"freed", [](CDIBuffer &b) { b.Free(); }},
            {"given a format", [&](CDIBuffer &b) { EXPECT_TRUE(b.SetDIBFormat(dib.get(), c.cbFormat, BI_RGB)); }},
            {"given a copy", [&](CDIBuffer &b) { EXPECT_TRUE(b.SetPackedDIB(dib.get())); }},
            {"refused the next", [](CDIBuffer &b) { EXPECT_FALSE(b.ServePackedDIB(nullptr)); }},
            {"destroyed", [](CDIBuffer &) {}},
        };
        for (const auto &next : kNext) {
            SCOPED_TRACE(next.label);
            {
                // The inner scope destroys the buffer before the block is checked below.
                CDIBuffer buffer;
                ASSERT_TRUE(buffer.ServePackedDIB(dib.get()));
                EXPECT_EQ((LPVOID)dib.get(), (LPVOID)buffer.GetFormatPointer());
                // The bits pointer points into the served block itself, right after the format,
                // not into a copy.
                EXPECT_EQ(pSource + c.cbFormat, buffer.GetBitsPointer());
                EXPECT_EQ(c.cbFormat, buffer.GetFormatSize());
                EXPECT_EQ(c.cbBits, buffer.GetBitsSize());
                std::vector<BYTE> bits(c.cbBits);
                EXPECT_TRUE(buffer.CopyBits(bits.data(), nullptr));
                EXPECT_EQ(Bytes(pSource + c.cbFormat, c.cbBits), bits);
                next.replace(buffer);
            }
            // LPDIB_IsValid still accepts the block after the buffer is gone, and the PackedDIB
            // frees it later.
            EXPECT_TRUE(LPDIB_IsValid(dib.get())) << "the served block is still its owner's";
            EXPECT_EQ(before, Bytes(pSource, c.cbFormat + c.cbBits));
        }
    }
}

TEST(DIBufferTest, BlocksAreMovableGlobalMemoryLockedOnce)
{
    // 1072 is the 1064-byte format of a 3x2x8 picture plus its 8 bytes of bits.
    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    CDIBuffer buffer;
    ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));

    const struct {
        const char *label;
        LPCVOID lp;
        DWORD cb;
    } blocks[] = {
        {"format", buffer.GetFormatPointer(), 1064},
        {"bits", buffer.GetBitsPointer(), 8},
    };
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.label);
        // GlobalHandle maps the locked pointer back to its handle. It would fail for memory that
        // was not allocated as a global block.
        HGLOBAL hMem = GlobalHandle(b.lp);
        ASSERT_NE(nullptr, hMem);
        // For a fixed global block the handle equals the pointer, so a different value shows the
        // block is movable.
        EXPECT_NE((HGLOBAL)b.lp, hMem) << "a fixed block";
        EXPECT_EQ((SIZE_T)b.cb, GlobalSize(hMem));
        // The lock count is exactly 1, so each block stays locked once while the buffer holds it.
        EXPECT_EQ(1u, GlobalFlags(hMem) & GMEM_LOCKCOUNT);
    }
}

TEST(DIBufferTest, SetPackedDIBRefusesHeadersItCannotMeasureAndEmptiesTheBuffer)
{
    const struct {
        const char *label;
        void (*spoil)(BITMAPINFOHEADER *lpbi);
    } cases[] = {
        {"negative height", [](BITMAPINFOHEADER *lpbi) { lpbi->biHeight = -2; }},
        {"zero height", [](BITMAPINFOHEADER *lpbi) { lpbi->biHeight = 0; }},
        {"negative width", [](BITMAPINFOHEADER *lpbi) { lpbi->biWidth = -3; }},
        {"absurd width", [](BITMAPINFOHEADER *lpbi) { lpbi->biWidth = 0x7fffffff; }},
        {"absurd height", [](BITMAPINFOHEADER *lpbi) { lpbi->biHeight = 0x40000000; }},
        {"no bit count", [](BITMAPINFOHEADER *lpbi) { lpbi->biBitCount = 0; }},
        {"core header size", [](BITMAPINFOHEADER *lpbi) { lpbi->biSize = 12; }},
        {"version 4 header size", [](BITMAPINFOHEADER *lpbi) { lpbi->biSize = 108; }},
        {"run-length bits", [](BITMAPINFOHEADER *lpbi) { lpbi->biCompression = BI_RLE8; }},
    };
    // A valid 5x5x24 picture (row 15 bytes padded to 16, times 5 rows = 80) is loaded first. This
    // shows that a refused SetPackedDIB also drops what the buffer held before.
    PackedDIB previous = MakePicture(5, 5, 24, 40 + 5 * 16);
    ASSERT_TRUE(previous);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        PackedDIB dib = MakePicture(3, 2, 8, 1072);
        ASSERT_TRUE(dib);
        // Each case spoils one field of a valid 3x2x8 header after the fill, so the rest of the
        // block stays well formed.
        c.spoil(dib.get());

        CDIBuffer buffer;
        ASSERT_TRUE(buffer.SetPackedDIB(previous.get()));
        EXPECT_FALSE(buffer.SetPackedDIB(dib.get()));
        EXPECT_FALSE(buffer.HasBits());
        EXPECT_EQ(0u, buffer.GetBitsSize());
        EXPECT_FALSE(buffer.HasFormat());
        EXPECT_EQ(0u, buffer.GetFormatSize());
    }
}

// A packed DIB placed so that it ends a few bytes into an inaccessible page:
// the buffer must find that out before copying.
TEST(DIBufferTest, SetPackedDIBRefusesBlocksThatCannotBeReadWhole)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const DWORD cbPage = si.dwPageSize;
    // Two committed pages, and the second is made inaccessible below. Any read past the first
    // page's end faults.
    LPBYTE pPages = (LPBYTE)VirtualAlloc(nullptr, 2 * cbPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(nullptr, pPages);
    DWORD dwOld;
    ASSERT_TRUE(VirtualProtect(pPages + cbPage, cbPage, PAGE_NOACCESS, &dwOld));

    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    const struct {
        const char *label;
        DWORD cbReadable;
    } cases[] = {
        {"last row unreadable", 1072 - 4},
        {"last pixel byte unreadable", 1072 - 1},
        {"only the header readable", 40},
        {"header cut", 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Places the block so exactly cbReadable bytes lie before the boundary. With 1068, the
        // last 4 bytes, which are the second pixel row, fall in the inaccessible page.
        LPBYTE pStart = pPages + cbPage - c.cbReadable;
        // Copies only the part that is readable. SetPackedDIB must refuse without touching the
        // rest.
        memcpy(pStart, dib.get(), c.cbReadable);
        CDIBuffer buffer;
        EXPECT_FALSE(buffer.SetPackedDIB((LPDIB)pStart));
        EXPECT_FALSE(buffer.HasFormat());
        EXPECT_FALSE(buffer.HasBits());
    }

    CDIBuffer buffer;
    // A null block is refused like an unreadable one.
    EXPECT_FALSE(buffer.SetPackedDIB(nullptr));
    EXPECT_FALSE(buffer.HasFormat());

    // The same picture ending exactly at the page boundary is taken.
    LPBYTE pStart = pPages + cbPage - 1072;
    memcpy(pStart, dib.get(), 1072);
    EXPECT_TRUE(buffer.SetPackedDIB((LPDIB)pStart));
    EXPECT_EQ(8u, buffer.GetBitsSize());

    VirtualFree(pPages, 0, MEM_RELEASE);
}

TEST(DIBufferTest, GetFormatCopiesWhatFitsAndReportsASizeMismatch)
{
    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    CDIBuffer buffer;
    ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));
    const std::vector<BYTE> format = Bytes(dib.get(), 1064);

    const struct {
        const char *label;
        LONG lSize;        // handed in
        DWORD cbCopied;
        bool fReport;
    } cases[] = {
        {"exact", 1064, 1064, false},
        {"4 bytes short", 1060, 1060, true},
        {"4 bytes long", 1068, 1064, true},
        {"zero", 0, 0, true},
        {"negative", -1, 0, true},
        {"most negative", LONG_MIN, 0, true},
    };
    int nLine = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Room for the longest case plus a guard.
        std::vector<BYTE> dest(1064 + 16, 0xcd);
        LONG lSize = c.lSize;
        DebugOutputCapture capture;
        EXPECT_TRUE(buffer.GetFormat(dest.data(), &lSize));
        // Whatever size was handed in, lSize comes back as the real format size.
        EXPECT_EQ(1064, lSize);

        // The expected copy is the handed-in size clamped to 0..1064. Zero and negative sizes copy
        // nothing, and 1068 copies only the 1064 bytes that exist. The 0xcd guard must survive
        // after that.
        std::vector<BYTE> expected(format.begin(), format.begin() + c.cbCopied);
        expected.resize(dest.size(), 0xcd);
        EXPECT_EQ(expected, dest);

        int n = ExpectVerifyReports(capture.Texts(), c.fReport ? 1 : 0,
                                    "*pdwSizeFmt==(LONG)m_dwSizeFmt");
        // The first report fixes the line, and every later report must come from the same check.
        if (n != 0 && nLine == 0)
            nLine = n;
        EXPECT_TRUE(n == 0 || n == nLine) << "reported from line " << n << " and " << nLine;
    }
    // No mismatched call changed the stored format size.
    EXPECT_EQ(1064u, buffer.GetFormatSize());
}

TEST(DIBufferTest, SetDIBitsTakesExactlyStrideTimesHeight)
{
    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    // Distinct bytes, so a bits copy taken from the picture's pattern would show up.
    std::vector<BYTE> source(16);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (BYTE)(0xa0 + i);

    const struct {
        DWORD cb;
        BOOL fOk;
    } cases[] = {
        {7, FALSE},
        {8, TRUE},
        {9, FALSE},
        {0, FALSE},
        {6, FALSE},   // stride 3 without row padding
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cb);
        CDIBuffer buffer;
        ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));
        const std::vector<BYTE> format = Bytes(buffer.GetFormatPointer(), 1064);

        EXPECT_EQ(c.fOk, buffer.SetDIBits(source.data(), c.cb));
        EXPECT_EQ(c.fOk, buffer.HasBits());
        // The buffer already held 8 bits from SetPackedDIB. A refused size drops them instead of
        // keeping the old ones.
        EXPECT_EQ(c.fOk ? c.cb : 0u, buffer.GetBitsSize());
        ASSERT_TRUE(buffer.HasFormat());
        EXPECT_EQ(1064u, buffer.GetFormatSize());
        // The format is unchanged whether the bits were taken or refused.
        EXPECT_EQ(format, Bytes(buffer.GetFormatPointer(), 1064));
        if (c.fOk) {
            EXPECT_EQ(Bytes(source.data(), 8), Bytes(buffer.GetBitsPointer(), 8));
        }
    }
}

// Bits sizes that a careless computation from these formats would accept.
TEST(DIBufferTest, SetDIBitsRefusesFormatsWithoutASaneGeometry)
{
    // Large enough for the biggest size handed in, so a buffer that wrongly accepted one could
    // read its whole input.
    std::vector<BYTE> source(262140 + 16);
    const struct {
        const char *label;
        LONG lWidth;
        LONG lHeight;
        WORD wBitCount;
        DWORD cbBits;
    } cases[] = {
        {"negative height", 3, -2, 8, 8},
        {"zero height", 3, 0, 8, 0},
        {"negative width", -3, 2, 8, 8},
        {"zero bit count", 3, 2, 0, 0},
        // 262140 bytes a row times 16385 rows wraps to 196604 in 32 bits.
        {"product beyond 32 bits", 65535, 16385, 32, 196604},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Only size, geometry, planes and bit count are set. Everything else is zero, and the
        // compression comes from the setter.
        BITMAPINFOHEADER bi = {};
        bi.biSize = sizeof(bi);
        bi.biWidth = c.lWidth;
        bi.biHeight = c.lHeight;
        bi.biPlanes = 1;
        bi.biBitCount = c.wBitCount;
        CDIBuffer buffer;
        // SetDIBFormat accepts these headers. The geometry is only judged when bits are set
        // against it.
        ASSERT_TRUE(buffer.SetDIBFormat(&bi, sizeof(bi), BI_RGB));
        EXPECT_FALSE(buffer.SetDIBits(source.data(), c.cbBits));
        EXPECT_FALSE(buffer.HasBits());
        EXPECT_EQ(0u, buffer.GetBitsSize());
        // Refusing the bits leaves the format in place.
        EXPECT_TRUE(buffer.HasFormat());
    }
}

TEST(DIBufferTest, SetDIBFormatStoresTheSettersCompression)
{
    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    const struct {
        DWORD dwSource;
        DWORD dwSetter;
    } cases[] = {
        {BI_RLE8, BI_RGB},
        {BI_RGB, BI_RLE8},
        {BI_RGB, BI_RGB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dwSource << " set as " << c.dwSetter);
        // The same block is reused, so each case sets the source compression first.
        dib->biCompression = c.dwSource;
        const std::vector<BYTE> source = Bytes(dib.get(), 1064);

        CDIBuffer buffer;
        ASSERT_TRUE(buffer.SetDIBFormat(dib.get(), 1064, c.dwSetter));
        EXPECT_EQ(c.dwSetter, buffer.GetFormatPointer()->biCompression);
        // The setter's compression goes only into the buffer's copy, never into the caller's
        // header.
        EXPECT_EQ(source, Bytes(dib.get(), 1064)) << "the caller's header changed";

        // Everything else is the caller's format.
        std::vector<BYTE> expected = source;
        ((BITMAPINFOHEADER *)expected.data())->biCompression = c.dwSetter;
        EXPECT_EQ(expected, Bytes(buffer.GetFormatPointer(), 1064));
        EXPECT_FALSE(buffer.HasBits());
    }
}

TEST(DIBufferTest, ReplacingTheFormatLeavesTheBits)
{
    PackedDIB first = MakePicture(3, 2, 8, 1072);
    PackedDIB second = MakePicture(5, 5, 24, 40 + 5 * 16);
    ASSERT_TRUE(first && second);
    const std::vector<BYTE> bits = Bytes((LPBYTE)first.get() + 1064, 8);

    CDIBuffer buffer;
    ASSERT_TRUE(buffer.SetPackedDIB(first.get()));
    // A bare 40-byte header is accepted as a whole format.
    ASSERT_TRUE(buffer.SetDIBFormat(second.get(), 40, BI_RGB));
    EXPECT_EQ(40u, buffer.GetFormatSize());
    LONG lWidth = 0, lHeight = 0;
    buffer.GetFrameSize(&lWidth, &lHeight);
    EXPECT_EQ(5, lWidth);
    EXPECT_EQ(5, lHeight);
    ASSERT_TRUE(buffer.HasBits());
    // The old 8 bytes are kept even though a 5x5x24 geometry would need 80. Replacing the format
    // does not check or drop the bits.
    EXPECT_EQ(8u, buffer.GetBitsSize());
    EXPECT_EQ(bits, Bytes(buffer.GetBitsPointer(), 8));

    // A refused format leaves the bits too, and no format.
    const struct {
        const char *label;
        const BITMAPINFOHEADER *lpFormat;
        DWORD cb;
    } refused[] = {
        {"one byte short of a header", second.get(), sizeof(BITMAPINFOHEADER) - 1},
        {"empty", second.get(), 0},
        {"no format", nullptr, sizeof(BITMAPINFOHEADER)},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.label);
        EXPECT_FALSE(buffer.SetDIBFormat(r.lpFormat, r.cb, BI_RGB));
        // A refused format still clears the one held before, and GetFrameSize then reports 0x0.
        EXPECT_FALSE(buffer.HasFormat());
        EXPECT_EQ(0u, buffer.GetFormatSize());
        LONG lW = (LONG)0xdeadbeef, lH = (LONG)0xdeadbeef;
        buffer.GetFrameSize(&lW, &lH);
        EXPECT_EQ(0, lW);
        EXPECT_EQ(0, lH);
        ASSERT_TRUE(buffer.HasBits());
        EXPECT_EQ(bits, Bytes(buffer.GetBitsPointer(), 8));
    }
}

TEST(DIBufferTest, FreeEmptiesBothAndTheBufferCanBeRefilled)
{
    // 33x2x1 takes a 48-byte format and 16 bytes of bits, 64 in all.
    PackedDIB dib = MakePicture(33, 2, 1, 64);
    ASSERT_TRUE(dib);
    CDIBuffer buffer;
    ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));

    buffer.Free();
    EXPECT_FALSE(buffer.HasFormat());
    EXPECT_FALSE(buffer.HasBits());
    EXPECT_EQ(nullptr, buffer.GetFormatPointer());
    EXPECT_EQ(0u, buffer.GetFormatSize());
    EXPECT_EQ(0u, buffer.GetBitsSize());
    BYTE dest[64];
    LONG lSize = (LONG)0xdeadbeef;
    EXPECT_FALSE(buffer.GetFormat(nullptr, &lSize));
    EXPECT_EQ((LONG)0xdeadbeef, lSize);
    EXPECT_FALSE(buffer.CopyBits(dest, nullptr));

    // A second Free on an empty buffer is harmless, and the buffer takes a new picture afterwards.
    buffer.Free();
    ASSERT_TRUE(buffer.SetPackedDIB(dib.get()));
    EXPECT_EQ(16u, buffer.GetBitsSize());
}

TEST(DIBufferTest, CopyBitsNeedsADestinationAndBits)
{
    PackedDIB dib = MakePicture(3, 2, 8, 1072);
    ASSERT_TRUE(dib);
    CDIBuffer buffer;
    // Only a format is set, so the buffer has nothing to copy yet.
    ASSERT_TRUE(buffer.SetDIBFormat(dib.get(), 1064, BI_RGB));

    BYTE dest[8];
    LONG lBytes = (LONG)0xdeadbeef;
    EXPECT_FALSE(buffer.CopyBits(dest, &lBytes)) << "format only";
    EXPECT_EQ((LONG)0xdeadbeef, lBytes);

    // The picture's own 8 bytes of bits, which sit right after its 1064-byte format.
    ASSERT_TRUE(buffer.SetDIBits((LPBYTE)dib.get() + 1064, 8));
    // With bits present, a null destination is still refused, and the byte count stays untouched.
    EXPECT_FALSE(buffer.CopyBits(nullptr, &lBytes));
    EXPECT_EQ((LONG)0xdeadbeef, lBytes);
}

}  // namespace
