/*
 * Maps window handles to CWnd objects for each thread. Dialogs are attached while they are up and
 * are found again by FromHandle. Any other handle gets a temporary wrapper, owned by the map until
 * DeleteTempMap frees them all.
 */
#include "framework_wnd.h"

#include <map>
#include <memory>

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {

// Window objects by handle, per thread: the permanent ones are the
// dialogs while they are up; temporaries wrap windows that are not ours.
struct HandleMaps {
    std::map<HWND, CWnd *> permanent;
    std::map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMaps &Maps()
{
    // Each thread has its own maps, so a handle looked up from another thread misses this thread's
    // entries.
    static thread_local HandleMaps maps;
    return maps;
}

} // namespace

void FwAttachWindow(CWnd *pWnd, HWND hWnd)
{
    pWnd->m_hWnd = hWnd;
    Maps().permanent[hWnd] = pWnd;
}

void FwDetachWindow(CWnd *pWnd)
{
    if (pWnd->m_hWnd != NULL)
        Maps().permanent.erase(pWnd->m_hWnd);
    pWnd->m_hWnd = NULL;
}

CWnd::CWnd()
    : m_hWnd(NULL)
{
}

CWnd::~CWnd()
{
    if (m_hWnd != NULL) {
        auto &permanent = Maps().permanent;
        auto it = permanent.find(m_hWnd);
        // Removes only its own entry, not one that a newer object holds for the same handle.
        if (it != permanent.end() && it->second == this)
            permanent.erase(it);
    }
}

CWnd *CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == NULL)
        return NULL;
    HandleMaps &maps = Maps();
    auto it = maps.permanent.find(hWnd);
    if (it != maps.permanent.end())
        return it->second;
    // A temporary wrapper is reused for later lookups of the same handle, and its pointer stays
    // valid only until DeleteTempMap.
    std::unique_ptr<CWnd> &temporary = maps.temporary[hWnd];
    if (!temporary) {
        temporary.reset(new CWnd);
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

void CWnd::DeleteTempMap()
{
    Maps().temporary.clear();
}

CWnd *CWnd::GetDlgItem(int nID) const
{
    // A missing control gives NULL.
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}
