# Sourced by the runners: start_display WIDTHxHEIGHTxDEPTH starts Xvfb on a free display number (other
# runs may hold theirs), waits until it accepts connections and exports DISPLAY; its process id is left
# in display_pid. Returns 1 when Xvfb did not start.
start_display() {
  local file number
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  display_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$file" ] && break
    kill -0 "$display_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -dc 0-9 <"$file")
  rm -f "$file"
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}
