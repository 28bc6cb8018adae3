// The settings of one frame sequence and the dialog that edits them.
#ifndef KESTROVA_SEQUENCEPROPERTIES_H
#define KESTROVA_SEQUENCEPROPERTIES_H

#include "framework_wnd.h"
#include "resource.h"
#include "zpx.h"

// The settings live beside the first frame, in walk0001.INI for
// walk0001.bmp; the default sound track is walk0001.WAV.  They are written
// only when a user confirms the dialog.
class CSequencePropertiesDlg : public CDialog {
public:
    explicit CSequencePropertiesDlg(CWnd *pParent = NULL);
    ~CSequencePropertiesDlg() override;

    void Load(LPCSTR lpszPath);
    void Save(LPCSTR lpszPath);

    // Loads, and shows the dialog when the settings were never confirmed or
    // their enabled WAV file is missing; OK saves.
    void LoadOrAsk(LPCSTR lpszPath);
    // Loads and shows the dialog; 1 when the user confirmed and the
    // settings were saved, else 0.
    int EditProperties(LPCSTR lpszPath);

    BOOL m_fSaved;
    BOOL m_fWaveFile;
    CString m_WaveFileName;
    int m_FrameRateInFPS;

protected:
    void DoDataExchange(CDataExchange *pDX) override;
    void OnBrowse();

    DECLARE_MESSAGE_MAP()
};

extern "C" LONG WINAPI KESTROVA_Properties(HWND hwndParent, LPCSTR lpszPath);

#endif
