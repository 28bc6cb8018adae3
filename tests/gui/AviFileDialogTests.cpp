// The properties dialog as an AVIFile client meets it: the built
// KESTROVA.dll registered with the platform's regsvr32, then sequences
// opened through the platform's own AVIFile library on a virtual display.
// The open runs in the test thread, which the modal dialog takes over; a
// watcher thread finds each dialog of this process, records what it shows
// and answers it the way a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <process.h>
#include <vfw.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "WineHost.h"
#include "resource.h"

namespace {

const char kCaption[] = "Lumavex - Frame Sequence Properties";
const DWORD kTimeout = 10000;   // longest wait for a window to go

// The library registered once for the whole run.
::testing::Environment *const g_pRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisteredLibrary);

// ---- frames and settings ------------------------------------------------------------

// A 24-bit bitmap file of 8 x 4 pixels whose colours depend on n.
std::vector<BYTE> BmpFrame(int n)
{
    const LONG width = 8, height = 4;
    const DWORD stride = width * 3, cbBits = stride * height;
    std::vector<BYTE> b;
    PutBitmapFileHeaders(b, width, height, 24, 0, cbBits);
    for (DWORD i = 0; i < cbBits; ++i)
        b.push_back((BYTE)(i * 7 + n * 13));
    return b;
}

// walk0001.bmp ... walk0003.bmp, and no settings.
struct Sequence {
    static const int kFrames = 3;

    Sequence()
    {
        for (int n = 1; n <= kFrames; ++n) {
            char szName[32];
            wsprintfA(szName, "walk%04d.bmp", n);
            folder.Write(szName, BmpFrame(n));
        }
    }
    std::string Frame() const { return folder.Path() + "walk0001.bmp"; }
    std::string Settings() const { return folder.Path() + "walk0001.INI"; }

    int SettingsValue(const char *pszKey) const
    {
        return (int)GetPrivateProfileIntA("Frame Sequence Settings", pszKey, -1, Settings().c_str());
    }

    TempFolder folder{"kavg"};
};

// ---- the watcher ----------------------------------------------------------------------

BOOL CALLBACK CollectDialogsOfProcess(HWND hwnd, LPARAM lParam)
{
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    if (dwProcessId == GetCurrentProcessId() && ClassName(hwnd) == "#32770" && IsWindowVisible(hwnd))
        reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND hwnd, LPARAM lParam)
{
    std::string text = Text(hwnd);
    if (lstrcmpiA(ClassName(hwnd).c_str(), "Static") == 0 && !text.empty())
        *reinterpret_cast<std::string *>(lParam) += " \"" + text + "\"";
    return TRUE;
}

// What one properties dialog showed when it came up.
struct Shown {
    std::string rate;
    bool fWaveChecked;
    std::string wave;
    bool fAfterOpenReturned;
};

// What the user does in the nth properties dialog (from 0) of an open.
typedef std::function<void(HWND hdlg, int n)> Answer;

void CancelEach(HWND hdlg, int)
{
    Press(hdlg, IDCANCEL);
}

// Watches this process's windows from a thread of its own until stopped.
// Each new properties dialog is recorded and given to the answer; any other
// dialog is recorded and cancelled at once; a dialog that stays up longer
// than kTimeout after its answer is cancelled again, so the open always
// returns and the process can end.
class DialogWatcher {
public:
    explicit DialogWatcher(Answer answer) : m_answer(std::move(answer))
    {
        m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_hThread = (HANDLE)_beginthreadex(nullptr, 0, Run, this, 0, nullptr);
    }
    ~DialogWatcher() { Stop(); }
    DialogWatcher(const DialogWatcher &) = delete;
    DialogWatcher &operator=(const DialogWatcher &) = delete;

    // The caller's open has returned; dialogs shown from now on are late.
    void OpenReturned() { InterlockedExchange(&m_fOpenReturned, 1); }

    void Stop()
    {
        if (m_hThread == NULL)
            return;
        SetEvent(m_hStop);
        if (WaitForSingleObject(m_hThread, 2 * kTimeout) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the watcher did not end; abandoned";
            TerminateThread(m_hThread, 1);
        }
        CloseHandle(m_hThread);
        CloseHandle(m_hStop);
        m_hThread = NULL;
    }

    // Read these after Stop.
    std::vector<Shown> shown;
    std::vector<std::string> others;   // caption and texts of any other dialog
    int nStuck = 0;                    // dialogs that outstayed their answer

private:
    static unsigned __stdcall Run(void *pv)
    {
        static_cast<DialogWatcher *>(pv)->Watch();
        return 0;
    }

    void Watch()
    {
        struct Handled {
            HWND hwnd;
            DWORD dwSince;
        };
        std::vector<Handled> handled;
        while (WaitForSingleObject(m_hStop, 20) == WAIT_TIMEOUT) {
            std::vector<HWND> dialogs;
            EnumWindows(CollectDialogsOfProcess, reinterpret_cast<LPARAM>(&dialogs));
            // Forget windows that went, so that a handle used again counts as new.
            std::vector<Handled> still;
            for (const Handled &h : handled)
                if (IsWindow(h.hwnd) && IsWindowVisible(h.hwnd))
                    still.push_back(h);
            handled.swap(still);

            for (HWND hwnd : dialogs) {
                auto it = handled.begin();
                while (it != handled.end() && it->hwnd != hwnd)
                    ++it;
                if (it != handled.end()) {
                    if (GetTickCount() - it->dwSince > kTimeout && IsWindowEnabled(hwnd)) {
                        ++nStuck;
                        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                        it->dwSince = GetTickCount();
                    }
                    continue;
                }
                handled.push_back({hwnd, GetTickCount()});
                if (Text(hwnd) == kCaption) {
                    shown.push_back({Text(GetDlgItem(hwnd, IDC_FRAMERATE)),
                                     Send(GetDlgItem(hwnd, IDC_USEWAVEFILE), BM_GETCHECK) == BST_CHECKED,
                                     Text(GetDlgItem(hwnd, IDC_WAVEFILE)), m_fOpenReturned != 0});
                    m_answer(hwnd, (int)shown.size() - 1);
                } else {
                    std::string seen = "\"" + Text(hwnd) + "\":";
                    EnumChildWindows(hwnd, CollectStaticText, reinterpret_cast<LPARAM>(&seen));
                    others.push_back(seen);
                    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }
            }
        }
    }

    Answer m_answer;
    HANDLE m_hStop = NULL;
    HANDLE m_hThread = NULL;
    volatile LONG m_fOpenReturned = 0;
};

// ---- opening through AVIFile ------------------------------------------------------------

// What an open gave, and what its dialogs showed.
struct Opened {
    HRESULT hr = E_FAIL;
    DWORD dwFileRate = 0, dwFileScale = 0, dwStreamRate = 0, dwStreamScale = 0;
    DWORD dwStreams = 0, dwLength = 0;
    std::vector<Shown> shown;
    std::vector<std::string> others;
    int nStuck = 0;
};

class OpenThroughAviFile : public ::testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }

    // Opens the sequence for reading with a watcher that answers its dialogs,
    // reads the file and stream information, and releases it all.
    static Opened Open(const std::string &path, Answer answer)
    {
        Opened opened;
        PAVIFILE pfile = nullptr;
        {
            DialogWatcher watcher(std::move(answer));
            opened.hr = AVIFileOpenA(&pfile, path.c_str(), OF_READ, nullptr);
            watcher.OpenReturned();
            // Anything shown only after the open returned would be caught here.
            Sleep(300);
            watcher.Stop();
            opened.shown = watcher.shown;
            opened.others = watcher.others;
            opened.nStuck = watcher.nStuck;
        }
        if (FAILED(opened.hr) || pfile == nullptr)
            return opened;
        AVIFILEINFOA fi;
        FillMemory(&fi, sizeof(fi), 0xCD);
        if (SUCCEEDED(AVIFileInfoA(pfile, &fi, sizeof(fi)))) {
            opened.dwFileRate = fi.dwRate;
            opened.dwFileScale = fi.dwScale;
            opened.dwStreams = fi.dwStreams;
            opened.dwLength = fi.dwLength;
        }
        PAVISTREAM ps = nullptr;
        if (SUCCEEDED(AVIFileGetStream(pfile, &ps, streamtypeVIDEO, 0)) && ps != nullptr) {
            AVISTREAMINFOA si;
            FillMemory(&si, sizeof(si), 0xCD);
            if (SUCCEEDED(AVIStreamInfoA(ps, &si, sizeof(si)))) {
                opened.dwStreamRate = si.dwRate;
                opened.dwStreamScale = si.dwScale;
            }
            AVIStreamRelease(ps);
        }
        AVIFileRelease(pfile);
        return opened;
    }

    // The open went through, every dialog came up while it was running and
    // went when answered, and nothing else was shown.
    static void ExpectCleanOpen(const Opened &opened, DWORD dwRate)
    {
        EXPECT_EQ(HrText(AVIERR_OK), HrText(opened.hr));
        for (size_t i = 0; i < opened.shown.size(); ++i)
            EXPECT_FALSE(opened.shown[i].fAfterOpenReturned) << "dialog " << i << " came after the open";
        EXPECT_EQ(std::vector<std::string>(), opened.others) << "other dialogs";
        EXPECT_EQ(0, opened.nStuck) << "dialogs that stayed after their answer";
        EXPECT_EQ(dwRate, opened.dwFileRate) << "file information";
        EXPECT_EQ(dwRate, opened.dwStreamRate) << "stream information";
        EXPECT_EQ(1u, opened.dwFileScale);
        EXPECT_EQ(1u, opened.dwStreamScale);
        EXPECT_EQ((DWORD)Sequence::kFrames, opened.dwLength);
        EXPECT_EQ(1u, opened.dwStreams);
    }
};

} // namespace

TEST_F(OpenThroughAviFile, WithoutSettingsAsksOnceAndOkSavesTheRateForLaterOpens)
{
    Sequence seq;
    Opened first = Open(seq.Frame(), [](HWND hdlg, int n) {
        if (n == 0) {
            Type(hdlg, IDC_FRAMERATE, "12");
            Press(hdlg, IDOK);
        } else {
            Press(hdlg, IDCANCEL);
        }
    });
    ExpectCleanOpen(first, 12);
    ASSERT_EQ(1u, first.shown.size()) << "after OK the later queries ask nothing";
    EXPECT_EQ("30", first.shown[0].rate);
    EXPECT_FALSE(first.shown[0].fWaveChecked) << "no walk0001.WAV beside the frames";
    ASSERT_TRUE(FileExists(seq.Settings()));
    EXPECT_EQ(12, seq.SettingsValue("FrameRateInFPS"));
    EXPECT_EQ(1, seq.SettingsValue("fSaved"));
    EXPECT_EQ(0, seq.SettingsValue("fWaveFile"));

    const std::string saved = ReadFileBytes(seq.Settings());
    Opened again = Open(seq.Frame(), CancelEach);
    ExpectCleanOpen(again, 12);
    EXPECT_EQ(0u, again.shown.size()) << "confirmed settings: no dialog";
    EXPECT_EQ(saved, ReadFileBytes(seq.Settings()));
}

TEST_F(OpenThroughAviFile, CancelInEachDialogAsksThreeTimesAndOpensAtThirty)
{
    Sequence seq;
    const std::vector<std::string> before = seq.folder.FileNames();
    // A rate typed before Cancel is dropped with the dialog.
    Opened opened = Open(seq.Frame(), [](HWND hdlg, int n) {
        if (n == 0)
            Type(hdlg, IDC_FRAMERATE, "12");
        Press(hdlg, IDCANCEL);
    });
    ExpectCleanOpen(opened, 30);
    EXPECT_EQ(3u, opened.shown.size()) << "two frame-rate queries and the WAV query";
    for (size_t i = 0; i < opened.shown.size(); ++i)
        EXPECT_EQ("30", opened.shown[i].rate) << "dialog " << i;
    EXPECT_EQ(before, seq.folder.FileNames()) << "no settings file written";
}

TEST_F(OpenThroughAviFile, ConfirmedSettingsWhoseWaveIsMissingAskAgain)
{
    struct Case {
        const char *label;
        Answer answer;
        size_t cDialogs;
        int fWaveFileAfter;
    };
    const Case cases[] = {
        {"Cancel in each", CancelEach, 3, 1},
        {"the check box cleared, then OK",
         [](HWND hdlg, int n) {
             if (n == 0)
                 Send(GetDlgItem(hdlg, IDC_USEWAVEFILE), BM_CLICK);
             Press(hdlg, n == 0 ? IDOK : IDCANCEL);
         },
         1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Sequence seq;
        const std::string wave = seq.folder.Path() + "gone.wav";
        WriteTextFile(seq.Settings(), "[FRAME SEQUENCE SETTINGS]\r\nfWaveFile=1\r\nWaveFileName=" + wave
                                          + "\r\nFrameRateInFPS=15\r\nfSaved=1\r\n");
        const std::string written = ReadFileBytes(seq.Settings());

        Opened opened = Open(seq.Frame(), c.answer);
        ExpectCleanOpen(opened, 15);
        ASSERT_EQ(c.cDialogs, opened.shown.size());
        EXPECT_EQ("15", opened.shown[0].rate);
        EXPECT_TRUE(opened.shown[0].fWaveChecked);
        EXPECT_EQ(wave, opened.shown[0].wave);
        EXPECT_EQ(c.fWaveFileAfter, seq.SettingsValue("fWaveFile"));
        EXPECT_EQ(15, seq.SettingsValue("FrameRateInFPS"));
        EXPECT_EQ(1, seq.SettingsValue("fSaved"));
        if (c.fWaveFileAfter == 1) {
            EXPECT_EQ(written, ReadFileBytes(seq.Settings())) << "Cancel writes nothing";
        }
    }
}
