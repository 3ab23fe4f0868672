; The Windows installer: the programs with their data folders in Program
; Files, a Start-menu entry and an uninstaller. Built by CMake:
; makensis -DBUILD=<build folder> -DFFMPEG=<ffmpeg.exe> -DOUT=<setup file>.
Unicode true
Target amd64-unicode
Name "Plumora"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Plumora"
RequestExecutionLevel admin
SetCompressor lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumora"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Plumora"
  ; A machine-wide install: the Start-menu entry is for every user, not only
  ; for the account that approved the elevation.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BUILD}/plumora.exe"
  File "${BUILD}/plumora-service.exe"
  ; Where the service looks for the FFmpeg shipped beside it.
  SetOutPath "$INSTDIR\ffmpeg"
  File "${FFMPEG}"
  ; Each data folder by its contents: "File /r <folder>" would look for that
  ; name in every folder below the build's, the Wine folder's drive links too.
  !macro DATA_FOLDER NAME
    SetOutPath "$INSTDIR\${NAME}"
    File /r "${BUILD}/${NAME}/*"
  !macroend
  !insertmacro DATA_FOLDER templates
  !insertmacro DATA_FOLDER static
  !insertmacro DATA_FOLDER assets
  !insertmacro DATA_FOLDER extension
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Plumora.lnk" "$INSTDIR\plumora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Plumora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velkaro"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Plumora.lnk"
  RMDir /r "$INSTDIR\templates"
  RMDir /r "$INSTDIR\static"
  RMDir /r "$INSTDIR\assets"
  RMDir /r "$INSTDIR\extension"
  RMDir /r "$INSTDIR\ffmpeg"
  Delete "$INSTDIR\plumora.exe"
  Delete "$INSTDIR\plumora-service.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
