#include "Classes.h"
#include "NumberedFrames.h"
#include "guids.h"

const HandlerClass g_HandlerClasses[] = {
    {&CLSID_Kestrova_DIB, "DIB", FRAMEFORMAT_DIB},
    {&CLSID_Kestrova_BMP, "BMP", FRAMEFORMAT_DIB},
    {&CLSID_Kestrova_TGA, "TGA", FRAMEFORMAT_TGA},
};

const UINT g_cHandlerClasses = ARRAYSIZE(g_HandlerClasses);

const HandlerClass *FindHandlerClass(REFCLSID clsid)
{
    for (const HandlerClass &c : g_HandlerClasses)
        if (IsEqualCLSID(clsid, *c.pclsid))
            return &c;
    return NULL;
}
