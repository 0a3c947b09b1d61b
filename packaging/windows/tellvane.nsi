; Tellvane's Windows installer: per user, no administrator rights, into
; %LOCALAPPDATA%\Programs\Tellvane, with a Start-menu entry and an entry in "Apps".
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.6.0 -DSTAGE=<program folder> -DFILES=<lists>
;            -DICON=<Tellvane.ico> -DOUTFILE=<setup.exe> tellvane.nsi
;
; FILES holds install.nsh and uninstall.nsh (installer_files.cmake): the uninstaller deletes
; exactly the files the installer wrote. The data folder (%LOCALAPPDATA%\Tellvane) and the
; passwords in the Credential Manager belong to the user and are never touched.
; Silent use: setup.exe /S, and "%LOCALAPPDATA%\Programs\Tellvane\uninstall.exe" /S.

; A 64-bit installer for a 64-bit program: it runs where the program can, and under a Wine with
; no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tellvane"

Name "Tellvane"
Caption "Tellvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tellvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tellvane ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tellvane.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Polish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductName" "Tellvane"
VIAddVersionKey /LANG=${LANG_POLISH} "CompanyName" "Tellvane"
VIAddVersionKey /LANG=${LANG_POLISH} "LegalCopyright" "© Tellvane"
VIAddVersionKey /LANG=${LANG_POLISH} "FileDescription" "Instalator programu Tellvane"
VIAddVersionKey /LANG=${LANG_POLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductVersion" "${VERSION}"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section
  ; An earlier version leaves first, through its own uninstaller, so that no file it had and
  ; this one has not lingers. _?= makes it work in place and return when done.
  IfFileExists "$INSTDIR\uninstall.exe" 0 +2
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'

  !include "${FILES}/install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Tellvane.lnk" "$INSTDIR\tellvane.exe" "" "$INSTDIR\tellvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tellvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tellvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tellvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !include "${FILES}/uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tellvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
