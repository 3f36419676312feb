// Marta has a lantern to sell (state 0 of the game's DMINN.DLG is her greeting); the
// texts come from lantern/LANGUAGE/dmlamp.tra.
EXTEND_BOTTOM DMINN 0
  IF ~~ THEN REPLY @1 GOTO dmlamp_offer
END

APPEND DMINN
  IF ~~ THEN BEGIN dmlamp_offer
    SAY @2
    IF ~~ THEN REPLY @3 DO ~GiveItemCreate("DMLAMP",Player1,0,0,0)~ EXIT
    IF ~~ THEN REPLY @4 EXIT
  END
END
