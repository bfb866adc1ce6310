#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it, and records its process id and exit
# status for the test (the driver gives neither).
"$MURMELO_E2E_PROGRAM" "$@" &
child=$!
echo "$child" > "$MURMELO_E2E_STATE/pid"
wait "$child"
echo "$?" > "$MURMELO_E2E_STATE/status"
