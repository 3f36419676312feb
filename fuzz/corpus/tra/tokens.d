BEGIN ~FOO~
IF ~True()~ THEN BEGIN a SAY ~x~ = ~y~
  IF ~~ THEN REPLY @1 GOTO b
  + ~~ + #12 EXIT
END
COPY_EXISTING ~a.itm~ ~override~ SAY 0x8 !9 ~z~
ACTION_IF (5 >= 3) == 1 AND NOT x <= 2 THEN BEGIN END
