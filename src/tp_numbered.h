#pragma once
// The actions that give a new game resource its number in the game's lists: ADD_SPELL
// (SPELL.IDS), ADD_PROJECTILE (PROJECTL.IDS and MISSILE.IDS) and ADD_SECTYPE
// (MSECTYPE.2DA). Each sets a variable to the number, reuses the number of a name the
// list already holds, and writes through the COPY and APPEND actions, so that every
// file is backed up and restored on uninstall.

#include "tp_run.h"

namespace orvex {

void add_spell(TpRun& run, const tp2::AddSpell& action);
void add_projectile(TpRun& run, const tp2::AddProjectile& action);
void add_sectype(TpRun& run, const tp2::AddSectype& action);

}  // namespace orvex
