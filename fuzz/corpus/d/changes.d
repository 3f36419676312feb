BEGIN A IF ~~ 0 SAY ~1~ IF ~~ EXIT END
A_S_T A 0 ~X()~ 1
A_T_T A 0 ~Y()~
R_S_T A 0 ~Z()~
SET_WEIGHT A 0 #-3
REPLACE_SAY A 0 @4
R_T_T A ~X\(.\)~ ~\1~
R_A_T A ~a~ ~b~
REPLACE_ACTION_TEXT_PROCESS A ~c~ ~d()~
/* c /* n */ */ // x
