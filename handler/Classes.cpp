/*
 * Holds the handler's class table: one row for each registered extension, pairing a CLSID with the
 * frame format its objects open. It also provides lookup of a row by CLSID.
 */
#include "Classes.h"
#include "NumberedFrames.h"
#include "guids.h"

// Builds the text that reports a failed registration. For example, REGISTER_CALL("PNG") gives
// Kestrova_Register( CLSID_Kestrova_PNG, module, "PNG").
#define REGISTER_CALL(name) "Kestrova_Register( CLSID_Kestrova_" name ", module, \"" name "\")"

const HandlerClass g_HandlerClasses[] = {
    {&CLSID_Kestrova_DIB, "DIB", FRAMEFORMAT_DIB, NULL, REGISTER_CALL("DIB")},
    {&CLSID_Kestrova_BMP, "BMP", FRAMEFORMAT_DIB, NULL, REGISTER_CALL("BMP")},
    {&CLSID_Kestrova_TGA, "TGA", FRAMEFORMAT_TGA, NULL, REGISTER_CALL("TGA")},
    {&CLSID_Kestrova_PNG, "PNG", FRAMEFORMAT_WIC, NULL, REGISTER_CALL("PNG")},
    {&CLSID_Kestrova_JPG, "JPG", FRAMEFORMAT_WIC, NULL, REGISTER_CALL("JPG")},
    {&CLSID_Kestrova_JPEG, "JPEG", FRAMEFORMAT_WIC, "JPE", REGISTER_CALL("JPEG")},
    {&CLSID_Kestrova_TIF, "TIF", FRAMEFORMAT_WIC, NULL, REGISTER_CALL("TIF")},
    {&CLSID_Kestrova_TIFF, "TIFF", FRAMEFORMAT_WIC, NULL, REGISTER_CALL("TIFF")},
};

const UINT g_cHandlerClasses = ARRAYSIZE(g_HandlerClasses);

const HandlerClass *FindHandlerClass(REFCLSID clsid)
{
    // A linear scan that returns the first row whose CLSID matches.
    for (const HandlerClass &c : g_HandlerClasses)
        if (IsEqualCLSID(clsid, *c.pclsid))
            return &c;
    return NULL;
}
