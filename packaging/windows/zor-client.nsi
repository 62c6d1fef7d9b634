; The launcher's installer for one Windows user: Client.exe and its cloud lookup library in a
; folder of the user's own (the launcher keeps that folder up to date, so it must be the
; user's to write), the shortcuts the launcher's own uninstall knows, in the machine's
; language, and an entry in the installed programs. No administrator rights are needed.
;
;   zor-client-setup.exe [/S] [/SERVER=host] [/PORT=n] [/D=folder]
;
; /SERVER and /PORT store the user's connection settings, so that the first start goes to
; that server without the settings dialog (a machine's defaults are the administrator's:
; zorreg add HKLM\SOFTWARE\ZOR\DK880 ...).
;
; makensis -DVERSION=x.y.z -DSTAGE=<folder with the programs> -DOUTFILE=<setup.exe>

; 64-bit, as the programs it installs.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define SETTINGS_KEY "SOFTWARE\ZOR\DK880"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall"

Name "ZOR Client ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZOR\Client"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Entry      ; the installed-programs entry and the program-menu folder
Var StartName  ; the start shortcut
Var RemoveName ; the uninstall shortcut

; The names in the machine's language, as the launcher's own uninstall looks for them:
; traditional script for Taiwan and Hong Kong, simplified for the mainland, English else.
!macro PickNames
  System::Call 'kernel32::GetSystemDefaultLCID() i .r0'
  ${If} $0 == 1028
  ${OrIf} $0 == 3076
    StrCpy $Entry "岳川系列"
    StrCpy $StartName "啟動岳川系列"
    StrCpy $RemoveName "卸載岳川系列"
  ${ElseIf} $0 == 2052
    StrCpy $Entry "岳川系列"
    StrCpy $StartName "启动岳川系列"
    StrCpy $RemoveName "卸载岳川系列"
  ${Else}
    StrCpy $Entry "ZOR Q880 System"
    StrCpy $StartName "Start M880"
    StrCpy $RemoveName "Uninstall M880"
  ${EndIf}
!macroend

Function .onInit
  !insertmacro PickNames
FunctionEnd

Function un.onInit
  !insertmacro PickNames
FunctionEnd

Section "Client"
  ; The uninstall removes the whole folder: it must be empty or an earlier install of ours.
  ${DirState} "$INSTDIR" $0
  ${If} $0 == 1
  ${AndIfNot} ${FileExists} "$INSTDIR\Client.exe"
    MessageBox MB_ICONSTOP "$INSTDIR holds other files: choose an empty folder." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\Client.exe"
  File "${STAGE}\M880CloudClient.dll"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Connection settings given on the command line, for this user.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SERVER=" $R1
  ${IfNot} ${Errors}
    WriteRegDWORD HKCU "${SETTINGS_KEY}" "ConnectType" 1
    WriteRegStr HKCU "${SETTINGS_KEY}" "NetServer" "$R1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PORT=" $R2
  ${IfNot} ${Errors}
    IntOp $R2 $R2 + 0
    ${If} $R2 > 0
    ${AndIf} $R2 < 65536
      WriteRegDWORD HKCU "${SETTINGS_KEY}" "TCPPort" $R2
    ${Else}
      DetailPrint "/PORT takes 1 to 65535; the port is left as it was"
    ${EndIf}
  ${EndIf}

  SetShellVarContext current
  CreateShortcut "$DESKTOP\$StartName.lnk" "$INSTDIR\Client.exe"
  CreateDirectory "$SMPROGRAMS\$Entry"
  CreateShortcut "$SMPROGRAMS\$Entry\$StartName.lnk" "$INSTDIR\Client.exe"
  CreateShortcut "$SMPROGRAMS\$Entry\$RemoveName.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "DisplayName" "$Entry"
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "Publisher" "ZOR"
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "DisplayIcon" "$INSTDIR\Client.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}\$Entry" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}\$Entry" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}\$Entry" "NoRepair" 1
SectionEnd

; Removes the client folder with what the launcher downloaded into it, the shortcuts and the
; entry; the user's connection settings stay, for a later install.
Section "Uninstall"
  SetShellVarContext current
  Delete "$DESKTOP\$StartName.lnk"
  Delete "$SMPROGRAMS\$Entry\$StartName.lnk"
  Delete "$SMPROGRAMS\$Entry\$RemoveName.lnk"
  RMDir "$SMPROGRAMS\$Entry"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}\$Entry"
SectionEnd
