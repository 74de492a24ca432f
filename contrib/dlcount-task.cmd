@echo off
rem The nightly run of dlcount on one board, for the Windows task scheduler:
rem   schtasks /Create /TN dlcount /SC DAILY /ST 04:30 /TR "C:\DLCOUNT\dlcount-task.cmd"
rem Copy it beside dlcount.exe and set the board's directory and the name
rem of its configuration file below. It runs dlcount there (where the run
rem makes its scratch files) with --summary and appends what the run
rem prints, the summary line or the failure, to DLCOUNT.TXT there: each line
rem behind the date and time, ended by CR LF. With no console window the
rem run draws no status screen and reads no keys. The task's result is
rem dlcount's exit status.
setlocal
set BOARD=C:\BBS
set CONFIG=DLCOUNT.CFG
if not exist "%BOARD%\" exit /b 1
cd /d "%BOARD%"
set OUT=%TEMP%\dlcount-%RANDOM%.txt
"%~dp0dlcount.exe" --summary "%CONFIG%" > "%OUT%" 2>&1
set STATUS=%ERRORLEVEL%
rem The redirection first: a line that ends in a digit cannot take it.
for /f "usebackq delims=" %%L in ("%OUT%") do >> DLCOUNT.TXT echo %DATE% %TIME% %%L
del "%OUT%"
exit /b %STATUS%
