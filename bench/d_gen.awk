# Writes one D file of `states` states (default 5000) with four new strings each:
# the spoken line and three answers (the last one also a journal entry), half the
# states guarded by a trigger, answers with triggers, actions and jumps to labels
# all over the file.
# Usage: awk -v states=N -f d_gen.awk > FILE.d
BEGIN {
  if (states == "") states = 5000
  srand(4242)
  print "BEGIN ~BENCHDLG~"
  for (i = 0; i < states; i++) {
    trigger = (i % 2) ? "" : "NumTimesTalkedTo(" (i % 7) ")"
    printf "\nIF ~%s~ THEN BEGIN state_%d\n", trigger, i
    printf "  SAY ~Line %d of the benchmark dialogue, long enough to look like a real one.~\n", i
    printf "  IF ~~ THEN REPLY ~Answer %d.1: tell me more.~ GOTO state_%d\n", i, int(rand() * states)
    printf "  IF ~Global(\"Bench%d\",\"GLOBAL\",0)~ THEN REPLY ~Answer %d.2: I will help.~ DO ~SetGlobal(\"Bench%d\",\"GLOBAL\",1)~ GOTO state_%d\n", i % 50, i, i % 50, int(rand() * states)
    printf "  + ~~ + ~Answer %d.3: farewell.~ UNSOLVED_JOURNAL ~Answer %d.3: farewell.~ EXIT\n", i, i
    print "END"
  }
}
