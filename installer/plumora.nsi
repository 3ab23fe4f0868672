; The Windows installer: the programs with their data folders and licence
; texts, a Start-menu entry, the "Apps" entry and an uninstaller. For the
; current user by default, in the user's programs folder and without
; administrator rights; /ALLUSERS installs for every user in Program Files
; (run as administrator). Built by CMake:
; makensis -DBUILD=<build folder> -DFFMPEG=<ffmpeg.exe> -DDENO=<deno.exe>
;   -DLICENCES=<licence folder> -DICON=<icon> -DVERSION=<x.y.z> -DOUT=<setup file> plumora.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
Name "Plumora"
OutFile "${OUT}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
BrandingText "Plumora ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "Plumora"
VIAddVersionKey /LANG=1046 "CompanyName" "Velkaro"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Plumora"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Velkaro"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumora"
; The running program's listener (platform/desktop-win32.cpp): a
; message-only window that takes WM_CLOSE as a request to close the program.
!define LISTENER_CLASS "plumora-desktop"
!define HWND_MESSAGE -3
; How long a running program gets to close before the installer gives up.
!define CLOSE_WAIT_MS 30000

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\plumora.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The shipped programs, one line each, in the install folder or below it
; (SUBFOLDER "" for the folder itself). Other programs join this list.
!macro PROGRAM_FILES DO
  !insertmacro ${DO} "" "${BUILD}\plumora.exe" plumora.exe
  !insertmacro ${DO} "" "${BUILD}\plumora-service.exe" plumora-service.exe
  ; yt-dlp's JavaScript runtime, which the service finds beside itself.
  !insertmacro ${DO} "" "${DENO}" deno.exe
  ; The extractor update's signature verifier, run from here only.
  !insertmacro ${DO} "" "${BUILD}\gpgv.exe" gpgv.exe
  !insertmacro ${DO} "ffmpeg" "${FFMPEG}" ffmpeg.exe
!macroend
; The data folders beside the programs, each taken by its contents: "File /r
; <folder>" would look for that name in every folder below the build's, the
; Wine folder's drive links too. Only what the programs read: the folders'
; .keep markers and the brand images' build script stay out.
!macro DATA_FOLDERS DO
  !insertmacro ${DO} templates "${BUILD}\templates"
  !insertmacro ${DO} static "${BUILD}\static"
  !insertmacro ${DO} assets "${BUILD}\assets"
  !insertmacro ${DO} extension "${BUILD}\extension"
  !insertmacro ${DO} licencas "${LICENCES}\licencas"
!macroend

!macro INSTALL_PROGRAM SUBFOLDER SOURCE NAME
  SetOutPath "$INSTDIR\${SUBFOLDER}"
  File "${SOURCE}"
!macroend
!macro INSTALL_FOLDER NAME SOURCE
  SetOutPath "$INSTDIR\${NAME}"
  File /r /x .keep /x *.sh "${SOURCE}\*"
!macroend
!macro REMOVE_PROGRAM SUBFOLDER SOURCE NAME
  Delete "$INSTDIR\${SUBFOLDER}\${NAME}"
  !if "${SUBFOLDER}" != ""
    RMDir "$INSTDIR\${SUBFOLDER}"
  !endif
!macroend
!macro REMOVE_FOLDER NAME SOURCE
  RMDir /r "$INSTDIR\${NAME}"
!macroend

; Everything an install puts in its folder, so that an upgrade leaves no old
; file and an uninstall nothing of its own. The user's data lives elsewhere
; (.velkaro\plumora in the home folder, the downloaded extractor with it).
!macro REMOVE_INSTALLED
  !insertmacro PROGRAM_FILES REMOVE_PROGRAM
  !insertmacro DATA_FOLDERS REMOVE_FOLDER
  Delete "$INSTDIR\LEIA-ME.txt"
  Delete "$INSTDIR\uninstall.exe"
!macroend

; Asks a running Plumora of this user to close and waits for it; ends the
; installer with a message and exit status 5 when it stays open (it may ask
; its user first, while downloads run).
!macro CLOSE_RUNNING PREFIX
Function ${PREFIX}CloseRunning
  FindWindow $0 "${LISTENER_CLASS}" "" ${HWND_MESSAGE}
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "Fechando o Plumora..."
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  ; SYNCHRONIZE: enough to wait for its end.
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
  System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
  System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r3'
  System::Call 'kernel32::CloseHandle(p r2)'
  ${If} $3 != 0
    MessageBox MB_OK|MB_ICONSTOP "O Plumora está aberto e não foi fechado.$\r$\n$\r$\nFeche o Plumora (aguarde o fim dos downloads em andamento) e tente novamente." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    SetShellVarContext current
    StrCpy $R2 "$LOCALAPPDATA\Programs\Plumora"
  ${Else}
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "Para instalar o Plumora para todos os usuários, execute o instalador como administrador." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
    StrCpy $R2 "$PROGRAMFILES64\Plumora"
  ${EndIf}
  ; An upgrade goes where the earlier install is; /D= names another folder.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR $R2
  ${EndIf}
FunctionEnd

Section "Plumora"
  Call CloseRunning
  !insertmacro REMOVE_INSTALLED
  !insertmacro PROGRAM_FILES INSTALL_PROGRAM
  !insertmacro DATA_FOLDERS INSTALL_FOLDER
  SetOutPath "$INSTDIR"
  File "${LICENCES}\LEIA-ME.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Plumora.lnk" "$INSTDIR\plumora.exe"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Plumora"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Velkaro"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\plumora.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

; The install the uninstaller belongs to: every user's when the machine's
; entry names its folder.
Function un.onInit
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "O Plumora foi instalado para todos os usuários: desinstale-o como administrador." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunning
  Delete "$SMPROGRAMS\Plumora.lnk"
  !insertmacro REMOVE_INSTALLED
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
