; The Windows installer (NSIS 3), built by installer/make-installer.sh (for the CMake target
; "tolvane-installer" and for scripts/release.sh), which passes:
;   VERSION      the program's version, read from resources/version.json
;   BIN          the folder of tolvane.exe, tolvane-cli.exe and WebView2Loader.dll
;   RESOURCES    the folder of the shipped files (the icon comes from there)
;   FILES        files.nsh (made by cmake/Installer.cmake): the resources' names and files
;   OUTFILE      where Tolvane-Setup-<version>.exe goes
;   SIGN_SCRIPT  (optional) the script that signs the uninstaller as it is written
;
; Switches: /S silent; /SP- accepted and ignored (the program's update passes it); /CLOSEAPPLICATIONS
; waits for a running copy (it holds the mutex "Local\ORLIM.Tolvane") to end, up to /WAIT=<seconds>
; (30 by default); /LOG=<file> the log ($TEMP\Tolvane-Setup.log by default), written only to a new
; file or to a log an earlier run wrote; /D=<folder> (last, unquoted) the folder of a first install.
; Every run writes how it was started and how it ended; a shown run also says why it stopped in a box.
; Exit codes: 0 done; 1 cancelled or failed otherwise; 2 the program is still running; 3 the folder
; was refused (it holds files that are not Tolvane's, its path is too long, or Tolvane is installed
; in another one); 4 a newer version is installed; 5 a file of the install is in use; 6 the log
; file was refused. Every refusal comes before anything is changed.
;
; What the installer puts in the folder is listed in "arquivos-instalados.txt" there: the next
; version removes what it no longer ships, and the uninstaller removes exactly that, so nothing a
; user put in the folder is ever touched.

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
; The list of what the install put in its folder, written by each install and read by the next one
; and by the uninstaller.
!define LIST "arquivos-instalados.txt"
; The longest path the program and Windows can use without long-path support (MAX_PATH, 260, with its
; terminating zero).
!define MAX_PATH_LENGTH 259
!include "${FILES}"

Name "${DISPLAY_NAME}"
OutFile "${OUTFILE}"
; Per user, without elevation: the program starts the next version's installer itself.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tolvane"
BrandingText "Tolvane ${VERSION}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "TextFunc.nsh"
!include "WordFunc.nsh"

Var LogFile
Var DefaultDir   ; the folder of a first install when no /D= is given
Var ExistingDir  ; the folder of the install the uninstall entry records, when it is there
Var ExistingVersion
Var WelcomeNext  ; the welcome page's last line, which names its button

; MUI has the cancel handlers itself, and calls these from them.
!define MUI_CUSTOMFUNCTION_ABORT OnCancel
!define MUI_CUSTOMFUNCTION_UNABORT un.OnCancel
!define MUI_ICON "${RESOURCES}\app.ico"
!define MUI_UNICON "${RESOURCES}\app.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tolvane.exe"
; An update also comes this way: the page says what stays (the data folder is never touched).
!define MUI_WELCOMEPAGE_TITLE "Boas-vindas ao instalador do Tolvane"
!define MUI_WELCOMEPAGE_TEXT "Este instalador coloca o Tolvane ${VERSION} no seu computador, só para o seu usuário do Windows.$\r$\n$\r$\nSe o Tolvane estiver aberto, feche-o antes de continuar. A última verificação e as preferências são mantidas.$\r$\n$\r$\n$WelcomeNext"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WelcomeShow
!insertmacro MUI_PAGE_WELCOME
; The folder page, for a first install only: an upgrade goes where the user installed before.
!define MUI_PAGE_CUSTOMFUNCTION_PRE FolderPre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FolderLeave
!insertmacro MUI_PAGE_DIRECTORY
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
  ; A signing that fails stops makensis: no installer ships an unsigned uninstaller.
  !uninstfinalize 'bash "${SIGN_SCRIPT}" "%1"' = 0
!endif


; Every file of the install but the list itself, by its name inside the install folder.
!macro ForEachName _call
  !insertmacro ${_call} "tolvane.exe"
  !insertmacro ${_call} "tolvane-cli.exe"
  !insertmacro ${_call} "WebView2Loader.dll"
  !insertmacro ${_call} "uninstall.exe"
  !insertmacro ResourceNames ${_call}
!macroend

; Appends one line to the run's log (none when the log was refused).
!macro WriteLog prefix text
  Push `${text}`
  Call ${prefix}WriteLog
!macroend
!macro WriteLogFunction prefix
Function ${prefix}WriteLog
  Exch $0
  Push $1
  Push $2
  ${If} $LogFile != ""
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
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WriteLogFunction ""
!insertmacro WriteLogFunction "un."

; Ends the run with its exit code after its last line in the log and, in a shown run, a box.
!macro Stop prefix code text
  !insertmacro WriteLog "${prefix}" `${text}`
  ${IfNot} ${Silent}
    MessageBox MB_OK|MB_ICONSTOP `${text}`
  ${EndIf}
  SetErrorLevel ${code}
  Quit
!macroend

; The log is written only to a file that does not exist yet or to a log that an earlier run wrote
; (UTF-16 with its byte-order mark, its first line the start line of this installer or uninstaller):
; NSIS appends to whatever it opens, and a notes file or a page of the install would be spoilt.
; Leaves $0 empty when the log may be written, else the reason.
!macro CheckLogFunction prefix
Function ${prefix}CheckLog
  Push $1
  Push $2
  Push $3
  StrCpy $0 ""
  ${If} ${FileExists} "$LogFile\*.*"
    StrCpy $0 "é uma pasta"
  ${ElseIf} ${FileExists} $LogFile
    StrCpy $0 "o arquivo já existe e não é um registro do instalador do Tolvane"
    ClearErrors
    FileOpen $1 $LogFile r
    ${IfNot} ${Errors}
      FileReadByte $1 $2
      FileReadByte $1 $3
      ${If} $2 = 255
      ${AndIf} $3 = 254
        FileReadUTF16LE $1 $2
        StrCpy $3 $2 22
        ${If} $3 == "Instalador do Tolvane "
          StrCpy $0 ""
        ${EndIf}
        StrCpy $3 $2 25
        ${If} $3 == "Desinstalador do Tolvane "
          StrCpy $0 ""
        ${EndIf}
      ${EndIf}
      FileClose $1
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro CheckLogFunction ""
!insertmacro CheckLogFunction "un."

; Waits up to $0 seconds for a running copy to go; leaves 1 in $0 when it is gone (or was never
; there), 0 when it may still run. Only "no object of that name" counts as gone: any other failure
; to open the mutex (the name held by another kind of object, access refused) cannot tell.
!macro WaitForProgramFunction prefix
Function ${prefix}WaitForProgram
  Push $1
  Push $2
  Push $3
  IntOp $2 $0 * 4  ; checks, four a second
  ${Do}
    ; SYNCHRONIZE: enough to see that the mutex exists.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r1 ?e'
    Pop $3
    ${If} $1 P<> 0
      System::Call 'kernel32::CloseHandle(p r1)'
    ${ElseIf} $3 = 2  ; ERROR_FILE_NOT_FOUND
      StrCpy $0 1
      ${Break}
    ${EndIf}
    ${If} $2 <= 0
      StrCpy $0 0
      ${Break}
    ${EndIf}
    IntOp $2 $2 - 1
    Sleep 250
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro WaitForProgramFunction ""
!insertmacro WaitForProgramFunction "un."

; Reads /LOG= and, with /CLOSEAPPLICATIONS, /WAIT=; leaves the command line in $R0 and the wait in
; seconds in $0. A refused log ends the run (code 6) before anything else.
!macro ReadSwitches prefix
  ${GetParameters} $R0
  StrCpy $LogFile "$TEMP\Tolvane-Setup.log"
  ClearErrors
  ${GetOptions} $R0 "/LOG=" $R1
  ${IfNot} ${Errors}
    StrCpy $LogFile $R1
  ${EndIf}
  Call ${prefix}CheckLog
  ${If} $0 != ""
    StrCpy $R1 $LogFile
    StrCpy $LogFile ""
    !insertmacro Stop "${prefix}" 6 "O registro não pode ser gravado em $R1: $0. Nada foi alterado."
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
!macro StopWhileRunning prefix again
  Call ${prefix}WaitForProgram
  ${Do}
    ${If} $0 = 1
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro WriteLog "${prefix}" "O Tolvane está aberto: feche o programa e ${again}. Nada foi alterado."
      SetErrorLevel 2
      Quit
    ${EndIf}
    ; The buttons are the system's own, in its language: the text names none of them.
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O Tolvane está aberto. Feche o programa e tente de novo." IDRETRY +4
    !insertmacro WriteLog "${prefix}" "O Tolvane está aberto, e a execução foi cancelada. Nada foi alterado."
    SetErrorLevel 2
    Quit
    StrCpy $0 0
    Call ${prefix}WaitForProgram
  ${Loop}
!macroend

; ---- The installer ----

; Whether $INSTDIR can take the install; leaves $0 empty when it can, else the reason.
Function CheckFolder
  Push $1
  Push $2
  Push $3
  StrCpy $0 ""
  StrLen $1 $INSTDIR
  IntOp $2 $1 + ${LONGEST_NAME}
  IntOp $2 $2 + 1  ; the backslash
  IntOp $3 ${MAX_PATH_LENGTH} - ${LONGEST_NAME}
  IntOp $3 $3 - 1
  ${If} $2 > ${MAX_PATH_LENGTH}
    StrCpy $0 "O caminho da pasta $INSTDIR tem $1 caracteres, e o Tolvane só funciona numa pasta de até $3. Escolha uma pasta de caminho mais curto. Nada foi alterado."
  ${ElseIf} ${FileExists} $INSTDIR
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $0 "$INSTDIR não é uma pasta. Escolha outra pasta. Nada foi alterado."
  ${ElseIf} $INSTDIR == $ExistingDir
    ; The install being upgraded.
  ${ElseIf} ${FileExists} "$INSTDIR\${LIST}"
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    ; A copy of Tolvane whose entry is gone: its list says what is its.
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    ; Anything in it is the user's: the installer could overwrite it and the uninstaller delete it.
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        StrCpy $0 "A pasta $INSTDIR já tem arquivos que não são do Tolvane. Escolha uma pasta vazia ou nova, por exemplo $INSTDIR\Tolvane. Nada foi alterado."
        ${Break}
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Leaves 1 in $7 when this version ships the file named $6, else 0.
!macro _IsShipped name
  StrCmp $6 "${name}" 0 +2
  StrCpy $7 1
!macroend
Function IsShipped
  StrCpy $7 0
  !insertmacro ForEachName _IsShipped
  StrCmp $6 "${LIST}" 0 +2
  StrCpy $7 1
FunctionEnd

; Leaves 1 in $7 when $6, a line of a list, names a file inside the install folder: a list that was
; edited must not make anyone delete a file elsewhere.
!macro SafeNameFunction prefix
Function ${prefix}SafeName
  Push $8
  StrCpy $7 1
  ${If} $6 == ""
    StrCpy $7 0
  ${EndIf}
  StrCpy $8 $6 1
  ${If} $8 == "\"
  ${OrIf} $8 == "/"
    StrCpy $7 0
  ${EndIf}
  ${WordFind} $6 ":" "E#" $8
  ${IfNot} ${Errors}
    StrCpy $7 0
  ${EndIf}
  ${WordFind} $6 ".." "E#" $8
  ${IfNot} ${Errors}
    StrCpy $7 0
  ${EndIf}
  Pop $8
FunctionEnd
!macroend
!insertmacro SafeNameFunction ""
!insertmacro SafeNameFunction "un."

; Leaves in $0 the name of the first file of the install (shipped now, or listed by the install
; there) that cannot be opened for writing, or the empty text.
!macro _CheckFree name
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $0 "${name}"
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend
Function FindBusyFile
  Push $1
  Push $5
  Push $6
  Push $7
  StrCpy $0 ""
  !insertmacro _CheckFree "${LIST}"
  !insertmacro ForEachName _CheckFree
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${LIST}"
    FileOpen $5 "$INSTDIR\${LIST}" r
    FileSeek $5 2 SET  ; the byte-order mark
    FileReadUTF16LE $5 $6  ; "Tolvane <version>"
    ${Do}
      ClearErrors
      FileReadUTF16LE $5 $6
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $6 $6
      Call SafeName
      ${If} $7 = 1
        !insertmacro _CheckFree "$6"
      ${EndIf}
    ${LoopUntil} $0 != ""
    FileClose $5
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $1
FunctionEnd

Function .onInit
  StrCpy $DefaultDir "$LOCALAPPDATA\Programs\Tolvane"
  !insertmacro ReadSwitches ""
  !insertmacro WriteLog "" "Instalador do Tolvane ${VERSION} iniciado com: $R0"
  !insertmacro StopWhileRunning "" "execute o instalador de novo"

  ; An upgrade goes into the folder of the install the entry records, whatever the default is; a
  ; /D= that names another folder would make a second copy whose entry replaces the first one's.
  ReadRegStr $ExistingDir HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $ExistingVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $ExistingDir == ""
  ${OrIfNot} ${FileExists} "$ExistingDir\uninstall.exe"
    StrCpy $ExistingDir ""
    StrCpy $ExistingVersion ""
  ${EndIf}
  ${If} $ExistingDir != ""
    ${If} $INSTDIR != $DefaultDir
    ${AndIf} $INSTDIR != $ExistingDir
      !insertmacro Stop "" 3 "O Tolvane já está instalado em $ExistingDir, e a atualização vai para essa pasta. Para instalar em $INSTDIR, desinstale o Tolvane antes. Nada foi alterado."
    ${EndIf}
    StrCpy $INSTDIR $ExistingDir
    ${If} $ExistingVersion != ""
      ${VersionCompare} $ExistingVersion ${VERSION} $1
      ${If} $1 = 1
        ${If} ${Silent}
          !insertmacro WriteLog "" "O Tolvane $ExistingVersion, mais novo que este ${VERSION}, está instalado em $INSTDIR. Nada foi alterado."
          SetErrorLevel 4
          Quit
        ${EndIf}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "O Tolvane $ExistingVersion, mais novo que este ${VERSION}, está instalado em $INSTDIR.$\r$\n$\r$\nInstalar a versão ${VERSION} no lugar dele?" IDYES +4
        !insertmacro WriteLog "" "Cancelado: o Tolvane $ExistingVersion, mais novo, continua instalado. Nada foi alterado."
        SetErrorLevel 4
        Quit
      ${EndIf}
    ${EndIf}
    StrCpy $WelcomeNext "Clique em Instalar para atualizar o Tolvane em $INSTDIR."
  ${Else}
    StrCpy $WelcomeNext "Clique em Próximo para escolher a pasta."
  ${EndIf}

  ; A silent run has no folder page: its folder is checked here, before anything changes.
  ${If} ${Silent}
    Call CheckFolder
    ${If} $0 != ""
      !insertmacro Stop "" 3 $0
    ${EndIf}
  ${EndIf}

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

; An upgrade skips the folder page: the welcome page's button then installs, and says so.
Function WelcomeShow
  ${If} $ExistingDir != ""
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:Instalar"
  ${EndIf}
FunctionEnd
Function FolderPre
  ${If} $ExistingDir != ""
    Abort
  ${EndIf}
FunctionEnd
; A refused folder: the reason, and the folder page again.
Function FolderLeave
  Call CheckFolder
  ${If} $0 != ""
    !insertmacro WriteLog "" "Pasta recusada: $0"
    MessageBox MB_OK|MB_ICONEXCLAMATION $0
    Abort
  ${EndIf}
FunctionEnd

!macro _CreateFolder name
  CreateDirectory "$INSTDIR\${name}"
!macroend

!macro _InstallFile name file
  File "/oname=${name}" "${file}"
!macroend
!macro _ListName name
  FileWriteUTF16LE $5 "${name}$\r$\n"
!macroend

Section "Tolvane" main
  SectionIn RO
  ; Every file is replaced, or none: a file that cannot be written (a running tolvane-cli.exe, a
  ; file another program holds) stops the run here, before anything changes. NSIS itself would
  ; skip it in a silent run and leave a mix of two versions.
  ${Do}
    Call FindBusyFile
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro WriteLog "" "O arquivo $INSTDIR\$0 está em uso: feche o Tolvane e o que mais o estiver usando, e execute o instalador de novo. Nada foi alterado."
      SetErrorLevel 5
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O arquivo $INSTDIR\$0 está em uso. Feche o Tolvane e o que mais o estiver usando, e tente de novo." IDRETRY +4
    !insertmacro WriteLog "" "O arquivo $INSTDIR\$0 está em uso, e a instalação foi cancelada. Nada foi alterado."
    SetErrorLevel 5
    Quit
  ${Loop}

  SetOutPath "$INSTDIR"
  ClearErrors
  File "${BIN}\tolvane.exe"
  File "${BIN}\tolvane-cli.exe"
  File "${BIN}\WebView2Loader.dll"
  !insertmacro ResourceFolders _CreateFolder
  !insertmacro ResourceFiles _InstallFile
  ${If} ${Errors}
    !insertmacro WriteLog "" "Um arquivo não pôde ser gravado em $INSTDIR: execute o instalador de novo."
    SetErrorLevel 1
    Quit
  ${EndIf}

  ; What the install there had and this version no longer ships goes.
  ${If} ${FileExists} "$INSTDIR\${LIST}"
    FileOpen $5 "$INSTDIR\${LIST}" r
    FileSeek $5 2 SET
    FileReadUTF16LE $5 $6
    ${Do}
      ClearErrors
      FileReadUTF16LE $5 $6
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $6 $6
      Call SafeName
      ${If} $7 = 1
        Call IsShipped
        ${If} $7 = 0
          Delete "$INSTDIR\$6"
          ${GetParent} "$INSTDIR\$6" $8
          ${If} $8 != $INSTDIR
            RMDir $8
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $5
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  FileOpen $5 "$INSTDIR\${LIST}" w
  FileWriteUTF16LE /BOM $5 "Tolvane ${VERSION}$\r$\n"
  !insertmacro ForEachName _ListName
  FileClose $5

  SetOutPath "$INSTDIR"  ; the shortcut's working folder
  CreateShortCut "$SMPROGRAMS\Tolvane.lnk" "$INSTDIR\tolvane.exe" "" "$INSTDIR\tolvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ORLIM Games"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ; Run in place (_?=), the uninstaller's exit code is its own: a refusal is not reported as done.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What this install put there, not what else the folder holds.
  SectionGetSize ${main} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  !insertmacro WriteLog "" "Arquivos instalados em $INSTDIR."
SectionEnd

Function .onInstSuccess
  !insertmacro WriteLog "" "Instalação concluída."
FunctionEnd
Function OnCancel
  !insertmacro WriteLog "" "Instalação cancelada por quem a executava. Nada foi alterado."
FunctionEnd
Function .onInstFailed
  !insertmacro WriteLog "" "A instalação falhou."
FunctionEnd

; ---- The uninstaller ----

Function un.onInit
  ; Run in place (_?=) the uninstaller cannot remove its own file: a copy of it in the temporary
  ; folder, started at the end with /REMOVE-AFTER, does that once this process has ended.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVE-AFTER" $R1
  ${IfNot} ${Errors}
    SetOutPath $TEMP  ; a folder that is a process's working folder cannot be removed
    ${For} $1 1 120
      Delete "$INSTDIR\uninstall.exe"
      ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
        ${Break}
      ${EndIf}
      Sleep 250
    ${Next}
    RMDir "$INSTDIR"
    SetErrorLevel 0
    Quit
  ${EndIf}
  !insertmacro ReadSwitches "un."
  !insertmacro WriteLog "un." "Desinstalador do Tolvane ${VERSION} iniciado com: $R0"
  !insertmacro StopWhileRunning "un." "execute o desinstalador de novo"
FunctionEnd

!macro _RemoveName name
  Delete "$INSTDIR\${name}"
!macroend
!macro _RemoveFolder name
  RMDir "$INSTDIR\${name}"
!macroend

; Removes what the installs put there, by name: the data folder (%LOCALAPPDATA%\Tolvane: the last
; check, preferences, profiles) is another folder and stays, and so does anything a user added here.
Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\${LIST}"
    FileOpen $5 "$INSTDIR\${LIST}" r
    FileSeek $5 2 SET
    FileReadUTF16LE $5 $6
    ${Do}
      ClearErrors
      FileReadUTF16LE $5 $6
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $6 $6
      Call un.SafeName
      ${If} $7 = 1
        Delete "$INSTDIR\$6"
        ${GetParent} "$INSTDIR\$6" $8
        ${If} $8 != $INSTDIR
          RMDir $8
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $5
  ${EndIf}
  ; An install of a version that wrote no list: what this version ships.
  !insertmacro ForEachName _RemoveName
  Delete "$INSTDIR\${LIST}"
  !insertmacro ResourceFolders _RemoveFolder
  ; The entry and the shortcut are this install's only when the entry records this folder: another
  ; copy's stay.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Delete "$SMPROGRAMS\Tolvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; The folder last: once it is gone, the uninstall is over.
  RMDir "$INSTDIR"
  !insertmacro WriteLog "un." "Arquivos removidos de $INSTDIR."
  ${If} $EXEDIR == $INSTDIR
    GetTempFileName $0
    Delete $0
    CopyFiles /SILENT "$EXEPATH" "$0.exe"
    SetOutPath $TEMP
    Exec '"$0.exe" /REMOVE-AFTER _?=$INSTDIR'
  ${EndIf}
SectionEnd

Function un.onUninstSuccess
  !insertmacro WriteLog "un." "Desinstalação concluída."
FunctionEnd
Function un.OnCancel
  !insertmacro WriteLog "un." "Desinstalação cancelada por quem a executava. Nada foi alterado."
FunctionEnd
Function un.onUninstFailed
  !insertmacro WriteLog "un." "A desinstalação falhou."
FunctionEnd
