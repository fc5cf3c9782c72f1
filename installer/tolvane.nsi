; The Windows installer (NSIS 3), built by installer/make-installer.sh (for the CMake target
; "tolvane-installer" and for scripts/release.sh), which passes:
;   VERSION      the program's version, read from resources/version.json
;   BIN          the folder of tolvane.exe, tolvane-cli.exe and WebView2Loader.dll
;   RESOURCES    the folder of the shipped files (the icon comes from there)
;   FILES        an include of the File lines (install) and Delete/RMDir lines (uninstall) of resources/
;   OUTFILE      where Tolvane-Setup-<version>.exe goes
;   SIGN_SCRIPT  (optional) the script that signs the uninstaller as it is written
;
; Switches: /S silent; /SP- accepted and ignored (the program's update passes it); /CLOSEAPPLICATIONS
; waits for a running copy (it holds the mutex "Local\ORLIM.Tolvane") to end, up to /WAIT=<seconds>
; (30 by default); /LOG=<file> the log ($TEMP\Tolvane-Setup.log by default): every run writes how it
; was started and whether the files were installed, a silent run also what stopped it or what it
; noticed (a shown run says that in a box).
; Exit codes: 0 installed; 2 the program is still running; 1 cancelled or failed otherwise.

; 64-bit, as the program is: a 32-bit installer would also need a 32-bit Wine to be tested.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined (makensis /DVERSION=...)"
!endif

!define MUTEX "Local\ORLIM.Tolvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
; The program's own discovery reads uninstall entries: this name must never look like the game.
!define DISPLAY_NAME "Tolvane"

Name "${DISPLAY_NAME}"
OutFile "${OUTFILE}"
; Per user, without elevation: the program starts the next version's installer itself.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tolvane"
BrandingText "Tolvane ${VERSION}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${RESOURCES}\app.ico"
!define MUI_UNICON "${RESOURCES}\app.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tolvane.exe"
; An update also comes this way: the page says what stays (the data folder is never touched).
!define MUI_WELCOMEPAGE_TITLE "Boas-vindas ao instalador do Tolvane"
!define MUI_WELCOMEPAGE_TEXT "Este instalador coloca o Tolvane ${VERSION} no seu computador, só para o seu usuário do Windows.$\r$\n$\r$\nSe o Tolvane estiver aberto, feche-o antes de continuar. A última verificação e as preferências são mantidas.$\r$\n$\r$\nClique em Instalar para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "Tolvane"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do Tolvane"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "ORLIM Games"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "ORLIM Games"

!ifdef SIGN_SCRIPT
  ; The uninstaller is made inside the installer: signed here, before it is packed.
  !uninstfinalize 'bash "${SIGN_SCRIPT}" "%1"'
!endif

Var LogFile

; Appends one line to the run's log.
!macro WriteLog prefix text
  Push `${text}`
  Call ${prefix}WriteLog
!macroend
!macro WriteLogFunction prefix
Function ${prefix}WriteLog
  Exch $0
  Push $1
  Push $2
  ClearErrors
  FileOpen $1 $LogFile a
  ${IfNot} ${Errors}
    FileSeek $1 0 END $2
    ${If} $2 = 0
      FileWriteUTF16LE /BOM $1 ""
    ${EndIf}
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WriteLogFunction ""
!insertmacro WriteLogFunction "un."

; Waits up to $0 seconds for the mutex of a running copy to go; leaves 1 in $0 when it is gone
; (or was never there), 0 when the copy still runs.
!macro WaitForProgramFunction prefix
Function ${prefix}WaitForProgram
  Push $1
  Push $2
  IntOp $2 $0 * 4  ; checks, four a second
  ${Do}
    ; SYNCHRONIZE: enough to see that the mutex exists.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r1'
    ${If} $1 P= 0
      StrCpy $0 1
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $2 <= 0
      StrCpy $0 0
      ${Break}
    ${EndIf}
    IntOp $2 $2 - 1
    Sleep 250
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro WaitForProgramFunction ""
!insertmacro WaitForProgramFunction "un."

; Reads /LOG= and, with /CLOSEAPPLICATIONS, /WAIT=; leaves the wait in seconds in $0.
!macro ReadSwitches
  ${GetParameters} $R0
  StrCpy $LogFile "$TEMP\Tolvane-Setup.log"
  ClearErrors
  ${GetOptions} $R0 "/LOG=" $R1
  ${IfNot} ${Errors}
    StrCpy $LogFile $R1
  ${EndIf}
  StrCpy $0 0
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $0 30
    ClearErrors
    ${GetOptions} $R0 "/WAIT=" $R1
    ${IfNot} ${Errors}
      IntOp $0 $R1 + 0
    ${EndIf}
  ${EndIf}
  ; "/SP-" needs nothing: NSIS shows no "do you wish to continue" question to skip.
!macroend

; Stops before anything changes while a copy runs: waits first when asked to, then in a shown run
; asks to close it and try again; a silent run logs why and ends with code 2.
!macro StopWhileRunning prefix
  Call ${prefix}WaitForProgram
  ${Do}
    ${If} $0 = 1
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro WriteLog "${prefix}" "O Tolvane está aberto: feche o programa e execute o instalador de novo. Nada foi alterado."
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O Tolvane está aberto. Feche o programa e clique em Repetir para continuar." IDRETRY +3
    SetErrorLevel 2
    Quit
    StrCpy $0 0
    Call ${prefix}WaitForProgram
  ${Loop}
!macroend

Function .onInit
  !insertmacro ReadSwitches
  !insertmacro WriteLog "" "Instalador do Tolvane ${VERSION} iniciado com: $R0"
  !insertmacro StopWhileRunning ""
  ; The program's window is a WebView2: without its runtime it cannot show anything. The installer
  ; only says so and where to get it; it downloads nothing.
  SetRegView 32  ; the machine-wide runtime registers itself under WOW6432Node
  ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  SetRegView default  ; and everything else here is in the 64-bit view
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ${If} ${Silent}
      !insertmacro WriteLog "" "O WebView2 Runtime da Microsoft não está instalado; o Tolvane precisa dele para abrir a janela. Baixe em ${WEBVIEW2_URL}"
    ${Else}
      MessageBox MB_OK|MB_ICONINFORMATION "O WebView2 Runtime da Microsoft não está instalado, e o Tolvane precisa dele para abrir a janela.$\r$\n$\r$\nA instalação continua; depois instale o runtime a partir de:$\r$\n${WEBVIEW2_URL}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Tolvane" main
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BIN}\tolvane.exe"
  File "${BIN}\tolvane-cli.exe"
  File "${BIN}\WebView2Loader.dll"
  !define INSTALL_FILES
  !include "${FILES}"
  !undef INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"  ; the shortcut's working folder
  CreateShortCut "$SMPROGRAMS\Tolvane.lnk" "$INSTDIR\tolvane.exe" "" "$INSTDIR\tolvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ORLIM Games"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  !insertmacro WriteLog "" "Arquivos instalados em $INSTDIR."
SectionEnd

Function un.onInit
  !insertmacro ReadSwitches
  !insertmacro WriteLog "un." "Desinstalador do Tolvane ${VERSION} iniciado com: $R0"
  !insertmacro StopWhileRunning "un."
FunctionEnd

; Removes what the installer put there, by name: the data folder (%LOCALAPPDATA%\Tolvane: the last
; check, preferences, profiles) is another folder and stays, and so does anything a user added here.
Section "Uninstall"
  Delete "$INSTDIR\tolvane.exe"
  Delete "$INSTDIR\tolvane-cli.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  !define UNINSTALL_FILES
  !include "${FILES}"
  !undef UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tolvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
