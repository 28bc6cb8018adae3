// LittleEndian: numbers as bitmap, TGA and RIFF files store them, read and
// written a byte at a time, so any address will do.
#ifndef KESTROVA_LITTLEENDIAN_H
#define KESTROVA_LITTLEENDIAN_H

#include <windows.h>

inline WORD GetLE16(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

inline DWORD GetLE32(const BYTE *p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

inline void PutLE32(BYTE *p, DWORD dw)
{
    p[0] = (BYTE)dw;
    p[1] = (BYTE)(dw >> 8);
    p[2] = (BYTE)(dw >> 16);
    p[3] = (BYTE)(dw >> 24);
}

#endif
