#pragma once
// The file actions of the later language: MOVE, DELETE, CREATE, APPEND_OUTER,
// DISABLE_FROM_KEY, MAKE_BIFF and AT_NOW; and its patches over whole files:
// APPEND_FILE, COMPRESS_REPLACE_FILE and DECOMPRESS_REPLACE_FILE. Every file they
// change or remove is backed up and listed for uninstall first (unless "+" says
// otherwise) and lies inside the game folder.

#include <cstddef>
#include <string>
#include <string_view>

#include "dparser_tp2.h"
#include "tp_patch.h"
#include "tp_run.h"

namespace orvex {

void run_file_action(TpRun& run, const tp2::MoveFiles& action);
void run_file_action(TpRun& run, const tp2::DeleteFiles& action);
void run_file_action(TpRun& run, const tp2::Create& action);
void run_file_action(TpRun& run, const tp2::AppendOuter& action);
void run_file_action(TpRun& run, const tp2::DisableFromKey& action);
void run_file_action(TpRun& run, const tp2::MakeBiff& action);
void run_file_action(TpRun& run, const tp2::AtNow& action);

std::string run_file_patch(PatchRun& patching, std::string buffer, const tp2::AppendFile& patch);
std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::DecompressIntoVar& patch);
std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::CompressReplaceFile& patch);
std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::DecompressReplaceFile& patch);

// Whether a command names a Windows program to run: its first word a .exe, .com,
// .bat or .cmd file, or the command interpreter's CALL or START.
bool runs_windows_program(std::string_view command);

// The bytes as one zlib stream, compressed at level 0 (stored) to 9.
std::string zlib_compress(std::string_view bytes, int level);
// The bytes of one zlib stream that inflates to exactly `size` bytes; a Failure
// otherwise (damaged data, another size).
std::string zlib_inflate(std::string_view stream, size_t size);

// The bytes of a new resource of a type (an extension) and version: the header
// with its signature, its tables empty; a Failure for a type or version without one.
std::string new_resource_bytes(std::string_view type, std::string_view version);

}  // namespace orvex
