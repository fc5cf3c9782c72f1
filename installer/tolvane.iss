; Inno Setup (6.3 or later) script of the Windows installer: installs the program folder (tolvane.exe and the
; files of resources/ beside it) from the windows-msvc build. Compile with
;   iscc installer\tolvane.iss
; after "cmake --build --preset windows-msvc"; the result is installer\Output\Tolvane-Setup-1.0.0.exe.
;
; The program's update hands over to this installer by starting it directly with "/SP-" (no "do you
; wish to continue" question) and "/CLOSEAPPLICATIONS" (close what holds files being replaced):
; both are Inno Setup's own command-line switches, so nothing here has to declare them.

#define AppVersion "1.0.0"
#define BuildFolder "..\build-msvc\bin"

[Setup]
AppId={{5C0E7A52-3B7D-4E8B-9A51-6F2D2C7B0A1E}
AppName=Tolvane
AppVersion={#AppVersion}
AppVerName=Tolvane {#AppVersion}
AppPublisher=ORLIM Games
; Per user, without elevation: the program starts the next version's installer itself, and an
; update then asks for no administrator.
PrivilegesRequired=lowest
DefaultDirName={autopf}\Tolvane
DefaultGroupName=Tolvane
DisableProgramGroupPage=yes
; The program holds this mutex while it runs: Setup and Uninstall see a running copy by it.
AppMutex=Local\ORLIM.Tolvane
CloseApplications=yes
RestartApplications=no
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputBaseFilename=Tolvane-Setup-{#AppVersion}
SetupIconFile=..\resources\app.ico
UninstallDisplayIcon={app}\tolvane.exe
Compression=lzma2
SolidCompression=yes
WizardStyle=modern

[Languages]
Name: "brazilianportuguese"; MessagesFile: "compiler:Languages\BrazilianPortuguese.isl"

[Files]
Source: "{#BuildFolder}\tolvane.exe"; DestDir: "{app}"; Flags: ignoreversion
; The WebView2 loader the program loads from its own folder (the build copies it from the SDK).
Source: "{#BuildFolder}\WebView2Loader.dll"; DestDir: "{app}"; Flags: ignoreversion
; The page, the catalogue and the other shipped files, as the build puts them beside the program.
Source: "..\resources\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{autoprograms}\Tolvane"; Filename: "{app}\tolvane.exe"
Name: "{autodesktop}\Tolvane"; Filename: "{app}\tolvane.exe"; Tasks: desktopicon

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"; Flags: unchecked

[Run]
Filename: "{app}\tolvane.exe"; Description: "{cm:LaunchProgram,Tolvane}"; Flags: nowait postinstall skipifsilent
