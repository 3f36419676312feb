// Every construct of the D language, against the dialogues FOO and BAR of the
// fixture game (FOO: states 0-2, BAR: states 0-1).
BEGIN ~NEWDLG~ 1
IF ~True()~ THEN BEGIN start SAY ~Hello~ = ~Second line~
  IF ~~ THEN REPLY ~Go on~ GOTO next
  + ~Global("x","GLOBAL",1)~ + ~Leave~ DO ~SetGlobal("x","GLOBAL",2)~ JOURNAL ~Journal entry~ EXIT
  IF ~~ THEN FLAGS 512 EXTERN foo 1
END
IF WEIGHT #0 ~~ next SAY #1
  COPY_TRANS BAR 0
END
APPENDI BAR IF ~~ barnew SAY ~Bar text~ IF ~~ EXIT END END
CHAIN2 BAR c2 ~c2 one~ == ~c2 two~ END BAR 0

APPEND foo IF ~~ appended SAY ~Appended~ IF ~~ THEN GOTO 0 END END
EXTEND_TOP FOO 0 #1 IF ~~ THEN REPLY ~Top~ EXIT END
EXTEND_BOTTOM FOO 0 IF ~~ THEN REPLY ~Bottom~ EXIT END
REPLACE FOO IF ~~ 2 SAY ~Replaced~ IF ~~ EXIT END END
REPLACE_SAY FOO 1 ~New say~
SET_WEIGHT FOO 0 #5
ADD_STATE_TRIGGER FOO 1 ~Added()~
ADD_TRANS_TRIGGER FOO 1 ~TransAdded()~
REPLACE_STATE_TRIGGER FOO 0 ~Replaced()~
REPLACE_TRIGGER_TEXT FOO ~Old\(Trig\)~ ~New\1~
REPLACE_ACTION_TEXT FOO ~OldAction~ ~NewAction~
CHAIN IF ~Chain()~ THEN NEWDLG chain1 ~Chain one~ == BAR ~Chain two~ EXIT
INTERJECT FOO 1 Interjected == BAR ~Interjection~ END FOO 2
INTERJECT_COPY_TRANS BAR 1 IctVar == NEWDLG ~ICT line~ END
