// Joining separately compressed pieces into one deflate stream.
//
// The engine deflates a large file in pieces on several threads, each piece a whole deflate
// stream of its own (the compressor it uses only writes whole streams, the last block marked
// final). For the pieces joined in order to be one stream, every piece but the last must end
// the way a sync flush ends: no block marked final, the data closed on a byte boundary by an
// empty stored block. Where the final block starts is only known by walking the blocks, so this
// walks them (decoding the Huffman codes, writing no output), clears the final mark and
// appends the empty stored block.
#pragma once

#include <cstddef>

namespace bit7z::detail {

// Bytes `endWithSyncFlush` may add to a stream.
inline constexpr std::size_t kSyncFlushRoom = 5;

// Rewrites the complete raw deflate stream in data[0, size) so that another stream may follow
// it, and answers its new size (at most size + kSyncFlushRoom; data must have that room).
// Throws std::runtime_error when the data is not one complete deflate stream.
std::size_t endWithSyncFlush(unsigned char* data, std::size_t size);

}  // namespace bit7z::detail
