// Registration of the built KESTROVA.dll in the test prefix, read back
// through the registry view of this program (32-bit programs see the 32-bit
// class keys; AVIFile\Extensions is shared), the registry wrapper on a
// scratch key, and the task-memory holder.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "TempFolder.h"
#include "guids.h"
#include "zpx.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const char EXTENSIONS_KEY[] = "AVIFile\\Extensions";
const char SCRATCH_KEY[] = "KestrovaTestScratch";

struct ClassCase {
    const CLSID *pClsid;
    const char *extension;
    const char *name;
};
const ClassCase CLASSES[] = {
    {&CLSID_Kestrova_DIB, "DIB", "Lumavex DIB Sequence"},
    {&CLSID_Kestrova_BMP, "BMP", "Lumavex BMP Sequence"},
    {&CLSID_Kestrova_TGA, "TGA", "Lumavex TGA Sequence"},
};

std::string ClsidText(REFCLSID clsid)
{
    LPOLESTR psz = nullptr;
    if (FAILED(StringFromCLSID(clsid, &psz)))
        return "<StringFromCLSID failed>";
    std::string text;
    for (LPOLESTR p = psz; *p != 0; p++)
        text += (char)*p;
    CoTaskMemFree(psz);
    return text;
}

std::string ClassKey(const ClassCase &c)
{
    return "Clsid\\" + ClsidText(*c.pClsid);
}

// A value as text: the string itself, or what is wrong with it.
std::string ReadText(const std::string &key, const char *name)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return "<no key " + key + ">";
    char data[1024];
    DWORD type = 0, cb = sizeof(data);
    LONG rc = RegQueryValueExA(hKey, name, nullptr, &type, (BYTE *)data, &cb);
    RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS)
        return "<no value>";
    if (type != REG_SZ)
        return "<type " + std::to_string(type) + ">";
    if (cb == 0 || data[cb - 1] != '\0' || strlen(data) != cb - 1)
        return "<" + std::to_string(cb) + " bytes without one terminator>";
    return data;
}

bool KeyExists(const std::string &key)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

std::vector<std::string> SubKeys(HKEY hRoot, const std::string &key)
{
    std::vector<std::string> names;
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD i = 0; RegEnumKeyA(hKey, i, name, sizeof(name)) == ERROR_SUCCESS; i++)
        names.push_back(name);
    RegCloseKey(hKey);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ValueNames(const std::string &key)
{
    std::vector<std::string> names;
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return names;
    char name[256];
    DWORD cch = sizeof(name);
    for (DWORD i = 0; RegEnumValueA(hKey, i, name, &cch, nullptr, nullptr, nullptr, nullptr)
                      == ERROR_SUCCESS;
         i++, cch = sizeof(name))
        names.push_back(name);
    RegCloseKey(hKey);
    std::sort(names.begin(), names.end());
    return names;
}

// The platform headers of our target version lack RegDeleteTree.
void DeleteTree(HKEY hRoot, const std::string &key)
{
    for (const std::string &sub : SubKeys(hRoot, key))
        DeleteTree(hRoot, key + "\\" + sub);
    RegDeleteKeyA(hRoot, key.c_str());
}

// A key with its values and subkeys, to put a shared key back exactly.
struct KeyImage {
    struct Value {
        std::string name;
        DWORD type;
        std::string data;
        bool operator==(const Value &o) const
        {
            return name == o.name && type == o.type && data == o.data;
        }
    };
    std::vector<Value> values;
    std::vector<std::pair<std::string, KeyImage>> subkeys;

    bool operator==(const KeyImage &o) const { return values == o.values && subkeys == o.subkeys; }

    static bool Take(HKEY hRoot, const std::string &key, KeyImage *pImage)
    {
        HKEY hKey;
        if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        char name[256];
        BYTE data[4096];
        for (DWORD i = 0;; i++) {
            DWORD cchName = sizeof(name), cbData = sizeof(data), type = 0;
            if (RegEnumValueA(hKey, i, name, &cchName, nullptr, &type, data, &cbData)
                != ERROR_SUCCESS)
                break;
            pImage->values.push_back({name, type, std::string((char *)data, cbData)});
        }
        RegCloseKey(hKey);
        std::sort(pImage->values.begin(), pImage->values.end(),
                  [](const Value &a, const Value &b) { return a.name < b.name; });
        for (const std::string &sub : SubKeys(hRoot, key)) {
            pImage->subkeys.push_back({sub, KeyImage()});
            if (!Take(hRoot, key + "\\" + sub, &pImage->subkeys.back().second))
                return false;
        }
        return true;
    }

    bool Write(HKEY hRoot, const std::string &key) const
    {
        HKEY hKey;
        if (RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                            nullptr)
            != ERROR_SUCCESS)
            return false;
        bool fOk = true;
        for (const Value &v : values)
            fOk &= RegSetValueExA(hKey, v.name.c_str(), 0, v.type, (const BYTE *)v.data.data(),
                                  (DWORD)v.data.size())
                   == ERROR_SUCCESS;
        RegCloseKey(hKey);
        for (const auto &sub : subkeys)
            fOk &= sub.second.Write(hRoot, key + "\\" + sub.first);
        return fOk;
    }
};

// Takes AVIFile\Extensions away for its lifetime and puts it back exactly:
// every other program of the prefix relies on it.
class ExtensionsRemoved {
public:
    ExtensionsRemoved()
    {
        m_fSaved = KeyImage::Take(HKEY_CLASSES_ROOT, EXTENSIONS_KEY, &m_image);
        EXPECT_TRUE(m_fSaved) << "cannot read " << EXTENSIONS_KEY;
        if (m_fSaved)
            DeleteTree(HKEY_CLASSES_ROOT, EXTENSIONS_KEY);
    }
    ~ExtensionsRemoved()
    {
        if (!m_fSaved)
            return;
        DeleteTree(HKEY_CLASSES_ROOT, EXTENSIONS_KEY);
        EXPECT_TRUE(m_image.Write(HKEY_CLASSES_ROOT, EXTENSIONS_KEY));
    }
    ExtensionsRemoved(const ExtensionsRemoved &) = delete;
    ExtensionsRemoved &operator=(const ExtensionsRemoved &) = delete;

    bool m_fSaved;
    KeyImage m_image;
};

std::string Folder(const std::string &path)
{
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string ExeFolder()
{
    char szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, szPath, sizeof(szPath));
    return Folder(std::string(szPath, cch));
}

std::string LongPath(const std::string &path)
{
    char sz[MAX_PATH];
    DWORD cch = GetLongPathNameA(path.c_str(), sz, sizeof(sz));
    return cch != 0 && cch < sizeof(sz) ? std::string(sz, cch) : "<no long form of " + path + ">";
}

std::string ShortPath(const std::string &path)
{
    char sz[MAX_PATH];
    DWORD cch = GetShortPathNameA(path.c_str(), sz, sizeof(sz));
    return cch != 0 && cch < sizeof(sz) ? std::string(sz, cch) : "<no short form of " + path + ">";
}

typedef HRESULT(STDAPICALLTYPE *ServerFn)(void);

// KESTROVA.dll loaded from a path for the object's lifetime.
class ServerLibrary {
public:
    explicit ServerLibrary(const std::string &path)
    {
        m_hModule = LoadLibraryA(path.c_str());
        EXPECT_NE(nullptr, m_hModule) << path << ", error " << GetLastError();
    }
    ~ServerLibrary()
    {
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
    }
    ServerLibrary(const ServerLibrary &) = delete;
    ServerLibrary &operator=(const ServerLibrary &) = delete;

    HRESULT Call(const char *name) const
    {
        ServerFn fn = reinterpret_cast<ServerFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, name)));
        if (fn == nullptr) {
            ADD_FAILURE() << "no export " << name;
            return E_FAIL;
        }
        return fn();
    }
    HRESULT Register() const { return Call("DllRegisterServer"); }
    HRESULT Unregister() const { return Call("DllUnregisterServer"); }

    // What InprocServer32 must hold.
    std::string LongFileName() const
    {
        char sz[MAX_PATH];
        DWORD cch = GetModuleFileNameA(m_hModule, sz, sizeof(sz));
        return LongPath(std::string(sz, cch));
    }
    // The start of this module's report lines.
    std::string ReportPrefix() const
    {
        char sz[MAX_PATH];
        DWORD cch = GetModuleFileNameA(m_hModule, sz, sizeof(sz));
        std::string path(sz, cch);
        return path.substr(path.find_last_of("\\/") + 1) + ": " + ThreadTag() + ":";
    }

    HMODULE m_hModule;
};

// The built library beside this program, where the other test programs
// expect the registration to point.
std::string BuiltServerPath()
{
    return ExeFolder() + "KESTROVA.dll";
}

// Registers the built library again when it goes, after a test registered
// a copy elsewhere.
struct BuiltServerRegisteredAtEnd {
    ~BuiltServerRegisteredAtEnd()
    {
        ServerLibrary server(BuiltServerPath());
        EXPECT_EQ(S_OK, server.Register());
    }
};

// The class entries of one view, for a server at server32 with its 16-bit
// companion named as server16.
void ExpectClassEntries(const std::string &server32, const std::string &server16)
{
    for (const ClassCase &c : CLASSES) {
        SCOPED_TRACE(c.extension);
        const std::string key = ClassKey(c);
        EXPECT_EQ(c.name, ReadText(key, ""));
        EXPECT_EQ("3", ReadText(key + "\\AVIFile", ""));
        EXPECT_EQ(server16, ReadText(key + "\\InprocServer", ""));
        EXPECT_EQ(server32, ReadText(key + "\\InprocServer32", ""));
        EXPECT_EQ("Apartment", ReadText(key + "\\InprocServer32", "ThreadingModel"));

        // Nothing more, and nothing twice.
        EXPECT_EQ((std::vector<std::string>{"AVIFile", "InprocServer", "InprocServer32"}),
                  SubKeys(HKEY_CLASSES_ROOT, key));
        EXPECT_EQ(std::vector<std::string>{""}, ValueNames(key));
        EXPECT_EQ(std::vector<std::string>{""}, ValueNames(key + "\\AVIFile"));
        EXPECT_EQ(std::vector<std::string>{""}, ValueNames(key + "\\InprocServer"));
        EXPECT_EQ((std::vector<std::string>{"", "ThreadingModel"}),
                  ValueNames(key + "\\InprocServer32"));
        EXPECT_EQ(std::vector<std::string>{}, SubKeys(HKEY_CLASSES_ROOT, key + "\\InprocServer32"));
    }
}

void ExpectExtensionEntries()
{
    for (const ClassCase &c : CLASSES) {
        SCOPED_TRACE(c.extension);
        const std::string key = std::string(EXTENSIONS_KEY) + "\\" + c.extension;
        EXPECT_EQ(ClsidText(*c.pClsid), ReadText(key, ""));
        EXPECT_EQ(std::vector<std::string>{""}, ValueNames(key));
    }
}

// Report lines with their line numbers taken out: "(#:123)" becomes "(#:N)".
std::vector<std::string> WithoutLineNumbers(const std::vector<std::string> &texts)
{
    std::vector<std::string> lines;
    for (std::string text : texts) {
        size_t at = text.find("(#:");
        if (at != std::string::npos) {
            size_t end = text.find(')', at);
            if (end != std::string::npos)
                text.replace(at, end - at, "(#:N");
        }
        lines.push_back(text);
    }
    return lines;
}

std::string Report(const std::string &prefix, const char *source, const std::string &text)
{
    return prefix + "ZPX_VERIFY failed: in " + source + " (#:N) " + text + "\n";
}

std::string ThisProgramPrefix()
{
    return ThisModuleName() + ": " + ThreadTag() + ":";
}

} // namespace

// ---- DllRegisterServer and DllUnregisterServer ----------------------------

TEST(Registration, WritesEachClassAndKeepsItOnUnregister)
{
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    const std::string server32 = server.LongFileName();
    const std::string server16 = Folder(server32) + "KESTR16.DLL";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(server16.c_str()))
        << server16 << " must not exist for this test";

    for (int pass = 1; pass <= 2; pass++) {
        SCOPED_TRACE("registration " + std::to_string(pass));
        DebugOutputCapture capture;
        EXPECT_EQ(S_OK, server.Register());
        EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
        ExpectClassEntries(server32, server16);
        ExpectExtensionEntries();
    }

    // The platform's own extensions are left alone; ours appear once each.
    std::vector<std::string> extensions = SubKeys(HKEY_CLASSES_ROOT, EXTENSIONS_KEY);
    for (const char *ext : {"AU", "AVI", "WAV", "BMP", "DIB", "TGA"})
        EXPECT_EQ(1, std::count(extensions.begin(), extensions.end(), std::string(ext))) << ext;

    EXPECT_EQ(S_OK, server.Unregister());
    ExpectClassEntries(server32, server16);
    ExpectExtensionEntries();
}

// A copy in a folder with a long name, so that the short form of the
// companion's path differs from the long one.
TEST(Registration, CompanionPathIsShortOnlyWhenTheFileExists)
{
    BuiltServerRegisteredAtEnd restore;
    TempFolder folder("Kestrova registration ");
    const std::string copy = folder.Path() + "KESTROVA.dll";
    ASSERT_TRUE(CopyFileA(BuiltServerPath().c_str(), copy.c_str(), TRUE))
        << "error " << GetLastError();
    const std::string companion = LongPath(folder.Path()) + "KESTR16.DLL";
    {
        ServerLibrary server(copy);
        ASSERT_NE(nullptr, server.m_hModule);
        const std::string server32 = server.LongFileName();
        EXPECT_EQ(LongPath(copy), server32);

        EXPECT_EQ(S_OK, server.Register());
        ExpectClassEntries(server32, companion);

        ASSERT_TRUE(folder.Touch({"KESTR16.DLL"}));
        const std::string shortCompanion = ShortPath(companion);
        ASSERT_NE(companion, shortCompanion);
        EXPECT_EQ(S_OK, server.Register());
        ExpectClassEntries(server32, shortCompanion);
        ExpectExtensionEntries();
    }
}

TEST(Registration, ThroughRegsvr32)
{
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    const std::string server32 = server.LongFileName();

    // Spoil this view's class entries, so that only the tool can mend them.
    for (const ClassCase &c : CLASSES) {
        std::string key = ClassKey(c) + "\\InprocServer32";
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, "spoilt", 6));
    }

    std::string command = "regsvr32.exe /s \"" + BuiltServerPath() + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
        << command << ", error " << GetLastError();
    DWORD wait = WaitForSingleObject(pi.hProcess, 60000);
    DWORD exitCode = 0xdeadbeef;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, wait) << command;
    EXPECT_EQ(0u, exitCode) << command;

    ExpectClassEntries(server32, Folder(server32) + "KESTR16.DLL");
    ExpectExtensionEntries();
}

TEST(Registration, WithoutExtensionsKeyWritesTheClassesOnly)
{
    KeyImage before;
    ASSERT_TRUE(KeyImage::Take(HKEY_CLASSES_ROOT, EXTENSIONS_KEY, &before));
    {
        ExtensionsRemoved removed;
        ASSERT_TRUE(removed.m_fSaved);
        ASSERT_FALSE(KeyExists(EXTENSIONS_KEY));

        ServerLibrary server(BuiltServerPath());
        ASSERT_NE(nullptr, server.m_hModule);
        const std::string server32 = server.LongFileName();
        DebugOutputCapture capture;
        EXPECT_EQ(S_OK, server.Register());

        ExpectClassEntries(server32, Folder(server32) + "KESTR16.DLL");
        EXPECT_FALSE(KeyExists(EXTENSIONS_KEY));

        // Per class: the wrapper's failed open, then the class's failure.
        const std::string prefix = server.ReportPrefix();
        std::vector<std::string> expected;
        for (const ClassCase &c : CLASSES) {
            expected.push_back(
                Report(prefix, "REGKEY", "fOk=REG_OK(RegOpenKey(hKey, SubKey, &m_hKey))"));
            expected.push_back(Report(prefix, "FACTORY",
                                      std::string("Kestrova_Register( CLSID_Kestrova_")
                                          + c.extension + ", module, \"" + c.extension
                                          + "\")"));
        }
        EXPECT_EQ(expected, WithoutLineNumbers(capture.Texts()));
    }
    KeyImage after;
    ASSERT_TRUE(KeyImage::Take(HKEY_CLASSES_ROOT, EXTENSIONS_KEY, &after));
    EXPECT_TRUE(before == after) << EXTENSIONS_KEY << " was not put back as it was";
}

// ---- CRegistryKey ---------------------------------------------------------

namespace {

const char OPEN_FAILED[] = "fOk=REG_OK(RegOpenKey(hKey, SubKey, &m_hKey))";

// HKCR\KestrovaTestScratch with one subkey Inner, gone afterwards.
class ScratchKey {
public:
    ScratchKey()
    {
        DeleteTree(HKEY_CLASSES_ROOT, SCRATCH_KEY);
        HKEY hKey;
        std::string inner = std::string(SCRATCH_KEY) + "\\Inner";
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, inner.c_str(), &hKey));
        RegCloseKey(hKey);
    }
    ~ScratchKey() { DeleteTree(HKEY_CLASSES_ROOT, SCRATCH_KEY); }
    ScratchKey(const ScratchKey &) = delete;
    ScratchKey &operator=(const ScratchKey &) = delete;

    static std::string Sub(const char *name) { return std::string(SCRATCH_KEY) + "\\" + name; }
};

} // namespace

TEST(RegistryKey, OpenMovesDownAndStaysPutOnFailure)
{
    ScratchKey scratch;
    DebugOutputCapture capture;
    CRegistryKey key(SCRATCH_KEY);
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    HKEY hScratch = key.m_hKey;
    ASSERT_NE(nullptr, hScratch);
    ASSERT_NE(HKEY_CLASSES_ROOT, hScratch);

    EXPECT_FALSE(key.Open("Missing"));
    EXPECT_EQ(hScratch, key.m_hKey);
    EXPECT_EQ(std::vector<std::string>{Report(ThisProgramPrefix(), "REGKEY", OPEN_FAILED)},
              WithoutLineNumbers(capture.Texts()));
    capture.Clear();

    // Still open, and still the same key: also after an empty subkey, which
    // gives back the key itself.
    EXPECT_TRUE(key.SetValue("Where", "scratch"));
    EXPECT_TRUE(key.Open(""));
    EXPECT_EQ(hScratch, key.m_hKey);
    EXPECT_TRUE(key.SetValue("Again", "scratch"));
    EXPECT_EQ("scratch", ReadText(SCRATCH_KEY, "Where"));
    EXPECT_EQ("scratch", ReadText(SCRATCH_KEY, "Again"));

    EXPECT_TRUE(key.Open("Inner"));
    EXPECT_TRUE(key.SetValue("Where", "inner"));
    EXPECT_EQ("inner", ReadText(ScratchKey::Sub("Inner"), "Where"));

    EXPECT_TRUE(key.Close());
    EXPECT_EQ(nullptr, key.m_hKey);
    EXPECT_FALSE(key.Close());

    // From no key, Open starts at the root.
    EXPECT_TRUE(key.Open(ScratchKey::Sub("Inner").c_str()));
    EXPECT_TRUE(key.SetValue("From", "root"));
    EXPECT_EQ("root", ReadText(ScratchKey::Sub("Inner"), "From"));
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
}

TEST(RegistryKey, RootIsKeptAndNeverClosed)
{
    ScratchKey scratch;
    {
        SCOPED_TRACE("constructed on a missing key");
        DebugOutputCapture capture;
        CRegistryKey key("KestrovaTestMissing");
        EXPECT_EQ(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_EQ((std::vector<std::string>{Report(ThisProgramPrefix(), "REGKEY", OPEN_FAILED),
                                            Report(ThisProgramPrefix(), "REGKEY", "Open(SubKey)")}),
                  WithoutLineNumbers(capture.Texts()));
        EXPECT_FALSE(key.Close());
        EXPECT_EQ(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_TRUE(key.Open(SCRATCH_KEY));
        EXPECT_NE(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_TRUE(key.SetValue("Where", "scratch"));
        EXPECT_EQ("scratch", ReadText(SCRATCH_KEY, "Where"));
    }
    {
        SCOPED_TRACE("OpenRoot");
        DebugOutputCapture capture;
        CRegistryKey key(ScratchKey::Sub("Inner").c_str());
        EXPECT_TRUE(key.OpenRoot());
        EXPECT_EQ(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_TRUE(key.OpenRoot());
        EXPECT_EQ(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_FALSE(key.Close());
        EXPECT_EQ(HKEY_CLASSES_ROOT, key.m_hKey);
        EXPECT_TRUE(key.Open(SCRATCH_KEY));
        EXPECT_TRUE(key.Open("Inner"));
        EXPECT_TRUE(key.SetValue("Where", "inner"));
        EXPECT_EQ("inner", ReadText(ScratchKey::Sub("Inner"), "Where"));
        EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    }
    // The root is still usable by everyone else.
    EXPECT_TRUE(KeyExists(SCRATCH_KEY));
}

TEST(RegistryKey, WritesSubkeysAndValues)
{
    ScratchKey scratch;
    DebugOutputCapture capture;
    CRegistryKey key(SCRATCH_KEY);
    HKEY hScratch = key.m_hKey;

    EXPECT_TRUE(key.CreateSubKeyValued("A", "alpha"));
    EXPECT_EQ(hScratch, key.m_hKey);
    EXPECT_EQ("alpha", ReadText(ScratchKey::Sub("A"), ""));
    EXPECT_TRUE(key.CreateSubKeyValued("A", "beta"));
    EXPECT_EQ("beta", ReadText(ScratchKey::Sub("A"), ""));
    EXPECT_TRUE(key.CreateSubKeyValued("Blank", ""));
    EXPECT_EQ("", ReadText(ScratchKey::Sub("Blank"), ""));
    EXPECT_EQ((std::vector<std::string>{"A", "Blank", "Inner"}),
              SubKeys(HKEY_CLASSES_ROOT, SCRATCH_KEY));

    // ReadText also checks that the byte count covers exactly one terminator.
    EXPECT_TRUE(key.SetValue("ThreadingModel", "Apartment"));
    EXPECT_EQ("Apartment", ReadText(SCRATCH_KEY, "ThreadingModel"));
    EXPECT_TRUE(key.SetValue("ThreadingModel", "Both"));
    EXPECT_EQ("Both", ReadText(SCRATCH_KEY, "ThreadingModel"));
    EXPECT_TRUE(key.SetValue("Empty", ""));
    EXPECT_EQ("", ReadText(SCRATCH_KEY, "Empty"));

    EXPECT_TRUE(key.DeleteSubKey("A"));
    EXPECT_FALSE(key.DeleteSubKey("A"));
    EXPECT_EQ((std::vector<std::string>{"Blank", "Inner"}),
              SubKeys(HKEY_CLASSES_ROOT, SCRATCH_KEY));
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());

    // On no key nothing can be written; only SetValue reports it.
    EXPECT_TRUE(key.Close());
    EXPECT_FALSE(key.CreateSubKeyValued("C", "gamma"));
    EXPECT_FALSE(key.DeleteSubKey("Blank"));
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    EXPECT_FALSE(key.SetValue("Name", "value"));
    ASSERT_EQ(1u, capture.Texts().size());
    EXPECT_EQ(0u, capture.Texts()[0].find(ThisProgramPrefix() + "ZPX_VERIFY failed: in REGKEY (#:"))
        << capture.Texts()[0];
    EXPECT_EQ((std::vector<std::string>{"Blank", "Inner"}),
              SubKeys(HKEY_CLASSES_ROOT, SCRATCH_KEY));
}

// ---- task memory ----------------------------------------------------------

namespace {

// Watches the task allocator: records every block freed through it.
class FreeSpy : public IMallocSpy {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
            *ppv = static_cast<IMallocSpy *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override { return cb; }
    STDMETHODIMP_(void *) PostAlloc(void *p) override { return p; }
    STDMETHODIMP_(void *) PreFree(void *p, BOOL) override
    {
        m_freed.push_back(p);
        return p;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void *p, SIZE_T cb, void **pp, BOOL) override
    {
        *pp = p;
        return cb;
    }
    STDMETHODIMP_(void *) PostRealloc(void *p, BOOL) override { return p; }
    STDMETHODIMP_(void *) PreGetSize(void *p, BOOL) override { return p; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    STDMETHODIMP_(void *) PreDidAlloc(void *p, BOOL) override { return p; }
    STDMETHODIMP_(int) PostDidAlloc(void *, BOOL, int fActual) override { return fActual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    std::vector<void *> m_freed;
};

} // namespace

TEST(TaskMemory, HolderFreesItsBlockOnceThroughTheTaskAllocator)
{
    {
        DebugOutputCapture capture;
        CTaskAllocator allocator;
        EXPECT_NE(nullptr, allocator.m_pMalloc);
        EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    }

    FreeSpy spy;
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(&spy));
    LPOLESTR psz = nullptr;
    HRESULT hr = StringFromCLSID(CLSID_Kestrova_TGA, &psz);
    {
        CTaskMemHolder empty;
        CTaskMemHolder holder(psz);
    }
    EXPECT_EQ(S_OK, CoRevokeMallocSpy());
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(std::vector<void *>{psz}, spy.m_freed);
}
