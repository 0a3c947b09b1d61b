# The tests that the Windows build does not run under Wine, each with the reason. Everything
# else runs there: the same GoogleTest files, the real Win32 calls, the Python peers on this
# machine reached on 127.0.0.1 (tests/peers/host_launcher.py starts them for a Windows test).

# Whole test programs, not built for Windows:
set(TELLVANE_WINDOWS_UNAVAILABLE
  # drives the sign-in page with headless Chromium, a Linux browser a Windows program cannot start
  oauth_browser_test
  # fills a tiny tmpfs mounted for the test; mounting is Linux's alone
  full_disk_test
  # plays a second program taking the sign-in port with SO_REUSEPORT, a socket option of Linux's
  oauth_listener_test
  # checks the data files' POSIX mode bits under umask 022; on Windows the per-user LOCALAPPDATA
  # is what keeps the other users out
  data_files_test
  # watches the preview's file and network calls with strace, a Linux tracer
  safe_preview_test
  # kills its sending program at random moments; under Wine a program starts in about half a
  # second (so the kills land before any transmission) and a killed program's connection can
  # stay open until the Wine server lets the process go, which leaves the mail server's word
  # on the message open for longer than the test waits
  kill_soak_test
  # kills its reading program at random moments; under Wine a program takes about half a second
  # to start, longer than the reading it would interrupt
  inbox_kill_test
)

# Single cases, left out through GoogleTest's filter (TELLVANE_WINDOWS_SKIP_<test program>,
# cases separated by ":"), each for the reason above it.
set(TELLVANE_WINDOWS_SKIP_runtime_check_test
  # installs with cmake into a Linux layout (share/applications, hicolor icons); the installed
  # Windows program's own self-check runs from its installer (scripts/windows-installer-test.sh)
  "RuntimeCheckTest.InstalledPackageReportsFrozen:"
  # copies the bare binary into a folder of its own, where a Windows program lacks its DLLs
  "RuntimeCheckTest.PackageLackingAFileTheWindowNeedsFails")
set(TELLVANE_WINDOWS_SKIP_history_test
  # needs a symbolic link, which Windows grants only to administrators and developer mode
  "Backup.TheLiveDatabaseIsRecognisedUnderAnyName:"
  # names its copy "kopia #1?.sqlite3"; "?" cannot be part of a Windows file name
  "Backup.TheCopyHoldsEverythingAndReplacesWhatTheTargetHeld")
set(TELLVANE_WINDOWS_SKIP_zone_test
  # Qt 6.4's Windows time-zone backend knows CLDR's zone ids only, which spell Buenos Aires
  # America/Buenos_Aires, not America/Argentina/Buenos_Aires
  "Zone.OnlyRealZoneNamesAreFound")
set(TELLVANE_WINDOWS_SKIP_worker_test
  # reads the threads' names from /proc, which only Linux has
  "WorkerTest.ShutdownDuringADeliveryPausesAtOnceAndTheOutcomeIsStillRecorded:"
  # sets TZ=Europe/Warsaw for local time, a zone name the Windows C runtime cannot read
  "WorkerTest.ATestDuringADeliveryWaitsForItThenMeetsTheNewPacingTime")

# Run a second time where LOCALAPPDATA and the temporary folder (so the data folder, the CSV
# files and every other path these tests make) hold Polish letters and spaces.
set(TELLVANE_WINDOWS_POLISH_PATHS csv_test cli_test wizard_test campaign_journey_test startup_test
  store_test vault_test)
