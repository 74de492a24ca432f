@echo off
rem The nightly run of dlcount on one board, for the Windows task scheduler:
rem   schtasks /Create /TN dlcount /SC DAILY /ST 04:30 /TR "C:\DLCOUNT\dlcount-task.cmd"
rem It runs from the board's directory (where the configuration file is and
rem where the run makes its scratch files) and appends what the run prints,
rem the summary line and any failure, to DLCOUNT.TXT there. With no console
rem window the run draws no status screen and reads no keys.
cd /d C:\BBS
C:\DLCOUNT\dlcount.exe DLCOUNT.CFG >> DLCOUNT.TXT 2>&1
