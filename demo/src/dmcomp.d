// Sera, a companion who has opinions about inns.
BEGIN DMCOMP

IF ~NumTimesTalkedTo(0)~ THEN BEGIN first
  SAY ~I am Sera. I travel light, and I travel with you, if you will have me.~
  IF ~~ THEN REPLY ~Welcome aboard.~ DO ~SetGlobal("DmSeraJoined","GLOBAL",1)~ EXIT
  IF ~~ THEN REPLY ~Not today.~ EXIT
END

// Sera speaks up when Marta names her price.
INTERJECT DMINN room DmSeraRoom
  == DMCOMP IF ~Global("DmSeraJoined","GLOBAL",1)~ THEN
  ~Five silver? At the Copper Kettle a room costs three, and the stairs are polite.~
  == DMINN ~Then go and sleep at the Copper Kettle, dear.~
END DMINN haggle

// ...and has a word about the minstrel, before the talk goes on as it would.
INTERJECT_COPY_TRANS DMINN minstrel DmSeraMinstrel
  == DMCOMP IF ~Global("DmSeraJoined","GLOBAL",1)~ THEN
  ~If he sings the stair song again, I am leaving.~
END
