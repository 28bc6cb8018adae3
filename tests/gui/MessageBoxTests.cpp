// Message boxes of the reporter and of saving a sequence, on a virtual
// display.  A watcher thread finds each box, records what it shows and
// presses one of its buttons.
#include <gtest/gtest.h>

#include <process.h>

#include <fstream>
#include <string>

#include "DebugOutput.h"
#include "NumberedFrames.h"

namespace {

// found stays false when no box showed within WaitForBox's wait; text holds the last non-empty
// static text of the box.
struct BoxSeen {
    bool found = false;
    std::string caption;
    std::string text;
    bool hasOk = false;
    bool hasCancel = false;
};

std::string WindowText(HWND hwnd)
{
    char sz[2048];
    int cch = GetWindowTextA(hwnd, sz, sizeof(sz));
    // An empty string when nothing was copied, since cch is clamped at 0.
    return std::string(sz, cch > 0 ? cch : 0);
}

BOOL CALLBACK CollectStaticText(HWND hwnd, LPARAM lParam)
{
    char szClass[32];
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    std::string text = WindowText(hwnd);
    if (lstrcmpiA(szClass, "Static") == 0 && !text.empty())
        *reinterpret_cast<std::string *>(lParam) = text;
    return TRUE;
}

struct FindBox {
    DWORD dwProcessId;
    HWND hwnd;
};

BOOL CALLBACK FindDialogOfProcess(HWND hwnd, LPARAM lParam)
{
    FindBox *pFind = reinterpret_cast<FindBox *>(lParam);
    char szClass[32];
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    if (dwProcessId == pFind->dwProcessId && lstrcmpA(szClass, "#32770") == 0
        && IsWindowVisible(hwnd)) {
        pFind->hwnd = hwnd;
        // Returning FALSE stops EnumWindows at the first visible window of this process with the
        // dialog class.
        return FALSE;
    }
    return TRUE;
}

// Waits for a message box of this process, records it, then presses the
// button with id nPress; with nThenPress, presses that button in each box
// that shows after it, for as long as the process lives.
class BoxWatcher {
public:
    explicit BoxWatcher(int nPress, int nThenPress = 0) : m_nPress(nPress), m_nThenPress(nThenPress)
    {
        m_hThread = (HANDLE)_beginthreadex(NULL, 0, Run, this, 0, NULL);
    }
    ~BoxWatcher()
    {
        // Joins the watcher; with nThenPress the thread ends only after a wait in which no new box
        // shows, or when the process ends.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    const BoxSeen &Seen()
    {
        // Blocks until the watcher thread ends, so m_seen is fully written before it is read;
        // without nThenPress that is after the first box was pressed or the wait ran out.
        WaitForSingleObject(m_hThread, INFINITE);
        return m_seen;
    }

private:
    static HWND WaitForBox(HWND hwndNot)
    {
        // 400 tries 25 ms apart, about 10 seconds; hwndNot skips the box just pressed, which may
        // still be visible until its posted click is handled.
        for (int i = 0; i < 400; ++i) {
            FindBox find = {GetCurrentProcessId(), NULL};
            EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&find));
            if (find.hwnd != NULL && find.hwnd != hwndNot)
                return find.hwnd;
            Sleep(25);
        }
        return NULL;
    }

    static void Press(HWND hwnd, int nId)
    {
        // Posted, not sent, because the box runs its modal loop in the thread that showed it;
        // lParam carries the button's handle as a real click does.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, nId)));
    }

    static unsigned __stdcall Run(void *pv)
    {
        BoxWatcher *self = static_cast<BoxWatcher *>(pv);
        HWND hwnd = WaitForBox(NULL);
        if (hwnd == NULL)
            return 0;
        BoxSeen &seen = self->m_seen;
        seen.found = true;
        seen.caption = WindowText(hwnd);
        EnumChildWindows(hwnd, CollectStaticText, reinterpret_cast<LPARAM>(&seen.text));
        seen.hasOk = GetDlgItem(hwnd, IDOK) != NULL;
        seen.hasCancel = GetDlgItem(hwnd, IDCANCEL) != NULL;
        Press(hwnd, self->m_nPress);
        // After the first press, each later box gets m_nThenPress; the loop ends only when a whole
        // wait passes with no new box.
        while (self->m_nThenPress != 0 && (hwnd = WaitForBox(hwnd)) != NULL)
            Press(hwnd, self->m_nThenPress);
        return 0;
    }

    int m_nPress;
    int m_nThenPress;
    HANDLE m_hThread;
    BoxSeen m_seen;
};

std::string ReportMessage(const char *pszLeading, const char *pszSource, int nLine)
{
    // The text the reporter must show; ("x", "PATHNAME", 17) gives "x in file: PATHNAME at line:
    // 17 (" followed by this module's name and ")".
    return std::string(pszLeading) + " in file: " + pszSource + " at line: " + std::to_string(nLine)
           + " (" + ThisModuleName() + ")";
}

class ReporterBoxes : public ::testing::Test {
protected:
    // Every test starts with the switch off, and TearDown puts the mode back to 0 so no mode leaks
    // into the next test.
    static void SetUpTestSuite() { ASSERT_TRUE(DIAGNOSTICS_IsSwitchOn() == FALSE); }
    void TearDown() override { DIAGNOSTICS_SetMode(0); }
};

} // namespace

TEST_F(ReporterBoxes, MessageBoxModeShowsThePlainBox)
{
    for (WORD wMode : {WORD(DIAG_MESSAGEBOX), WORD(DIAG_MESSAGEBOX | DIAG_OKCANCEL)}) {
        ASSERT_TRUE(DIAGNOSTICS_SetMode(wMode));
        DebugOutputCapture capture;
        BoxWatcher watcher(IDOK);
        // The call stays in its box until the watcher presses OK; Seen is read only after that.
        DIAGNOSTICS_PreCondition(NULL, "PATHNAME", 17);
        const BoxSeen &seen = watcher.Seen();
        ASSERT_TRUE(seen.found) << "mode " << wMode;
        EXPECT_EQ("Diagnostic Message", seen.caption) << "mode " << wMode;
        EXPECT_EQ(ReportMessage("Pre-condition determined.", "PATHNAME", 17), seen.text);
        EXPECT_TRUE(seen.hasOk);
        EXPECT_FALSE(seen.hasCancel) << "mode " << wMode;
        EXPECT_TRUE(capture.Texts().empty()) << "no debugger output was asked for";
    }
}

TEST_F(ReporterBoxes, OkCancelModeIsTitledWithTheReportText)
{
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_OKCANCEL | DIAG_DEBUGSTRING));
    DebugOutputCapture capture;
    BoxWatcher watcher(IDOK);
    DIAGNOSTICS_Assertion("hGlobal != NULL", "LPDIB", 99);
    const BoxSeen &seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ("hGlobal != NULL", seen.caption);
    EXPECT_EQ(ReportMessage("hGlobal != NULL", "LPDIB", 99), seen.text);
    EXPECT_TRUE(seen.hasOk);
    EXPECT_TRUE(seen.hasCancel);
    // With DIAG_DEBUGSTRING set, three debugger texts must follow the OK.
    EXPECT_EQ(3u, capture.Texts().size()) << "OK goes on with the debugger output";
}

// Run in a child process by the test below: Cancel must end the process
// inside the report, so the marker file is never written.
TEST(ReporterBoxesChild, DISABLED_CancelEndsTheProcess)
{
    // The parent hands over the marker path through the environment, which the child inherits
    // because CreateProcessA gets a NULL environment.
    const char *pszMarker = getenv("KESTROVA_MARKER");
    ASSERT_NE(nullptr, pszMarker);
    ASSERT_TRUE(DIAGNOSTICS_SetMode(DIAG_OKCANCEL));
    BoxWatcher watcher(IDCANCEL, IDOK);   // then closes the system's own box, if any
    DIAGNOSTICS_Assertion("stop here", "Source.cpp", 1);
    // Reached only if the report returned after Cancel; the parent expects this file to be absent.
    std::ofstream(pszMarker) << "the report returned";
}

TEST_F(ReporterBoxes, CancelInTheOkCancelBoxEndsTheProcess)
{
    char szExe[MAX_PATH], szTemp[MAX_PATH];
    GetModuleFileNameA(NULL, szExe, sizeof(szExe));
    GetTempPathA(sizeof(szTemp), szTemp);
    std::string marker = std::string(szTemp) + "kestrova-cancel-marker.txt";
    // Deleted first, so a marker left by an earlier run cannot fail the check.
    DeleteFileA(marker.c_str());
    SetEnvironmentVariableA("KESTROVA_MARKER", marker.c_str());

    // Reruns this executable with only the disabled child test selected; &command[0] gives
    // CreateProcessA the writable buffer it needs.
    std::string command = std::string("\"") + szExe
                          + "\" --gtest_also_run_disabled_tests"
                            " --gtest_filter=ReporterBoxesChild.DISABLED_CancelEndsTheProcess";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    // The child gets at most 30 seconds to end.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 30000));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()))
        << "the child went on after Cancel";
    DeleteFileA(marker.c_str());
}

TEST(SaveFileBox, ShowsThePathAndSucceeds)
{
    CNumberedFrames frames;
    BoxWatcher watcher(IDOK);
    // SaveFile shows its box with the path before returning TRUE; the watcher's OK lets it go on.
    EXPECT_TRUE(frames.SaveFile("C:\\anim\\walk0001.bmp"));
    const BoxSeen &seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ("CNumberedFrames::SaveFile", seen.caption);
    EXPECT_EQ("C:\\anim\\walk0001.bmp", seen.text);
    EXPECT_TRUE(seen.hasOk);
    EXPECT_FALSE(seen.hasCancel);
}
