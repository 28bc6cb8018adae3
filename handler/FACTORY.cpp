// The COM entry points: class objects for the three classes, and whether
// the library may be unloaded.
#include "Classes.h"
#include "FrameSEQ.h"
#include "Server.h"
#include "framework_wnd.h"
#include "guids.h"

#include <new>

static const char THIS_FILE[] = "FACTORY";

volatile LONG g_cObjects = 0;
volatile LONG g_cLocks = 0;

HMODULE KestrovaModule()
{
    // The handle the entry point was given, whatever the file is called.
    return AfxGetInstanceHandle();
}

namespace {

bool IsOurClass(REFCLSID clsid)
{
    return FindHandlerClass(clsid) != NULL;
}

// One per DllGetClassObject call.  Factories are not counted: a client
// that keeps one between calls locks the server.
class CClassFactory : public IClassFactory {
public:
    explicit CClassFactory(REFCLSID clsid) : m_cRef(1), m_clsid(clsid) {}
    virtual ~CClassFactory() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv == NULL)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            AddRef();
            *ppv = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_cRef); }

    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG cRef = (ULONG)InterlockedDecrement(&m_cRef);
        if (cRef == 0)
            delete this;
        return cRef;
    }

    STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!IsOurClass(m_clsid)) {
            if (ppv != NULL)
                *ppv = NULL;
            return E_UNEXPECTED;
        }
        HRESULT hr;
        ZPX_VERIFY(SUCCEEDED(hr = CFrameSEQ::Create(pUnkOuter, riid, ppv, m_clsid)));
        return hr;
    }

    STDMETHODIMP LockServer(BOOL fLock) override
    {
        if (fLock) {
            InterlockedIncrement(&g_cLocks);
        } else {
            // Never below 0, also when two threads unlock at once.
            LONG lCount;
            do {
                lCount = g_cLocks;
                if (lCount <= 0)
                    break;
            } while (InterlockedCompareExchange(&g_cLocks, lCount - 1, lCount) != lCount);
        }
        return S_OK;
    }

private:
    volatile LONG m_cRef;
    CLSID m_clsid;
};

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    CClassFactory *pFactory = new (std::nothrow) CClassFactory(rclsid);
    if (pFactory == NULL)
        return E_OUTOFMEMORY;
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        delete pFactory;
        return hr;
    }
    pFactory->Release();
    return hr;
}

STDAPI DllCanUnloadNow(void)
{
    return g_cLocks == 0 && g_cObjects == 0 ? S_OK : S_FALSE;
}
