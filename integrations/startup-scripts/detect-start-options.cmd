@echo off
rem Detection: whether this station's start options are those asked for. For a Group Policy
rem startup script, a scheduled task or a management agent's detection step; nothing is written
rem to the station. Each run appends one line to the log.
rem
rem   detect-start-options.cmd
rem
rem Set by the variables below, or in the environment before the script runs:
rem   TALOPTS_WORD  the whole word to hold, as talopts takes it (0x00000203: services, mesh,
rem                 restricted-desktop); every option it leaves out is off
rem   TALOPTS_USER  the user whose desktop options count (talopts --for-user), usually the one
rem                 who logs on automatically; needed when this runs as LocalSystem
rem   TALOPTS       talopts.exe (default: where the release's installer puts it)
rem   TALOPTS_LOG   the log (default: %ProgramData%\Kalvor\Orvane\start-options.log)
rem
rem Exit status: 0 compliant; 1 the station differs (run the remediation); 2 cannot tell
rem (talopts missing, a reading that failed, a user without a profile here): the log says which.
setlocal EnableExtensions
if not defined TALOPTS_WORD set "TALOPTS_WORD=0x00000203"
if not defined TALOPTS set "TALOPTS=%ProgramW6432%\Kalvor\Orvane\talopts.exe"
if not defined TALOPTS_LOG set "TALOPTS_LOG=%ProgramData%\Kalvor\Orvane\start-options.log"
set "STEP=detect"

if not exist "%TALOPTS%" (
  call :log "cannot tell: no talopts at %TALOPTS%"
  exit /b 2
)
call :talopts test "%TALOPTS_WORD%" --exactly
set "TESTED=%ERRORLEVEL%"
if "%TESTED%"=="0" (
  call :log "compliant (talopts test: 0)"
  exit /b 0
)
if "%TESTED%"=="1" (
  call :log "differs (talopts test: 1)"
  exit /b 1
)
call :log "cannot tell (talopts test: %TESTED%)"
exit /b 2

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
