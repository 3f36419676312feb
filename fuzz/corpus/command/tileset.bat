@echo off
tisunpack -z ar1010.tiz
