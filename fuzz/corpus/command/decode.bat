@echo off
REM sounds
cd override
oggdec -Q r#*.ogg
del /q r#*.ogg
