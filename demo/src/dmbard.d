// The Lantern Inn: Lute the minstrel, with a chain between him and Marta.
BEGIN DMBARD

IF ~~ THEN BEGIN hello
  SAY ~A listener! Shall I sing of the Lantern, the stair, or the spider?~
  IF ~~ THEN REPLY ~The stair, please.~ GOTO song
  IF ~~ THEN REPLY ~Perhaps later.~ EXIT
END

IF ~~ THEN BEGIN song
  SAY ~"Oh, the third stair of the Lantern, it has teeth and it has pride..."~
  IF ~~ THEN DO ~IncrementGlobal("DmSongsHeard","GLOBAL",1)~ EXIT
END

CHAIN IF ~Global("DmSongsHeard","GLOBAL",1)~ THEN DMBARD encore
  ~You came back for more! Marta, they came back for more!~
  == DMINN ~They came back for the stew, Lute. Sing quietly.~
  == DMBARD ~Quietly? A song about a biting stair cannot be sung quietly.~
  DO ~SetGlobal("DmSongsHeard","GLOBAL",2)~
EXIT
