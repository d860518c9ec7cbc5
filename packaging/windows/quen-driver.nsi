; The installer of the driver for one architecture: the TWAIN data source Dunmere.ds and the I/O
; library Ostrel.dll in a folder of the product inside the TWAIN folder that source managers of
; that architecture search (twain_32 or twain_64 in the Windows folder), the tool quenscan.exe,
; the documents and the uninstaller in the program folder, the driver list in Ostrel.INI, and an
; entry in the list of installed programs. The virtual scanner OstrelVirtual.dll, for trying the
; driver without hardware, is an optional section beside the I/O library, off unless chosen on
; the components page or with /VIRTUAL=1 (/VIRTUAL=0 leaves it out). Made by the build
; (cmake/windows_installer.cmake), which defines VERSION, BITS (32 or 64), TWAIN_FOLDER, PACKAGE,
; BIN, SOURCE_ROOT and OUTFILE. Silent with /S, for install and uninstall alike.
Unicode true
!if ${BITS} == 64
  ; A 64-bit installer, so that it sees the 64-bit Program Files folder and registry.
  Target amd64-unicode
!endif
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "Quen Driver"
!define PUBLISHER "The Quen driver project"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_ROOT}\QuenDriver${BITS}"
!define TWAIN_DIR "$WINDIR\twain_${BITS}\${TWAIN_FOLDER}"
; Both architectures' sources read the one settings file and keep the scanner's settings and
; calibration in the one model folder.
!define SETTINGS_FILE "$WINDIR\Ostrel.INI"
!define MODEL_DATA_DIR "$WINDIR\twain_32\Ostrel"

Name "${PRODUCT} ${VERSION} (${BITS}-bit)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES${BITS}\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${BITS}-bit installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence, see LICENSE.txt"

Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${SOURCE_ROOT}/LICENSE"

!macro UseRegistryView
  !if ${BITS} == 64
    SetRegView 64
  !endif
!macroend

Section "Driver" SecDriver
  SectionIn RO
  ; A Windows without a twain_32 folder gets one (the model folder lives there); the uninstaller
  ; takes it away again, if it is empty then. An install over an earlier one of this
  ; architecture keeps what the earlier one found.
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "MadeTwain32Folder"
  ${If} $1 != 1
    ${IfNot} ${FileExists} "$WINDIR\twain_32\*.*"
      StrCpy $1 1
    ${Else}
      StrCpy $1 0
    ${EndIf}
  ${EndIf}
  SetOutPath "${TWAIN_DIR}"
  File "${BIN}/Dunmere.ds"
  File "${BIN}/Ostrel.dll"
  ; The virtual scanner is there only when its section is chosen, over an earlier install too.
  Delete "${TWAIN_DIR}\OstrelVirtual.dll"
  SetOutPath "$INSTDIR"
  File "${BIN}/quenscan.exe"
  File "/oname=README.md" "${SOURCE_ROOT}/README.md"
  File "/oname=LICENSE.txt" "${SOURCE_ROOT}/LICENSE"
  ; A bare name: each source finds the library of its own architecture in its own folder.
  WriteINIStr "${SETTINGS_FILE}" "Drivers" "Driver00" "Ostrel.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (${BITS}-bit TWAIN)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeTwain32Folder" $1
SectionEnd

; The I/O library loads it from its own folder, and only when the user asks for the virtual
; scanner (QUEN_VIRTUAL_SCANNER or QUEN_VIRTUAL_CONFIG).
Section /o "Virtual scanner (for testing)" SecVirtual
  SetOutPath "${TWAIN_DIR}"
  File "${BIN}/OstrelVirtual.dll"
SectionEnd

Function .onInit
  !if ${BITS} == 64
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This installer is for 64-bit Windows; use the 32-bit one." /SD IDOK
      Abort
    ${EndIf}
  !endif
  !insertmacro UseRegistryView
  ; /VIRTUAL=1 chooses the virtual scanner (a silent install has no components page).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VIRTUAL=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "1"
      !insertmacro SelectSection ${SecVirtual}
    ${ElseIf} $1 != "0"
      MessageBox MB_ICONSTOP "/VIRTUAL= takes 1 (install the virtual scanner) or 0 (leave it out), not '$1'." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro UseRegistryView
FunctionEnd

Section "Uninstall"
  Delete "${TWAIN_DIR}\Dunmere.ds"
  Delete "${TWAIN_DIR}\Ostrel.dll"
  Delete "${TWAIN_DIR}\OstrelVirtual.dll"
  RMDir "${TWAIN_DIR}"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "MadeTwain32Folder"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The shared files go with the last of the two installations.
  !if ${BITS} == 64
    SetRegView 32
    ReadRegStr $0 HKLM "${UNINSTALL_ROOT}\QuenDriver32" "DisplayName"
    SetRegView 64
  !else
    ${If} ${RunningX64}
      SetRegView 64
      ReadRegStr $0 HKLM "${UNINSTALL_ROOT}\QuenDriver64" "DisplayName"
      SetRegView 32
    ${Else}
      StrCpy $0 ""
    ${EndIf}
  !endif
  ${If} $0 == ""
    Delete "${SETTINGS_FILE}"
    RMDir /r "${MODEL_DATA_DIR}"
    ; The sources' trace file, in the root of the Windows folder's drive.
    StrCpy $2 "$WINDIR" 3
    Delete "$2quenusb.txt"
    ; Both architectures' quenscan.exe keep the last scan's settings in the user's own data; the
    ; uninstalling user's copy goes too (other users' profiles are theirs).
    SetShellVarContext current
    Delete "$LOCALAPPDATA\quenscan\quenscan-last.ini"
    RMDir "$LOCALAPPDATA\quenscan"
  ${EndIf}
  ${If} $1 == 1
    RMDir "$WINDIR\twain_32"
  ${EndIf}
  ; The program folder goes last: when it is gone, the uninstall is over.
  Delete "$INSTDIR\quenscan.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
