BEGIN FOO
IF ~True()~ THEN BEGIN a SAY ~Hello~ = ~More~
  IF ~~ THEN REPLY #3 DO ~SetGlobal("x","GLOBAL",1)~ JOURNAL ~j~ GOTO b
  + ~See(Player1)~ + ~Yes~ FLAGS 0x100 EXIT
END
IF WEIGHT #2 ~~ b SAY #1 COPY_TRANS FOO a
 CHAIN2 FOO c ~x~ == ~y~ END FOO a
 APPENDI FOO IF ~~ z SAY ~z~ IF ~~ GOTO a END END
END
