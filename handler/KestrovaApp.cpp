// The library's module object.
#include "framework_wnd.h"
#include "zpx.h"

namespace {

class CKestrovaApp : public CWinApp {
public:
    CKestrovaApp() = default;
};

// Constructed first of the library's static objects.
CKestrovaApp g_theApp __attribute__((init_priority(ZPX_INIT_MODULE)));

} // namespace
