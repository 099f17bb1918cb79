// Frames on a stream socket between the players and their helper programs
// (the script host, the page program): a 32-bit length in host order, then
// the body. A body of 0 bytes or over kKvScriptHostMaxFrame is refused.
#pragma once

#include <chrono>
#include <string>

// Sends the whole frame (its length already in front); false once the
// peer is gone.
bool KvFramedSocketSend(int socket, const std::string &frame);

// Reads one frame's body before the deadline (time_point::max() waits for
// ever); false at the deadline, at the peer's end or for a refused length.
bool KvFramedSocketReceive(int socket, std::string &r_body,
                           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
