; Tellvane's Windows installer: per user, no administrator rights, into
; %LOCALAPPDATA%\Programs\Tellvane, with a Start-menu entry and an entry in "Apps".
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.6.0 -DSTAGE=<program folder> -DFILES=<lists>
;            -DICON=<Tellvane.ico> -DOUTFILE=<setup.exe> tellvane.nsi
;
; FILES holds install.nsh and uninstall.nsh (installer_files.cmake): the uninstaller deletes
; exactly the files the installer wrote. The data folder (%LOCALAPPDATA%\Tellvane) and the
; passwords in the Credential Manager (targets "Tellvane:…") belong to the user: both pages say
; so, and the uninstaller removes them only when the user ticks "Usuń także dane programu i
; zapisane hasła".
; Silent use: setup.exe /S, and "%LOCALAPPDATA%\Programs\Tellvane\uninstall.exe" /S, which
; keeps the data; with /REMOVEDATA beside /S it removes them too.

; A 64-bit installer for a 64-bit program: it runs where the program can, and under a Wine with
; no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tellvane"
!define DATA_FOLDER "$LOCALAPPDATA\Tellvane"
!define DATA_TEXT "Twoje dane: kampanie, historia wysyłki i ustawienia są w folderze$\r$\n${DATA_FOLDER},$\r$\na hasła i tokeny poczty w Menedżerze poświadczeń Windows."

; "1" when the uninstaller removes the data folder and the saved passwords as well.
Var RemoveData
Var RemoveDataBox

Name "Tellvane"
Caption "Tellvane ${VERSION}"
UninstallCaption "Odinstalowanie programu Tellvane"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tellvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tellvane ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tellvane.exe"
!define MUI_WELCOMEPAGE_TEXT "Kreator zainstaluje program Tellvane ${VERSION} dla Twojego konta, bez uprawnień administratora.$\r$\n$\r$\n${DATA_TEXT}$\r$\nPonowna instalacja ich nie zmienia, a odinstalowanie usuwa je tylko na Twoją prośbę.$\r$\n$\r$\nKliknij Dalej, aby kontynuować."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.DataPage un.DataPageLeave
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
  StrCpy $RemoveData 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData 1
  ${EndIf}
FunctionEnd

; What stays and what may go, before anything is removed.
Function un.DataPage
  !insertmacro MUI_HEADER_TEXT "Odinstalowanie programu Tellvane" "Program zostanie usunięty z folderu $INSTDIR."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 64u "${DATA_TEXT}$\r$\n$\r$\nZostaną na tym komputerze, chyba że zaznaczysz pole poniżej; po ponownej instalacji program znów z nich skorzysta."
  Pop $0
  ${NSD_CreateCheckbox} 0 72u 100% 12u "Usuń także dane programu i zapisane hasła"
  Pop $RemoveDataBox
  ${If} $RemoveData == 1
    ${NSD_Check} $RemoveDataBox
  ${EndIf}
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:Odinstaluj"
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $RemoveDataBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveData 1
  ${Else}
    StrCpy $RemoveData 0
  ${EndIf}
FunctionEnd

; Deletes every credential named "Tellvane:…" from the Credential Manager, as the program itself
; would: CredEnumerateW hands an array of pointers to CREDENTIALW, whose TargetName follows two
; 4-byte fields.
Function un.RemoveSavedPasswords
  System::Call 'advapi32::CredEnumerateW(w "Tellvane:*", i 0, *i .r1, *p .r2) i .r0'
  ${If} $0 == 0
    Return
  ${EndIf}
  StrCpy $3 0
  ${DoWhile} $3 < $1
    IntPtrOp $4 $3 * 8
    IntPtrOp $4 $2 + $4
    System::Call '*$4(p .r5)'
    System::Call '*$5(i, i .r6, p .r7)'
    System::Call 'advapi32::CredDeleteW(p r7, i r6, i 0)'
    IntOp $3 $3 + 1
  ${Loop}
  System::Call 'advapi32::CredFree(p r2)'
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
  ${If} $RemoveData == 1
    Call un.RemoveSavedPasswords
    RMDir /r "${DATA_FOLDER}"
    DetailPrint "Usunięto dane programu z folderu ${DATA_FOLDER} i zapisane hasła."
  ${Else}
    DetailPrint "Dane programu zostały w folderze ${DATA_FOLDER}, a hasła w Menedżerze poświadczeń Windows."
  ${EndIf}
SectionEnd
