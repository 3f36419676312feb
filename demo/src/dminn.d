// The Lantern Inn: Marta the innkeeper.
BEGIN DMINN

IF ~NumTimesTalkedTo(0)~ THEN BEGIN greet
  SAY ~Welcome to the Lantern Inn, traveller. The fire is warm and the stew is almost fresh.~
  IF ~~ THEN REPLY ~I need a room for the night.~ GOTO room
  IF ~~ THEN REPLY ~Who is the minstrel by the hearth?~ GOTO minstrel
  IF ~~ THEN REPLY ~Nothing for now.~ EXIT
END

IF ~~ THEN BEGIN room
  SAY ~Five silver, and mind the third stair: it bites.~
  IF ~~ THEN REPLY ~Here you are.~ DO ~SetGlobal("DmRoomRented","GLOBAL",1)~
    JOURNAL ~I rented a room at the Lantern Inn. Marta warned me about the third stair.~ GOTO thanks
  IF ~~ THEN REPLY ~Five silver? For a bed that bites?~ GOTO haggle
END

IF ~~ THEN BEGIN haggle
  SAY ~Four, then, and a bowl of stew. That is my last word.~
  = ~Well, my second-to-last. Take it or leave it.~
  IF ~~ THEN REPLY ~Done.~ DO ~SetGlobal("DmRoomRented","GLOBAL",1)~ GOTO thanks
  IF ~~ THEN REPLY ~I will sleep in the stable.~ EXIT
END

IF ~~ THEN BEGIN thanks
  SAY ~Sleep well. Breakfast is at dawn, if the cook wakes up.~
  IF ~~ THEN EXIT
END

IF ~~ THEN BEGIN minstrel
  SAY ~That is Lute. He sings for his supper and, some nights, for mine.~
  IF ~~ THEN EXTERN DMBARD hello
END

IF ~Global("DmRoomRented","GLOBAL",1)~ THEN BEGIN back
  SAY ~Back again? Your room is as you left it, minus the spider.~
  ++ ~Minus the spider?~ + spider
  ++ ~Good night, Marta.~ EXIT
END

IF ~~ THEN BEGIN spider
  SAY ~It paid its rent. You did not see it, and it did not see you.~
  IF ~~ THEN EXIT
END
