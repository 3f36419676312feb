cd /d "my mod\tools"
oggdec "a b.ogg" -o ..\x.wav
:: note
pause
