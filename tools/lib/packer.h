// Writers of packed images, one per codec that lib/sys/packed reads. The
// system itself only unpacks; these exist for tools, demo data and tests.
// They aim at valid output with fair compression, not at the best ratio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/sys/packed.h"

// Each writes header and codec data to out (replacing its contents) and
// returns true; false when the input exceeds PACK_MAXSIZE or the type is not
// one of the codec's. The type's lowest bit selects the header with the
// skipped field where the codec has one (written as zeros); for Huffman the
// type with mark 0xFB also selects the delta filter, which the writer undoes
// before coding.
bool packlz(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type = PACK_LZ,
            uint8_t mark = PACK_MARK);
bool packhuff(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type = PACK_HUFF,
              uint8_t mark = PACK_MARK);
bool packpair(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type = PACK_PAIR,
              uint8_t mark = PACK_MARK);
bool packrle(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type = PACK_RLE,
             uint8_t mark = PACK_MARK);

// Picks the writer by the type's codec; false also for a mark other than
// 0xFB or '2'.
bool packimage(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint8_t type,
               uint8_t mark = PACK_MARK);

// The header alone, with the skipped field where the codec's decoder
// expects one.
void writepackedheader(std::vector<uint8_t>& out, uint8_t type, uint8_t mark, uint32_t size);
