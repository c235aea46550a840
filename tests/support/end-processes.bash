# Sourced by the shell tests: ending what a test started without ever
# waiting for ever, so that a process that ignores its signal turns into a
# line that names it, not into a test that hangs until its time-out.

# Waits up to $1 seconds for the process $2 to be gone; false if it is not.
wait_gone() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$2" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Ends the processes given: SIGTERM, up to 5 s for each, then SIGKILL with a
# line that names it. Reaps them, which after SIGKILL returns at once.
end_processes() {
    local pid
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "$@"; do
        wait_gone 5 "$pid" && continue
        echo "clean-up: $(ps -o args= -p "$pid" 2>/dev/null || echo "process $pid") did not end" \
            "within 5 s of SIGTERM; killed" >&2
        kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
