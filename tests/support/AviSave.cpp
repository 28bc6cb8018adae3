/*
 * Gets the video stream, and the audio stream only when sound is wanted, passes cStreams of them
 * to AVISaveVW with options that set nothing but the stream type, then releases the streams.
 */
#include "AviSave.h"

#include "WineHost.h"

HRESULT SaveAsUncompressedAvi(PAVIFILE pfile, const std::string &path, bool fSound)
{
    PAVISTREAM streams[2] = {nullptr, nullptr};
    AVICOMPRESSOPTIONS options[2];
    ZeroMemory(options, sizeof(options));
    options[0].fccType = streamtypeVIDEO;
    options[1].fccType = streamtypeAUDIO;
    LPAVICOMPRESSOPTIONS pOptions[2] = {&options[0], &options[1]};
    const int cStreams = fSound ? 2 : 1;
    HRESULT hr = AVIFileGetStream(pfile, &streams[0], streamtypeVIDEO, 0);
    if (SUCCEEDED(hr) && fSound)
        hr = AVIFileGetStream(pfile, &streams[1], streamtypeAUDIO, 0);
    if (SUCCEEDED(hr))
        hr = AVISaveVW(Wide(path).c_str(), nullptr, nullptr, cStreams, streams, pOptions);
    // Both slots start null, so whichever step failed, only streams actually obtained are
    // released.
    for (PAVISTREAM ps : streams)
        if (ps != nullptr)
            AVIStreamRelease(ps);
    return hr;
}
