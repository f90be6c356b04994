#!/usr/bin/env bash
# An agent's parallel reads of a large project (bench/large_project.js) through
# `mcp serve`, each round on a fresh service (bench/progress_calls.js):
#   - single: get_issue of 10,000 comments, get_issue_activities with limit
#     10000, list_work_items of 20,000, list_articles of 20,000 and
#     search_issues with top 1000, each alone from one account and compared
#     with the text `mcp stdio` answers;
#   - one: one account makes 8 get_issue of 2,000 comments, 8 of 10,000 and
#     4 search_issues with top 500 at once;
#   - six: 6 accounts each do the same at once;
#   - timeline: get_issue_timeline of 20,000 issues alone, beside mcp stdio;
#   - same: one account makes 16, 32 and 64 get_issue of 10,000 comments at
#     once, each in a session of its own, with the stand-in's pages answered
#     at once and at 30 ms each: their texts, times and YouTrack requests
#     beside `mcp stdio`'s (SAME_COUNTS and SAME_PAGE_MS pick fewer).
# ROUNDS picks them (default "single one six timeline"). Prints the calls' outcomes,
# their times and the service's peak resident memory (VmHWM).
# Usage: bench/progress_calls.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

# `round NAME DRIVER ACCOUNTS`: a fresh service whose ACCOUNTS accounts reach
# the stand-in, then the driver's round.
round() {
  local name=$1 driver=$2 accounts=$3 tokens i
  yt_port=$(free_port)
  node "$here/large_project.js" "$yt_port" &
  local yt=$!
  pids+=($yt)
  start_service "$orvane"
  tokens=$token
  bind_instance "$jar" "$yt_port"
  for i in $(seq 2 "$accounts"); do
    sign_up "progress$i@example.com" "$work/jar$i" "progress-token-$i"
    bind_instance "$work/jar$i" "$yt_port"
    tokens+=",progress-token-$i"
  done
  mkdir -p "$work/home"
  echo "mcp serve, $name: $accounts account(s)"
  node "$here/progress_calls.js" "$driver" "$svc_port" "$svc_pid" "$orvane" "$yt_port" "$work/home" "$tokens"
  kill "$svc_pid" "$yt" 2>/dev/null || true; wait "$svc_pid" "$yt" 2>/dev/null || true
  rm -f "$work"/bench.db*
}

for r in ${ROUNDS:-single one six timeline}; do
  case $r in
    single) round single single 1 ;;
    one) round one mixed 1 ;;
    six) round six mixed 6 ;;
    timeline) round timeline timeline 1 ;;
    same)
      for ms in ${SAME_PAGE_MS:-0 30}; do
        for n in ${SAME_COUNTS:-16 32 64}; do PAGE_MS=$ms round "same, pages at $ms ms" "same:$n" 1; done
      done ;;
  esac
done
