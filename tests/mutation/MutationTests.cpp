// Seeded mutations of valid bitmap, TGA, PNG, JPEG, TIFF, WAV and settings
// files, fed to the reader that owns each.  A worker (this program again,
// started by the parent test) runs the cases in batches and notes each case
// number before it runs it; the parent restarts it after a crash or a hang
// and reports the case.  Results outside the documented ones fail the case.
#include <gtest/gtest.h>

#include "BitmapFrameReader.h"
#include "FrameSEQ.h"
#include "ImageSeeds.h"
#include "LPDIB.h"
#include "SequenceProperties.h"
#include "TGAFile.h"
#include "TempFolder.h"
#include "WicFrameReader.h"
#include "WineHost.h"
#include "guids.h"

#include <objbase.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

// The seed used when KESTROVA_MUTATION_SEED is unset.
const uint64_t DEFAULT_SEED = 0x4B5354524F5641ULL;
// Written by a worker after its last case; ReadProgress uses PROGRESS_DONE - 1 for "no case
// noted". Both are far above any case count.
const DWORD PROGRESS_DONE = 0xFFFFFFFFu;
// A worker whose progress number stays unchanged this long is treated as hung and terminated.
const DWORD HANG_LIMIT_MS = 20000;
// Randomly damaged cases of each fixture, after its fixed ones.
const DWORD RANDOM_CASES_PER_FIXTURE = 150;

// ---- reproducible randomness ----------------------------------------------------

struct Rng {
    // The SplitMix64 generator: each call adds a fixed odd constant to the state and mixes the sum
    // through two multiply-xorshift steps.
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t Next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces by modulo, which is slightly biased but reproducible; n == 0 returns 0 instead of
    // dividing by zero.
    DWORD Below(DWORD n) { return n == 0 ? 0 : (DWORD)(Next() % n); }
};

// ---- fixtures -------------------------------------------------------------------

// READ_BMP_WIC: bitmap files that the bitmap reader hands to the imaging
// component; READ_WIC: PNG, JPEG and TIFF files, read by it directly.
enum Reader { READ_BMP, READ_TGA, READ_WAV, READ_INI, READ_BMP_WIC, READ_WIC };

typedef SeedField Field;

// One valid input and its damage points. Fields are values to set to extremes, and boundaries are
// lengths to truncate to; both are byte offsets into bytes.
struct Fixture {
    const char *name;
    Reader reader;
    Bytes bytes;
    std::vector<Field> fields;        // values worth pushing to extremes
    std::vector<size_t> boundaries;   // where the structure changes
    // The extension of the files written for the fixture; FromSeed sets it for imaging seeds.
    const char *ext = ".bmp";
    // Damage to a PNG's values gets the chunks' checksums made right again,
    // in most random cases too, so that it reaches the decoder.
    bool pngChecksums = false;
};

void Put8(Bytes &b, unsigned v) { b.push_back((BYTE)v); }

// Appends exactly four characters, without a terminator.
void PutTag(Bytes &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// A 7 by 3 bitmap: 1-, 4- and 8-bit depths get a full palette of 2^bits entries, and 24-bit gets
// none.
Fixture Bmp(const char *name, WORD bits)
{
    const LONG width = 7, height = 3;
    const DWORD cColors = bits <= 8 ? (1u << bits) : 0;
    // Rows are padded to whole 32-bit words: 7 pixels take 4 bytes at 1 or 4 bits, 8 bytes at 8
    // bits and 24 bytes at 24 bits.
    const DWORD rowBytes = ((width * bits + 31) / 32) * 4;
    Fixture f{name, READ_BMP, {}, {}, {}};
    PutBitmapFileHeaders(f.bytes, width, height, bits, cColors, rowBytes * height);
    for (DWORD i = 0; i < cColors; ++i) {
        Put8(f.bytes, i * 37);
        Put8(f.bytes, i * 91);
        Put8(f.bytes, 255 - i);
        Put8(f.bytes, 0);
    }
    const size_t bitsAt = f.bytes.size();
    // The 1-bit pattern is masked with 0xAA, so every other bit of each byte is clear.
    for (DWORD i = 0; i < rowBytes * height; ++i)
        Put8(f.bytes, (i * 29 + 3) & (bits == 1 ? 0xAA : 0xFF));
    // Offsets of the file header and BITMAPINFOHEADER fields.
    const Field fields[] = {{0, 2},  {2, 4},  {6, 4},  {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 2},
                            {28, 2}, {30, 4}, {34, 4}, {38, 4}, {42, 4}, {46, 4}, {50, 4}};
    for (const Field &fd : fields) {
        f.fields.push_back(fd);
        f.boundaries.push_back(fd.offset);
    }
    // 54 = 14 + 40, the end of both headers.
    f.boundaries.push_back(54);
    // y running up to height gives a boundary at the start of each row and one at the end of the
    // pixels.
    for (LONG y = 0; y <= height; ++y)
        f.boundaries.push_back(bitsAt + y * rowBytes);
    // Cuts the last byte before the pixels: the end of the palette, or the info header at 24 bits.
    f.boundaries.push_back(bitsAt - 1);
    return f;
}

// A 5 by 3 TGA of the given type.  Colour-mapped types carry a map of four
// 24-bit entries; the first carries an image id as well.
Fixture Tga(const char *name, BYTE type)
{
    // The low three bits of the type give the kind (1 colour-mapped, 3 grey), and the 8 bit marks
    // run-length coding; so type 9 is RLE mapped, 10 RLE truecolour and 11 RLE grey.
    const bool mapped = (type & 7) == 1, gray = (type & 7) == 3, rle = (type & 8) != 0;
    const WORD width = 5, height = 3;
    const BYTE depth = mapped || gray ? 8 : 24;
    const BYTE idLength = type == 1 ? 3 : 0;
    Fixture f{name, READ_TGA, {}, {}, {}};
    Bytes &b = f.bytes;
    Put8(b, idLength);
    Put8(b, mapped ? 1 : 0);
    Put8(b, type);
    Put16(b, 0);                // first entry index
    Put16(b, mapped ? 4 : 0);   // colour-map length
    Put8(b, mapped ? 24 : 0);   // colour-map entry size
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, width);
    Put16(b, height);
    Put8(b, depth);
    // Type 2 is stored top-down, type 10 right to left, and the other types in the default order.
    Put8(b, type == 2 ? TGA_DESC_TOPDOWN : (type == 10 ? TGA_DESC_RIGHTLEFT : 0));
    // The 18-byte header: id length, map type, image type, map start, map length, map entry size,
    // x and y origin, width, height, depth and descriptor.
    const Field fields[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2},  {5, 2},  {7, 1},
                            {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 1}, {17, 1}};
    for (const Field &fd : fields) {
        f.fields.push_back(fd);
        f.boundaries.push_back(fd.offset);
    }
    f.boundaries.push_back(TGA_HEADER_SIZE);
    for (BYTE i = 0; i < idLength; ++i)
        Put8(b, 'A' + i);
    f.boundaries.push_back(b.size());
    if (mapped)
        for (int i = 0; i < 4; ++i) {
            Put8(b, 60 * i);
            Put8(b, 255 - 50 * i);
            Put8(b, 17 * i);
        }
    f.boundaries.push_back(b.size());
    const int cbPixel = depth / 8;
    // Mapped pixels are indices below 4, inside the four-entry map; other pixels vary from byte to
    // byte.
    auto pixel = [&](int n) {
        for (int k = 0; k < cbPixel; ++k)
            Put8(b, mapped ? n % 4 : n * 41 + k * 13);
    };
    for (int y = 0; y < height; ++y) {
        if (rle) {
            // A run of three, then two literal pixels.
            Put8(b, 0x80 | 2);
            pixel(y);
            f.boundaries.push_back(b.size());
            Put8(b, 1);
            pixel(y + 1);
            pixel(y + 2);
        } else {
            for (int x = 0; x < width; ++x)
                pixel(x + y);
        }
        f.boundaries.push_back(b.size());
    }
    f.boundaries.push_back(b.size() - 1);
    return f;
}

// PCM, 16-bit stereo, with LIST and fact chunks in front of the data and a
// chunk of odd size (padded) behind it.
Fixture Wav()
{
    Fixture f{"wav", READ_WAV, {}, {}, {}};
    Bytes &b = f.bytes;
    // Marks the value about to be appended as a field and as a boundary.
    auto mark = [&](int width) {
        f.fields.push_back({b.size(), width});
        f.boundaries.push_back(b.size());
    };
    mark(4);
    PutTag(b, "RIFF");
    mark(4);
    // The RIFF size depends on the final length; it is patched once the file is complete.
    Put32(b, 0);   // filled in below
    mark(4);
    PutTag(b, "WAVE");
    mark(4);
    PutTag(b, "fmt ");
    mark(4);
    Put32(b, 16);
    mark(2);
    Put16(b, WAVE_FORMAT_PCM);
    mark(2);
    Put16(b, 2);
    mark(4);
    Put32(b, 8000);
    mark(4);
    // The byte rate equals 8000 samples per second × the 4-byte block align.
    Put32(b, 32000);
    mark(2);
    Put16(b, 4);   // nBlockAlign
    mark(2);
    Put16(b, 16);
    mark(4);
    PutTag(b, "LIST");
    mark(4);
    // The LIST size covers "INFO" (4 bytes) plus the ISFT header (8) plus its 6 bytes of text.
    Put32(b, 4 + 8 + 6);
    PutTag(b, "INFO");
    mark(4);
    PutTag(b, "ISFT");
    mark(4);
    Put32(b, 6);
    // The array includes its terminating NUL, giving the 6 bytes the ISFT size declares.
    const char software[] = "kstrv";
    b.insert(b.end(), software, software + 6);
    mark(4);
    PutTag(b, "fact");
    mark(4);
    Put32(b, 4);
    mark(4);
    // 48 sample frames of 4 bytes make the 192-byte data chunk that follows.
    Put32(b, 48);
    mark(4);
    PutTag(b, "data");
    mark(4);
    Put32(b, 48 * 4);
    for (int i = 0; i < 48 * 4; ++i) {
        if (i % 16 == 0)
            f.boundaries.push_back(b.size());
        Put8(b, i * 7);
    }
    mark(4);
    // A chunk of odd size 3: RIFF pads it with one byte, and a boundary sits just before the pad.
    PutTag(b, "odd ");
    mark(4);
    Put32(b, 3);
    Put8(b, 1);
    Put8(b, 2);
    Put8(b, 3);
    f.boundaries.push_back(b.size());
    Put8(b, 0);
    // The RIFF size excludes the first 8 bytes (tag and size); memcpy stores it in host order,
    // which is little-endian on Windows.
    const DWORD riff = (DWORD)b.size() - 8;
    memcpy(&b[4], &riff, 4);
    return f;
}

Fixture FromSeed(const char *name, Reader reader, const char *ext, ImageSeed seed)
{
    Fixture f{name, reader, std::move(seed.bytes), std::move(seed.fields), std::move(seed.boundaries)};
    f.ext = ext;
    // Only PNG fixtures get their CRCs recomputed after damage.
    f.pngChecksums = strcmp(ext, ".png") == 0;
    return f;
}

const char INI_TEXT[] = "[Frame Sequence Settings]\r\nfWaveFile=1\r\nWaveFileName=walk0001.WAV\r\n"
                        "FrameRateInFPS=15\r\nfSaved=1\r\n";

Fixture Ini()
{
    Fixture f{"ini", READ_INI, Bytes(INI_TEXT, INI_TEXT + strlen(INI_TEXT)), {}, {}};
    // Boundaries at the start of each line, just after each '=', and at each '\r', so truncations
    // cut keys, values and line ends.
    for (size_t i = 0; i < f.bytes.size(); ++i)
        if (i == 0 || f.bytes[i - 1] == '\n' || f.bytes[i - 1] == '=' || f.bytes[i] == '\r')
            f.boundaries.push_back(i);
    return f;
}

const std::vector<Fixture> &Fixtures()
{
    // Built once. Case numbers follow this order, and other code picks entries by index (3 for the
    // 24-bit bitmap, 5 for tga2, 10 for the WAV), so reordering changes both.
    static const std::vector<Fixture> fixtures = {
        Bmp("bmp1", 1),      Bmp("bmp4", 4),      Bmp("bmp8", 8),       Bmp("bmp24", 24),
        Tga("tga1", 1),      Tga("tga2", 2),      Tga("tga3", 3),       Tga("tga9", 9),
        Tga("tga10", 10),    Tga("tga11", 11),    Wav(),                Ini(),
        FromSeed("png_encoded", READ_WIC, ".png", PngEncodedSeed()),
        FromSeed("png_palette_adam7", READ_WIC, ".png", PngPaletteInterlacedSeed()),
        FromSeed("jpeg_encoded", READ_WIC, ".jpg", JpegEncodedSeed()),
        FromSeed("tiff_lzw", READ_WIC, ".tif", TiffSeed(false)),
        FromSeed("tiff_premultiplied", READ_WIC, ".tif", TiffSeed(true)),
        FromSeed("bmp_v5_alpha", READ_BMP_WIC, ".bmp", BmpV5AlphaSeed()),
        FromSeed("bmp_rle8", READ_BMP_WIC, ".bmp", BmpRleSeed(8)),
        FromSeed("bmp_rle4_v5", READ_BMP_WIC, ".bmp", BmpRleSeed(4)),
    };
    return fixtures;
}

// ---- variants -------------------------------------------------------------------

const uint32_t EXTREMES[] = {0,      1,      0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFE, 0x7FFF,
                             0x8000, 0xFFFF, 0x10000,    0xFF,       0x100,      0x101,      0x1001};
const DWORD N_EXTREMES = sizeof(EXTREMES) / sizeof(EXTREMES[0]);

DWORD CasesOf(const Fixture &f)
{
    // A seed the imaging component could not write has no cases; the
    // fixtures test reports it.
    if (f.bytes.empty())
        return 0;
    // For example, bmp1 has 21 boundaries and 15 fields, so 21 + 15 × 14 + 150 = 381 cases.
    return (DWORD)(f.boundaries.size() + f.fields.size() * N_EXTREMES) + RANDOM_CASES_PER_FIXTURE;
}

DWORD CaseCount()
{
    DWORD n = 0;
    for (const Fixture &f : Fixtures())
        n += CasesOf(f);
    return n;
}

// The fixture of case nCase, and the case's number among that fixture's.
const Fixture &FixtureOf(DWORD nCase, DWORD *pVariant)
{
    // Subtracts each fixture's case count in turn. With bmp1 at 381 cases, case 400 becomes
    // variant 19 of bmp4.
    for (const Fixture &f : Fixtures()) {
        if (nCase < CasesOf(f)) {
            *pVariant = nCase;
            return f;
        }
        nCase -= CasesOf(f);
    }
    *pVariant = 0;
    // A number past the last case falls back to the first fixture's first variant.
    return Fixtures()[0];
}

// Byte k always receives bits 8k upward; big-endian only reverses where it goes. Width 2 with
// value 0x1234 at offset 10 writes 0x12 at 10 and 0x34 at 11. Bytes past the end are skipped.
void SetField(Bytes &b, const Field &f, uint32_t v)
{
    for (int k = 0; k < f.width; ++k) {
        const size_t at = f.offset + (f.bigEndian ? f.width - 1 - k : k);
        if (at < b.size())
            b[at] = (BYTE)(v >> (8 * k));
    }
}

std::string Describe(const char *what, unsigned long a, unsigned long b = 0)
{
    char text[96];
    snprintf(text, sizeof(text), "%s %lu %#lx", what, a, b);
    return text;
}

// What was done to the fixture; for a settings value replaced, the key and
// the new value.
struct Damage {
    std::string what;
    std::string key;
    std::string value;
    bool repeat = false;   // the same bytes as an earlier case: nothing to run
};

// Whether EXTREMES[n], cut to the field's width, is a value that an earlier
// extreme gave it already.
bool RepeatsEarlierExtreme(const Field &f, DWORD n)
{
    // Width 4 is special-cased because 1u << 32 is undefined. For a 1-byte field, 0x100 masks to
    // 0, which index 0 already gave, so that case is skipped.
    const uint32_t mask = f.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * f.width)) - 1;
    for (DWORD i = 0; i < n; ++i)
        if ((EXTREMES[i] & mask) == (EXTREMES[n] & mask))
            return true;
    return false;
}

// The bytes of case nCase: first every header-boundary truncation and every
// field at every extreme, then random damage.
Bytes Variant(uint64_t seed, DWORD nCase, const Fixture **ppFixture, Damage *pDamage)
{
    std::string *pWhat = &pDamage->what;
    DWORD v = 0;
    const Fixture &f = FixtureOf(nCase, &v);
    *ppFixture = &f;
    Bytes b = f.bytes;
    // Variants are laid out as: every boundary truncation first, then each field through all 14
    // extremes, field by field, then random cases.
    if (v < f.boundaries.size()) {
        // The min keeps a boundary past the end from growing the buffer.
        b.resize(std::min(b.size(), f.boundaries[v]));
        *pWhat = Describe("truncated at", (unsigned long)b.size());
        return b;
    }
    v -= (DWORD)f.boundaries.size();
    if (v < f.fields.size() * N_EXTREMES) {
        const Field &fd = f.fields[v / N_EXTREMES];
        pDamage->repeat = RepeatsEarlierExtreme(fd, v % N_EXTREMES);
        SetField(b, fd, EXTREMES[v % N_EXTREMES]);
        // Recomputing the CRCs lets the changed value reach the decoder instead of failing the
        // chunk check.
        if (f.pngChecksums)
            FixPngChecksums(b);
        *pWhat = Describe("field at, value", (unsigned long)fd.offset, EXTREMES[v % N_EXTREMES]);
        return b;
    }
    // The generator depends only on the run's seed and the case number, so any single case can be
    // run again on its own.
    Rng rng(seed ^ (0xD1B54A32D192ED03ULL * (nCase + 1)));
    // Settings mostly get values replaced, sometimes their structure damaged.
    DWORD kind = rng.Below(f.reader == READ_INI ? 10 : 5);
    if (kind >= 5)
        kind = kind < 9 ? 5 : 6;
    switch (kind) {
    case 0:   // truncated anywhere
        // Below returns less than the size, so this always removes at least one byte.
        b.resize(rng.Below((DWORD)b.size()));
        *pWhat = Describe("random truncation to", (unsigned long)b.size());
        break;
    case 1: {   // a few bits flipped, mostly in the headers
        const DWORD n = 1 + rng.Below(4);
        // Two draws in three confine the flips to the first 64 bytes, where the headers are.
        const DWORD span = rng.Below(3) ? std::min<DWORD>(64, (DWORD)b.size()) : (DWORD)b.size();
        for (DWORD i = 0; i < n; ++i)
            b[rng.Below(span)] ^= (BYTE)(1u << rng.Below(8));
        *pWhat = Describe("bit flips", n, span);
        break;
    }
    case 2:   // two fields at extremes together (width and height, size and count)
    case 3: {
        for (int i = 0; i < 2 && !f.fields.empty(); ++i)
            SetField(b, f.fields[rng.Below((DWORD)f.fields.size())], EXTREMES[rng.Below(N_EXTREMES)]);
        if (kind == 3)
            b.resize(f.boundaries[rng.Below((DWORD)f.boundaries.size())]);
        *pWhat = Describe("fields at extremes, size", (unsigned long)b.size());
        break;
    }
    case 4: {   // a run of random bytes
        // A run that starts near the end is cut short at the end of the buffer.
        const DWORD at = rng.Below((DWORD)b.size()), n = 1 + rng.Below(8);
        for (DWORD i = at; i < at + n && i < b.size(); ++i)
            b[i] = (BYTE)rng.Next();
        *pWhat = Describe("random bytes at", at, n);
        break;
    }
    case 5: {   // a settings value replaced by an extreme text
        static const char *const values[] = {"", "0", "-1", "2147483647", "4294967295", "-2147483648",
                                             "99999999999999999999999", "0x7FFFFFFF", "abc", " 15 ",
                                             "=", "["};
        std::string text(b.begin(), b.end());
        const char *const keys[] = {"fWaveFile=", "WaveFileName=", "FrameRateInFPS=", "fSaved="};
        const std::string key = keys[rng.Below(4)];
        // The key is always present here, because only the undamaged settings text reaches this
        // kind.
        const size_t at = text.find(key) + key.size();
        const size_t end = text.find('\r', at);
        std::string value = values[rng.Below(sizeof(values) / sizeof(values[0]))];
        // One case in three uses a run of W instead: 300 to 1099 characters in two of those cases,
        // 70000 in the other.
        if (rng.Below(3) == 0)
            value.assign(rng.Below(3) ? 300 + rng.Below(800) : 70000, 'W');
        text.replace(at, end - at, value);
        b.assign(text.begin(), text.end());
        *pWhat = "value of " + key + " (" + std::to_string(value.size()) + " chars)";
        pDamage->key = key;
        pDamage->value = value;
        break;
    }
    default: {   // structure of the text damaged
        std::string text(b.begin(), b.end());
        // Removes every newline, puts a NUL in the text, drops the first line (the section
        // header), or doubles the whole text.
        switch (rng.Below(4)) {
        case 0: text.erase(std::remove(text.begin(), text.end(), '\n'), text.end()); break;
        case 1: text[rng.Below((DWORD)text.size())] = '\0'; break;
        case 2: text = text.substr(text.find('\n') + 1); break;
        default: text += text; break;
        }
        b.assign(text.begin(), text.end());
        *pWhat = "text structure";
        break;
    }
    }
    // Three random PNG cases in four get their CRCs recomputed; the rest keep bad CRCs, so the
    // checksum test itself is exercised.
    if (f.pngChecksums && rng.Below(4) != 0) {
        FixPngChecksums(b);
        *pWhat += ", checksums fixed";
    }
    return b;
}

// ---- the readers ----------------------------------------------------------------

bool IsDocumentedHr(HRESULT hr)
{
    // Accepted results are S_OK and the AVIERR codes from AVIERR_UNSUPPORTED through AVIERR_ERROR;
    // any other success code, such as S_FALSE, fails the case.
    return hr == S_OK || (hr >= AVIERR_UNSUPPORTED && hr <= AVIERR_ERROR);
}

// Collects what is wrong with one case.
struct Verdict {
    std::string why;
    // Only the first failure is kept, so the report names the earliest problem in the case.
    void Fail(const std::string &text)
    {
        if (why.empty())
            why = text;
    }
    void CheckHr(const char *call, HRESULT hr)
    {
        if (!IsDocumentedHr(hr))
            Fail(std::string(call) + " gave " + HrText(hr));
    }
};

bool Write(const std::string &path, const Bytes &b)
{
    // Exclusive access; any existing file is replaced.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    const BOOL ok = WriteFile(h, b.data(), (DWORD)b.size(), &cb, nullptr);
    CloseHandle(h);
    // A short write counts as failure.
    return ok && cb == b.size();
}

void ReadBmp(const std::string &path, Verdict &v)
{
    // A null block is an accepted refusal; a block that is returned must be valid.
    LPDIB lpDIB = LPDIB_ReadFile(path.c_str());
    if (lpDIB != nullptr) {
        if (!LPDIB_IsValid(lpDIB))
            v.Fail("LPDIB_ReadFile gave an invalid block");
        LPDIB_Free(lpDIB);
    }
    // A second read goes into an existing 4 by 4, 8-bit block, covering the path that reuses a
    // caller's block.
    LPDIB lpExisting = LPDIB_ConstructSizeDepth(4, 4, 8);
    if (lpExisting == nullptr) {
        v.Fail("no model block");
        return;
    }
    lpDIB = LPDIB_ReadFileInto(path.c_str(), lpExisting);
    if (lpDIB != nullptr) {
        if (!LPDIB_IsValid(lpDIB))
            v.Fail("LPDIB_ReadFileInto gave an invalid block");
        LPDIB_Free(lpDIB);
    }
}

// A picture from a frame reader: a valid block; from the imaging
// component's reader also uncompressed, bottom-up, 24 or 32 bits.
void CheckPicture(LPDIB lpDIB, bool fImaging, const char *what, Verdict &v)
{
    if (!LPDIB_IsValid(lpDIB)) {
        v.Fail(std::string(what) + " gave an invalid block");
        return;
    }
    const BITMAPINFOHEADER &bi = *lpDIB;
    // The imaging path must give uncompressed, bottom-up pixels at 24 or 32 bits; a height below 1
    // would be top-down or empty.
    if (fImaging && (bi.biCompression != BI_RGB || bi.biHeight < 1 || (bi.biBitCount != 24 && bi.biBitCount != 32)))
        v.Fail(std::string(what) + " gave " + std::to_string(bi.biBitCount) + " bits, compression "
               + std::to_string(bi.biCompression) + ", height " + std::to_string(bi.biHeight));
}

// A sequence of the damaged frame and a valid one, read with nFileFormat's
// reader: the damaged frame, the valid one, and the damaged one again into
// the valid one's block.  The number of reads that gave a picture.
int ReadFrames(int nFileFormat, const std::string &first, Verdict &v)
{
    CNumberedFrames frames;
    frames.SetFileFormat(nFileFormat);
    // The sequence is opened from its first file, and the second, valid file must be found with
    // it, giving exactly two frames.
    if (!frames.ReadFile(first.c_str()) || frames.GetFrameCount() != 2) {
        v.Fail("the sequence has " + std::to_string(frames.GetFrameCount()) + " frames, not 2");
        return 0;
    }
    int nPictures = 0;
    // The damaged frame is read again after the valid one, so any state the valid read left behind
    // is exercised too.
    for (DWORD dwIndex : {0u, 1u, 0u}) {
        LPDIB lpDIB = frames.ReadFrame(dwIndex);
        if (lpDIB == nullptr) {
            // The damaged frame may be refused, but the valid frame must still give a picture
            // after it.
            if (dwIndex == 1)
                v.Fail("the valid frame after the damaged one gave no picture");
            continue;
        }
        CheckPicture(lpDIB, nFileFormat == FRAMEFORMAT_WIC, "ReadFrame", v);
        ++nPictures;
    }
    return nPictures;
}

void ReadTga(CTGAFile &tga, const std::string &path, Verdict &v)
{
    const int rh = tga.ReadHeader(path.c_str());
    // Results from TGA_OK through TGA_NO_MEMORY are the accepted range.
    if (rh < TGA_OK || rh > TGA_NO_MEMORY)
        v.Fail("ReadHeader gave " + std::to_string(rh));
    if (rh != TGA_OK)
        return;
    if (tga.PrepareDIB() && !LPDIB_IsValid(tga.pDIB))
        v.Fail("PrepareDIB left an invalid pDIB");
    if (tga.pDIB == nullptr)
        return;
    const int ri = tga.ReadImage(path.c_str());
    if (ri < TGA_OK || ri > TGA_NO_MEMORY)
        v.Fail("ReadImage gave " + std::to_string(ri));
    if (tga.pDIB != nullptr && !LPDIB_IsValid(tga.pDIB))
        v.Fail("ReadImage left an invalid pDIB");
}

HRESULT OpenSequence(REFCLSID clsid, const std::string &path, IAVIFile **ppFile)
{
    *ppFile = nullptr;
    // The class id selects which frame format the sequence object reads.
    HRESULT hr = CFrameSEQ::Create(NULL, IID_IAVIFile, (void **)ppFile, clsid);
    if (FAILED(hr))
        return hr;
    IPersistFile *pPersist = nullptr;
    hr = (*ppFile)->QueryInterface(IID_IPersistFile, (void **)&pPersist);
    // On failure *ppFile stays set, and the caller releases it.
    if (FAILED(hr))
        return hr;
    hr = pPersist->Load(Wide(path).c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    pPersist->Release();
    return hr;
}

// Every frame through the video stream: format, size and bits; the number
// of frames whose bits were read.
int ReadVideo(REFCLSID clsid, const std::string &path, Verdict &v)
{
    int nRead = 0;
    IAVIFile *pFile = nullptr;
    HRESULT hr = OpenSequence(clsid, path, &pFile);
    v.CheckHr("Load", hr);
    IAVIStream *pStream = nullptr;
    if (hr == S_OK) {
        hr = pFile->GetStream(&pStream, streamtypeVIDEO, 0);
        v.CheckHr("GetStream(video)", hr);
    }
    if (pStream != nullptr) {
        AVISTREAMINFOW si = {};
        v.CheckHr("Info", pStream->Info(&si, sizeof(si)));
        // At most the first four frames, starting at the stream's dwStart.
        for (LONG n = (LONG)si.dwStart; n < (LONG)(si.dwStart + std::min<DWORD>(si.dwLength, 4)); ++n) {
            LONG cbFormat = 0;
            // The first call asks only for the size. The allocation is bounded below 64 KiB so
            // that a damaged header cannot request a huge buffer.
            hr = pStream->ReadFormat(n, nullptr, &cbFormat);
            v.CheckHr("ReadFormat(size)", hr);
            if (hr == S_OK && cbFormat > 0 && cbFormat < 0x10000) {
                std::vector<BYTE> format(cbFormat);
                v.CheckHr("ReadFormat", pStream->ReadFormat(n, format.data(), &cbFormat));
            }
            LONG lBytes = 0, lSamples = 0;
            hr = pStream->Read(n, 1, nullptr, 0, &lBytes, &lSamples);
            v.CheckHr("Read(size)", hr);
            // The frame size is capped at 64 MiB (0x4000000) before its buffer is allocated.
            if (hr == S_OK && lBytes > 0 && lBytes <= 0x4000000) {
                std::vector<BYTE> bits(lBytes);
                hr = pStream->Read(n, 1, bits.data(), lBytes, &lBytes, &lSamples);
                v.CheckHr("Read", hr);
                nRead += hr == S_OK;
            }
        }
        pStream->Release();
    }
    if (pFile != nullptr)
        pFile->Release();
    return nRead;
}

// Every sample of the sound track, which must never come to more bytes than
// the file holds; the number of bytes read.
DWORD ReadAudio(const std::string &framePath, DWORD cbFile, Verdict &v)
{
    DWORD cbTotal = 0;
    IAVIFile *pFile = nullptr;
    HRESULT hr = OpenSequence(CLSID_Kestrova_BMP, framePath, &pFile);
    v.CheckHr("Load", hr);
    IAVIStream *pStream = nullptr;
    if (hr == S_OK) {
        hr = pFile->GetStream(&pStream, streamtypeAUDIO, 0);
        v.CheckHr("GetStream(audio)", hr);
    }
    if (pStream != nullptr) {
        AVISTREAMINFOW si = {};
        v.CheckHr("Info", pStream->Info(&si, sizeof(si)));
        LONG cbFormat = 0;
        hr = pStream->ReadFormat(0, nullptr, &cbFormat);
        v.CheckHr("ReadFormat(size)", hr);
        if (hr == S_OK && cbFormat > 0 && cbFormat < 0x10000) {
            std::vector<BYTE> format(cbFormat);
            v.CheckHr("ReadFormat", pStream->ReadFormat(0, format.data(), &cbFormat));
        }
        std::vector<BYTE> buffer(4096);
        // A sample size of 0 is treated as 1. With 4-byte stereo samples, each read asks for 1024
        // samples to fill the 4096-byte buffer.
        const LONG perRead = (LONG)(buffer.size() / std::max<DWORD>(1, si.dwSampleSize));
        for (LONG lStart = (LONG)si.dwStart; lStart < (LONG)(si.dwStart + si.dwLength);) {
            LONG lBytes = 0, lSamples = 0;
            hr = pStream->Read(lStart, perRead, buffer.data(), (LONG)buffer.size(), &lBytes, &lSamples);
            v.CheckHr("Read", hr);
            // Stopping when no samples come back keeps lStart from standing still in an endless
            // loop.
            if (hr != S_OK || lSamples <= 0)
                break;
            if (lBytes < 0 || lBytes > (LONG)buffer.size()) {
                v.Fail("Read reported " + std::to_string(lBytes) + " bytes");
                break;
            }
            cbTotal += lBytes;
            // The bytes read can never lawfully exceed the size of the WAV file itself.
            if (cbTotal > cbFile) {
                v.Fail("Read gave more bytes (" + std::to_string(cbTotal) + ") than the file has");
                break;
            }
            lStart += lSamples;
        }
        pStream->Release();
    }
    if (pFile != nullptr)
        pFile->Release();
    return cbTotal;
}

// Settings whose one value was replaced keep the others; a number that is
// not decimal leaves the default.
void LoadSettings(const std::string &framePath, const Damage &d, Verdict &v)
{
    CSequencePropertiesDlg dlg;
    dlg.Load(framePath.c_str());
    if (d.key.empty())
        return;
    // "0" and "2147483647" parse exactly as decimal; the values listed as notNumber must give the
    // fallback. Other replacements, such as "-1" or " 15 ", are not checked.
    const bool decimal = d.value == "0" || d.value == "2147483647";
    const bool notNumber = d.value.empty() || d.value == "abc" || d.value == "=" || d.value == "["
                           || d.value[0] == 'W';
    // Keys that were not replaced must keep their undamaged values; the replaced key gets the
    // parsed number or the fallback.
    auto expect = [&](const char *key, int actual, int unchanged, int fallback) {
        int wanted = unchanged;
        if (d.key == key) {
            if (decimal)
                wanted = (int)strtol(d.value.c_str(), nullptr, 10);
            else if (notNumber)
                wanted = fallback;
            else
                return;
        }
        if (actual != wanted)
            v.Fail(std::string(key) + " gave " + std::to_string(actual) + ", not " + std::to_string(wanted));
    };
    // Replacing WaveFileName has no check of its own; it only requires the other three values to
    // be unchanged.
    expect("FrameRateInFPS=", dlg.m_FrameRateInFPS, 15, 30);
    expect("fSaved=", dlg.m_fSaved, 1, 0);
    expect("fWaveFile=", dlg.m_fWaveFile, 1, 1);   // the WAV beside the frame exists
}

// ---- one case -------------------------------------------------------------------

struct Worker {
    // Frees the blocks that the reused readers kept across cases.
    ~Worker()
    {
        LPDIB_Free(bitmapBlock);
        LPDIB_Free(wicBlock);
    }
    // File names are appended to it directly, which is why it ends with a backslash.
    std::string root;   // with a backslash
    Bytes bmpFrame;     // a valid second frame and a valid frame beside a WAV
    Bytes tgaFrame;
    // Readers that keep their block from case to case, as a sequence does.
    CTGAFile reusedTga;
    CBitmapFrameReader reusedBitmap;
    LPDIB bitmapBlock = nullptr;
    CWicFrameReader reusedWic;
    LPDIB wicBlock = nullptr;
};

const char SETTINGS_NO_WAV[] = "[Frame Sequence Settings]\r\nfWaveFile=0\r\nFrameRateInFPS=15\r\nfSaved=1\r\n";

std::string RunCase(Worker &w, uint64_t seed, DWORD nCase)
{
    const Fixture *pFixture = nullptr;
    Damage damage;
    const Bytes bytes = Variant(seed, nCase, &pFixture, &damage);
    // Bytes identical to an earlier case are not run and count as passed.
    if (damage.repeat)
        return std::string();
    const std::string &what = damage.what;
    Verdict v;
    std::vector<std::pair<std::string, Bytes>> files;
    // Records each written path with its bytes, so that the end of the case can check the readers
    // left every file unchanged.
    auto put = [&](const std::string &name, const Bytes &b) {
        const std::string path = w.root + name;
        if (!Write(path, b))
            v.Fail("cannot write " + path);
        files.emplace_back(path, b);
        return path;
    };
    const Bytes noWav(SETTINGS_NO_WAV, SETTINGS_NO_WAV + strlen(SETTINGS_NO_WAV));
    DWORD nVariant = 0;
    // Only the variant number is needed here; the fixture itself already came from Variant.
    FixtureOf(nCase, &nVariant);
    // One variant in four also opens the whole sequence through its video stream, the costlier
    // path.
    const bool wholeFile = nVariant % 4 == 1;
    switch (pFixture->reader) {
    case READ_BMP:
    case READ_BMP_WIC: {
        const std::string path = put("one.bmp", bytes);
        ReadBmp(path, v);
        // The reader gets back the block it returned last time, as a sequence does from frame to
        // frame.
        w.bitmapBlock = w.reusedBitmap.Read(path.c_str(), w.bitmapBlock);
        if (w.bitmapBlock != nullptr)
            CheckPicture(w.bitmapBlock, false, "the reused bitmap reader", v);
        const std::string first = put("walk0001.bmp", bytes);
        put("walk0002.bmp", w.bmpFrame);
        ReadFrames(FRAMEFORMAT_DIB, first, v);
        if (wholeFile) {
            // Settings without a sound file, so the sequence opens with video only.
            put("walk0001.INI", noWav);
            ReadVideo(CLSID_Kestrova_BMP, first, v);
        }
        break;
    }
    case READ_WIC: {
        // No class of the sequence object reads these formats yet: the
        // sequence's reader is driven directly.
        const std::string ext = pFixture->ext;
        const std::string path = put("one" + ext, bytes);
        w.wicBlock = w.reusedWic.Read(path.c_str(), w.wicBlock);
        if (w.wicBlock != nullptr)
            CheckPicture(w.wicBlock, true, "the reused imaging reader", v);
        const std::string first = put("walk0001" + ext, bytes);
        // The second frame is the undamaged fixture.
        put("walk0002" + ext, pFixture->bytes);
        ReadFrames(FRAMEFORMAT_WIC, first, v);
        break;
    }
    case READ_TGA: {
        const std::string path = put("one.tga", bytes);
        CTGAFile tga;
        ReadTga(tga, path, v);
        ReadTga(w.reusedTga, path, v);
        if (wholeFile) {
            const std::string first = put("walk0001.tga", bytes);
            put("walk0002.tga", w.tgaFrame);
            put("walk0001.INI", noWav);
            ReadVideo(CLSID_Kestrova_TGA, first, v);
        }
        break;
    }
    case READ_WAV: {
        // Here the frame is valid and the WAV is damaged; the settings name the WAV by its full
        // path.
        const std::string frame = put("walk0001.bmp", w.bmpFrame);
        const std::string wav = put("walk0001.WAV", bytes);
        const std::string settings = "[Frame Sequence Settings]\r\nfWaveFile=1\r\nWaveFileName=" + wav
                                     + "\r\nFrameRateInFPS=15\r\nfSaved=1\r\n";
        put("walk0001.INI", Bytes(settings.begin(), settings.end()));
        ReadAudio(frame, (DWORD)bytes.size(), v);
        break;
    }
    case READ_INI: {
        put("walk0001.INI", bytes);
        // Index 10 is the WAV fixture, so fWaveFile=1 finds a real file beside the frame.
        put("walk0001.WAV", Fixtures()[10].bytes);
        // The settings are found from the frame's path; the frame file itself is not needed.
        LoadSettings(w.root + "walk0001.bmp", damage, v);
        break;
    }
    }
    // Every file was opened for reading only: none may have changed.
    for (const auto &file : files) {
        // The bytes on disk must match exactly what the case wrote.
        const std::string now = ReadFileBytes(file.first);
        if (now.size() != file.second.size() || memcmp(now.data(), file.second.data(), now.size()) != 0)
            v.Fail("file changed: " + file.first);
    }
    if (v.why.empty())
        return std::string();
    char head[128];
    snprintf(head, sizeof(head), "seed %#llx case %lu (%s, %s): ", (unsigned long long)seed,
             (unsigned long)nCase, pFixture->name, what.c_str());
    return head + v.why;
}

std::string Env(const char *name)
{
    char value[MAX_PATH];
    const DWORD cch = GetEnvironmentVariableA(name, value, sizeof(value));
    // An unset variable gives 0, and one too long for the buffer gives a count of sizeof(value) or
    // more; both return empty.
    return cch > 0 && cch < sizeof(value) ? std::string(value) : std::string();
}

uint64_t SeedFromEnvironment()
{
    const std::string text = Env("KESTROVA_MUTATION_SEED");
    // Base 0 accepts the 0x prefix that the parent writes with %#llx.
    return text.empty() ? DEFAULT_SEED : _strtoui64(text.c_str(), nullptr, 0);
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS *pInfo)
{
    // Ends the worker at once with the exception code as its exit code, which the parent reports;
    // no error box or test framework code runs after a crash.
    TerminateProcess(GetCurrentProcess(), pInfo->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// The undamaged fixtures read completely; otherwise their variants would
// only ever test the refusals.
TEST(Mutation, FixturesReadCleanlyBeforeAnyDamage)
{
    // The imaging component is a COM server.
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    TempFolder folder("mfix");
    const std::string noWav(SETTINGS_NO_WAV);
    for (const Fixture &f : Fixtures()) {
        SCOPED_TRACE(f.name);
        Verdict v;
        switch (f.reader) {
        case READ_BMP:
        case READ_BMP_WIC: {
            // Only plain bitmaps are read by LPDIB_ReadFile; bitmaps meant for the imaging
            // component are read only through the sequence.
            if (f.reader == READ_BMP) {
                LPDIB lpDIB = LPDIB_ReadFile(folder.Write("one.bmp", f.bytes).c_str());
                EXPECT_TRUE(lpDIB != nullptr && LPDIB_IsValid(lpDIB));
                LPDIB_Free(lpDIB);
            }
            folder.Write("walk0002.bmp", f.bytes);
            folder.Write("walk0001.INI", Bytes(noWav.begin(), noWav.end()));
            const std::string first = folder.Write("walk0001.bmp", f.bytes);
            // Three means all three reads in ReadFrames gave a picture.
            EXPECT_EQ(3, ReadFrames(FRAMEFORMAT_DIB, first, v));
            // The video stream must give both frames' bits.
            EXPECT_EQ(2, ReadVideo(CLSID_Kestrova_BMP, first, v));
            break;
        }
        case READ_WIC: {
            ASSERT_FALSE(f.bytes.empty()) << "the imaging component wrote no seed";
            const std::string ext = f.ext;
            folder.Write("walk0002" + ext, f.bytes);
            EXPECT_EQ(3, ReadFrames(FRAMEFORMAT_WIC, folder.Write("walk0001" + ext, f.bytes), v));
            break;
        }
        case READ_TGA: {
            const std::string path = folder.Write("one.tga", f.bytes);
            CTGAFile tga;
            ASSERT_EQ(TGA_OK, tga.ReadHeader(path.c_str()));
            ASSERT_TRUE(tga.PrepareDIB());
            EXPECT_EQ(TGA_OK, tga.ReadImage(path.c_str()));
            folder.Write("walk0002.tga", f.bytes);
            folder.Write("walk0001.INI", Bytes(noWav.begin(), noWav.end()));
            EXPECT_EQ(2, ReadVideo(CLSID_Kestrova_TGA, folder.Write("walk0001.tga", f.bytes), v));
            break;
        }
        case READ_WAV: {
            const std::string wav = folder.Write("walk0001.WAV", f.bytes);
            const std::string settings = "[Frame Sequence Settings]\r\nfWaveFile=1\r\nWaveFileName=" + wav
                                         + "\r\nFrameRateInFPS=15\r\nfSaved=1\r\n";
            folder.Write("walk0001.INI", Bytes(settings.begin(), settings.end()));
            // Index 3 is the 24-bit bitmap fixture, used as the frame beside the WAV.
            const std::string frame = folder.Write("walk0001.bmp", Fixtures()[3].bytes);
            // Every one of the 48 × 4 data bytes must come back.
            EXPECT_EQ(48u * 4, ReadAudio(frame, (DWORD)f.bytes.size(), v));
            break;
        }
        case READ_INI: {
            folder.Write("walk0001.INI", f.bytes);
            CSequencePropertiesDlg dlg;
            dlg.Load((folder.Path() + "walk0001.bmp").c_str());
            EXPECT_EQ(1, dlg.m_fWaveFile);
            EXPECT_EQ(15, dlg.m_FrameRateInFPS);
            EXPECT_EQ(1, dlg.m_fSaved);
            break;
        }
        }
        EXPECT_EQ("", v.why);
    }
}

// The worker: cases [KESTROVA_MUTATION_FIRST, KESTROVA_MUTATION_END) in the
// folder KESTROVA_MUTATION_FOLDER, each number written to
// KESTROVA_MUTATION_PROGRESS before the case runs; wrong results go to
// KESTROVA_MUTATION_FAILURES.
TEST(MutationWorker, DISABLED_RunCases)
{
    const std::string progressPath = Env("KESTROVA_MUTATION_PROGRESS");
    const std::string failuresPath = Env("KESTROVA_MUTATION_FAILURES");
    ASSERT_FALSE(progressPath.empty());
    // Keeps crashes from raising dialogs that would stall the worker until the hang limit.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    const uint64_t seed = SeedFromEnvironment();
    const DWORD first = strtoul(Env("KESTROVA_MUTATION_FIRST").c_str(), nullptr, 10);
    // The end is clamped to the real case count.
    const DWORD end = std::min(CaseCount(), (DWORD)strtoul(Env("KESTROVA_MUTATION_END").c_str(), nullptr, 10));

    // FILE_SHARE_READ lets the parent poll the file while the worker holds it open.
    HANDLE hProgress = CreateFileA(progressPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hProgress);
    FILE *pFailures = fopen(failuresPath.c_str(), "a");
    ASSERT_NE(nullptr, pFailures);

    // The parent's folder, which goes with it even when this worker crashes.
    std::unique_ptr<TempFolder> pOwnFolder;
    Worker w;
    w.root = Env("KESTROVA_MUTATION_FOLDER");
    // When no folder is given, as on a run by hand, the worker uses a temporary folder of its own.
    if (w.root.empty()) {
        pOwnFolder.reset(new TempFolder("mwrk"));
        w.root = pOwnFolder->Path();
    }
    w.bmpFrame = Fixtures()[3].bytes;
    w.tgaFrame = Fixtures()[5].bytes;
    // Overwrites the file's first four bytes with the raw case number each time.
    auto note = [&](DWORD n) {
        DWORD cb = 0;
        SetFilePointer(hProgress, 0, nullptr, FILE_BEGIN);
        WriteFile(hProgress, &n, sizeof(n), &cb, nullptr);
    };
    for (DWORD n = first; n < end; ++n) {
        // Noted before the case runs, so after a crash or hang the file names the case that caused
        // it.
        note(n);
        const std::string why = RunCase(w, seed, n);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            fprintf(pFailures, "wrong result: %s\n", why.c_str());
            fflush(pFailures);
        }
    }
    fclose(pFailures);
    // Written only after every case has finished, to tell the parent the worker completed.
    note(PROGRESS_DONE);
    CloseHandle(hProgress);
}

namespace {

DWORD ReadProgress(const std::string &path)
{
    const std::string bytes = ReadFileBytes(path);
    // A missing or short file reads as PROGRESS_DONE - 1, which is at least the total, so the
    // parent takes it as "before any case".
    DWORD n = PROGRESS_DONE - 1;   // nothing noted yet
    if (bytes.size() >= sizeof(n))
        memcpy(&n, bytes.data(), sizeof(n));
    return n;
}

}  // namespace

// Runs every case in workers; a crash or a hang is recorded and the worker
// restarted after the case.
TEST(Mutation, EveryReaderSurvivesEverySeededVariant)
{
    const uint64_t seed = SeedFromEnvironment();
    const DWORD total = CaseCount();
    printf("mutation seed %#llx, %lu cases (KESTROVA_MUTATION_SEED sets the seed)\n",
           (unsigned long long)seed, (unsigned long)total);
    TempFolder folder("mpar");
    const std::string progress = folder.Path() + "progress.bin";
    const std::string failures = folder.Path() + "failures.txt";
    const std::string output = folder.Path() + "worker.txt";
    // The worker inherits these variables when it is started.
    SetEnvironmentVariableA("KESTROVA_MUTATION_PROGRESS", progress.c_str());
    SetEnvironmentVariableA("KESTROVA_MUTATION_FAILURES", failures.c_str());
    SetEnvironmentVariableA("KESTROVA_MUTATION_FOLDER", folder.Path().c_str());
    char seedText[32];
    snprintf(seedText, sizeof(seedText), "%#llx", (unsigned long long)seed);
    SetEnvironmentVariableA("KESTROVA_MUTATION_SEED", seedText);

    std::vector<std::string> recorded;
    DWORD next = 0;
    int starts = 0;
    // At most 50 worker starts, so a run that crashes on every case still ends.
    while (next < total && starts < 50) {
        ++starts;
        // Deleting the file keeps the last worker's number from being read as this worker's
        // progress.
        DeleteFileA(progress.c_str());
        SetEnvironmentVariableA("KESTROVA_MUTATION_FIRST", std::to_string(next).c_str());
        SetEnvironmentVariableA("KESTROVA_MUTATION_END", std::to_string(total).c_str());
        std::string command = "\"" + ExePath()
                              + "\" --gtest_filter=MutationWorker.DISABLED_RunCases"
                                " --gtest_also_run_disabled_tests --gtest_catch_exceptions=0 --gtest_color=no";
        // The handle is inheritable, so the worker writes its output into worker.txt.
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE hOut = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hOut);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = hOut;
        si.hStdError = hOut;
        PROCESS_INFORMATION pi = {};
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            nullptr, &si, &pi);
        // The worker has its own copy of the handle by now; closing the parent's copy releases the
        // file.
        CloseHandle(hOut);
        ASSERT_TRUE(started) << "cannot start the worker: " << GetLastError();
        DWORD last = ReadProgress(progress), lastChange = GetTickCount();
        bool hung = false;
        // Polls every 250 ms; any change in the noted case number resets the hang timer.
        while (WaitForSingleObject(pi.hProcess, 250) == WAIT_TIMEOUT) {
            const DWORD now = ReadProgress(progress);
            if (now != last) {
                last = now;
                lastChange = GetTickCount();
            } else if (GetTickCount() - lastChange > HANG_LIMIT_MS) {
                TerminateProcess(pi.hProcess, 0xDEAD);
                WaitForSingleObject(pi.hProcess, INFINITE);
                hung = true;
                break;
            }
        }
        DWORD exitCode = 0;
        GetExitCodeProcess(pi.hProcess, &exitCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        const DWORD at = ReadProgress(progress);
        // The worker noted completion, so no cases are left.
        if (at == PROGRESS_DONE) {
            next = total;
            break;
        }
        // Nothing was noted, so the worker died before its first case; restarting it would fail in
        // the same way.
        if (at >= total) {
            ADD_FAILURE() << "the worker ended (exit " << std::hex << exitCode << ") before any case;\n"
                          << ReadFileBytes(output);
            break;
        }
        char text[128];
        snprintf(text, sizeof(text), "%s: seed %s case %lu (exit code %#lx)", hung ? "hang" : "crash", seedText,
                 (unsigned long)at, (unsigned long)exitCode);
        recorded.push_back(text);
        // The next worker resumes just past the case that crashed or hung.
        next = at + 1;
    }
    for (const std::string &r : recorded)
        ADD_FAILURE() << r;
    EXPECT_TRUE(next >= total || starts < 50) << "gave up after 50 worker starts, at case " << next;
    const std::string wrong = ReadFileBytes(failures);
    // Workers append a line here for each case with a result outside the accepted ones.
    EXPECT_EQ("", wrong) << "cases with results outside the documented ones";
}
