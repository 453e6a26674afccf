#pragma once

// Locale-styled date and time texts for CTimeMgr, made with QLocale from the
// wall-clock date and time as they are (no time zone is involved).

// Registers the formatter for CTimeMgr's TimeText, DateText and DateTimeText.
// The locale is QLocale's default (the system's unless a program or test
// sets another).
void InstallQtDateFormatter();
