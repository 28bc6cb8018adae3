; The KESTROVA setup: the 32-bit DLL, and on 64-bit Windows the 64-bit one,
; each registered with the regsvr32 of its own bitness so that each lands in
; its own registry view; the updater, run once; a README; the uninstaller
; and its entry in the list of installed programs.
;
; tools/package.sh builds it and defines:
;   VERSION_FILE  KestrovaVersion.nsh, made by CMake from the project version
;   DLL32 DLL64   the two builds of KESTROVA.dll
;   UPDATER       updater.exe
;   README        README.txt
;   OUTFILE       the setup program to write
; and VERSION, when given, overrides the version (the tests make an older
; setup with it).

Unicode true
SetCompressor /SOLID lzma

!include "${VERSION_FILE}"

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define PRODUCT "KESTROVA"
!define PUBLISHER "Lumavex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The 32-bit DLL, the updater, the README and the uninstaller live in
; $INSTDIR; the 64-bit DLL in a folder of its own.
!define DIR64 "$PROGRAMFILES64\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_WORDS}"
VIFileVersion "${VERSION_WORDS}"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Exit codes besides 0: registration failed, no administrator rights
; (ERROR_ELEVATION_REQUIRED).
!define EXIT_FAILED 2
!define EXIT_NOT_ADMIN 740

; regsvr32 of the given bitness on a DLL; $0 is its exit code, or "none"
; when it did not start.
!macro REGSVR32 BITS ARGS DLL
    ClearErrors
    !if "${BITS}" == "64"
        ; Without redirection System32 is the 64-bit system folder.
        ${DisableX64FSRedirection}
        ExecWait '"$WINDIR\System32\regsvr32.exe" ${ARGS} "${DLL}"' $0
        ${EnableX64FSRedirection}
    !else
        ; To this 32-bit program the system folder is the 32-bit one, on
        ; 64-bit Windows too.
        ExecWait '"$SYSDIR\regsvr32.exe" ${ARGS} "${DLL}"' $0
    !endif
    ${If} ${Errors}
        StrCpy $0 "none"
    ${EndIf}
!macroend

; Needs administrator rights: the registration writes HKEY_CLASSES_ROOT.
!macro REQUIRE_ADMIN WHAT
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP|MB_OK "${WHAT} ${PRODUCT} needs administrator rights. Run it again as an administrator." /SD IDOK
        SetErrorLevel ${EXIT_NOT_ADMIN}
        Quit
    ${EndIf}
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
!macroend

; Unregisters both DLLs, as far as they are there, whatever regsvr32 says,
; and deletes the installation.
!macro REMOVE_INSTALLATION
    ${If} ${RunningX64}
    ${AndIf} ${FileExists} "${DIR64}\KESTROVA.dll"
        !insertmacro REGSVR32 64 "/u /s" "${DIR64}\KESTROVA.dll"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\KESTROVA.dll"
        !insertmacro REGSVR32 32 "/u /s" "$INSTDIR\KESTROVA.dll"
    ${EndIf}
    !insertmacro DELETE_FILES
!macroend

; Every file and folder of the installation, and its uninstall entry.
; Nothing else is touched: the settings files beside users' frames stay.
!macro DELETE_FILES
    ${If} ${RunningX64}
        Delete "${DIR64}\KESTROVA.dll"
        RMDir "${DIR64}"
    ${EndIf}
    Delete "$INSTDIR\KESTROVA.dll"
    Delete "$INSTDIR\updater.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

Function .onInit
    !insertmacro REQUIRE_ADMIN "Installing"
FunctionEnd

Function un.onInit
    !insertmacro REQUIRE_ADMIN "Removing"
FunctionEnd

; A DLL ($1) that did not register (regsvr32's exit code in $0): whatever
; was registered or copied goes again, an older installation included,
; since its files have been replaced.
Function RegistrationFailed
    StrCpy $2 $0
    ; The folder that is the current one cannot be removed.
    SetOutPath "$TEMP"
    !insertmacro REMOVE_INSTALLATION
    MessageBox MB_ICONSTOP|MB_OK "Registering $1 failed (regsvr32 exit code $2). ${PRODUCT} has not been installed." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Abort
FunctionEnd

Section "${PRODUCT}"
    SetOutPath "$INSTDIR"
    File "/oname=KESTROVA.dll" "${DLL32}"
    File "/oname=updater.exe" "${UPDATER}"
    File "/oname=README.txt" "${README}"
    ${If} ${RunningX64}
        SetOutPath "${DIR64}"
        File "/oname=KESTROVA.dll" "${DLL64}"
    ${EndIf}
    SetOutPath "$INSTDIR"

    ${If} ${RunningX64}
        StrCpy $1 "${DIR64}\KESTROVA.dll"
        !insertmacro REGSVR32 64 "/s" "$1"
        ${If} $0 != 0
            Call RegistrationFailed
        ${EndIf}
    ${EndIf}
    StrCpy $1 "$INSTDIR\KESTROVA.dll"
    !insertmacro REGSVR32 32 "/s" "$1"
    ${If} $0 != 0
        Call RegistrationFailed
    ${EndIf}

    ; It does nothing when the common controls are new enough, and waits
    ; for their update package when they are not.
    ExecWait '"$INSTDIR\updater.exe"'

    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
    ${If} ${RunningX64}
        ${GetSize} "${DIR64}" "/S=0K" $3 $4 $5
        IntOp $2 $2 + $3
    ${EndIf}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; A DLL that cannot be unregistered stays, with everything else, so
    ; that AVIFile never names a handler whose file is gone.
    ${If} ${RunningX64}
    ${AndIf} ${FileExists} "${DIR64}\KESTROVA.dll"
        StrCpy $1 "${DIR64}\KESTROVA.dll"
        !insertmacro REGSVR32 64 "/u /s" "$1"
        ${If} $0 != 0
            Call un.UnregistrationFailed
        ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\KESTROVA.dll"
        StrCpy $1 "$INSTDIR\KESTROVA.dll"
        !insertmacro REGSVR32 32 "/u /s" "$1"
        ${If} $0 != 0
            Call un.UnregistrationFailed
        ${EndIf}
    ${EndIf}
    !insertmacro DELETE_FILES
SectionEnd

Function un.UnregistrationFailed
    MessageBox MB_ICONSTOP|MB_OK "Unregistering $1 failed (regsvr32 exit code $0). ${PRODUCT} has not been removed." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Abort
FunctionEnd
