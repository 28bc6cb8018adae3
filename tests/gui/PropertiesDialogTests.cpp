// The properties dialog in a real window on a virtual display.  The dialog
// runs in a thread of its own, as it would in a client; the test thread
// finds its windows, reads and types into their controls and presses their
// buttons, the way a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>
#include <process.h>

#include <functional>
#include <string>
#include <vector>

#include "SequenceProperties.h"
#include "TempFolder.h"
#include "WineHost.h"

namespace {

const char kCaption[] = "Lumavex - Frame Sequence Properties";
const DWORD kTimeout = 10000;   // longest wait for any window to come or go

// The message-box texts the dialog must give for a number out of range and for text that is not an
// integer.
const char kRangeMessage[] = "Please enter an integer between 1 and 100.";
const char kIntegerMessage[] = "Please enter an integer.";

// ---- talking to windows of the dialog's thread ---------------------------------

// Send, Text, Type, Press and ClassName are in WineHost.h.
std::string ItemText(HWND hdlg, int nId)
{
    return Text(GetDlgItem(hdlg, nId));
}

bool Checked(HWND hdlg, int nId)
{
    return Send(GetDlgItem(hdlg, nId), BM_GETCHECK) == BST_CHECKED;
}

// A click on a check box, which toggles it.
void Toggle(HWND hdlg, int nId)
{
    Send(GetDlgItem(hdlg, nId), BM_CLICK);
}

// Polls every 20 ms; true as soon as the predicate holds, false once more than dwTimeout ms
// passed, the unsigned subtraction staying right when the tick count wraps.
template <class Predicate>
bool WaitUntil(Predicate predicate, DWORD dwTimeout = kTimeout)
{
    for (DWORD dwStart = GetTickCount();;) {
        if (predicate())
            return true;
        if (GetTickCount() - dwStart > dwTimeout)
            return false;
        Sleep(20);
    }
}

// ---- finding the windows ------------------------------------------------------

bool IsFileDialog(HWND hwnd)
{
    // A file dialog is recognized by either of the two file-name controls of the common dialogs,
    // cmb13 or edt1.
    return GetDlgItem(hwnd, cmb13) != NULL || GetDlgItem(hwnd, edt1) != NULL;
}

bool IsPropertiesDialog(HWND hwnd)
{
    return Text(hwnd) == kCaption;
}

bool IsMessageBox(HWND hwnd)
{
    // Chosen by exclusion: any other visible dialog of this process counts as a message box.
    return !IsPropertiesDialog(hwnd) && !IsFileDialog(hwnd);
}

struct Search {
    std::function<bool(HWND)> matches;
    HWND found;
};

BOOL CALLBACK MatchDialogOfProcess(HWND hwnd, LPARAM lParam)
{
    Search *pSearch = reinterpret_cast<Search *>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    // Skips windows of other processes, other classes, hidden ones and those the predicate
    // rejects; the first match stops the enumeration.
    if (dwProcessId != GetCurrentProcessId() || ClassName(hwnd) != "#32770" || !IsWindowVisible(hwnd)
        || !pSearch->matches(hwnd))
        return TRUE;
    pSearch->found = hwnd;
    return FALSE;
}

HWND FindDialog(bool (*matches)(HWND))
{
    Search search = {matches, NULL};
    EnumWindows(MatchDialogOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(bool (*matches)(HWND), DWORD dwTimeout = kTimeout)
{
    HWND hwnd = NULL;
    // NULL when no match shows within dwTimeout.
    WaitUntil([&] { return (hwnd = FindDialog(matches)) != NULL; }, dwTimeout);
    return hwnd;
}

bool WaitGone(HWND hwnd)
{
    // Gone means destroyed or hidden.
    return WaitUntil([&] { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); });
}

HWND FocusOfThread(HWND hwnd)
{
    // Focus belongs to the dialog's thread, so it is read through that thread's GUI info instead
    // of GetFocus in the test thread.
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, NULL), &info))
        return NULL;
    return info.hwndFocus;
}

// ---- the thread that shows the dialog ---------------------------------------------

// Runs a body that shows dialogs in a thread of its own.  Whatever it still
// shows at the end of the test is cancelled, so the process can always end.
class DialogThread {
public:
    explicit DialogThread(std::function<void()> body) : m_body(std::move(body))
    {
        // m_body is set in the initializer list, before the thread that calls it starts.
        m_hThread = (HANDLE)_beginthreadex(NULL, 0, Run, this, 0, &m_nThreadId);
    }
    ~DialogThread()
    {
        // Up to 40 rounds: wait 250 ms for the thread to end, else post Cancel to its enabled
        // dialogs; nested boxes close from the top down, about 10 seconds in all.
        for (int i = 0; i < 40 && !Ended(250); ++i)
            EnumThreadWindows(m_nThreadId, CancelWindow, 0);
        if (!Ended(0)) {
            ADD_FAILURE() << "the dialog thread did not end; abandoned";
            // A last resort so the test process can still end, reported as a failure.
            TerminateThread(m_hThread, 1);
        }
        CloseHandle(m_hThread);
    }
    DialogThread(const DialogThread &) = delete;
    DialogThread &operator=(const DialogThread &) = delete;

    // With the default this waits up to kTimeout; Ended(0) only looks.
    bool Ended(DWORD dwTimeout = kTimeout) const
    {
        return WaitForSingleObject(m_hThread, dwTimeout) == WAIT_OBJECT_0;
    }

private:
    static unsigned __stdcall Run(void *pv)
    {
        static_cast<DialogThread *>(pv)->m_body();
        return 0;
    }

    // Only a box that is not waiting for one above it takes the Cancel.
    static BOOL CALLBACK CancelWindow(HWND hwnd, LPARAM)
    {
        // A dialog under a modal box is disabled while the box is up, so only the topmost box gets
        // the Cancel.
        if (ClassName(hwnd) == "#32770" && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }

    std::function<void()> m_body;
    HANDLE m_hThread;
    unsigned m_nThreadId = 0;
};

// ---- sequences and their settings -------------------------------------------------

// A folder with the first frame walk0001.bmp and, when asked, the sound
// track walk0001.WAV beside it; no settings yet.
struct Sequence {
    // No walk0001.INI is created; the tests expect it only after an OK.
    explicit Sequence(bool fWave)
    {
        folder.Touch({"walk0001.bmp"});
        if (fWave)
            folder.Touch({"walk0001.WAV"});
    }
    std::string Frame() const { return folder.Path() + "walk0001.bmp"; }
    std::string Wave() const { return folder.Path() + "walk0001.WAV"; }
    std::string Settings() const { return folder.Path() + "walk0001.INI"; }

    TempFolder folder;
};

// The exact bytes a save must write; (1, "C:\a.wav", 15) gives the section line, then fWaveFile=1,
// WaveFileName=C:\a.wav, FrameRateInFPS=15 and fSaved=1, each line ending in CR LF.
std::string SettingsText(int fWaveFile, const std::string &wave, int nRate)
{
    return "[FRAME SEQUENCE SETTINGS]\r\nfWaveFile=" + std::to_string(fWaveFile) + "\r\nWaveFileName="
           + wave + "\r\nFrameRateInFPS=" + std::to_string(nRate) + "\r\nfSaved=1\r\n";
}

// Presses OK with a frame rate that must be refused; returns the text of
// the message box that says why, after closing it.
std::string RefusedWith(HWND hdlg, const std::string &rate)
{
    Type(hdlg, IDC_FRAMERATE, rate);
    Press(hdlg, IDOK);
    // The refusal box is the visible dialog that is neither the properties dialog nor a file
    // dialog.
    HWND hbox = WaitForDialog(IsMessageBox);
    if (hbox == NULL)
        return "<no message box>";
    std::string text = ItemText(hbox, 0xFFFF);
    // Closing the box and waiting for it to go lets the next step find the properties dialog
    // active again.
    PostMessageA(hbox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!WaitGone(hbox))
        return "<the message box stayed>";
    // Distinct placeholder texts make a missing or stuck box show as a mismatched message in the
    // caller's EXPECT.
    return text;
}

// After a refused OK: still open, the frame rate focused and all selected.
void ExpectFrameRateSelected(HWND hdlg, const std::string &label)
{
    HWND hedit = GetDlgItem(hdlg, IDC_FRAMERATE);
    // EM_GETSEL packs the start in the low word and the end in the high word, so for "101" all of
    // it is MAKELONG(0, 3).
    DWORD dwAll = MAKELONG(0, Text(hedit).size());
    // Waits up to 2 s because the dialog thread sets focus and selection only after its box
    // closes.
    bool fSettled = WaitUntil(
        [&] { return FocusOfThread(hdlg) == hedit && (DWORD)Send(hedit, EM_GETSEL) == dwAll; }, 2000);
    EXPECT_TRUE(fSettled) << label << ": focus " << FocusOfThread(hdlg) << " (edit " << hedit
                          << "), selection " << std::hex << Send(hedit, EM_GETSEL) << ", wanted " << dwAll;
    EXPECT_TRUE(IsWindowVisible(hdlg)) << label;
}

// ---- labels ------------------------------------------------------------------------

// What a label shows of its text: "&" underlines the next character, "&&"
// shows one "&".
std::string ShownText(const std::string &text)
{
    // "Frame &Rate" shows "Frame Rate", "A&&B" shows "A&B", and a trailing "&" is kept.
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

BOOL CALLBACK CollectLabel(HWND hwnd, LPARAM lParam)
{
    // Every static child counts, in enumeration order, including those without text.
    if (lstrcmpiA(ClassName(hwnd).c_str(), "Static") == 0)
        reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(hwnd);
    return TRUE;
}

// The dialog's labels are these, in this order, and each one's text, in the
// font the label draws with, fits within the label.
void ExpectLabelsWhole(HWND hdlg, const std::vector<std::string> &expected)
{
    std::vector<HWND> labels;
    EnumChildWindows(hdlg, CollectLabel, reinterpret_cast<LPARAM>(&labels));
    std::vector<std::string> texts;
    for (HWND hwnd : labels) {
        const std::string text = Text(hwnd);
        texts.push_back(text);
        const std::string shown = ShownText(text);
        HFONT hFont = reinterpret_cast<HFONT>(Send(hwnd, WM_GETFONT));
        EXPECT_NE(nullptr, hFont) << "\"" << text << "\" draws with the system font";
        HDC hdc = GetDC(hwnd);
        // The text is measured in the label's own font; the old object is put back before the DC
        // is released.
        HGDIOBJ hOld = SelectObject(hdc, hFont);
        SIZE extent = {-1, -1};
        EXPECT_TRUE(GetTextExtentPoint32A(hdc, shown.c_str(), (int)shown.size(), &extent)) << text;
        SelectObject(hdc, hOld);
        ReleaseDC(hwnd, hdc);
        RECT rc = {};
        GetClientRect(hwnd, &rc);
        // The client rectangle starts at 0,0, so right and bottom are its width and height.
        EXPECT_TRUE(extent.cx <= rc.right && extent.cy <= rc.bottom)
            << "\"" << shown << "\" needs " << extent.cx << " x " << extent.cy << " pixels; its label is "
            << rc.right << " x " << rc.bottom;
    }
    // Compared after the loop, so an extra, missing or reordered label fails here even when each
    // one fits.
    EXPECT_EQ(expected, texts);
}

// ---- the library's export ----------------------------------------------------------

typedef LONG(WINAPI *PropertiesProc)(HWND, LPCSTR);

class ExportedProperties : public ::testing::Test {
protected:
    // KESTROVA.dll is loaded from the test executable's folder, the path being cut after its last
    // backslash; a missing library or export leaves s_pfnProperties NULL and SetUp fails every
    // test.
    static void SetUpTestSuite()
    {
        char szPath[MAX_PATH];
        DWORD cch = GetModuleFileNameA(NULL, szPath, sizeof(szPath));
        std::string path(szPath, cch);
        path.erase(path.find_last_of('\\') + 1);
        s_hLibrary = LoadLibraryA((path + "KESTROVA.dll").c_str());
        if (s_hLibrary != NULL)
            s_pfnProperties = reinterpret_cast<PropertiesProc>(
                reinterpret_cast<void (*)()>(GetProcAddress(s_hLibrary, "KESTROVA_Properties")));
    }
    static void TearDownTestSuite()
    {
        if (s_hLibrary != NULL)
            FreeLibrary(s_hLibrary);
        s_hLibrary = NULL;
        s_pfnProperties = NULL;
    }
    void SetUp() override { ASSERT_NE(nullptr, s_pfnProperties) << "KESTROVA.dll or its export is missing"; }

    // Calls the export in a dialog thread; with fParent, the thread first
    // makes a plain top-level window and passes it as the parent.
    struct Call {
        LONG lResult = -1;
        HWND hParent = NULL;
        BOOL fParentEnabledAfter = FALSE;
    };
    static std::function<void()> Properties(const std::string &path, bool fParent, Call &call)
    {
        // call is captured by reference, so it must outlive the DialogThread; the tests declare it
        // before the thread, which destroys it after the thread ends.
        return [path, fParent, &call] {
            if (fParent)
                call.hParent = CreateWindowExA(0, "STATIC", "properties parent",
                                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, NULL,
                                               NULL, NULL, NULL);
            // The parent is NULL unless fParent made one; the tests expect 1 after OK and 0 after
            // any other way out.
            call.lResult = s_pfnProperties(call.hParent, path.c_str());
            if (call.hParent != NULL) {
                // Read before DestroyWindow, so the test can check that the export enabled its
                // owner again.
                call.fParentEnabledAfter = IsWindowEnabled(call.hParent);
                DestroyWindow(call.hParent);
            }
        };
    }

    static HMODULE s_hLibrary;
    static PropertiesProc s_pfnProperties;
};

HMODULE ExportedProperties::s_hLibrary = NULL;
PropertiesProc ExportedProperties::s_pfnProperties = NULL;

} // namespace

TEST_F(ExportedProperties, ShowsTheDefaultsOfANewSequenceAndOkSavesThem)
{
    for (bool fWave : {true, false}) {
        SCOPED_TRACE(fWave ? "with walk0001.WAV" : "without walk0001.WAV");
        Sequence seq(fWave);
        Call call;
        DialogThread thread(Properties(seq.Frame(), false, call));
        HWND hdlg = WaitForDialog(IsPropertiesDialog);
        ASSERT_NE(nullptr, hdlg);

        EXPECT_EQ("30", ItemText(hdlg, IDC_FRAMERATE));
        EXPECT_EQ(fWave, Checked(hdlg, IDC_USEWAVEFILE));
        EXPECT_EQ(seq.Wave(), ItemText(hdlg, IDC_WAVEFILE));
        EXPECT_FALSE(FileExists(seq.Settings())) << "nothing is written before OK";

        Press(hdlg, IDOK);
        // Ended waits up to kTimeout for the export to return after OK.
        ASSERT_TRUE(thread.Ended());
        EXPECT_EQ(1, call.lResult);
        // fWave becomes 1 or 0 in the expected text; the path holds walk0001.WAV's name whether or
        // not the file exists.
        EXPECT_EQ(SettingsText(fWave, seq.Wave(), 30), ReadFileBytes(seq.Settings()));
    }
}

TEST_F(ExportedProperties, TheWindowIsBuiltFromTemplate129)
{
    Sequence seq(false);
    Call call;
    DialogThread thread(Properties(seq.Frame(), false, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);

    struct Control {
        int nId;
        const char *pszClass;
        const char *pszText;
        DWORD dwStyle;   // style bits that must be set
    };
    const Control controls[] = {
        {IDC_FRAMERATE, "Edit", nullptr, WS_TABSTOP | ES_AUTOHSCROLL},
        {IDC_USEWAVEFILE, "Button", "&Use WAV file as audio track for this animation sequence:",
         WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_WAVEFILE, "Edit", nullptr, WS_TABSTOP | ES_AUTOHSCROLL},
        {IDOK, "Button", "OK", BS_DEFPUSHBUTTON},
        {IDCANCEL, "Button", "Cancel", 0},
        {IDC_HELPBUTTON, "Button", "&Help", WS_DISABLED},
        {IDC_BROWSE, "Button", "&Browse...", 0},
    };
    for (const Control &control : controls) {
        HWND hwnd = GetDlgItem(hdlg, control.nId);
        ASSERT_NE(nullptr, hwnd) << "control " << control.nId;
        EXPECT_STRCASEEQ(control.pszClass, ClassName(hwnd).c_str()) << "control " << control.nId;
        if (control.pszText != nullptr) {
            EXPECT_EQ(control.pszText, Text(hwnd)) << "control " << control.nId;
        }
        DWORD dwStyle = (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
        // Only the listed bits are required; other style bits may be set.
        EXPECT_EQ(control.dwStyle, dwStyle & control.dwStyle) << "control " << control.nId;
        // Every control but Help must be enabled.
        EXPECT_EQ(control.nId != IDC_HELPBUTTON, !!IsWindowEnabled(hwnd)) << "control " << control.nId;
        // An edit control turns its border style into a sunken edge.
        if (lstrcmpiA(control.pszClass, "Edit") == 0) {
            EXPECT_TRUE((dwStyle & WS_BORDER) || (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
                << "control " << control.nId << " has no border";
        }
    }
    // The high word DC_HASDEFID says a default button is set, the low word that it is OK.
    EXPECT_EQ(MAKELONG(IDOK, DC_HASDEFID), (DWORD)Send(hdlg, DM_GETDEFID));
    EXPECT_EQ(nullptr, GetWindow(hdlg, GW_OWNER)) << "a NULL parent gives a dialog without owner";

    // The check box is only a value: it never enables or disables the path.
    Toggle(hdlg, IDC_USEWAVEFILE);
    // Without a WAV the box starts unchecked, so one click checks it.
    EXPECT_TRUE(Checked(hdlg, IDC_USEWAVEFILE));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hdlg, IDC_WAVEFILE)));

    Press(hdlg, IDCANCEL);
    ASSERT_TRUE(thread.Ended());
    EXPECT_EQ(0, call.lResult);
}

TEST_F(ExportedProperties, LeavingWithoutOkReturns0AndWritesNothing)
{
    struct Leave {
        const char *pszLabel;
        int nTarget;   // the control that gets the message; 0 for the dialog
        UINT uMsg;
        WPARAM wParam;
    };
    const Leave ways[] = {
        {"Cancel", 0, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"close box", 0, WM_SYSCOMMAND, SC_CLOSE},
        {"Escape in the frame rate", IDC_FRAMERATE, WM_KEYDOWN, VK_ESCAPE},
    };
    for (const Leave &leave : ways) {
        SCOPED_TRACE(leave.pszLabel);
        Sequence seq(true);
        Call call;
        DialogThread thread(Properties(seq.Frame(), false, call));
        HWND hdlg = WaitForDialog(IsPropertiesDialog);
        ASSERT_NE(nullptr, hdlg);
        // A typed rate must be dropped by each way out.
        Type(hdlg, IDC_FRAMERATE, "12");
        HWND hTarget = leave.nTarget != 0 ? GetDlgItem(hdlg, leave.nTarget) : hdlg;
        // Posted because the dialog runs in its own thread; the Escape goes to the edit, so the
        // dialog must still turn it into leaving.
        PostMessageA(hTarget, leave.uMsg, leave.wParam, 0);
        ASSERT_TRUE(thread.Ended());
        EXPECT_EQ(0, call.lResult);
        EXPECT_FALSE(FileExists(seq.Settings()));
    }
}

TEST_F(ExportedProperties, AParentWindowWaitsWhileTheDialogIsUp)
{
    Sequence seq(false);
    Call call;
    DialogThread thread(Properties(seq.Frame(), true, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);
    ASSERT_NE(nullptr, call.hParent);

    EXPECT_EQ(call.hParent, GetWindow(hdlg, GW_OWNER));
    // While the dialog is up, its owner is disabled.
    EXPECT_FALSE(IsWindowEnabled(call.hParent));

    Type(hdlg, IDC_FRAMERATE, "25");
    Press(hdlg, IDOK);
    ASSERT_TRUE(thread.Ended());
    EXPECT_EQ(1, call.lResult);
    EXPECT_TRUE(call.fParentEnabledAfter);
    // No WAV beside the frame, so fWaveFile is 0 while the path still holds walk0001.WAV's name.
    EXPECT_EQ(SettingsText(0, seq.Wave(), 25), ReadFileBytes(seq.Settings()));
}

TEST_F(ExportedProperties, OkRefusesAFrameRateThatIsNotFrom1To100)
{
    Sequence seq(true);
    Call call;
    DialogThread thread(Properties(seq.Frame(), false, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);

    struct Refused {
        const char *pszRate;
        const char *pszMessage;
    };
    // "-5" gets the range message, so it must read as an integer; "", "12a" and "1 2" fail to read
    // as one.
    const Refused cases[] = {
        {"0", kRangeMessage}, {"101", kRangeMessage}, {"-5", kRangeMessage},
        {"12a", kIntegerMessage}, {"", kIntegerMessage}, {"1 2", kIntegerMessage},
    };
    for (const Refused &refused : cases) {
        std::string label = std::string("rate \"") + refused.pszRate + "\"";
        EXPECT_EQ(refused.pszMessage, RefusedWith(hdlg, refused.pszRate)) << label;
        // Ended(0) only looks, so a refused OK that closed the dialog fails here at once.
        ASSERT_FALSE(thread.Ended(0)) << label << " closed the dialog";
        ExpectFrameRateSelected(hdlg, label);
        // The refused text stays in the edit unchanged.
        EXPECT_EQ(refused.pszRate, ItemText(hdlg, IDC_FRAMERATE)) << label;
    }
    EXPECT_FALSE(FileExists(seq.Settings()));

    // 100, the upper bound, is accepted.
    Type(hdlg, IDC_FRAMERATE, "100");
    Press(hdlg, IDOK);
    ASSERT_TRUE(thread.Ended());
    EXPECT_EQ(1, call.lResult);
    EXPECT_EQ(SettingsText(1, seq.Wave(), 100), ReadFileBytes(seq.Settings()));
}

TEST_F(ExportedProperties, OkSavesWhatTheControlsHold)
{
    Sequence seq(true);
    Call call;
    DialogThread thread(Properties(seq.Frame(), false, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);

    // Spaces around the number are accepted and saved as 7, unlike the space inside "1 2".
    Type(hdlg, IDC_FRAMERATE, " 7 ");
    Toggle(hdlg, IDC_USEWAVEFILE);
    ASSERT_FALSE(Checked(hdlg, IDC_USEWAVEFILE));
    Type(hdlg, IDC_WAVEFILE, "sounds\\step.wav");
    PostMessageA(GetDlgItem(hdlg, IDC_WAVEFILE), WM_KEYDOWN, VK_RETURN, 0);   // Enter means OK
    ASSERT_TRUE(thread.Ended());
    EXPECT_EQ(1, call.lResult);
    // The relative path is saved as typed, with the check box's cleared state.
    EXPECT_EQ(SettingsText(0, "sounds\\step.wav", 7), ReadFileBytes(seq.Settings()));
}

TEST_F(ExportedProperties, BrowseFillsThePathFromTheSaveFileDialog)
{
    Sequence seq(true);
    TempFolder elsewhere;
    const std::string here = seq.folder.Path();
    Call call;
    DialogThread thread(Properties(seq.Frame(), false, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);

    struct Choice {
        const char *pszLabel;
        bool fToggleCheck;           // click the check box before browsing
        const char *pszEdit;         // put into the path first; NULL keeps it
        std::string edit;            // ...with this folder in front
        const char *pszShown;        // the name the file dialog starts with
        std::string typed;           // typed into the file dialog; empty types nothing
        bool fOk;                    // leave the file dialog with OK, else Cancel
        std::string result;          // the path afterwards
    };
    // Choices run in order on one dialog, each starting from what the last left: the fourth
    // expects "sound.wav" shown because the third left here + "sound.wav", and its toggle undoes
    // the second's.
    const Choice choices[] = {
        {"a new name", false, nullptr, "", "walk0001.WAV", here + "sound.wav", true, here + "sound.wav"},
        {"the name given, another folder", true, "tune.wav", elsewhere.Path(), "tune.wav", "", true,
         elsewhere.Path() + "tune.wav"},
        {"no name, the default extension", false, "", "", "", here + "sound", true, here + "sound.wav"},
        {"an existing file, no overwrite prompt", true, nullptr, "", "sound.wav", seq.Wave(), true,
         seq.Wave()},
        {"cancelled", false, nullptr, "", "walk0001.WAV", here + "other.wav", false, seq.Wave()},
    };
    for (const Choice &choice : choices) {
        SCOPED_TRACE(choice.pszLabel);
        if (choice.fToggleCheck)
            Toggle(hdlg, IDC_USEWAVEFILE);
        if (choice.pszEdit != nullptr)
            Type(hdlg, IDC_WAVEFILE, choice.edit + choice.pszEdit);
        bool fChecked = Checked(hdlg, IDC_USEWAVEFILE);

        Press(hdlg, IDC_BROWSE);
        HWND hfile = WaitForDialog(IsFileDialog);
        ASSERT_NE(nullptr, hfile);
        // The name control is cmb13 when the file dialog has it, otherwise edt1.
        int nNameId = GetDlgItem(hfile, cmb13) != NULL ? cmb13 : edt1;
        EXPECT_EQ(choice.pszShown, ItemText(hfile, nNameId));
        HWND hReadOnly = GetDlgItem(hfile, chx1);
        EXPECT_TRUE(hReadOnly == NULL || !IsWindowVisible(hReadOnly)) << "the read-only box is hidden";
        HWND hTypes = GetDlgItem(hfile, cmb1);
        ASSERT_EQ(2, Send(hTypes, CB_GETCOUNT));
        for (int i = 0; i < 2; ++i) {
            char sz[64] = "";
            // The length is checked first so the 64-byte buffer can't overflow; a longer entry
            // leaves sz empty and fails the compare.
            if (Send(hTypes, CB_GETLBTEXTLEN, i) < (LRESULT)sizeof(sz))
                Send(hTypes, CB_GETLBTEXT, i, (LPARAM)sz);
            EXPECT_STREQ(i == 0 ? "Wave Audio (*.wav)" : "All Files (*.*)", sz);
        }

        if (!choice.typed.empty())
            Type(hfile, nNameId, choice.typed);
        PostMessageA(hfile, WM_COMMAND, MAKEWPARAM(choice.fOk ? IDOK : IDCANCEL, BN_CLICKED), 0);
        // A prompt such as an overwrite question would keep the file dialog up and fail here.
        ASSERT_TRUE(WaitGone(hfile)) << "the file dialog stayed, or asked something";
        // The properties dialog is disabled while the file dialog is up; enabled again means
        // Browse has returned.
        ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(hdlg); })) << "the dialog went on waiting";

        EXPECT_EQ(choice.result, ItemText(hdlg, IDC_WAVEFILE));
        // Browsing never changes the check box.
        EXPECT_EQ(fChecked, Checked(hdlg, IDC_USEWAVEFILE));
    }

    Press(hdlg, IDCANCEL);
    ASSERT_TRUE(thread.Ended());
    EXPECT_EQ(0, call.lResult);
    EXPECT_FALSE(FileExists(seq.Settings()));
}

// Every label of the dialog shows its whole text; the screenshot of the
// dialog is left for a person to look at.
TEST_F(ExportedProperties, Screenshot)
{
    Sequence seq(true);
    Call call;
    DialogThread thread(Properties(seq.Frame(), false, call));
    HWND hdlg = WaitForDialog(IsPropertiesDialog);
    ASSERT_NE(nullptr, hdlg);
    // Only the frame rate label is a static control; the check box's text belongs to a button.
    ExpectLabelsWhole(hdlg, {"Frame &Rate (frames per second):"});

    const std::string dir = KESTROVA_ARTIFACT_DIR;
    const std::string png = dir + "/properties-dialog.png";
    // Skipped when the Unix tool can't be reached through the Z: drive.
    if (!FileExists("Z:\\usr\\bin\\import"))
        GTEST_SKIP() << "/usr/bin/import is not installed; no screenshot";
    // The Unix path becomes a Z: drive path with backslashes, so "/tmp/a.png" is read as
    // "Z:\tmp\a.png".
    std::string windowsPng = "Z:" + png;
    for (char &c : windowsPng)
        if (c == '/')
            c = '\\';
    // Deleted first, so a file from an earlier run isn't taken as the new screenshot.
    DeleteFileA(windowsPng.c_str());

    // Wine starts Unix programs too; it gives no handle to wait for.
    auto runUnix = [](std::string command) {
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
            return false;
        if (pi.hThread != NULL)
            CloseHandle(pi.hThread);
        if (pi.hProcess != NULL) {
            // Waits at most kTimeout when a process handle is given.
            WaitForSingleObject(pi.hProcess, kTimeout);
            CloseHandle(pi.hProcess);
        }
        return true;
    };
    ASSERT_TRUE(runUnix("/bin/mkdir -p " + dir)) << "error " << GetLastError();
    Sleep(300);   // let it paint

    ASSERT_TRUE(runUnix("/usr/bin/import -window root " + png)) << "error " << GetLastError();
    LONGLONG llLast = -1;
    // Written once the size is nonzero and unchanged across two looks at least 200 ms apart; sizes
    // 0, 4096, 9000, 9000 settle on the fourth look; up to 20 s in all.
    bool fWritten = WaitUntil(
        [&] {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExA(windowsPng.c_str(), GetFileExInfoStandard, &data))
                return false;
            LONGLONG llSize = ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
            bool fStable = llSize > 0 && llSize == llLast;
            llLast = llSize;
            Sleep(200);
            return fStable;
        },
        20000);
    // Cancel comes before the asserts so the dialog closes even when no screenshot was written.
    Press(hdlg, IDCANCEL);
    ASSERT_TRUE(thread.Ended());
    ASSERT_TRUE(fWritten) << windowsPng << " was not written";
    // The file must begin with the 8-byte PNG signature.
    EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), ReadFileBytes(windowsPng).substr(0, 8));
}

// ---- the load-or-ask flow, with this program's copy of the dialog template ---------

namespace {

// The members LoadOrAsk left on the dialog object when it returned.
struct Asked {
    BOOL fSaved, fWaveFile;
    std::string wave;
    int nRate;
};

// Runs LoadOrAsk in a dialog thread; hdlg gets the dialog if one shows
// within dwWait.
class LoadOrAskFlow {
public:
    LoadOrAskFlow(const std::string &path, DWORD dwWait = kTimeout)
        : m_thread([this, path] {
              CSequencePropertiesDlg dlg(nullptr);
              dlg.LoadOrAsk(path.c_str());
              m_asked = {dlg.m_fSaved, dlg.m_fWaveFile, (LPCSTR)dlg.m_WaveFileName, dlg.m_FrameRateInFPS};
          })
    {
        // Stops when the dialog shows or when LoadOrAsk returned without one, which leaves hdlg
        // NULL.
        WaitUntil([&] { return (hdlg = FindDialog(IsPropertiesDialog)) != NULL || m_thread.Ended(0); },
                  dwWait);
    }
    const Asked &Result()
    {
        // Waits up to kTimeout for LoadOrAsk to return.
        if (!m_thread.Ended())
            ADD_FAILURE() << "LoadOrAsk did not return";
        return m_asked;
    }

    HWND hdlg = NULL;

private:
    // Values no run can give, so a body that never ran stands out.
    Asked m_asked = {-1, -1, "<not run>", -1};
    DialogThread m_thread;
};

} // namespace

TEST(LoadOrAsk, AsksUntilConfirmedAndAgainWhenTheWaveIsGone)
{
    Sequence seq(true);
    {
        LoadOrAskFlow flow(seq.Frame());
        ASSERT_NE(nullptr, flow.hdlg) << "no settings yet: the dialog shows";
        EXPECT_EQ("30", ItemText(flow.hdlg, IDC_FRAMERATE));
        EXPECT_TRUE(Checked(flow.hdlg, IDC_USEWAVEFILE));
        Type(flow.hdlg, IDC_FRAMERATE, "15");
        Press(flow.hdlg, IDOK);
        const Asked &asked = flow.Result();
        EXPECT_EQ(1, asked.fSaved);
        EXPECT_EQ(15, asked.nRate);
        EXPECT_EQ(SettingsText(1, seq.Wave(), 15), ReadFileBytes(seq.Settings()));
    }
    {
        // One second is enough, as no dialog is expected.
        LoadOrAskFlow flow(seq.Frame(), 1000);
        EXPECT_EQ(nullptr, flow.hdlg) << "confirmed, with its WAV present: nothing shows";
        const Asked &asked = flow.Result();
        EXPECT_EQ(1, asked.fSaved);
        EXPECT_EQ(1, asked.fWaveFile);
        EXPECT_EQ(seq.Wave(), asked.wave);
        EXPECT_EQ(15, asked.nRate);
    }
    ASSERT_TRUE(DeleteFileA(seq.Wave().c_str()));
    {
        LoadOrAskFlow flow(seq.Frame());
        ASSERT_NE(nullptr, flow.hdlg) << "the enabled WAV is gone: the dialog shows again";
        EXPECT_EQ("15", ItemText(flow.hdlg, IDC_FRAMERATE));
        EXPECT_TRUE(Checked(flow.hdlg, IDC_USEWAVEFILE));
        Press(flow.hdlg, IDCANCEL);
        EXPECT_EQ(15, flow.Result().nRate);
        // Cancel leaves the file exactly as the first OK wrote it.
        EXPECT_EQ(SettingsText(1, seq.Wave(), 15), ReadFileBytes(seq.Settings())) << "Cancel saves nothing";
    }
}

TEST(LoadOrAsk, CancelAfterARefusedOkLeavesWhatThatOkReadBack)
{
    struct Case {
        const char *pszRate;
        int nRateAfter;   // the range check reads the number first; a parse failure keeps 30
    };
    for (const Case &c : {Case{"101", 101}, Case{"12a", 30}}) {
        SCOPED_TRACE(std::string("rate ") + c.pszRate);
        Sequence seq(true);
        LoadOrAskFlow flow(seq.Frame());
        ASSERT_NE(nullptr, flow.hdlg);
        Toggle(flow.hdlg, IDC_USEWAVEFILE);
        Type(flow.hdlg, IDC_WAVEFILE, "step.wav");
        std::string message = RefusedWith(flow.hdlg, c.pszRate);
        EXPECT_EQ(c.nRateAfter == 30 ? kIntegerMessage : kRangeMessage, message);
        Press(flow.hdlg, IDCANCEL);
        const Asked &asked = flow.Result();
        // The refused OK had already read the cleared check box and "step.wav" back into the
        // object, and Cancel keeps them, yet fSaved stays 0 and no file is written.
        EXPECT_EQ(0, asked.fSaved);
        EXPECT_EQ(0, asked.fWaveFile);
        EXPECT_EQ("step.wav", asked.wave);
        EXPECT_EQ(c.nRateAfter, asked.nRate);
        EXPECT_FALSE(FileExists(seq.Settings()));
    }
}
