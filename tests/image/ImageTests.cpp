// The portable decoders on their own: the bounded reader, destinations,
// the layout of bitmap files, TGA rows fed in pieces, and the WAV walk.
// Built twice: natively with the sanitizers (tests/fuzz) and for Windows.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Bmp.h"
#include "BmpRle.h"
#include "Dib.h"
#include "SpanReader.h"
#include "Tga.h"
#include "TgaDecoder.h"
#include "Wav.h"

using namespace image;

namespace {

typedef std::vector<uint8_t> Bytes;

// The left operand is taken by value, so joining builds a new buffer and leaves both inputs
// untouched; the tests use it to glue headers, pixel data and padding together.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the low 16 bits low byte first, as the bitmap, TGA and RIFF formats store them; for
// example 0x1234 appends 0x34 then 0x12, and bits above 16 are dropped by the casts.
void Put16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// Two little-endian halves, low half first, give the four bytes of a 32-bit field; for example
// 0x80000000 appends 00 00 00 80.
void Put32(Bytes &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Drops the last n bytes to build truncated inputs; n must not exceed the size, since the
// subtraction is unsigned.
Bytes Cut(Bytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

// Deterministic bytes that change with the seed, so misplaced or swapped rows show up in
// comparisons; byte i is (i*29 + seed*53 + 1) mod 256, so seed 1 starts 54, 83, 112.
Bytes Pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(i * 29 + seed * 53 + 1);
    return b;
}

// Headers of a bitmap file; the pixels follow at offBits.
Bytes BmpHeaders(int32_t width, int32_t height, uint16_t bits, uint32_t offBits, uint32_t clrUsed = 0)
{
    // The 14-byte file header is the signature, a file size and reserved word left 0, then
    // offBits; the 40-byte info header follows, 54 bytes in all.
    Bytes b = {'B', 'M'};
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    // The casts keep the two's complement bit pattern, so a negative height such as -3 reaches the
    // parser as written.
    Put32(b, (uint32_t)width);
    Put32(b, (uint32_t)height);
    Put16(b, 1);
    Put16(b, bits);
    // In order: compression, image size, the two resolutions, colours used and colours important;
    // only clrUsed is ever nonzero here.
    for (uint32_t v : {0u, 0u, 0u, 0u, clrUsed, 0u})
        Put32(b, v);
    return b;
}

Bytes TgaHeaderBytes(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor = 0)
{
    // Fourteen zeroed bytes cover ID length, colour map type, image type at index 2, the colour
    // map fields and the origin; width fills indices 12 and 13, and the pushes below add height,
    // depth and descriptor for 18 bytes.
    Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b[12] = (uint8_t)width;
    b[13] = (uint8_t)(width >> 8);
    Put16(b, height);
    b.push_back(depth);
    b.push_back(descriptor);
    return b;
}

// The destination covers the whole vector, so its pointer is only good until the vector is
// resized.
Destination Into(Bytes &bytes, size_t stride, uint32_t rows)
{
    Destination d;
    d.bits = bytes.data();
    d.length = bytes.size();
    d.stride = stride;
    d.rows = rows;
    return d;
}

} // namespace

TEST(SpanReader, ReadsFailAtTheEndAndLeaveEverythingAsItWas)
{
    // Five bytes, so one 32-bit read leaves a single byte: too few for a 16-bit read but enough
    // for one 8-bit read.
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    SpanReader reader(bytes, sizeof(bytes));
    uint32_t u32 = 0xdeadbeef;
    uint16_t u16 = 0xbeef;
    uint8_t u8 = 0xEE;
    const uint8_t *p = nullptr;
    EXPECT_TRUE(reader.read_u32_le(&u32));
    EXPECT_EQ(0x04030201u, u32);
    EXPECT_FALSE(reader.read_u16_le(&u16));
    EXPECT_EQ(0xbeef, u16) << "a failed read writes nothing";
    EXPECT_FALSE(reader.read_u32_le(&u32));
    EXPECT_FALSE(reader.skip(2));
    EXPECT_FALSE(reader.take(2, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(4u, reader.position()) << "a failed read does not move";
    EXPECT_TRUE(reader.read_u8(&u8));
    EXPECT_EQ(0x05, u8);
    EXPECT_FALSE(reader.read_u8(&u8));
    EXPECT_TRUE(reader.at_end());
    // Seeking to 6, past the five bytes, fails, while seeking back to 1 works after the reader has
    // reached the end.
    EXPECT_FALSE(reader.seek(6));
    EXPECT_TRUE(reader.seek(1));
    // take_some hands back what remains instead of failing: from position 1, a request for 10
    // yields the last 4 bytes.
    EXPECT_EQ(4u, reader.take_some(10, &p));
    EXPECT_EQ(bytes + 1, p);

    // A null pointer with a nonzero length is expected to give an empty reader, not one of 7
    // bytes.
    SpanReader empty(nullptr, 7);
    EXPECT_EQ(0u, empty.size()) << "no bytes behind a null pointer";
}

// destination_fits is called with 3 rows of 6 bytes; the last row needs only its 6 bytes, so 2*8 +
// 6 = 22 fits and 21 does not.
TEST(Destination, FitsOnlyWhenEveryRowLiesInside)
{
    uint8_t bytes[64];
    const struct {
        const char *label;
        size_t length;
        size_t stride;
        uint32_t rows;
        bool fits;
    } cases[] = {
        {"exact", 24, 8, 3, true},
        {"last row without its padding", 22, 8, 3, true},
        {"one byte short", 21, 8, 3, false},
        {"rows differ", 64, 8, 4, false},
        {"stride below the row", 64, 5, 3, false},
        {"stride that wraps", 64, SIZE_MAX / 2, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Destination d;
        d.bits = bytes;
        d.length = c.length;
        d.stride = c.stride;
        d.rows = c.rows;
        EXPECT_EQ(c.fits, destination_fits(d, 3, 6));
    }
    // A default Destination with no rows is expected to fit any zero-row image.
    Destination none;
    EXPECT_TRUE(destination_fits(none, 0, 6)) << "no rows need no memory";
    // bits is never set here, so despite a length of 100 the single row is expected not to fit.
    none.rows = 1;
    none.length = 100;
    none.stride = 8;
    EXPECT_FALSE(destination_fits(none, 1, 6)) << "rows need memory";
}

// Rows wider than the piece turn_over swaps at a time, and an odd count
// whose middle row stays.
TEST(Destination, TurnOverReversesTheRows)
{
    // Row counts cover none, one, an even count and an odd one; the wide stride is 8204 bytes, two
    // whole 4096-byte spans plus 12.
    for (uint32_t rows : {0u, 1u, 2u, 5u}) {
        for (size_t stride : {(size_t)4, (size_t)4096 * 2 + 12}) {
            SCOPED_TRACE(std::to_string(rows) + " rows of " + std::to_string(stride));
            std::vector<uint8_t> bits(rows * stride);
            for (size_t i = 0; i < bits.size(); ++i)
                bits[i] = (uint8_t)(i / stride * 31 + i % 251);
            const std::vector<uint8_t> before = bits;
            Destination d;
            d.bits = bits.data();
            d.length = bits.size();
            d.stride = stride;
            d.rows = rows;
            turn_over(d);
            // After turning over, row y must equal the original row rows-1-y.
            for (uint32_t y = 0; y < rows; ++y)
                EXPECT_TRUE(std::equal(bits.begin() + y * stride, bits.begin() + (y + 1) * stride,
                                       before.begin() + (rows - 1 - y) * stride))
                    << "row " << y;
        }
    }
}

TEST(Bmp, WhereThePartsOfAFileLie)
{
    const struct {
        const char *label;
        Bytes headers;
        Result result;
        uint32_t table, row, pixels;
        uint64_t pixelOffset;
        bool topDown;
    } cases[] = {
        {"8 bits, offset 0", BmpHeaders(3, 2, 8, 0), Result::ok, 1024, 4, 8, 54 + 1024, false},
        {"8 bits, 5 colours, offset past a gap", BmpHeaders(3, 2, 8, 100, 5), Result::ok, 20, 4, 8, 100, false},
        {"24 bits, top-down", BmpHeaders(5, -3, 24, 54), Result::ok, 0, 16, 48, 54, true},
        {"offset of 2 GiB: after the table", BmpHeaders(1, 1, 1, 0x80000000), Result::ok, 8, 4, 4, 62, false},
        {"3 bits: 8 colours", BmpHeaders(11, 1, 3, 0), Result::ok, 32, 8, 8, 86, false},
        {"height of -2^31", BmpHeaders(1, INT32_MIN, 24, 0), Result::bad_geometry, 0, 0, 0, 0, false},
        {"width past the limit", BmpHeaders(65536, 1, 8, 0), Result::bad_geometry, 0, 0, 0, 0, false},
        {"block past 1 GiB", BmpHeaders(65535, 4100, 32, 0), Result::bad_geometry, 0, 0, 0, 0, false},
        {"17 colours at 4 bits", BmpHeaders(1, 1, 4, 0, 17), Result::bad_geometry, 0, 0, 0, 0, false},
        {"info header cut", Cut(BmpHeaders(1, 1, 8, 0), 1), Result::short_header, 0, 0, 0, 0, false},
        {"no signature", Bytes{'B', 'A'} + Bytes(52, 0), Result::not_this_format, 0, 0, 0, 0, false},
        {"13 bytes", Bytes{'B', 'M'} + Bytes(11, 0), Result::not_this_format, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        BmpFrame frame;
        const Result result = bmp_parse(c.headers.data(), c.headers.size(), &frame);
        EXPECT_EQ(c.result, result) << "got " << result_name(result);
        if (result != Result::ok)
            continue;
        EXPECT_EQ(c.table, frame.table_bytes);
        EXPECT_EQ(c.row, frame.row_bytes);
        EXPECT_EQ(c.pixels, frame.pixel_bytes);
        EXPECT_EQ(c.pixels, frame.header.size_image);
        // The block is the info header, the table and the pixels; for the first case that is 40 +
        // 1024 + 8.
        EXPECT_EQ(40 + c.table + c.pixels, frame.block_bytes);
        EXPECT_EQ(c.pixelOffset, frame.pixel_offset);
        EXPECT_EQ(c.topDown, frame.top_down);
        EXPECT_GT(frame.header.height, 0);
    }
}

TEST(Bmp, DecodingTurnsTopDownRowsOverAndZeroesWhatIsMissing)
{
    const Bytes pixels = Pattern(3 * 8, 1);   // 3 rows of 2 pixels at 24 bits, 8 bytes each
    const struct {
        const char *label;
        int32_t height;
        size_t cut;
        Bytes expected;   // in memory, bottom row first
    } cases[] = {
        {"bottom-up", 3, 0, pixels},
        {"top-down", -3, 0, Bytes(pixels.begin() + 16, pixels.end()) + Bytes(pixels.begin() + 8, pixels.begin() + 16)
                                + Bytes(pixels.begin(), pixels.begin() + 8)},
        {"bottom-up, cut", 3, 11, Bytes(pixels.begin(), pixels.begin() + 13) + Bytes(11, 0)},
        {"top-down, cut", -3, 11, Bytes(8, 0) + Bytes(pixels.begin() + 8, pixels.begin() + 13) + Bytes(3, 0)
                                      + Bytes(pixels.begin(), pixels.begin() + 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = BmpHeaders(2, c.height, 24, 0) + pixels;
        file.resize(file.size() - c.cut);
        BmpFrame frame;
        ASSERT_EQ(Result::ok, bmp_parse(file.data(), file.size(), &frame));
        // 0xEE marks bytes the decoder never wrote.
        Bytes bits(frame.pixel_bytes, 0xEE);
        Destination d = Into(bits, frame.row_bytes, 3);
        // One byte short, the destination is expected to be refused before anything is written.
        --d.length;
        EXPECT_EQ(Result::bad_destination, bmp_decode(file.data(), file.size(), frame, nullptr, d));
        EXPECT_EQ(Bytes(24, 0xEE), bits) << "a destination that does not fit is not written";
        ++d.length;
        // A truncated file still decodes what it holds and reports short_data.
        EXPECT_EQ(c.cut == 0 ? Result::ok : Result::short_data,
                  bmp_decode(file.data(), file.size(), frame, nullptr, d));
        EXPECT_EQ(c.expected, bits);
    }
}

// Rows handed over in pieces: wherever a piece ends, the decoder stops at
// the start of the row it cannot finish, leaves that row alone, and picks
// up there with the next piece; the picture is the one decoded whole.
// Run-length codes, 4 by 3 pixels, rows bottom first; pixels the codes
// skip keep the destination's 0.
TEST(BmpRle, CodesPlacePixelsAndSkipsKeepColourZero)
{
    const struct {
        const char *label;
        uint32_t bits;
        std::vector<uint8_t> codes;
        Result result;
        std::vector<uint8_t> rows;   // 3 rows of 4 bytes, bottom row first
    } cases[] = {
        {"runs, absolute, end of line, delta, end", 8,
         {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 1},
         Result::ok, {7, 7, 7, 1, 0, 0, 0, 0, 0, 0, 9, 9}},
        {"a run past the row end is cut there", 8, {9, 4, 0, 1}, Result::ok, {4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"codes that end early", 8, {2, 5, 0, 3, 1}, Result::short_data, {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a delta past the top ends the picture", 8, {0, 2, 0, 9, 1, 1}, Result::ok, std::vector<uint8_t>(12, 0)},
        {"nibbles of runs and absolute runs", 4, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, Result::ok,
         {0x12, 0x10, 0, 0, 0x45, 0x60, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> rows(12, 0);
        Destination pixels;
        pixels.bits = rows.data();
        pixels.length = rows.size();
        pixels.stride = 4;
        pixels.rows = 3;
        // Width and height are passed apart from the destination, which has 3 rows of stride 4 to
        // match.
        EXPECT_EQ(c.result, bmp_rle_decode(c.codes.data(), c.codes.size(), 4, 3, c.bits, pixels));
        EXPECT_EQ(c.rows, rows);
    }
}

TEST(TgaDecoder, RowsFedInPiecesDecodeAsInOne)
{
    const struct {
        const char *label;
        Bytes file;
    } cases[] = {
        {"24-bit run-length, packets across rows, right to left, top-down",
         TgaHeaderBytes(10, 3, 3, 24, 0x30)
             + Bytes{0x84, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x82, 13, 14, 15}},
        {"32-bit run-length, the last alpha missing",
         TgaHeaderBytes(10, 2, 2, 32) + Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x81, 9, 10, 11}},
        {"16-bit uncompressed", TgaHeaderBytes(2, 3, 2, 16) + Pattern(12, 2)},
        {"1-bit uncompressed, right to left", TgaHeaderBytes(3, 10, 3, 1, 0x10) + Pattern(6, 3)},
        {"8-bit run-length, 128-unit packets", TgaHeaderBytes(11, 1, 3, 8) + Bytes{0xFF, 7, 0x7F} + Pattern(128, 4)
                                                  + Bytes{0x00, 9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TgaFrame frame;
        ASSERT_EQ(Result::ok, tga_parse(c.file.data(), c.file.size(), &frame));
        // The whole-file decode is the reference every split must reproduce.
        Bytes whole(frame.row_bytes * frame.height, 0xEE);
        uint32_t rowsDone = 0;
        ASSERT_EQ(Result::ok, tga_decode(c.file.data(), c.file.size(), frame,
                                         Into(whole, frame.row_bytes, frame.height), &rowsDone));
        EXPECT_EQ(frame.height, rowsDone);
        // The frame's bound on input must cover the whole file.
        EXPECT_LE(c.file.size(), frame.most_input_bytes);

        // Every split point from the start of the pixels up to one byte before the end, so each
        // first piece is short.
        for (size_t cut = frame.pixel_offset; cut < c.file.size(); ++cut) {
            SCOPED_TRACE("first piece ends at " + std::to_string(cut));
            Bytes pieces(whole.size(), 0xEE);
            TgaDecoder decoder(frame, Into(pieces, frame.row_bytes, frame.height));
            // The reader's positions count from the pixel offset, not from the start of the file.
            SpanReader first(c.file.data() + frame.pixel_offset, cut - frame.pixel_offset);
            EXPECT_EQ(Result::short_data, decoder.decode(first, false));
            const uint32_t rowsBefore = decoder.rows_done();
            // Rows are looked up through row_from_top, so for top-down frames the unfinished rows
            // are checked where they lie in memory.
            for (uint32_t n = rowsBefore; n < frame.height; ++n) {
                const uint8_t *row = row_at(Into(pieces, frame.row_bytes, frame.height),
                                            row_from_top(n, frame.height, frame.top_down));
                EXPECT_EQ(Bytes(frame.row_bytes, 0xEE), Bytes(row, row + frame.row_bytes))
                    << "row " << n << " is not written before its bytes are all there";
            }
            // Adds the pixel offset back to turn the reader's position into a file offset.
            const size_t resume = frame.pixel_offset + first.position();
            SpanReader rest(c.file.data() + resume, c.file.size() - resume);
            EXPECT_EQ(Result::ok, decoder.decode(rest, true));
            EXPECT_EQ(whole, pieces);
        }
    }
}

// Found by fuzzing: rows of no pixels, from no bytes at all (a window that
// holds nothing has no address), once copied from a null pointer.
TEST(TgaDecoder, RowsOfNoPixelsNeedNoBytes)
{
    // Depth 24 uses type 2 (uncompressed true colour) and depths 1 and 8 use type 3 (uncompressed
    // greyscale), all with width 0 and height 2.
    for (uint8_t depth : {1, 8, 24}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const Bytes file = TgaHeaderBytes(depth == 24 ? 2 : 3, 0, 2, depth);
        TgaFrame frame;
        ASSERT_EQ(Result::ok, tga_parse(file.data(), file.size(), &frame));
        EXPECT_EQ(0u, frame.row_bytes);
        uint8_t none = 0;
        Destination d;
        // Only bits and rows are set; both rows are expected done from an empty reader.
        d.bits = &none;
        d.rows = 2;
        TgaDecoder decoder(frame, d);
        SpanReader nothing;
        EXPECT_EQ(Result::ok, decoder.decode(nothing, true));
        EXPECT_EQ(2u, decoder.rows_done());
    }
}

TEST(TgaDecoder, RefusesADestinationThatDoesNotFit)
{
    // Two rows of two 24-bit pixels need 12 bytes of data.
    const Bytes file = TgaHeaderBytes(2, 2, 2, 24) + Pattern(12, 5);
    TgaFrame frame;
    ASSERT_EQ(Result::ok, tga_parse(file.data(), file.size(), &frame));
    Bytes bits(16, 0xEE);
    const struct {
        const char *label;
        size_t length;
        size_t stride;
        uint32_t rows;
    } cases[] = {{"short by one", 15, 8, 2}, {"stride below the row", 16, 4, 2}, {"another height", 16, 8, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Destination d = Into(bits, c.stride, c.rows);
        d.length = c.length;
        EXPECT_EQ(Result::bad_destination, tga_decode(file.data(), file.size(), frame, d));
        // A refused destination must be left as it was.
        EXPECT_EQ(Bytes(16, 0xEE), bits);
    }
}

namespace {

// One chunk to write: a four-character id and its contents.
struct Chunk {
    const char *id;
    Bytes data;
};

// The declared RIFF size is the body length plus sizeAdjust, so a form can claim fewer or more
// bytes than follow; each odd-sized chunk gets a pad byte.
Bytes Riff(const char *form, const std::vector<Chunk> &chunks, int sizeAdjust = 0)
{
    Bytes body(form, form + 4);
    for (const Chunk &c : chunks) {
        body.insert(body.end(), c.id, c.id + 4);
        Put32(body, (uint32_t)c.data.size());
        body = body + c.data;
        if (c.data.size() & 1)
            body.push_back(0);
    }
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, (uint32_t)((int)body.size() + sizeAdjust));
    return b + body;
}

// PCM, 2 channels, 22050 Hz, a byte rate of rate times alignment and 16 bits per sample; resizing
// to 14 + extra either drops the bits field (extra 0) or adds zero bytes.
Bytes Format(uint16_t blockAlign, size_t extra = 2)
{
    Bytes b;
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 22050);
    Put32(b, 22050u * blockAlign);
    Put16(b, blockAlign);
    Put16(b, 16);
    b.resize(14 + extra);
    return b;
}

} // namespace

TEST(Wav, TheWalkChecksEverySizeAgainstItsParent)
{
    const Bytes samples = Pattern(10, 6);
    const struct {
        const char *label;
        Bytes file;
        Result result;
        uint32_t blocks, kept;
    } cases[] = {
        {"format and data", Riff("WAVE", {{"fmt ", Format(4)}, {"data", samples}}), Result::ok, 2, 0},
        {"a list before, an odd chunk after", Riff("WAVE", {{"LIST", Bytes(6, 1)}, {"fmt ", Format(4)},
                                                             {"data", samples}, {"note", Bytes(3, 2)}}),
         Result::ok, 2, 2},
        {"padding before the data is not kept", Riff("WAVE", {{"fmt ", Format(2)}, {"JUNK", Bytes(4, 0)},
                                                               {"data", samples}, {"JUNK", Bytes(2, 0)}}),
         Result::ok, 5, 1},
        {"format of 14 bytes", Riff("WAVE", {{"fmt ", Format(4, 0)}, {"data", samples}}), Result::ok, 2, 0},
        {"format of 13 bytes", Riff("WAVE", {{"fmt ", Bytes(13, 1)}, {"data", samples}}), Result::short_header, 0, 0},
        {"block alignment 0", Riff("WAVE", {{"fmt ", Format(0)}, {"data", samples}}), Result::bad_geometry, 0, 0},
        {"data before the format", Riff("WAVE", {{"data", samples}, {"fmt ", Format(4)}}), Result::bad_chunk, 0, 0},
        {"no data", Riff("WAVE", {{"fmt ", Format(4)}}), Result::bad_chunk, 0, 0},
        {"data past the form", Riff("WAVE", {{"fmt ", Format(4)}, {"data", samples}}, -2), Result::bad_chunk, 0, 0},
        {"form past the file", Riff("WAVE", {{"fmt ", Format(4)}, {"data", samples}}, 2), Result::short_data, 0, 0},
        {"another form", Riff("AVI ", {{"fmt ", Format(4)}, {"data", samples}}), Result::not_this_format, 0, 0},
        {"form of 4 bytes", Riff("WAVE", {}), Result::bad_chunk, 0, 0},
        {"form size below 4", Riff("WAVE", {}, -1), Result::not_this_format, 0, 0},
        {"8 bytes", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}, Result::not_this_format, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        WavLayout layout;
        const Result result = wav_parse(c.file.data(), c.file.size(), &layout);
        EXPECT_EQ(c.result, result) << "got " << result_name(result);
        if (result == Result::ok) {
            EXPECT_EQ(c.blocks, layout.blocks);
            EXPECT_EQ(c.kept, layout.kept_chunks);
        }
    }
}

TEST(Wav, FormatChecksOnTheirOwn)
{
    // Reading the last field as where the contents start, the form ends at 8 + 100 = 108, so a
    // 107-byte file is short.
    RiffChunk riff = {kFourccRiff, 100, 8};
    EXPECT_EQ(Result::ok, wav_check_form(riff, kFourccWave, 108));
    EXPECT_EQ(Result::short_data, wav_check_form(riff, kFourccWave, 107));
    EXPECT_EQ(Result::not_this_format, wav_check_form(riff, kFourccFmt, 108));
    const RiffChunk inside = {kFourccData, 92, 16};
    const RiffChunk past = {kFourccData, 93, 16};
    // Contents of 92 bytes at 16 end at 108, inside the form; 93 bytes end at 109, past it.
    EXPECT_TRUE(riff_inside(inside, riff));
    EXPECT_FALSE(riff_inside(past, riff));
    // 16 + 93 = 109, plus the pad byte, gives 110.
    EXPECT_EQ(110u, riff_next(past)) << "odd sizes are followed by a pad byte";
    // An alignment of 0 yields 0 blocks, and 100 / 3 rounds down to 33.
    EXPECT_EQ(0u, wav_blocks(100, 0));
    EXPECT_EQ(33u, wav_blocks(100, 3));
}
