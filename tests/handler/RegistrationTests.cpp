// Registration and unregistration of the built KESTROVA.dll in the test
// prefix, read back through the registry view of this program (32-bit
// programs see the 32-bit class keys; AVIFile\Extensions is shared, so the
// other view's class keys count too), the registry wrapper on a scratch
// key, and the task-memory holder.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "TempFolder.h"
#include "WineHost.h"
#include "guids.h"
#include "zpx.h"

#include <olectl.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char EXTENSIONS_KEY[] = "AVIFile\\Extensions";
const char SCRATCH_KEY[] = "KestrovaTestScratch";
// Not ours: stands for another handler registered for one of our extensions.
const char FOREIGN_CLSID[] = "{0D9E7E52-3C41-4B8A-9F0E-6A1B2C3D4E5F}";

// The registry view of the other bitness, where the other build registers.
#ifdef _WIN64
const REGSAM OTHER_VIEW = KEY_WOW64_32KEY;
#else
const REGSAM OTHER_VIEW = KEY_WOW64_64KEY;
#endif

struct ClassCase {
    const CLSID *pClsid;
    const char *extension;
    const char *name;
};
const ClassCase CLASSES[] = {
    {&CLSID_Kestrova_DIB, "DIB", "Lumavex DIB Sequence"},
    {&CLSID_Kestrova_BMP, "BMP", "Lumavex BMP Sequence"},
    {&CLSID_Kestrova_TGA, "TGA", "Lumavex TGA Sequence"},
    {&CLSID_Kestrova_PNG, "PNG", "Lumavex PNG Sequence"},
    {&CLSID_Kestrova_JPG, "JPG", "Lumavex JPG Sequence"},
    {&CLSID_Kestrova_JPEG, "JPEG", "Lumavex JPEG Sequence"},
    {&CLSID_Kestrova_TIF, "TIF", "Lumavex TIF Sequence"},
    {&CLSID_Kestrova_TIFF, "TIFF", "Lumavex TIFF Sequence"},
};
// Extension entries of a class beyond its own: AVIFile may look up only
// the first three letters of an extension, so .jpeg files are found as JPE.
const ClassCase ALIASES[] = {
    {&CLSID_Kestrova_JPEG, "JPE", "Lumavex JPEG Sequence"},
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

std::string ExtensionKey(const ClassCase &c)
{
    return std::string(EXTENSIONS_KEY) + "\\" + c.extension;
}

// A value as text: the string itself, or what is wrong with it.
std::string ReadText(const std::string &key, const char *name, REGSAM view = 0)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS)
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

bool KeyExists(const std::string &key, REGSAM view = 0)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

std::vector<std::string> SubKeys(HKEY hRoot, const std::string &key, REGSAM view = 0)
{
    std::vector<std::string> names;
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS)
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

// The platform headers of our target version lack RegDeleteTree and
// RegDeleteKeyEx.
typedef LONG(WINAPI *RegDeleteKeyExFn)(HKEY, LPCSTR, REGSAM, DWORD);

LONG DeleteKeyInView(HKEY hRoot, const std::string &key, REGSAM view)
{
    if (view == 0)
        return RegDeleteKeyA(hRoot, key.c_str());
    auto fn = reinterpret_cast<RegDeleteKeyExFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("advapi32"), "RegDeleteKeyExA")));
    return fn != nullptr ? fn(hRoot, key.c_str(), view, 0) : ERROR_CALL_NOT_IMPLEMENTED;
}

void DeleteTree(HKEY hRoot, const std::string &key, REGSAM view = 0)
{
    for (const std::string &sub : SubKeys(hRoot, key, view))
        DeleteTree(hRoot, key + "\\" + sub, view);
    DeleteKeyInView(hRoot, key, view);
}

void WriteText(const std::string &key, const char *value, REGSAM view = 0)
{
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | view, nullptr, &hKey, nullptr))
        << key;
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(hKey, nullptr, 0, REG_SZ, (const BYTE *)value, lstrlenA(value) + 1))
        << key;
    RegCloseKey(hKey);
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

    static bool Take(HKEY hRoot, const std::string &key, KeyImage *pImage, REGSAM view = 0)
    {
        HKEY hKey;
        if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS)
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
        for (const std::string &sub : SubKeys(hRoot, key, view)) {
            pImage->subkeys.push_back({sub, KeyImage()});
            if (!Take(hRoot, key + "\\" + sub, &pImage->subkeys.back().second, view))
                return false;
        }
        return true;
    }

    bool Write(HKEY hRoot, const std::string &key, REGSAM view = 0) const
    {
        HKEY hKey;
        if (RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                            &hKey, nullptr)
            != ERROR_SUCCESS)
            return false;
        bool fOk = true;
        for (const Value &v : values)
            fOk &= RegSetValueExA(hKey, v.name.c_str(), 0, v.type, (const BYTE *)v.data.data(),
                                  (DWORD)v.data.size())
                   == ERROR_SUCCESS;
        RegCloseKey(hKey);
        for (const auto &sub : subkeys)
            fOk &= sub.second.Write(hRoot, key + "\\" + sub.first, view);
        return fOk;
    }
};

// Takes a key away (in one registry view) for its lifetime and puts it back
// exactly: other programs of the prefix rely on it.
class KeyRemoved {
public:
    explicit KeyRemoved(const std::string &key, REGSAM view = 0) : m_key(key), m_view(view)
    {
        m_fSaved = KeyImage::Take(HKEY_CLASSES_ROOT, key, &m_image, view);
        if (m_fSaved)
            DeleteTree(HKEY_CLASSES_ROOT, key, view);
    }
    ~KeyRemoved()
    {
        DeleteTree(HKEY_CLASSES_ROOT, m_key, m_view);
        if (m_fSaved) {
            EXPECT_TRUE(m_image.Write(HKEY_CLASSES_ROOT, m_key, m_view)) << m_key;
        }
    }
    KeyRemoved(const KeyRemoved &) = delete;
    KeyRemoved &operator=(const KeyRemoved &) = delete;

    bool m_fSaved;

private:
    std::string m_key;
    REGSAM m_view;
    KeyImage m_image;
};

// The other build's registration, hidden for a test's lifetime: while the
// other view has a class, unregistering keeps its extension entry.
class OtherViewHidden {
public:
    OtherViewHidden()
    {
        for (const ClassCase &c : CLASSES)
            m_keys.push_back(std::make_unique<KeyRemoved>(ClassKey(c), OTHER_VIEW));
    }

private:
    std::vector<std::unique_ptr<KeyRemoved>> m_keys;
};

// A key whose access list is replaced for the object's lifetime.  Wine
// enforces the list when a key is opened or a value set, not when a key is
// deleted.
class KeyAccessDenied {
public:
    KeyAccessDenied(const std::string &key, const char *sddl) : m_key(key)
    {
        HKEY hKey;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0,
                                               READ_CONTROL | WRITE_DAC, &hKey))
            << key;
        DWORD cb = sizeof(m_saved);
        EXPECT_EQ(ERROR_SUCCESS, RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, m_saved, &cb));
        PSECURITY_DESCRIPTOR pSd = nullptr;
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                         &pSd, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSd)) << key;
        LocalFree(pSd);
        RegCloseKey(hKey);
    }
    ~KeyAccessDenied()
    {
        HKEY hKey;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, m_key.c_str(), 0, WRITE_DAC, &hKey) != ERROR_SUCCESS)
            return;
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, m_saved));
        RegCloseKey(hKey);
    }
    KeyAccessDenied(const KeyAccessDenied &) = delete;
    KeyAccessDenied &operator=(const KeyAccessDenied &) = delete;

private:
    std::string m_key;
    BYTE m_saved[4096];
};

std::string Folder(const std::string &path)
{
    return path.substr(0, path.find_last_of("\\/") + 1);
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
// a copy elsewhere or unregistered it.
struct BuiltServerRegisteredAtEnd {
    ~BuiltServerRegisteredAtEnd()
    {
        ServerLibrary server(BuiltServerPath());
        EXPECT_EQ(S_OK, server.Register());
    }
};

// regsvr32 of this program's bitness; its exit code.
int RunRegsvr32(const std::string &arguments)
{
    return RunProgram("regsvr32.exe " + arguments);
}

// The class entries of one view, for a server at server32 with its 16-bit
// companion named as server16.
void ExpectClassEntries(const ClassCase &c, const std::string &server32,
                        const std::string &server16)
{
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

void ExpectClassEntries(const std::string &server32, const std::string &server16)
{
    for (const ClassCase &c : CLASSES)
        ExpectClassEntries(c, server32, server16);
}

void ExpectExtensionEntry(const ClassCase &c)
{
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(ClsidText(*c.pClsid), ReadText(ExtensionKey(c), ""));
    EXPECT_EQ(std::vector<std::string>{""}, ValueNames(ExtensionKey(c)));
}

void ExpectExtensionEntries()
{
    for (const ClassCase &c : CLASSES)
        ExpectExtensionEntry(c);
    for (const ClassCase &c : ALIASES)
        ExpectExtensionEntry(c);
}

// Neither the class key in this view nor the extension entry.
void ExpectNoEntries()
{
    for (const ClassCase &c : CLASSES) {
        SCOPED_TRACE(c.extension);
        EXPECT_FALSE(KeyExists(ClassKey(c)));
        EXPECT_FALSE(KeyExists(ExtensionKey(c)));
    }
    for (const ClassCase &c : ALIASES)
        EXPECT_FALSE(KeyExists(ExtensionKey(c))) << c.extension;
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

std::string Lowercase(std::string text)
{
    for (char &ch : text)
        ch = (char)tolower((unsigned char)ch);
    return text;
}

} // namespace

// ---- DllRegisterServer and DllUnregisterServer ----------------------------

TEST(Registration, WritesEachClassAndUnregisterRemovesItAll)
{
    BuiltServerRegisteredAtEnd restore;
    OtherViewHidden hidden;
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    const std::string server32 = server.LongFileName();
    const std::string server16 = Folder(server32) + "KESTR16.DLL";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(server16.c_str()))
        << server16 << " must not exist for this test";
    std::vector<std::string> platformExtensions = SubKeys(HKEY_CLASSES_ROOT, EXTENSIONS_KEY);
    std::vector<ClassCase> ours(std::begin(CLASSES), std::end(CLASSES));
    ours.insert(ours.end(), std::begin(ALIASES), std::end(ALIASES));
    for (const ClassCase &c : ours)
        platformExtensions.erase(
            std::remove(platformExtensions.begin(), platformExtensions.end(), c.extension),
            platformExtensions.end());
    ASSERT_FALSE(platformExtensions.empty());

    // Twice each: registering over a registration, unregistering what is
    // gone already; then registering again restores everything.
    const char *const steps[] = {"register", "register", "unregister", "unregister", "register"};
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        DebugOutputCapture capture;
        if (step[0] == 'r') {
            EXPECT_EQ(S_OK, server.Register());
            ExpectClassEntries(server32, server16);
            ExpectExtensionEntries();
        } else {
            EXPECT_EQ(S_OK, server.Unregister());
            ExpectNoEntries();
        }
        EXPECT_EQ(std::vector<std::string>{}, capture.Texts());

        // The platform's own extensions are left alone; ours appear at most
        // once each.
        std::vector<std::string> extensions = SubKeys(HKEY_CLASSES_ROOT, EXTENSIONS_KEY);
        for (const std::string &ext : platformExtensions)
            EXPECT_EQ(1, std::count(extensions.begin(), extensions.end(), ext)) << ext;
        for (const ClassCase &c : CLASSES)
            EXPECT_EQ(step[0] == 'r' ? 1 : 0,
                      std::count(extensions.begin(), extensions.end(), std::string(c.extension)))
                << c.extension;
    }
}

// What unregistering leaves: an extension entry that another handler took
// over since, and one whose class the other registry view still has.  An
// entry that names our class in another case is still ours.
TEST(Registration, UnregisterLeavesOtherHandlersAndTheOtherView)
{
    BuiltServerRegisteredAtEnd restore;
    OtherViewHidden hidden;
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    ASSERT_EQ(S_OK, server.Register());

    struct Case {
        const ClassCase &c;
        std::string entry;     // written to the extension entry before unregistering
        bool fOtherView;       // the other view has the class
        std::string expected;  // the entry afterwards, or "" for none
    };
    const Case cases[] = {
        {CLASSES[0], FOREIGN_CLSID, false, FOREIGN_CLSID},
        {CLASSES[1], Lowercase(ClsidText(*CLASSES[1].pClsid)), false, ""},
        {CLASSES[2], ClsidText(*CLASSES[2].pClsid), true, ClsidText(*CLASSES[2].pClsid)},
    };
    for (const Case &t : cases) {
        WriteText(ExtensionKey(t.c), t.entry.c_str());
        if (t.fOtherView)
            WriteText(ClassKey(t.c) + "\\InprocServer32", "C:\\other\\KESTROVA.dll", OTHER_VIEW);
    }

    DebugOutputCapture capture;
    EXPECT_EQ(S_OK, server.Unregister());
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    for (const Case &t : cases) {
        SCOPED_TRACE(t.c.extension);
        EXPECT_FALSE(KeyExists(ClassKey(t.c)));
        if (t.expected.empty())
            EXPECT_FALSE(KeyExists(ExtensionKey(t.c)));
        else
            EXPECT_EQ(t.expected, ReadText(ExtensionKey(t.c), ""));
        EXPECT_EQ(t.fOtherView, KeyExists(ClassKey(t.c), OTHER_VIEW));
    }

    // Registering takes every extension back.
    EXPECT_EQ(S_OK, server.Register());
    ExpectClassEntries(server.LongFileName(), Folder(server.LongFileName()) + "KESTR16.DLL");
    ExpectExtensionEntries();
}

// A copy under another name, in a folder with a long name, loaded beside the
// built library: it registers its own path, and the short form of the
// companion's path differs from the long one.
TEST(Registration, ARenamedCopyRegistersItsOwnPath)
{
    BuiltServerRegisteredAtEnd restore;
    TempFolder folder("Kestrova registration ");
    const std::string copy = folder.Path() + "Frame sequences.dll";
    ASSERT_TRUE(CopyFileA(BuiltServerPath().c_str(), copy.c_str(), TRUE))
        << "error " << GetLastError();
    const std::string companion = LongPath(folder.Path()) + "KESTR16.DLL";
    {
        ServerLibrary built(BuiltServerPath());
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

// This program links the handler in: it has no library of its own to
// register, and must not register itself.
TEST(Registration, AProgramThatLinksTheHandlerInRegistersNothing)
{
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    ASSERT_EQ(S_OK, server.Register());

    DebugOutputCapture capture;
    EXPECT_HR(SELFREG_E_CLASS, DllRegisterServer());
    EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
    ExpectClassEntries(server.LongFileName(), Folder(server.LongFileName()) + "KESTR16.DLL");
    ExpectExtensionEntries();
}

TEST(Registration, ThroughRegsvr32)
{
    BuiltServerRegisteredAtEnd restore;
    OtherViewHidden hidden;
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    const std::string server32 = server.LongFileName();

    // Spoil this view's class entries, so that only the tool can mend them.
    for (const ClassCase &c : CLASSES) {
        std::string key = ClassKey(c) + "\\InprocServer32";
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, "spoilt", 6));
    }

    const std::string quoted = "\"" + BuiltServerPath() + "\"";
    EXPECT_EQ(0, RunRegsvr32("/s " + quoted));
    ExpectClassEntries(server32, Folder(server32) + "KESTR16.DLL");
    ExpectExtensionEntries();

    EXPECT_EQ(0, RunRegsvr32("/u /s " + quoted));
    ExpectNoEntries();
}

// Without AVIFile\Extensions no extension entry can be written: the class
// keys are, and both the call and regsvr32 say that registration failed.
TEST(Registration, WithoutExtensionsKeyWritesTheClassesAndFails)
{
    BuiltServerRegisteredAtEnd restore;
    KeyImage before;
    ASSERT_TRUE(KeyImage::Take(HKEY_CLASSES_ROOT, EXTENSIONS_KEY, &before));
    {
        KeyRemoved removed(EXTENSIONS_KEY);
        ASSERT_TRUE(removed.m_fSaved);
        ASSERT_FALSE(KeyExists(EXTENSIONS_KEY));

        ServerLibrary server(BuiltServerPath());
        ASSERT_NE(nullptr, server.m_hModule);
        const std::string server32 = server.LongFileName();
        DebugOutputCapture capture;
        EXPECT_HR(SELFREG_E_CLASS, server.Register());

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

        // regsvr32: "the call failed".
        EXPECT_EQ(5, RunRegsvr32("/s \"" + BuiltServerPath() + "\""));
    }
    KeyImage after;
    ASSERT_TRUE(KeyImage::Take(HKEY_CLASSES_ROOT, EXTENSIONS_KEY, &after));
    EXPECT_TRUE(before == after) << EXTENSIONS_KEY << " was not put back as it was";
}

// Without the rights to a class key, registering or unregistering that class
// fails and says so; the other classes are done all the same.  Wine checks a
// key's access list when the key is opened or a value is set, but deletes a
// key whatever its list says: a key that cannot be written stands for no
// rights when registering, one that cannot even be read when unregistering.
TEST(Registration, WithoutRightsToAClassKeyFails)
{
    BuiltServerRegisteredAtEnd restore;
    OtherViewHidden hidden;
    ServerLibrary server(BuiltServerPath());
    ASSERT_NE(nullptr, server.m_hModule);
    const std::string server32 = server.LongFileName();
    const std::string server16 = Folder(server32) + "KESTR16.DLL";
    const ClassCase &locked = CLASSES[0];
    ASSERT_EQ(S_OK, server.Register());

    {
        SCOPED_TRACE("register, class key read-only");
        KeyAccessDenied denied(ClassKey(locked), "D:P(A;;KR;;;WD)");
        DebugOutputCapture capture;
        EXPECT_HR(SELFREG_E_CLASS, server.Register());
        const std::vector<std::string> reports = WithoutLineNumbers(capture.Texts());
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(Report(server.ReportPrefix(), "FACTORY", "clsreg.CreateSubKeyValued(sCLSID,sName)"),
                  reports[0]);
        for (const ClassCase &c : CLASSES)
            if (&c != &locked)
                ExpectClassEntries(c, server32, server16);
        ExpectExtensionEntries();
    }
    {
        SCOPED_TRACE("unregister, class key unreadable");
        {
            KeyAccessDenied denied(ClassKey(locked), "D:P");
            DebugOutputCapture capture;
            EXPECT_HR(SELFREG_E_CLASS, server.Unregister());
            EXPECT_EQ(std::vector<std::string>{}, capture.Texts());
        }
        // The class stays registered, extension entry included.
        ExpectClassEntries(locked, server32, server16);
        ExpectExtensionEntry(locked);
        for (const ClassCase &c : CLASSES) {
            if (&c == &locked)
                continue;
            SCOPED_TRACE(c.extension);
            EXPECT_FALSE(KeyExists(ClassKey(c)));
            EXPECT_FALSE(KeyExists(ExtensionKey(c)));
        }
    }
    EXPECT_EQ(S_OK, server.Unregister());
    ExpectNoEntries();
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
