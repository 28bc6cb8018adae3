// CTGAFile on small TGA files written byte by byte into a fresh folder
// under the temporary directory.  Each frame goes through ReadHeader,
// PrepareDIB and ReadImage as the frame sequence calls them, and the packed
// DIB is compared byte for byte: rows bottom-up in memory, padded to 4.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "DebugOutput.h"
#include "TempFolder.h"
#include "TGAFile.h"

namespace {

// A file or a DIB region as bytes; files are built by concatenating pieces of these.
typedef std::vector<BYTE> Bytes;

// The left side is taken by value and the right appended, so Build() + id + pixels reads in the
// file's byte order.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Low byte first, as TGA stores its 16-bit fields and pixels: Le16(0x7C00) gives {0x00, 0x7C}.
Bytes Le16(WORD w)
{
    return {LOBYTE(w), HIBYTE(w)};
}

// Words({0x7FFF, 0x8000}) gives {0xFF, 0x7F, 0x00, 0x80}.
Bytes Words(std::initializer_list<WORD> words)
{
    Bytes b;
    for (WORD w : words)
        b = b + Le16(w);
    return b;
}

// n copies of unit end to end; an n of 0 gives an empty vector.
Bytes Repeat(size_t n, const Bytes &unit)
{
    Bytes b;
    for (size_t k = 0; k < n; ++k)
        b = b + unit;
    return b;
}

// Drops the last n bytes; n must not exceed the size.
Bytes Cut(Bytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

// The 18-byte header; a colour map is described by mapType, first, length
// and entrySize.
struct Header {
    BYTE imageType;
    WORD width;
    WORD height;
    BYTE depth;
    BYTE descriptor;
    BYTE mapType;
    WORD first;
    WORD length;
    BYTE entrySize;
    BYTE idLength;

    // The 18 bytes in order: ID length, map type, image type, first map index, map length, map
    // entry size, x and y origins of 0, width, height, depth and descriptor. Neither the ID nor
    // the map is included; callers append them.
    Bytes Build() const
    {
        return Bytes{idLength, mapType, imageType} + Le16(first) + Le16(length)
             + Bytes{entrySize} + Le16(0) + Le16(0) + Le16(width) + Le16(height)
             + Bytes{depth, descriptor};
    }
};

// No colour map and no ID; a descriptor of 0 means bottom row first, left to right.
Header Image(BYTE type, WORD width, WORD height, BYTE depth, BYTE descriptor = 0)
{
    return {type, width, height, depth, descriptor, 0, 0, 0, 0, 0};
}

// Map type 1 with the given first index, length and entry size; the caller appends the map's bytes
// right after the header.
Header Mapped(BYTE type, WORD width, WORD height, BYTE depth, WORD first, WORD length,
              BYTE entrySize)
{
    return {type, width, height, depth, 0, 1, first, length, entrySize, 0};
}

// Writes each fixture to a new file of the folder, named in turn.
class FixtureFolder {
public:
    // Names run f0.tga, f1.tga and so on, so every fixture is a new file and no read can find an
    // earlier frame under the same name.
    std::string Write(const Bytes &bytes)
    {
        char szName[32];
        wsprintfA(szName, "f%u.tga", m_nFiles++);
        return m_folder.Write(szName, bytes);
    }

private:
    TempFolder m_folder{"ktga"};
    unsigned m_nFiles = 0;
};

// The line a failed ZPX_VERIFY of this reader writes; the source line
// number is not compared.
bool IsVerifyLine(const std::string &text, const std::string &expression)
{
    // The prefix names this module and thread and ends just before the digits; after the digits
    // the text must be ") ", the expression and a newline.
    const std::string prefix = ThisModuleName() + ": " + ThreadTag()
                             + ":ZPX_VERIFY failed: in TGAFile (#:";
    const std::string suffix = ") " + expression + "\n";
    // The strict "<=" requires at least one character between prefix and suffix, and the check
    // below requires all of them to be digits: after the prefix "57) i < TGA_PALETTE_MAX\n"
    // matches, ") i < TGA_PALETTE_MAX\n" does not.
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0
        || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// Keeps only texts mentioning ZPX_VERIFY, so other debug output during a call does not change the
// count.
std::vector<std::string> VerifyLines(const std::vector<std::string> &texts)
{
    std::vector<std::string> lines;
    for (const std::string &text : texts)
        if (text.find("ZPX_VERIFY") != std::string::npos)
            lines.push_back(text);
    return lines;
}

// Colour-table bytes: blue, green, red, 0 for each slot.
Bytes Quads(std::initializer_list<Bytes> bgr)
{
    Bytes b;
    // Each colour gets a zero fourth byte, as in a DIB colour table.
    for (const Bytes &c : bgr)
        b = b + c + Bytes{0};
    return b;
}

// Slot 0 black, slot 1 white: what the tests expect in the first two slots of 1-bit images and of
// the map tests whose map starts after them.
const Bytes kBlackWhite = Quads({{0, 0, 0}, {255, 255, 255}});

// One CTGAFile serves every load of a test, so its DIB block and palette carry over from frame to
// frame, which several tests rely on.
class TGAFileTest : public ::testing::Test {
protected:
    // ReadHeader, PrepareDIB and ReadImage as the frame sequence calls
    // them: the first failing step's code, -1 for a failed PrepareDIB.
    int Load(const Bytes &file)
    {
        // Each load writes a new file, and ReadHeader and ReadImage both read that same path.
        std::string path = m_folder.Write(file);
        int nResult = m_tga.ReadHeader(path.c_str());
        if (nResult != TGA_OK)
            return nResult;
        // -1 stands apart from the reader's own codes, which are returned as they come.
        if (!m_tga.PrepareDIB())
            return -1;
        nResult = m_tga.ReadImage(path.c_str());
        if (nResult == TGA_OK) {
            // The DIB is checked only on success; a failing ReadImage may leave rows of the
            // previous frame.
            EXPECT_TRUE(LPDIB_IsValid(m_tga.pDIB));
        }
        return nResult;
    }

    // From the first byte of the bits to their end, row padding included; with no DIB the result
    // is empty and fails any comparison with expected pixels.
    Bytes Pixels() const
    {
        if (m_tga.pDIB == nullptr)
            return {};
        return Bytes(LPDIB_Bits(m_tga.pDIB), LPDIB_BitsEnd(m_tga.pDIB));
    }

    // The colour table follows the header's biSize bytes; its length comes from
    // LPDIB_ColorTableSize, 1024 bytes for the 256 slots of the 8-bit images here.
    Bytes Colours() const
    {
        if (m_tga.pDIB == nullptr)
            return {};
        const BYTE *pTable = (const BYTE *)m_tga.pDIB + m_tga.pDIB->biSize;
        return Bytes(pTable, pTable + LPDIB_ColorTableSize(m_tga.pDIB));
    }

    // An ASSERT here leaves only this helper; the calling test goes on with its next checks.
    // rowbytes must agree with what LPDIB_RowBytes derives from the DIB.
    void ExpectFormat(LONG width, LONG height, WORD bitCount)
    {
        ASSERT_NE(nullptr, m_tga.pDIB);
        EXPECT_EQ(width, m_tga.pDIB->biWidth);
        EXPECT_EQ(height, m_tga.pDIB->biHeight);
        EXPECT_EQ(bitCount, m_tga.pDIB->biBitCount);
        EXPECT_EQ(m_tga.rowbytes, LPDIB_RowBytes(m_tga.pDIB));
    }

    // Declared before m_tga, so m_tga is destroyed first and the folder holding its files after
    // it.
    FixtureFolder m_folder;
    CTGAFile m_tga;
};

// Two rows of three 24-bit pixels: 9 bytes each in the file, 12 in the DIB. With descriptor 0 the
// file's first row is the bottom and lands first in memory; with TGA_DESC_TOPDOWN it is the top
// and lands last. The ID bytes sit between header and pixels and are skipped by their length.
TEST_F(TGAFileTest, TrueColourRowsGoWhereTheDescriptorSays)
{
    const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes second = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    const Bytes pad = {0, 0, 0};
    const struct {
        const char *label;
        BYTE descriptor;
        Bytes id;
        Bytes expected;
    } cases[] = {
        {"bottom row first", 0, {}, first + pad + second + pad},
        {"top row first", TGA_DESC_TOPDOWN, {}, second + pad + first + pad},
        {"top row first, identification skipped", TGA_DESC_TOPDOWN, {'a', 'b', 'c'},
         second + pad + first + pad},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Header h = Image(2, 3, 2, 24, c.descriptor);
        h.idLength = (BYTE)c.id.size();
        ASSERT_EQ(TGA_OK, Load(h.Build() + c.id + first + second));
        ExpectFormat(3, 2, 24);
        EXPECT_EQ(12u, m_tga.rowbytes);
        EXPECT_EQ(0u, m_tga.pDIB->biClrUsed);
        // 40 header bytes plus two rows of 12, with no colour table for a 24-bit DIB.
        EXPECT_EQ(40u + 24u, LPDIB_Size(m_tga.pDIB));
        EXPECT_EQ(c.expected, Pixels());
    }
}

TEST_F(TGAFileTest, FiveBitChannelsAreScaledAndBit15Ignored)
{
    // 0x7FFF white, 0x8000 black, then pure red, green and blue.
    const Bytes expected = {248, 248, 248, 0, 0, 0, 0, 0, 248, 0, 248, 0, 248, 0, 0, 0};
    // Each 5-bit channel is shifted up by 3, so 0x1F becomes 248. In the DIB's blue, green, red
    // order 0x7C00 gives 0, 0, 248 and 0x001F gives 248, 0, 0; 0x8000 has only bit 15 set and
    // gives black. Five pixels make 15 bytes, padded to 16, and depths 15 and 16 decode alike.
    for (BYTE depth : {15, 16}) {
        // In the type 10 data 0x80 is a run of one pixel and 0x03 a raw packet of four, covering
        // the same five pixels as the uncompressed case.
        const struct {
            BYTE type;
            Bytes data;
        } cases[] = {
            {2, Words({0x7FFF, 0x8000, 0x7C00, 0x03E0, 0x001F})},
            {10, Bytes{0x80} + Words({0x7FFF}) + Bytes{0x03}
                     + Words({0x8000, 0x7C00, 0x03E0, 0x001F})},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", type " + std::to_string(c.type));
            ASSERT_EQ(TGA_OK, Load(Image(c.type, 5, 1, depth).Build() + c.data));
            ExpectFormat(5, 1, 24);
            EXPECT_EQ(expected, Pixels());
        }
    }
}

TEST_F(TGAFileTest, ThirtyTwoBitPixelsLoseTheirAlpha)
{
    // Each 32-bit pixel keeps blue, green and red; the alpha byte, 0x80 or 0xFF here, is dropped
    // and the DIB is 24-bit.
    const Bytes pixels = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    const struct {
        BYTE type;
        Bytes data;
    } cases[] = {
        {2, pixels},
        {10, Bytes{0x01} + pixels},
        {10, Bytes{0x81, 1, 2, 3, 0x80}},
    };
    // Two pixels make 6 bytes, padded to 8; the raw packet 0x01 carries both pixels, and the run
    // 0x81 repeats the one pixel twice.
    const Bytes expected[] = {{1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 0},
                              {1, 2, 3, 1, 2, 3, 0, 0}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(TGA_OK, Load(Image(cases[k].type, 2, 1, 32).Build() + cases[k].data));
        ExpectFormat(2, 1, 24);
        EXPECT_EQ(expected[k], Pixels());
    }
}

TEST_F(TGAFileTest, GreyImageWithoutMapGetsTheGreyRamp)
{
    // Grey (type 3) without a map: indices are copied as they stand, the 256 slots hold the ramp
    // i, i, i, and five pixels are padded to 8 bytes.
    ASSERT_EQ(TGA_OK, Load(Image(3, 5, 1, 8).Build() + Bytes{0, 1, 0x80, 0xFE, 0xFF}));
    ExpectFormat(5, 1, 8);
    EXPECT_EQ(256u, m_tga.pDIB->biClrUsed);
    Bytes ramp;
    for (int i = 0; i < 256; ++i)
        ramp = ramp + Bytes{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    EXPECT_EQ(ramp, Colours());
    EXPECT_EQ((Bytes{0, 1, 0x80, 0xFE, 0xFF, 0, 0, 0}), Pixels());
}

TEST_F(TGAFileTest, OneBitImageHasBlackAndWhite)
{
    // 10 pixels a row: two bytes in the file, four in the DIB.
    ASSERT_EQ(TGA_OK, Load(Image(3, 10, 2, 1).Build() + Bytes{0xA5, 0x40, 0x5A, 0x80}));
    ExpectFormat(10, 2, 1);
    EXPECT_EQ(4u, m_tga.rowbytes);
    EXPECT_EQ(kBlackWhite, Colours());
    // Bits are copied byte for byte, the unused low bits of each second byte included, and the
    // bottom-first file rows keep their order.
    EXPECT_EQ((Bytes{0xA5, 0x40, 0, 0, 0x5A, 0x80, 0, 0}), Pixels());
}

TEST_F(TGAFileTest, ColourMapOf24BitEntriesFillsItsSlotsOfAFullTable)
{
    // Sixteen 24-bit entries from slot 0, each kept in the file's blue, green, red order with a
    // zero fourth byte.
    Bytes map;
    for (BYTE k = 0; k < 16; ++k)
        map = map + Bytes{k, (BYTE)(0x10 + k), (BYTE)(0x20 + k)};
    ASSERT_EQ(TGA_OK, Load(Mapped(1, 2, 1, 8, 0, 16, 24).Build() + map + Bytes{15, 3}));
    ExpectFormat(2, 1, 8);
    EXPECT_EQ(256u, m_tga.pDIB->biClrUsed);

    Bytes expected;
    for (BYTE k = 0; k < 16; ++k)
        expected = expected + Bytes{k, (BYTE)(0x10 + k), (BYTE)(0x20 + k), 0};
    // The table always has 256 slots; the 240 the map does not reach are zero here.
    expected = expected + Bytes(4 * 240, 0);
    EXPECT_EQ(expected, Colours());
    EXPECT_EQ((Bytes{15, 3, 0, 0}), Pixels());
}

TEST_F(TGAFileTest, MapEntriesOfEverySizeFillSlotsFromTheFirstIndex)
{
    // Three entries for slots 2 to 4; the pixels follow right after them.
    const Bytes colours = Quads({{0, 0, 248}, {0, 248, 0}, {248, 0, 0}});
    // 15- and 16-bit entries scale like pixels with bit 15 ignored, so 0x83E0 gives the same green
    // as 0x03E0; 32-bit entries drop their fourth byte, 0x11 to 0x33. Every entry size fills slots
    // 2 to 4 alike.
    const struct {
        BYTE entrySize;
        Bytes map;
    } cases[] = {
        {15, Words({0x7C00, 0x03E0, 0x001F})},
        {16, Words({0x7C00, 0x83E0, 0x801F})},
        {24, Bytes{0, 0, 248, 0, 248, 0, 248, 0, 0}},
        {32, Bytes{0, 0, 248, 0x11, 0, 248, 0, 0x22, 248, 0, 0, 0x33}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("entry size " + std::to_string(c.entrySize));
        // The palette is marked before each load, so a slot that no map writes keeps 0x5A in its
        // colour bytes: slot 5, the sixth quad compared.
        memset(m_tga.palette, 0x5A, sizeof(m_tga.palette));   // what no one wrote
        ASSERT_EQ(TGA_OK,
                  Load(Mapped(1, 5, 1, 8, 2, 3, c.entrySize).Build() + c.map
                       + Bytes{2, 3, 4, 0, 1}));
        Bytes table = Colours();
        // 1024 bytes: 256 slots of four.
        ASSERT_EQ(1024u, table.size());
        // Slots 0 to 5: black, white, the three map colours, then the marked slot.
        EXPECT_EQ((kBlackWhite + colours + Bytes{0x5A, 0x5A, 0x5A, 0}),
                  Bytes(table.begin(), table.begin() + 24));
        EXPECT_EQ((Bytes{2, 3, 4, 0, 1, 0, 0, 0}), Pixels());
    }
}

TEST_F(TGAFileTest, MapReachingSlot256IsReportedOnceAndSkippedWhole)
{
    // A map from 0 of 300 entries and one from 254 of 4 both run past slot 255: entries up to slot
    // 255 are stored, the rest are read past, and one verify report is written per load, not one
    // per extra entry.
    const struct {
        WORD first;
        WORD length;
    } cases[] = {{0, 300}, {254, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.first) + ", length " + std::to_string(c.length));
        Bytes map;
        // unsigned so the bound of 258 and slots from 256 on count on: each entry encodes its
        // slot, e.g. slot 256 as {0, 1, 7}.
        for (unsigned slot = c.first; slot < (unsigned)c.first + c.length; ++slot)
            map = map + Bytes{(BYTE)slot, (BYTE)(slot >> 8), 7};
        // The pixels 255 and 254 follow the whole map, so reading them right shows the extra
        // entries were skipped past.
        const Bytes file = Mapped(1, 2, 1, 8, c.first, c.length, 24).Build() + map
                         + Bytes{255, 254};

        std::vector<std::string> texts;
        {
            // Output is captured only around Load, so the count covers this load alone.
            DebugOutputCapture capture;
            ASSERT_EQ(TGA_OK, Load(file));
            texts = capture.Texts();
        }
        ASSERT_EQ(1u, texts.size());
        EXPECT_TRUE(IsVerifyLine(texts[0], "i < TGA_PALETTE_MAX")) << texts[0];

        Bytes table = Colours();
        ASSERT_EQ(1024u, table.size());
        // The last two slots hold the entries for slots 254 and 255, not any of those beyond them.
        EXPECT_EQ((Bytes{254, 0, 7, 0, 255, 0, 7, 0}), Bytes(table.begin() + 4 * 254, table.end()));
        if (c.first == 0) {
            EXPECT_EQ((Bytes{0, 0, 7, 0}), Bytes(table.begin(), table.begin() + 4));
            // For the map from 0, slot 100 starts at byte 400.
            EXPECT_EQ((Bytes{100, 0, 7, 0}), Bytes(table.begin() + 400, table.begin() + 404));
        }
        EXPECT_EQ((Bytes{255, 254, 0, 0}), Pixels());
    }
}

// One CTGAFile takes two frames: the second map sets slots 4 and 5 only, so slots 2, 3, 6 and 7
// keep the first frame's colours, while slots 0 and 1 read black and white.
TEST_F(TGAFileTest, PaletteKeepsSlotsThatNoLaterFrameSets)
{
    Bytes map;
    for (BYTE k = 0; k < 8; ++k)
        map = map + Bytes{k, k, (BYTE)(100 + k)};
    ASSERT_EQ(TGA_OK, Load(Mapped(1, 1, 1, 8, 0, 8, 24).Build() + map + Bytes{0}));
    ASSERT_EQ(TGA_OK, Load(Mapped(1, 1, 1, 8, 4, 2, 24).Build()
                           + Bytes{40, 41, 42, 50, 51, 52} + Bytes{0}));
    Bytes table = Colours();
    ASSERT_EQ(1024u, table.size());
    EXPECT_EQ(kBlackWhite
                  + Quads({{2, 2, 102}, {3, 3, 103}, {40, 41, 42}, {50, 51, 52}, {6, 6, 106},
                           {7, 7, 107}}),
              Bytes(table.begin(), table.begin() + 32));
}

TEST_F(TGAFileTest, RunLengthRowsDecodePacketsAndDropWhatRunsPastARow)
{
    // A packet header with bit 7 set is a run of (low 7 bits + 1) copies of one value; with it
    // clear, a raw packet of that many values. 0x83 gives four 7s and 0x03 four raw bytes. For
    // 1-bit images the unit is a byte of 8 pixels, so 0x81 repeats 0xA5 for 16 pixels. The mapped
    // case has a one-entry map of three zeros before its packets.
    const struct {
        const char *label;
        Header header;
        Bytes data;
        Bytes expected;
    } cases[] = {
        {"8-bit run and raw packet", Image(11, 8, 1, 8),
         {0x83, 7, 0x03, 1, 2, 3, 4},
         {7, 7, 7, 7, 1, 2, 3, 4}},
        {"24-bit run and raw packet", Image(10, 4, 1, 24),
         {0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"1-bit units are bytes of 8 pixels", Image(11, 16, 1, 1),
         {0x81, 0xA5},
         {0xA5, 0xA5, 0, 0}},
        {"colour-mapped run", Mapped(9, 3, 1, 8, 0, 1, 24),
         {0, 0, 0, 0x82, 5},
         {5, 5, 5, 0}},
        // Top row: a run of 5; middle: a raw packet of 5; each row on its
        // own packets, so the last row starts with 0x02.
        {"packets longer than the row", Image(11, 3, 3, 8, TGA_DESC_TOPDOWN),
         {0x84, 9, 0x04, 1, 2, 3, 4, 5, 0x02, 6, 7, 8},
         {6, 7, 8, 0, 1, 2, 3, 0, 9, 9, 9, 0}},
        {"128-unit packets on a 1-pixel row", Image(10, 1, 2, 24),
         Bytes{0xFF, 1, 2, 3, 0x7F, 4, 5, 6} + Repeat(127, {9, 9, 9}),
         {1, 2, 3, 0, 4, 5, 6, 0}},
    };
    // Width 3: the run of five 9s fills the top row and its last two are dropped; the raw packet 1
    // to 5 gives 1, 2, 3 and drops 4 and 5; memory is bottom-up, so the 9s land last. In the last
    // case the run and the raw packet of 128 give one pixel each and the remaining 127 values are
    // dropped.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(TGA_OK, Load(c.header.Build() + c.data));
        EXPECT_EQ(c.expected, Pixels());
    }
}

TEST_F(TGAFileTest, PixelDataEndingEarlyFailsTheRow)
{
    // A missing byte fails with 3; the exception is a 32-bit image whose final alpha, the file's
    // very last byte, is missing, which reads as 0. When an alpha is missing and a row still
    // follows, as in the last case, the read fails.
    const struct {
        const char *label;
        Header header;
        Bytes data;
        int nExpected;
    } cases[] = {
        {"run-length, ends where a packet header is due", Image(11, 2, 2, 8), {0x81, 5}, 3},
        {"run-length, 8-bit run value missing", Image(11, 4, 1, 8), {0x83}, 3},
        {"run-length, 8-bit raw packet short", Image(11, 4, 1, 8), {0x03, 1, 2}, 3},
        {"run-length, 1-bit raw packet short", Image(11, 16, 1, 1), {0x01, 0xFF}, 3},
        {"run-length, 16-bit run value half", Image(10, 4, 1, 16), {0x83, 0xFF}, 3},
        {"run-length, 16-bit raw value half", Image(10, 2, 1, 16), {0x01, 0xFF, 0x7F, 0xFF}, 3},
        {"run-length, 24-bit red missing", Image(10, 1, 1, 24), {0x80, 1, 2}, 3},
        {"run-length, 32-bit red missing", Image(10, 1, 1, 32), {0x80, 1, 2}, 3},
        {"run-length, 32-bit last alpha missing", Image(10, 2, 1, 32), {0x01, 1, 2, 3, 4, 5, 6, 7},
         0},
        {"1-bit short", Image(3, 9, 1, 1), {0xFF}, 3},
        {"8-bit short", Image(3, 4, 1, 8), {1, 2, 3}, 3},
        {"16-bit last byte missing", Image(2, 2, 1, 16), {0xFF, 0x7F, 0xFF}, 3},
        {"15-bit second row missing", Image(2, 1, 2, 15), {0xFF, 0x7F}, 3},
        {"24-bit red missing", Image(2, 2, 1, 24), {1, 2, 3, 4, 5}, 3},
        {"32-bit red missing", Image(2, 2, 1, 32), {1, 2, 3, 4, 5, 6}, 3},
        {"32-bit last alpha missing", Image(2, 1, 2, 32), {1, 2, 3, 4, 5, 6, 7}, 0},
        {"32-bit an alpha and the next row missing", Image(2, 1, 2, 32), {1, 2, 3}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.nExpected, Load(c.header.Build() + c.data));
    }
}

TEST_F(TGAFileTest, RowsDecodedBeforeAFailureStay)
{
    ASSERT_EQ(TGA_OK, Load(Image(3, 2, 2, 8).Build() + Bytes{1, 2, 3, 4}));
    // Same size and depth as the frame before, so the block is reused: the bottom row decodes as
    // 5, 5, the next row fails, and the top row keeps 3, 4 from the earlier frame.
    EXPECT_EQ(TGA_BAD_ROW, Load(Image(11, 2, 2, 8).Build() + Bytes{0x81, 5}));
    EXPECT_EQ((Bytes{5, 5, 0, 0, 3, 4, 0, 0}), Pixels());
}

TEST_F(TGAFileTest, RightToLeftRowsAreMirrored)
{
    // TGA_DESC_RIGHTLEFT mirrors each row pixel by pixel, and bit by bit over the row's width for
    // 1-bit images: 0x12, 0x34 is 00010010 00110100, reversed 00101100 01001000, i.e. 0x2C, 0x48.
    // With both flags the file's first row, raw 1,2,3 then 4,5,6, becomes 4,5,6 then 1,2,3 and is
    // the top row, stored last.
    const struct {
        const char *label;
        Header header;
        Bytes data;
        Bytes expected;
    } cases[] = {
        {"24-bit", Image(2, 3, 1, 24, TGA_DESC_RIGHTLEFT),
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {7, 8, 9, 4, 5, 6, 1, 2, 3, 0, 0, 0}},
        {"16-bit", Image(2, 2, 1, 16, TGA_DESC_RIGHTLEFT),
         Words({0x7C00, 0x001F}),
         {248, 0, 0, 0, 0, 248, 0, 0}},
        {"8-bit", Image(3, 5, 1, 8, TGA_DESC_RIGHTLEFT),
         {1, 2, 3, 4, 5},
         {5, 4, 3, 2, 1, 0, 0, 0}},
        // Pixels 1100000001 become 1000000011; a row of 10 bits.
        {"1-bit", Image(3, 10, 1, 1, TGA_DESC_RIGHTLEFT),
         {0xC0, 0x40},
         {0x80, 0xC0, 0, 0}},
        {"1-bit, 16 pixels", Image(3, 16, 1, 1, TGA_DESC_RIGHTLEFT),
         {0x12, 0x34},
         {0x2C, 0x48, 0, 0}},
        {"24-bit run-length, top row first", Image(10, 2, 2, 24, TGA_DESC_RIGHTLEFT | TGA_DESC_TOPDOWN),
         {0x01, 1, 2, 3, 4, 5, 6, 0x81, 7, 8, 9},
         {7, 8, 9, 7, 8, 9, 0, 0, 4, 5, 6, 1, 2, 3, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(TGA_OK, Load(c.header.Build() + c.data));
        EXPECT_EQ(c.expected, Pixels());
    }
}

TEST_F(TGAFileTest, HeadersThatCannotBeDecodedAreRefused)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6};
    // Each case first loads a good 2 x 1 frame, then offers a file that cannot be decoded:
    // ReadHeader returns 2, and so does ReadImage except for the map cut short, where it returns
    // 3; the good frame's DIB and pixels stay as they were.
    const struct {
        const char *label;
        Bytes file;
        int nHeader;
        int nImage;
    } cases[] = {
        {"image type 4", Image(4, 2, 1, 24).Build() + pixels, 2, 2},
        {"image type 32", Image(32, 2, 1, 24).Build() + pixels, 2, 2},
        {"image type 0", Image(0, 2, 1, 24).Build() + pixels, 2, 2},
        {"depth 0", Image(2, 2, 1, 0).Build() + pixels, 2, 2},
        {"depth 4", Image(3, 2, 1, 4).Build() + pixels, 2, 2},
        {"depth 12", Image(2, 2, 1, 12).Build() + pixels, 2, 2},
        {"depth 48", Image(2, 2, 1, 48).Build() + pixels, 2, 2},
        {"map entries of 8 bits", Mapped(2, 2, 1, 24, 0, 2, 8).Build() + Bytes{1, 2} + pixels, 2,
         2},
        {"map entries of 0 bits", Mapped(2, 2, 1, 24, 0, 2, 0).Build() + pixels, 2, 2},
        {"header of 17 bytes", Cut(Image(2, 2, 1, 24).Build(), 1), 2, 2},
        {"empty file", {}, 2, 2},
        // The map runs into the end of the file, so the pixels are gone too.
        {"map cut short", Mapped(2, 2, 1, 24, 0, 4, 24).Build() + Bytes{1, 2, 3, 4, 5}, 2, 3},
    };
    // The good frame's pixels, 9, 9, 9 and 8, 8, 8, padded to 8 bytes.
    const Bytes before = {9, 9, 9, 8, 8, 8, 0, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(TGA_OK, Load(Image(2, 2, 1, 24).Build() + Bytes{9, 9, 9, 8, 8, 8}));
        // Each load of this same-size frame keeps one block, and a refusal must neither replace
        // nor free it.
        LPDIB pBefore = m_tga.pDIB;
        std::string path = m_folder.Write(c.file);
        EXPECT_EQ(c.nHeader, m_tga.ReadHeader(path.c_str()));
        EXPECT_EQ(c.nImage, m_tga.ReadImage(path.c_str()));
        EXPECT_EQ(pBefore, m_tga.pDIB);
        EXPECT_EQ(before, Pixels());
    }

    // An existing fixture name plus ".none" names a file that was never written; both calls report
    // TGA_CANNOT_OPEN.
    const std::string missing = m_folder.Write({}) + ".none";
    EXPECT_EQ(TGA_CANNOT_OPEN, m_tga.ReadHeader(missing.c_str()));
    EXPECT_EQ(TGA_CANNOT_OPEN, m_tga.ReadImage(missing.c_str()));
}

TEST_F(TGAFileTest, ReadImageRefusesAFileThatDoesNotFitThePreparedImage)
{
    // Before any PrepareDIB there is no image to read into, so ReadImage refuses and no DIB
    // appears.
    const std::string unprepared = m_folder.Write(Image(2, 2, 1, 24).Build() + Bytes(6, 1));
    EXPECT_EQ(TGA_BAD_HEADER, m_tga.ReadImage(unprepared.c_str()));
    EXPECT_EQ(nullptr, m_tga.pDIB);

    // Prepared for 2 x 1 at 8 bits: a row of 4 bytes.
    ASSERT_EQ(TGA_OK, Load(Image(3, 2, 1, 8).Build() + Bytes{1, 2}));
    // Each file differs from the prepared 2 x 1 8-bit image in width, height or the DIB depth it
    // needs: 24- and 16-bit files need a 24-bit DIB, a 1-bit file a 1-bit one. Each one is refused
    // before any byte of the image changes.
    const struct {
        const char *label;
        Bytes file;
    } cases[] = {
        {"wider", Image(3, 64, 1, 8).Build() + Bytes(64, 0xEE)},
        {"taller", Image(3, 2, 9, 8).Build() + Bytes(18, 0xEE)},
        {"24-bit", Image(2, 2, 1, 24).Build() + Bytes(6, 0xEE)},
        {"16-bit run-length", Image(10, 2, 1, 16).Build() + Bytes{0x81, 0xEE, 0xEE}},
        {"1-bit", Image(3, 2, 1, 1).Build() + Bytes(1, 0xEE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = m_folder.Write(c.file);
        EXPECT_EQ(TGA_BAD_HEADER, m_tga.ReadImage(path.c_str()));
        EXPECT_EQ((Bytes{1, 2, 0, 0}), Pixels());
    }
}

TEST_F(TGAFileTest, EmptyImageFailsPrepareDIB)
{
    // A width or height of 0: ReadHeader accepts the header, but PrepareDIB fails with exactly one
    // verify line and leaves no DIB, not even the previous frame's; ReadImage then refuses with
    // TGA_BAD_HEADER.
    const struct {
        WORD width;
        WORD height;
    } cases[] = {{0, 1}, {1, 0}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(TGA_OK, Load(Image(2, 1, 1, 24).Build() + Bytes{1, 2, 3}));
        // A header alone, with no pixel bytes behind it.
        std::string path = m_folder.Write(Image(2, c.width, c.height, 24).Build());
        ASSERT_EQ(TGA_OK, m_tga.ReadHeader(path.c_str()));

        std::vector<std::string> texts;
        BOOL fPrepared;
        {
            DebugOutputCapture capture;
            fPrepared = m_tga.PrepareDIB();
            texts = capture.Texts();
        }
        EXPECT_FALSE(fPrepared);
        EXPECT_EQ(nullptr, m_tga.pDIB);
        std::vector<std::string> lines = VerifyLines(texts);
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(IsVerifyLine(
            lines[0], "pDIB = LPDIB_ConstructSizeDepth(this->width, this->height, imagebits )"))
            << lines[0];
        EXPECT_EQ(TGA_BAD_HEADER, m_tga.ReadImage(path.c_str()));
    }
}

TEST_F(TGAFileTest, ImageBlockIsKeptWhileSizeAndDepthClassStay)
{
    // 24-, 16- and 32-bit files of 2 x 2 all decode into 24-bit DIBs, so the first load's block
    // serves the next two; the 16-bit 0x7FFF pixels become 248s.
    ASSERT_EQ(TGA_OK, Load(Image(2, 2, 2, 24).Build() + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const LPDIB pFirst = m_tga.pDIB;

    ASSERT_EQ(TGA_OK, Load(Image(2, 2, 2, 16).Build() + Words({0x7FFF, 0, 0, 0x7FFF})));
    EXPECT_EQ(pFirst, m_tga.pDIB);
    EXPECT_EQ((Bytes{248, 248, 248, 0, 0, 0, 0, 0, 0, 0, 0, 248, 248, 248, 0, 0}), Pixels());

    ASSERT_EQ(TGA_OK, Load(Image(10, 2, 2, 32).Build() + Bytes{0x81, 1, 2, 3, 4, 0x81, 1, 2, 3, 4}));
    EXPECT_EQ(pFirst, m_tga.pDIB);
    EXPECT_EQ((Bytes{1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0}), Pixels());

    // Another depth class, then another size: each needs a block of its own.
    ASSERT_EQ(TGA_OK, Load(Image(3, 2, 2, 8).Build() + Bytes{1, 2, 3, 4}));
    ExpectFormat(2, 2, 8);
    EXPECT_EQ(256u, m_tga.pDIB->biClrUsed);
    EXPECT_EQ((Bytes{1, 2, 0, 0, 3, 4, 0, 0}), Pixels());
    const LPDIB pGrey = m_tga.pDIB;

    // Same size and depth class again: the grey block is kept.
    ASSERT_EQ(TGA_OK, Load(Image(3, 2, 2, 8).Build() + Bytes{5, 6, 7, 8}));
    EXPECT_EQ(pGrey, m_tga.pDIB);

    // A new size: the DIB takes 3 x 1 with a row of 4 bytes.
    ASSERT_EQ(TGA_OK, Load(Image(3, 3, 1, 8).Build() + Bytes{5, 6, 7}));
    ExpectFormat(3, 1, 8);
    EXPECT_EQ((Bytes{5, 6, 7, 0}), Pixels());
}

} // namespace

// A frame's file is read once and never left open between calls, whatever
// the caller does next (a writer wanting the file to itself can have it),
// and ReadImage decodes the path it is given.
TEST_F(TGAFileTest, FilesAreClosedBetweenCallsAndReadImageReadsItsOwnPath)
{
    const std::string first = m_folder.Write(Image(2, 2, 1, 24).Build() + Bytes{1, 2, 3, 4, 5, 6});
    const std::string second = m_folder.Write(Image(2, 2, 1, 24).Build() + Bytes{7, 8, 9, 10, 11, 12});
    const std::string undecodable = m_folder.Write(Image(5, 2, 1, 24).Build() + Bytes(6, 0));
    // Opening for reading and writing with no sharing succeeds only while no other handle to the
    // file is open, so a handle the reader left behind fails this check.
    auto expectClosed = [](const std::string &path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h) << path << " is still open";
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    };

    ASSERT_EQ(TGA_OK, m_tga.ReadHeader(first.c_str()));
    expectClosed(first);   // as when PrepareDIB fails and ReadImage never comes
    ASSERT_TRUE(m_tga.PrepareDIB());
    // ReadImage gets another file with the same header; its pixels, not the first file's, end up
    // in the DIB.
    ASSERT_EQ(TGA_OK, m_tga.ReadImage(second.c_str()));
    expectClosed(second);
    EXPECT_EQ((Bytes{7, 8, 9, 10, 11, 12, 0, 0}), Pixels());

    // Image type 5 is refused by both calls, and the file is closed after each refusal as well.
    EXPECT_EQ(TGA_BAD_HEADER, m_tga.ReadHeader(undecodable.c_str()));
    expectClosed(undecodable);
    EXPECT_EQ(TGA_BAD_HEADER, m_tga.ReadImage(undecodable.c_str()));
    expectClosed(undecodable);
}

// Frames larger than what the reader holds in memory at once (64 MiB) are
// read in windows: uncompressed rows and run-length packets that cross a
// window's end decode as any others.
TEST_F(TGAFileTest, FramesLargerThanTheReadWindowDecodeWhole)
{
    // 69,120,000 bytes exceed a window of 67,108,864; rows of 14,400 bytes are a multiple of 4, so
    // the DIB has no padding.
    const WORD side = 4800;   // 24 bits: 69,120,000 bytes of pixels, rows of 14,400
    const size_t cbPixels = (size_t)side * side * 3;
    Bytes pixels(cbPixels);
    // The pattern shifts every 4093 bytes, so a row or window read from the wrong place shows as a
    // difference.
    for (size_t i = 0; i < cbPixels; ++i)
        pixels[i] = (BYTE)((i * 7 + i / 4093) & 0xFF);

    // Each row as raw packets of 128 pixels and one of 64.
    Bytes packets;
    // Each row of 14,400 bytes takes 37 packets of 384 bytes and one of 192: 38 headers a row,
    // 182,400 in all, within the 184,800 bytes reserved beyond the pixels.
    packets.reserve(cbPixels + cbPixels / 384 + side);
    const size_t cbRow = (size_t)side * 3;
    for (size_t row = 0; row < cbPixels; row += cbRow)
        for (size_t i = row; i < row + cbRow; i += 384) {
            // The last piece of a row is 14,400 - 37 x 384 = 192 bytes, 64 pixels.
            const size_t cb = row + cbRow - i < 384 ? row + cbRow - i : 384;
            // The header is the pixel count minus 1 with bit 7 clear: 384 bytes give 127, a raw
            // packet of 128 pixels; 192 bytes give 63.
            packets.push_back((BYTE)(cb / 3 - 1));
            packets.insert(packets.end(), pixels.begin() + i, pixels.begin() + i + cb);
        }
    const struct {
        const char *label;
        Bytes header;
        const Bytes *body;
    } cases[] = {
        {"uncompressed", Image(2, side, side, 24).Build(), &pixels},
        {"run-length", Image(10, side, side, 24).Build(), &packets},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = c.header;
        file.insert(file.end(), c.body->begin(), c.body->end());
        ASSERT_EQ(TGA_OK, Load(file));
        ExpectFormat(side, side, 24);
        // Bottom-up in the file and in the image, rows without padding:
        // the image's bits are the pixels as they stand.
        const BYTE *pBits = LPDIB_Bits(m_tga.pDIB);
        // Scans for the first differing byte, so a failure reports one index rather than printing
        // two vectors of 69 MB.
        size_t firstDifference = cbPixels;
        for (size_t i = 0; i < cbPixels && firstDifference == cbPixels; ++i)
            if (pBits[i] != pixels[i])
                firstDifference = i;
        EXPECT_EQ(cbPixels, firstDifference);
    }
}

// Only the bytes that the image can need are read: a small frame followed
// by more other bytes than the reader holds at once (a footer, an
// appended thumbnail, junk) decodes like the frame alone.
TEST_F(TGAFileTest, BytesAfterTheImageAreNeverNeeded)
{
    // More than the reader holds at once; decoding must stop at the last byte the frame needs and
    // still return TGA_OK.
    const Bytes trailer(65u << 20, 0xEE);   // 65 MiB
    const struct {
        const char *label;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"uncompressed", Image(2, 2, 2, 24).Build() + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
        {"run-length", Image(10, 2, 2, 24).Build() + Bytes{0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {1, 2, 3, 1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(TGA_OK, Load(c.frame + trailer));
        EXPECT_EQ(c.expected, Pixels());
    }
}

// A 32-bit value's alpha may be missing only at the end of the file: where
// the read window ends just before the last alpha of a row, that row is
// read again from the next window, not taken as complete.  Rows of 2076
// pixels in 17 raw packets take 8321 bytes, and 64 MiB + 1 is a multiple
// of 8321: the first window ends there.
TEST_F(TGAFileTest, AWindowEndingBeforeAnAlphaIsNotTheEndOfTheFile)
{
    // 2076 pixels are 16 packets of 128 and one of 28, so 17 headers; 8065 rows of 8321 bytes make
    // 67,108,865, one byte past 64 MiB, and the 8066th row comes after.
    const WORD width = 2076, height = 8066;
    const size_t cbRow = 17 + 4 * (size_t)width;
    static_assert(((64u << 20) + 1) % (17 + 4 * 2076) == 0, "the window ends before a row's last byte");
    Bytes file = Image(10, width, height, 32).Build();
    file.reserve(file.size() + cbRow * height);
    Bytes expected;
    expected.reserve((size_t)width * 3 * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            // A header every 128 pixels: 127 for the full packets and 27 for the last 28 pixels.
            if (x % 128 == 0)
                file.push_back((BYTE)((width - x < 128 ? width - x : 128) - 1));
            // Every pixel's alpha is 0xFF; the expected bytes leave it out.
            const BYTE bgra[4] = {(BYTE)(x * 7 + y), (BYTE)(x + y * 3), (BYTE)(x ^ y), 0xFF};
            file.insert(file.end(), bgra, bgra + 4);
            expected.insert(expected.end(), bgra, bgra + 3);
        }
    // 18 header bytes plus 8066 rows of 8321.
    ASSERT_EQ(18 + cbRow * height, file.size());
    ASSERT_EQ(TGA_OK, Load(file));
    ExpectFormat(width, height, 24);
    // Rows of 6228 bytes need no padding: bottom-up in file and image alike.
    const BYTE *pBits = LPDIB_Bits(m_tga.pDIB);
    size_t firstDifference = expected.size();
    for (size_t i = 0; i < expected.size() && firstDifference == expected.size(); ++i)
        if (pBits[i] != expected[i])
            firstDifference = i;
    // The index divided by the row's 6228 bytes names the first wrong row.
    EXPECT_EQ(expected.size(), firstDifference) << "row " << firstDifference / (3 * width);
}
