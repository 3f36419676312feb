SetPrivateProfileString('Program Options','Volume Music','40')
SetPrivateProfileString('Language','Text','de_DE')
-- SetPrivateProfileString('Language','Text','fr_FR')
