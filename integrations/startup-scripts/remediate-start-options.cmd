@echo off
rem Remediation: sets this station's start options to those asked for when they differ, and
rem checks that they read so afterwards. Run twice, the second run changes nothing. For a Group
rem Policy startup script, a scheduled task or a management agent's remediation step. Each run
rem appends one line to the log.
rem
rem   remediate-start-options.cmd
rem
rem Set by the variables below, or in the environment before the script runs:
rem   TALOPTS_WORD  the whole word to hold, as talopts takes it (0x00000203: services, mesh,
rem                 restricted-desktop); every option it leaves out is off. Give the word as the
rem                 library's rules keep it (talopts explain shows what they make of one).
rem   TALOPTS_USER  the user whose desktop options are set (talopts --for-user), usually the one
rem                 who logs on automatically; needed when this runs as LocalSystem
rem   TALOPTS       talopts.exe (default: where the release's installer puts it)
rem   TALOPTS_LOG   the log (default: %ProgramData%\Kalvor\Orvane\start-options.log)
rem
rem Exit status: 0 compliant, already or now; 1 the set was made but the station still differs;
rem 2 nothing could be set (talopts missing, refused, a result of ERROR, a user without a
rem profile here): the log says which.
setlocal EnableExtensions
if not defined TALOPTS_WORD set "TALOPTS_WORD=0x00000203"
if not defined TALOPTS set "TALOPTS=%ProgramW6432%\Kalvor\Orvane\talopts.exe"
if not defined TALOPTS_LOG set "TALOPTS_LOG=%ProgramData%\Kalvor\Orvane\start-options.log"
set "STEP=remediate"

if not exist "%TALOPTS%" (
  call :log "failed: no talopts at %TALOPTS%"
  exit /b 2
)
call :talopts test "%TALOPTS_WORD%" --exactly
set "BEFORE=%ERRORLEVEL%"
if "%BEFORE%"=="0" (
  call :log "compliant, nothing changed (talopts test: 0)"
  exit /b 0
)
call :talopts set "%TALOPTS_WORD%" --exactly --if-needed
set "SETTING=%ERRORLEVEL%"
call :talopts test "%TALOPTS_WORD%" --exactly
set "AFTER=%ERRORLEVEL%"
if "%AFTER%"=="0" (
  call :log "remediated (talopts test: %BEFORE%, set: %SETTING%, test: 0)"
  exit /b 0
)
if "%SETTING%"=="0" goto differs
if "%SETTING%"=="1" goto differs
call :log "failed (talopts test: %BEFORE%, set: %SETTING%, test: %AFTER%)"
exit /b 2
:differs
call :log "still differs (talopts test: %BEFORE%, set: %SETTING%, test: %AFTER%)"
exit /b 1

rem talopts with the arguments given, and --for-user when a user is set; its exit status.
:talopts
if defined TALOPTS_USER (
  "%TALOPTS%" %* "--for-user=%TALOPTS_USER%" >nul 2>&1
) else (
  "%TALOPTS%" %* >nul 2>&1
)
exit /b %ERRORLEVEL%

rem One line in the log: when, where, which step, the word and what came of it.
:log
for %%F in ("%TALOPTS_LOG%") do if not exist "%%~dpF" mkdir "%%~dpF" >nul 2>&1
>>"%TALOPTS_LOG%" echo %DATE% %TIME% %COMPUTERNAME% %STEP% word="%TALOPTS_WORD%" user="%TALOPTS_USER%" %~1
exit /b 0
