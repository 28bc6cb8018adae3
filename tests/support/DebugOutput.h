// Test helpers around what the code under test sends to the debugger.
//
// Under Wine (as on Windows without a debugger) OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C; a vectored handler sees every text first and lets
// the call return.
#ifndef KESTROVA_TEST_DEBUGOUTPUT_H
#define KESTROVA_TEST_DEBUGOUTPUT_H

#include <windows.h>

#include <string>
#include <vector>

// Collects every debugger text of its lifetime, one entry per call.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    const std::vector<std::string> &Texts() const { return m_texts; }
    std::string Joined() const;
    void Clear() { m_texts.clear(); }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *pInfo);
    static DebugOutputCapture *s_pActive;
    PVOID m_hHandler;
    std::vector<std::string> m_texts;
};

// Sets WIN.INI [windows] PerogyMaster for its lifetime (null removes it),
// then removes it again.
class ProfileSwitch {
public:
    explicit ProfileSwitch(const char *pszValue);
    ~ProfileSwitch();
};

// File name (no directory) of this test program, as the reports carry it.
std::string ThisModuleName();

// Thread id as reports print it: eight lower-case hex digits in brackets.
std::string ThreadTag();

// Checks that texts are exactly the three outputs of one function-module
// report of the given kind ("Pre-condition determined." or "Assertion
// determined.") from the given source; the line number is that of the
// check in the source, so it is returned rather than compared (0 on a
// mismatch, with the texts in the message).
int MatchModuleReport(const std::vector<std::string> &texts, const std::string &leading,
                      const std::string &source, std::string *pWhy);

#endif
