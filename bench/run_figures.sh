# Figures of whole runs, for the run benchmarks to source: what one traced run wrote and how
# long it took from the copy's end to its own end, the ratio of runs to a durable cp over
# alternating pairs, and the peak memory. Each function runs in the current folder.

# The bytes written to the folder's files by one run and its children: the results of every
# write, pwrite64 and copy_file_range on them, from one strace -f of the run.
#   written_bytes FOLDER COMMAND...   (stdin: the run's keys)
written_bytes() {
  local folder trace
  folder="$(cd "$1" && pwd -P)"
  shift
  trace="$(mktemp)"
  strace -f -q --seccomp-bpf -y -s 0 -o "$trace" -e trace=write,pwrite64,copy_file_range \
    -e signal=none "$@" >/dev/null || true
  awk -v folder="$folder/" '
    # A call that another process interrupted ends on a later line of the same pid.
    / <unfinished \.\.\.>$/ { pending[$1] = index($0, "<" folder) > 0; next }
    /<\.\.\. (write|pwrite64|copy_file_range) resumed>/ {
      if (pending[$1] && $NF ~ /^[0-9]+$/) bytes += $NF
      pending[$1] = 0
      next
    }
    $2 ~ /^(write|pwrite64|copy_file_range)\(/ && index($0, "<" folder) > 0 &&
        $(NF - 1) == "=" && $NF ~ /^[0-9]+$/ { bytes += $NF }
    END { print bytes + 0 }' "$trace"
  rm -f "$trace"
}

# The time from the copy command's end (the interpreter's exit) to the run's end, in
# milliseconds, from the timestamps of one strace -f of the run that stops at no system call
# (only the processes' starts and ends are seen, so the run is hardly slowed).
#   copy_end_to_end COMMAND...   (stdin: the run's keys)
copy_end_to_end() {
  local trace
  trace="$(mktemp)"
  strace -f -q --seccomp-bpf -ttt -o "$trace" -e 'trace=!all' -e signal=none "$@" >/dev/null ||
    true
  awk '
    $3 == "+++" && $4 == "exited" { exited[++n] = $2; pid[n] = $1 }
    END {
      # The run itself ends last; the copy command is the first child to end.
      for (i = 1; i < n; ++i) if (pid[i] != pid[n]) { printf "%.2f\n", (exited[n] - exited[i]) * 1000; exit }
      print -1
    }' "$trace"
  rm -f "$trace"
}

# How the tables name a build: the first build folder given is "this build", another its path.
#   label FIRST BUILD
label() { [ "$2" = "$1" ] && echo "this build" || echo "$2"; }

# The median of the numbers on stdin, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The medians of written_bytes and copy_end_to_end over RUNS runs of each, each after PREPARE.
# Prints "BYTES MS".
#   traced_figures RUNS PREPARE KEYS FOLDER COMMAND...
traced_figures() {
  local runs="$1" prepare="$2" keys="$3" folder="$4" i
  shift 4
  local bytes=() times=()
  for ((i = 0; i < runs; ++i)); do
    eval "$prepare"
    bytes+=("$(written_bytes "$folder" "$@" <"$keys")")
    eval "$prepare"
    times+=("$(copy_end_to_end "$@" <"$keys")")
  done
  echo "$(printf '%s\n' "${bytes[@]}" | median) $(printf '%s\n' "${times[@]}" | median)"
}

# The whole run against a durable copy (cp, then sync of the copy), in pairs that alternate
# the two, each pair's ratio taken on its own. Prints "RUN-MS COPY-MS RATIO", medians.
#   ratio_to_durable_copy PAIRS PREPARE KEYS SOURCE COMMAND...
ratio_to_durable_copy() {
  local pairs="$1" prepare="$2" keys="$3" source="$4" i t0 t1 t2 run copy ratio
  shift 4
  local runs=() copies=() ratios=()
  for ((i = 0; i < pairs; ++i)); do
    eval "$prepare"
    rm -f COPY.BIN
    # The shell's own clock: no process is started to read it.
    t0=$EPOCHREALTIME
    "$@" <"$keys" >/dev/null || true
    t1=$EPOCHREALTIME
    cp "$source" COPY.BIN && sync COPY.BIN
    t2=$EPOCHREALTIME
    read -r run copy ratio < <(awk -v a="$t0" -v b="$t1" -v c="$t2" \
      'BEGIN { printf "%.3f %.3f %.4f\n", (b - a) * 1000, (c - b) * 1000, (b - a) / (c - b) }')
    runs+=("$run")
    copies+=("$copy")
    ratios+=("$ratio")
  done
  rm -f COPY.BIN
  printf '%.2f %.2f %.2f\n' "$(printf '%s\n' "${runs[@]}" | median)" \
    "$(printf '%s\n' "${copies[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
}

# The peak resident memory of one run in KiB.
#   peak_memory PREPARE KEYS COMMAND...
peak_memory() {
  local prepare="$1" keys="$2" rss
  shift 2
  eval "$prepare"
  rss="$(mktemp)"
  /usr/bin/time -f '%M' -o "$rss" "$@" <"$keys" >/dev/null || true
  tail -n 1 "$rss"  # after any line of its own on the status
  rm -f "$rss"
}
