#!/bin/sh
# The Win32 splash on a screen at twice the scale: the splash case of the
# Win32 window tests $1, in a copy of the build's Wine folder $2 (see $3, the
# helper that makes it) set to 192 DPI.
set -eu
tests=$1
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
wine "$tests" --gtest_filter='Win32Splash.*'
