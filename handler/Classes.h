// The classes of the handler: one per registered extension, each with the
// format of the frame files that its objects open.
#ifndef KESTROVA_CLASSES_H
#define KESTROVA_CLASSES_H

#include <windows.h>

struct HandlerClass {
    const CLSID *pclsid;
    LPCSTR lpszExtension;      // as registered under AVIFile\Extensions
    int nFrameFormat;          // FRAMEFORMAT_DIB, FRAMEFORMAT_TGA, ...
    // Another extension entry for the class, or NULL: AVIFile may look up
    // only the first three letters of an extension (.jpeg as JPE).
    LPCSTR lpszAlias;
    LPCSTR lpszRegisterCall;   // the text a failed registration is reported with
};

extern const HandlerClass g_HandlerClasses[];
extern const UINT g_cHandlerClasses;

// The row of clsid, or NULL when it is none of ours.
const HandlerClass *FindHandlerClass(REFCLSID clsid);

#endif
