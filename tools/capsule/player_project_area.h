// A player's project area: the ELF section ".project" whose first four bytes
// are a little-endian int32 L. L > 0: the capsule is bytes 4..L-1 of the
// area; L < 0: the capsule is the file "<player>.dat"; no section or L = 0:
// no capsule.
#pragma once

#include <string>

#include "tools/capsule/capsule_writer.h"

// The section's bytes, or found false when the player has none. False with
// a message when the file is not a readable 64-bit little-endian ELF file.
bool KvPlayerReadProjectArea(const std::string &player, KvCapsuleBytes &r_area, bool &r_found,
                             std::string &r_error);
// L, 0 for a player without a project area.
bool KvPlayerReadProjectWord(const std::string &player, int32_t &r_word, std::string &r_error);

// Writes output, a copy of player carrying the capsule: in its project area,
// or, when asked or when the player's L is already below zero, in
// "<output>.dat" with L = -1. Files are written beside their final names and
// renamed into place, so a failure leaves no half-written player.
bool KvPlayerPlaceCapsule(const std::string &player, const std::string &output, const KvCapsuleBytes &capsule,
                          bool useDatFile, std::string &r_error);
