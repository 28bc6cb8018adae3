// The three classes of the handler, one per registered extension, and the
// interface ids of the AVIFile interfaces (defined in guids.cpp, since the
// import libraries may supply jump stubs where the GUID data should be).
#ifndef KESTROVA_GUIDS_H
#define KESTROVA_GUIDS_H

#include <windows.h>
#include <ole2.h>
#include <vfw.h>

// {D5422CDE-2567-44BD-B790-EFC141A2953F}
DEFINE_GUID(CLSID_Kestrova_DIB, 0xd5422cde, 0x2567, 0x44bd, 0xb7, 0x90, 0xef, 0xc1, 0x41, 0xa2, 0x95, 0x3f);
// {9FA3F85E-DD5C-450F-B001-70FF010144F3}
DEFINE_GUID(CLSID_Kestrova_BMP, 0x9fa3f85e, 0xdd5c, 0x450f, 0xb0, 0x01, 0x70, 0xff, 0x01, 0x01, 0x44, 0xf3);
// {B15716BB-40BF-4402-A85A-CF7C20971636}
DEFINE_GUID(CLSID_Kestrova_TGA, 0xb15716bb, 0x40bf, 0x4402, 0xa8, 0x5a, 0xcf, 0x7c, 0x20, 0x97, 0x16, 0x36);

#endif
