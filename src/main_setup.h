#pragma once
// The self-update of setup copies. A game folder collects one copy of Orvex per mod
// (setup-MODNAME), of whatever version each mod shipped; since they all install into
// the same game they must all be the newest one. A copy starting in setup mode reads
// the others' versions out of their files and makes every older one a duplicate of
// the newest; when it is itself out of date it hands over to the newest copy, which
// overwrites it on its behalf and asks the user to start the setup again.
//
// Only regular ELF program files whose names start with "setup-" (any letter case)
// and that hold the version record of an Orvex build take part. No copy is ever run
// to learn its version: a program that came with some other mod would run with the
// user's rights. A symbolic link (a launcher pointing at an installed Orvex, which
// must never be overwritten through it), a Windows program, a script, a program
// without the record or anything else is left alone, never run and never
// overwritten, and noted in the debug log.

#include <string>

namespace orvex {

// Reads the versions of the sibling copies of the current directory, lists them and
// updates the older ones. Returns when the run may go on; otherwise the process is replaced by
// the newest copy, with "orvexautoupdate" naming this program's file. Throws an
// error saying why when it cannot do its work (its own file is not in the current
// directory, say).
void update_setup_copies();

// The second half of a hand-over: overwrites the copy named target with this
// program's file, prints the closing message and waits for ENTER when a person at a
// plain console is there to answer (wait_for_enter_wanted). The run ends after it
// with status 1.
void copy_on_behalf(const std::string& target);

}  // namespace orvex
