#pragma once

namespace player {

class BinaryReader;

// The one-byte entries of the section kinds' styles. The byte 255 (-1) takes
// the field of the kind's current default style; any other byte is a signed
// position (or number) of its own, so 128 to 254 are negative positions,
// which the shading table answers with a transparent fill.
namespace StyleEntries {

// A shading position or a number.
int entry(BinaryReader& reader, int defaultValue);
// A resource position, kept only when it names a font resource (-1 otherwise).
int fontEntry(BinaryReader& reader, int defaultValue);
// Whether `count` more bytes stand in the reader.
bool available(const BinaryReader& reader, int count);

} // namespace StyleEntries

} // namespace player
