// dibdump: reads frame files with the handler's readers and writes out what
// came back, for inspection and for comparison with other decoders.
#include "BitmapFrameReader.h"
#include "LPDIB.h"
#include "TGAFile.h"
#include "WicFrameReader.h"

#include <objbase.h>

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

// Printed to stderr by Usage after any problem line. The reader choice and the byte layouts it
// describes are carried out by RunJob and WritePicture, so a change to either should be matched
// here.
static const char USAGE[] =
    "usage: dibdump FILE [--rgb OUT] [--rgba OUT] [--dib OUT] [FILE [OPTIONS]]...\n"
    "       dibdump --batch LISTFILE\n"
    "\n"
    "Reads each FILE with the frame readers: the TGA reader for names ending in\n"
    ".tga (any case), the imaging component for .png, .jpg, .jpeg, .tif and\n"
    ".tiff, the bitmap reader for all others.  Prints the image's\n"
    "header, measures and colour table, one 'name: value' a line, each colour\n"
    "entry as 'index: red green blue'.\n"
    "  --rgb OUT  the picture as RGB bytes, top row first, 3 bytes a pixel\n"
    "  --rgba OUT the picture as RGBA bytes, top row first, 4 bytes a pixel: the\n"
    "             alpha is a 32-bit DIB's fourth byte, 255 for other depths\n"
    "  --dib OUT  the packed DIB block (header, colour table, rows) as it is\n"
    "--batch reads jobs from LISTFILE, one a line:\n"
    "FILE<TAB>RGBOUT[<TAB>DIBOUT[<TAB>RGBAOUT]] (an empty field writes nothing).\n"
    "With more than one file, each report starts with 'file: FILE'; a file\n"
    "that cannot be read gets 'error: TEXT'.\n"
    "Exit status: 0 all files read, 1 some file could not be read or written,\n"
    "2 usage error.\n";

// One file to read and the outputs wanted from it. An empty OUT path makes WriteOutputs skip that
// output. Command-line jobs fill the OUT fields from the options after their FILE, and batch jobs
// fill them from tab fields.
struct Job {
    std::string path;
    std::string rgbOut;
    std::string dibOut;
    std::string rgbaOut;
};

// Whether the file's extension is one of pszList's (any case).
static bool HasExtension(const std::string &path, std::initializer_list<const char *> extensions)
{
    // The extension starts at the last dot, but only when no separator follows that dot. For
    // "dir.tga\frame" the dot at 3 lies before the separator at 7, so the name has no extension.
    // The compared text includes the dot, so ".TGA" matches ".tga".
    size_t dot = path.find_last_of('.');
    size_t sep = path.find_last_of("\\/:");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return false;
    for (const char *pszExtension : extensions)
        if (lstrcmpiA(path.c_str() + dot, pszExtension) == 0)
            return true;
    return false;
}

static bool HasTgaExtension(const std::string &path)
{
    return HasExtension(path, {".tga"});
}

// The block behind a packed DIB: every read below stays inside it, whatever
// the header claims.
static SIZE_T BlockSize(LPDIB dib)
{
    // When GlobalHandle gives no handle the size is 0, so the bound checks in PrintReport,
    // WriteDib and WritePicture treat the block as empty.
    HGLOBAL h = GlobalHandle(dib);
    return h ? GlobalSize(h) : 0;
}

static void PrintReport(LPDIB dib)
{
    // The raw header fields are printed first and the LPDIB_ helpers' derived values after them,
    // so the report shows where the helpers and the stored header disagree.
    const BITMAPINFOHEADER &bi = *dib;
    printf("biSize: %lu\n", (unsigned long)bi.biSize);
    printf("biWidth: %ld\n", (long)bi.biWidth);
    printf("biHeight: %ld\n", (long)bi.biHeight);
    printf("biPlanes: %u\n", (unsigned)bi.biPlanes);
    printf("biBitCount: %u\n", (unsigned)bi.biBitCount);
    printf("biCompression: %lu\n", (unsigned long)bi.biCompression);
    printf("biSizeImage: %lu\n", (unsigned long)bi.biSizeImage);
    printf("biClrUsed: %lu\n", (unsigned long)bi.biClrUsed);
    printf("LPDIB_Size: %lu\n", (unsigned long)LPDIB_Size(dib));
    printf("LPDIB_RowBytes: %lu\n", (unsigned long)LPDIB_RowBytes(dib));
    printf("LPDIB_NumColors: %lu\n", (unsigned long)LPDIB_NumColors(dib));
    printf("LPDIB_ColorTableSize: %lu\n", (unsigned long)LPDIB_ColorTableSize(dib));
    printf("block: %lu\n", (unsigned long)BlockSize(dib));

    // The colour table starts biSize bytes into the block. If header plus table would run past the
    // block, no entries are printed. For example, biSize 40 with 256 entries needs 1064 bytes, so
    // a 1000-byte block prints none.
    DWORD entries = LPDIB_ColorTableSize(dib) / sizeof(RGBQUAD);
    const RGBQUAD *table = (const RGBQUAD *)((const BYTE *)dib + bi.biSize);
    if ((SIZE_T)bi.biSize + (SIZE_T)entries * sizeof(RGBQUAD) > BlockSize(dib))
        entries = 0;
    for (DWORD i = 0; i < entries; i++)
        printf("%lu: %u %u %u\n", (unsigned long)i, table[i].rgbRed,
               table[i].rgbGreen, table[i].rgbBlue);

    printf("valid: %s\n", LPDIB_IsValid(dib) ? "yes" : "no");
}

// A failed create and a failed write give different messages, and both messages name the path.
static bool SaveBytes(const std::string &path, const void *data, size_t cb,
                      std::string &error)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        error = "cannot create " + path;
        return false;
    }
    // fclose runs even after a short write, and its result counts too, because buffered bytes can
    // still fail to reach the file at close.
    bool ok = fwrite(data, 1, cb, fp) == cb;
    ok = fclose(fp) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

static bool WriteDib(LPDIB dib, const std::string &path, std::string &error)
{
    // LPDIB_Size is the span the header claims. Checking it against the block keeps fwrite from
    // reading past the allocation.
    DWORD cb = LPDIB_Size(dib);
    if (cb > BlockSize(dib)) {
        error = "LPDIB_Size exceeds the block; DIB not written";
        return false;
    }
    return SaveBytes(path, dib, cb, error);
}

// Index of pixel x in a row of 1, 4 or 8 bits; the leftmost pixel sits in
// the most significant bits of its byte.
static unsigned PixelIndex(const BYTE *row, LONG x, WORD bits)
{
    // For 1 bit, x = 10 reads byte 1 and shifts by 7 - 2 = 5. For 4 bits, an even x takes the high
    // nibble and an odd x the low one. Any other depth reads one byte a pixel.
    switch (bits) {
    case 1:  return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:  return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default: return row[x];
    }
}

// The picture top row first, 3 bytes a pixel, or 4 with fAlpha.
static bool WritePicture(LPDIB dib, const std::string &path, bool fAlpha, std::string &error)
{
    const BITMAPINFOHEADER &bi = *dib;
    WORD bits = bi.biBitCount;
    // Only uncompressed rows have fixed strides. So 16-bit pixels are taken as 5-5-5 and 32-bit
    // ones as blue, green, red, alpha, with no bit masks consulted.
    if (bi.biCompression != BI_RGB) {
        error = "compressed pixels; picture not written";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "no RGB rule for " + std::to_string(bits) + " bits; picture not written";
        return false;
    }
    // A zero or negative measure gives no rows or columns. A DIB with a negative biHeight
    // therefore writes an empty file rather than an error.
    LONG width = bi.biWidth > 0 ? bi.biWidth : 0;
    LONG height = bi.biHeight > 0 ? bi.biHeight : 0;

    const BYTE *blockStart = (const BYTE *)dib;
    const BYTE *blockEnd = blockStart + BlockSize(dib);
    DWORD rowBytes = LPDIB_RowBytes(dib);
    // colors is the number of table entries, and a pixel index at or past it stays black below.
    DWORD colors = LPDIB_ColorTableSize(dib) / sizeof(RGBQUAD);
    const RGBQUAD *table = (const RGBQUAD *)(blockStart + bi.biSize);

    std::vector<BYTE> rgb;
    rgb.reserve((size_t)width * (size_t)height * (fAlpha ? 4 : 3));
    for (LONG y = 0; y < height; y++) {
        // Each row must lie wholly inside the block before any of its pixels is read. One bad row
        // stops the whole picture before any file is created.
        const BYTE *row = LPDIB_RowFromTop(dib, (int)y);
        if (!row || row < blockStart || (size_t)(blockEnd - row) < rowBytes) {
            error = "row " + std::to_string(y) + " lies outside the block; picture not written";
            return false;
        }
        for (LONG x = 0; x < width; x++) {
            BYTE r = 0, g = 0, b = 0, a = 255;
            if (bits <= 8) {
                // An index past the colour table shows as black.
                unsigned i = PixelIndex(row, x, bits);
                if (i < colors) {
                    r = table[i].rgbRed;
                    g = table[i].rgbGreen;
                    b = table[i].rgbBlue;
                }
            } else if (bits == 16) {
                // Pixels are little-endian 5-5-5 words, and each 5-bit channel is shifted left by
                // 3. Full intensity 31 therefore becomes 248, not 255, and 0x7FFF gives 248 248
                // 248.
                WORD w = (WORD)(row[2 * x] | (row[2 * x + 1] << 8));
                r = (BYTE)(((w >> 10) & 0x1F) << 3);
                g = (BYTE)(((w >> 5) & 0x1F) << 3);
                b = (BYTE)((w & 0x1F) << 3);
            } else {
                // Bytes are stored blue, green, red. The fourth byte of a 32-bit pixel becomes
                // alpha, and every other depth keeps 255.
                const BYTE *p = row + x * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bits == 32)
                    a = p[3];
            }
            rgb.push_back(r);
            rgb.push_back(g);
            rgb.push_back(b);
            if (fAlpha)
                rgb.push_back(a);
        }
    }
    return SaveBytes(path, rgb.data(), rgb.size(), error);
}

// Writes what the job asks for from a DIB that was read; false with a
// message when an output could not be written.
static bool WriteOutputs(LPDIB dib, const Job &job, std::string &error)
{
    // The report prints before any output is written, so stdout shows the header even when a write
    // fails. Outputs stop at the first failure, in the order DIB, RGB, RGBA.
    PrintReport(dib);
    if (!job.dibOut.empty() && !WriteDib(dib, job.dibOut, error))
        return false;
    if (!job.rgbOut.empty() && !WritePicture(dib, job.rgbOut, false, error))
        return false;
    if (!job.rgbaOut.empty() && !WritePicture(dib, job.rgbaOut, true, error))
        return false;
    return true;
}

static bool RunJob(const Job &job, std::string &error)
{
    if (HasTgaExtension(job.path)) {
        // A fresh reader for each file: the reader keeps palette slots from
        // one frame to the next, and a report must not depend on the file
        // before it.
        CTGAFile tga;
        // ReadHeader, PrepareDIB and ReadImage run in this order, and a failure at any step ends
        // the job. Unlike the other path, the DIB is not freed here.
        int rc = tga.ReadHeader(job.path.c_str());
        if (rc != TGA_OK) {
            error = "TGA header not read (code " + std::to_string(rc) + ")";
            return false;
        }
        if (!tga.PrepareDIB()) {
            error = "TGA image not prepared (no DIB)";
            return false;
        }
        rc = tga.ReadImage(job.path.c_str());
        if (rc != TGA_OK) {
            error = "TGA image not read (code " + std::to_string(rc) + ")";
            return false;
        }
        return WriteOutputs(tga.pDIB, job, error);
    }

    // A fresh reader for each file, as above.
    const bool fImaging = HasExtension(job.path, {".png", ".jpg", ".jpeg", ".tif", ".tiff"});
    CBitmapFrameReader bitmapReader;
    CWicFrameReader imagingReader;
    // Both readers are constructed for every file, but only the chosen one is used, through the
    // shared CFrameReader interface.
    CFrameReader &reader = fImaging ? static_cast<CFrameReader &>(imagingReader) : bitmapReader;
    LPDIB dib = reader.Read(job.path.c_str(), NULL);
    if (!dib) {
        error = fImaging ? "not decoded by the imaging component" : "not read as a bitmap file";
        return false;
    }
    bool ok = WriteOutputs(dib, job, error);
    // The DIB from Read is freed once the outputs are done, whether they succeeded or not.
    LPDIB_Free(dib);
    return ok;
}

// Reads one byte at a time. A line ends at '\n' or at end of file, so a last line without a
// newline is still a job. Every '\r' is dropped, so CRLF lists work, and blank lines are skipped.
static bool ReadBatch(const char *listPath, std::vector<Job> &jobs)
{
    FILE *fp = fopen(listPath, "rb");
    if (!fp)
        return false;
    std::string line;
    int c;
    do {
        c = fgetc(fp);
        if (c != EOF && c != '\n') {
            if (c != '\r')
                line += (char)c;
            continue;
        }
        if (!line.empty()) {
            Job job;
            // Each tab starts a new field, and fields past the fourth are ignored.
            // "a.bmp<TAB><TAB>out.dib" leaves rgbOut empty and sets dibOut to "out.dib".
            std::vector<std::string> fields(1);
            for (char ch : line) {
                if (ch == '\t')
                    fields.emplace_back();
                else
                    fields.back() += ch;
            }
            job.path = fields[0];
            if (fields.size() > 1)
                job.rgbOut = fields[1];
            if (fields.size() > 2)
                job.dibOut = fields[2];
            if (fields.size() > 3)
                job.rgbaOut = fields[3];
            jobs.push_back(job);
        }
        line.clear();
    } while (c != EOF);
    fclose(fp);
    return true;
}

// Returns 2 so that callers can return it directly as the exit status.
static int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "dibdump: %s\n", problem);
    fputs(USAGE, stderr);
    return 2;
}

int main(int argc, char **argv)
{
    std::vector<Job> jobs;
    // Batch mode applies only when --batch and its list are the sole arguments. Otherwise
    // "--batch" reaches the loop below and is rejected as an unknown option.
    bool batch = argc == 3 && strcmp(argv[1], "--batch") == 0;
    if (batch) {
        if (!ReadBatch(argv[2], jobs)) {
            fprintf(stderr, "dibdump: cannot read the list %s\n", argv[2]);
            return 2;
        }
    } else {
        for (int i = 1; i < argc; i++) {
            const char *arg = argv[i];
            // An option applies to the most recent FILE. Repeating an option for the same FILE
            // overwrites its OUT, so the last one wins.
            if (strcmp(arg, "--rgb") == 0 || strcmp(arg, "--rgba") == 0 || strcmp(arg, "--dib") == 0) {
                if (jobs.empty())
                    return Usage("an option comes before any FILE");
                if (i + 1 >= argc)
                    return Usage("an option lacks its OUT");
                Job &job = jobs.back();
                (strcmp(arg, "--rgb") == 0 ? job.rgbOut : strcmp(arg, "--rgba") == 0 ? job.rgbaOut : job.dibOut) =
                    argv[++i];
            } else if (arg[0] == '-' && arg[1] == '-') {
                return Usage((std::string("unknown option ") + arg).c_str());
            } else {
                jobs.push_back(Job{arg, "", "", ""});
            }
        }
        if (jobs.empty())
            return Usage(nullptr);
    }

    // The imaging component is a COM server.
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    // Batch reports are always labelled, even for a single job. Command-line reports are labelled
    // only when more than one FILE is given.
    bool named = batch || jobs.size() > 1;
    bool allOk = true;
    for (const Job &job : jobs) {
        if (named)
            printf("file: %s\n", job.path.c_str());
        std::string error;
        // A failure always goes to stderr, and also into the stdout report when reports are
        // labelled. The loop then moves on to the next job.
        if (!RunJob(job, error)) {
            allOk = false;
            fprintf(stderr, "dibdump: %s: %s\n", job.path.c_str(), error.c_str());
            if (named)
                printf("error: %s\n", error.c_str());
        }
        // Flushing after each job keeps stdout in step with the stderr messages when both go to
        // one place.
        fflush(stdout);
    }
    return allOk ? 0 : 1;
}
