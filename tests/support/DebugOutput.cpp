/*
 * A vectored exception handler, installed for the capture object's lifetime, appends each debugger
 * text to the object named by a static pointer. A second capture replaces that pointer, and the
 * first capture's destructor clears it, so only one capture collects at a time. The module-name,
 * thread-tag and matching helpers rebuild the exact texts a report should send.
 */
#include "DebugOutput.h"

#include <regex>

DebugOutputCapture *DebugOutputCapture::s_pActive = nullptr;

DebugOutputCapture::DebugOutputCapture()
{
    s_pActive = this;
    // First (1) in the handler chain, so the print exception reaches this handler before any
    // other.
    m_hHandler = AddVectoredExceptionHandler(1, Handler);
}

DebugOutputCapture::~DebugOutputCapture()
{
    RemoveVectoredExceptionHandler(m_hHandler);
    s_pActive = nullptr;
}

LONG CALLBACK DebugOutputCapture::Handler(EXCEPTION_POINTERS *pInfo)
{
    const EXCEPTION_RECORD *pRecord = pInfo->ExceptionRecord;
    // Other exceptions go on to the remaining handlers, and the text cannot be read without both
    // parameters.
    if (pRecord->ExceptionCode != DBG_PRINTEXCEPTION_C || pRecord->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    if (s_pActive != nullptr) {
        // [0] is the length with the terminator, [1] the text.
        size_t cb = (size_t)pRecord->ExceptionInformation[0];
        const char *psz = (const char *)pRecord->ExceptionInformation[1];
        // cb includes the terminator, so cb - 1 characters are kept; a zero length gives an empty
        // text instead of wrapping to SIZE_MAX.
        std::string text(psz, cb ? cb - 1 : 0);
        // Stored through c_str, so each entry ends at the first NUL in the text.
        s_pActive->m_texts.push_back(text.c_str());
    }
    // Continuing makes OutputDebugStringA return even with no capture active, in which case the
    // text is dropped.
    return EXCEPTION_CONTINUE_EXECUTION;
}

std::string DebugOutputCapture::Joined() const
{
    std::string all;
    for (const std::string &s : m_texts)
        all += s;
    return all;
}

ProfileSwitch::ProfileSwitch(const char *pszValue)
{
    WriteProfileStringA("windows", "PerogyMaster", pszValue);
}

ProfileSwitch::~ProfileSwitch()
{
    WriteProfileStringA("windows", "PerogyMaster", nullptr);
}

std::string ThisModuleName()
{
    char szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, szPath, sizeof(szPath));
    std::string path(szPath, cch);
    // The colon counts as a separator too, e.g. C:\tests\t.exe gives t.exe.
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ThreadTag()
{
    char sz[16];
    wsprintfA(sz, "[%08x]", (unsigned)GetCurrentThreadId());
    return sz;
}

int MatchModuleReport(const std::vector<std::string> &texts, const std::string &leading,
                      const std::string &source, std::string *pWhy)
{
    std::string module = ThisModuleName();
    std::string all;
    for (const std::string &s : texts)
        all += "<" + s + ">";
    *pWhy = "debugger output: " + all;
    // A match is exactly the module name, the message and then a lone newline; *pWhy already holds
    // every text for the failure message.
    if (texts.size() != 3 || texts[0] != module || texts[2] != "\n")
        return 0;
    std::string prefix = leading + " in file: " + source + " at line: ";
    std::string suffix = " (" + module + ")";
    const std::string &msg = texts[1];
    // e.g. with prefix "X in file: a.c at line: " and suffix " (t.exe)", a message holding 42
    // between them yields 42; the size check keeps the suffix offset from wrapping.
    if (msg.compare(0, prefix.size(), prefix) != 0 || msg.size() < prefix.size() + suffix.size()
        || msg.compare(msg.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    std::string number = msg.substr(prefix.size(), msg.size() - prefix.size() - suffix.size());
    // Only a positive number with no leading zero matches, so a real match never returns the 0
    // that signals a mismatch.
    if (!std::regex_match(number, std::regex("[1-9][0-9]*")))
        return 0;
    return std::stoi(number);
}
