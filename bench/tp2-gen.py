#!/usr/bin/env python3
"""Writes a large synthetic TP2 file: many components with copies, patches,
expressions, conditions and nested ACTION_IF blocks. Usage: tp2-gen.py OUT COMPONENTS"""
import sys

out, count = sys.argv[1], int(sys.argv[2])
parts = ["BACKUP ~bench/backup~\nAUTHOR ~bench@example.com~\n",
         "LANGUAGE ~English~ ~english~ ~bench/english/setup.tra~\n"]
for i in range(count):
    parts.append(f"""
BEGIN @{i} /* component {i} */
REQUIRE_COMPONENT ~other.tp2~ ~{i % 7}~ ~needs other~
COPY ~bench/item{i}.itm~ ~override/item{i}.itm~
     ~bench/spell{i}.spl~ ~override~
  SAY NAME1 ~Item number {i}~ [SND{i % 100}]
  SAY IDENTIFIED_DESC @{i + 100000}
  READ_LONG 0x64 count
  WRITE_LONG 0x64 ~%count%~ + 1 * 2 - 3 / 4
  SET total = (~%count%~ > 0x10 ? ~%count%~ : 16) AND 1 OR NOT 0
  WHILE ~%total%~ > 0 BEGIN
    WRITE_BYTE ~%total%~ 0
    SET total = ~%total%~ - 1
  END
  REPLACE_TEXTUALLY ~abc{i}~ ~def{i}~
  IF ~ITM~ UNLESS ~broken~ IF_EVAL ~%count%~ >= 0
COPY_EXISTING ~sw1h{i:04}.itm~ ~override~ WRITE_SHORT 0x1c 0b1010_1010
APPEND ~pdialog.2da~ ~NPC{i} NPC{i}P NPC{i}J NPC{i}D~ UNLESS ~NPC{i}~
COMPILE ~bench/d/npc{i}.d~ ~bench/baf/npc{i}.baf~ USING ~bench/%s/npc{i}.tra~
ACTION_IF FILE_EXISTS ~bench/x{i}~ AND NOT FILE_SIZE ~bench/y{i}~ ~0~ OR FILE_EXISTS_IN_GAME ~ar{i:04}.are~ THEN BEGIN
  PRINT ~found {i}~
END ELSE BEGIN
  EXTEND_BOTTOM ~ar{i:04}.bcs~ ~bench/ar{i}.baf~
END
""")
with open(out, "w") as f:
    f.write("".join(parts))
