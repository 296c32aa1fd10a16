#!/usr/bin/env bash
# Core code (and the command-line front end over it) never uses QtWidgets or QtGui: no such
# header in its sources and no reference to a widget symbol in the built library.
set -u
src="$ATCONFIG_SOURCE_DIR/src"
fail=0
hits=$(grep -rnE '#include *[<"](QtWidgets|QtGui|Q(Widget|Application|MainWindow|Dialog|MessageBox|Color|Font|Pixmap|Icon|Painter|Image)\b)' \
    "$src"/{util,settings,log,model,transport,catalogue,fwup,i18n,workflow,cli} 2>/dev/null)
if [ -n "$hits" ]; then echo "widget or GUI headers in core code:"; echo "$hits"; fail=1; fi
lib=$(find "$ATCONFIG_BUILD_DIR" -maxdepth 1 -name 'libatcore.a' | head -1)
[ -n "$lib" ] || { echo "libatcore.a not found in $ATCONFIG_BUILD_DIR"; exit 1; }
syms=$(nm -C --undefined-only "$lib" 2>/dev/null | grep -E 'QWidget|QApplication|QGuiApplication' | head -5)
if [ -n "$syms" ]; then echo "libatcore.a refers to widget symbols:"; echo "$syms"; fail=1; fi
[ $fail = 0 ] && echo "core library is free of QtWidgets"
exit $fail
