BEGIN A CHAIN A l IF ~x~ THEN ~a~ = ~a~ = ~a~ = ~a~ = ~a~ = ~a~ = ~a~ = ~a~ EXIT
