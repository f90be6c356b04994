# Completes a command line in a real interactive zsh and prints the offered words,
# one per line.
#   zsh -f zsh_complete.zsh <orvane binary> <empty work directory> <line to complete>
# The shell runs on a pseudo-terminal with no startup files, its completion system
# loaded and `orvane completions zsh` sourced; the line is typed, then a Tab, and the
# list zsh shows is read back. Every wait is bounded, so a shell that never answers
# fails the run instead of hanging it.

emulate zsh
setopt no_unset

if (( $# != 3 )); then
  print -ru2 -- "usage: zsh -f $0 <orvane binary> <work directory> <line>"
  exit 2
fi
local binary=${1:a} work=${2:a} line=$3
zmodload zsh/zpty zsh/zselect || { print -ru2 -- "zsh has no zpty or zselect module"; exit 2 }

mkdir -p $work/bin $work/zdot $work/cwd
ln -sf $binary $work/bin/orvane
# Each new prompt prints a numbered marker from inside the line editor, so the
# driver knows the editor is reading keys (typed earlier, the terminal's own line
# editing would eat the control keys).
print -r -- "unset zle_bracketed_paste
unsetopt prompt_cr prompt_sp
PS1='%% '
integer prompts
zle-line-init() { print -rn -- \"<<prompt\$(( ++prompts ))>>\" }
zle -N zle-line-init
autoload -U compinit && compinit -u
source <(orvane completions zsh)" > $work/zdot/setup.zsh

# A wide terminal keeps each listed match on one line of its own.
zpty shell "stty columns 200 rows 50; cd ${(q)work}/cwd; \
TERM=dumb ZDOTDIR=${(q)work}/zdot PATH=${(q)work}/bin:\$PATH exec zsh -f -i"
local fd=$REPLY transcript=

quit() {
  zpty -d shell 2>/dev/null
  print -ru2 -- $1
  print -ru2 -- "terminal output so far:"
  print -ru2 -- ${transcript//$'\r'/}
  exit 1
}

# Reads the terminal until the given marker appears, for at most thirty seconds
# (compinit alone takes seconds on a busy machine).
await() {
  local chunk
  integer deadline=$(( SECONDS + 30 ))
  while [[ $transcript != *"<<$1>>"* ]]; do
    (( SECONDS < deadline )) || quit "zsh did not reach $1 in time"
    zselect -t 50 -r $fd || true
    while zpty -rt shell chunk; do transcript+=$chunk; done
  done
}

zpty -w shell "source ${(q)work}/zdot/setup.zsh"
await prompt1
# Tab lists the matches; Ctrl-U and Enter clear the line for the next prompt.
zpty -wn shell "$line"$'\t\C-u\r'
await prompt2
zpty -d shell

# Between the two prompts: the typed line, the listing, then the line drawn again.
local shown=${${transcript#*<<prompt1>>}%%<<prompt2>>*}
local -a rows=( ${(f)${shown//$'\r'/}} ) offered=()
[[ ${rows[1]:-} == $line* ]] || quit "the typed line was not echoed first"
for row in ${rows[2,-1]}; do
  [[ $row == '% '* ]] && break
  offered+=( ${=row%% -- *} )
done
(( $#offered )) || quit "zsh offered nothing for: $line"
print -rl -- $offered
