// Reading a response body in pieces of a fixed size into one byte string.
// Internal to web/ (the request routine and the whole-resource fetch).
//
// Owns: the read loop and the growth of the body. Does not own: the piece
// size each routine chooses, or the request handle.
#pragma once

#include <cstdint>

#include "platform/inet/inet.h"
#include "text/text.h"

namespace qelvaro::web_internal {

// The announced body length (Content-Length, read into a 32-byte buffer as
// the decimal number it spells), or 0 when there is none or it is not a
// positive number. Values too large for 32 bits saturate.
std::int64_t AnnouncedLength(platform::HINTERNET request);

// Reads pieces of pieceSize bytes with InternetReadFile and keeps what each
// delivers, until a read delivers 0 bytes (the end, or a failed read: the
// bytes so far are the body). The storage grows with what arrives, in blocks
// of at most 1 MiB, each at most as large as all before it, never up front:
// a Content-Length that lies costs nothing. The blocks are joined once at the
// end, each released as soon as it is copied, so that a body is held at most
// once plus one block. announced (e.g. AnnouncedLength; 0 for none) only
// caps a block, so that a body of the announced length ends in storage of its
// own size.
Bytes ReadBody(platform::HINTERNET request, platform::DWORD pieceSize, std::int64_t announced);

}  // namespace qelvaro::web_internal
