// Saving an opened sequence as an AVI file, the way AVIFile clients do.
#ifndef KESTROVA_TEST_AVISAVE_H
#define KESTROVA_TEST_AVISAVE_H

#include <windows.h>
#include <vfw.h>

#include <string>

// Saves the file's video stream, and with fSound its sound stream too, as
// an uncompressed AVI at path through AVISaveV; AVISaveV's result, or the
// failure of AVIFileGetStream.  The streams are released again.
HRESULT SaveAsUncompressedAvi(PAVIFILE pfile, const std::string &path, bool fSound);

#endif
