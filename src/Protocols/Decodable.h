#pragma once

namespace player {

class BinaryReader;

// Everything that reads itself from the app-definition file.
class Decodable {
public:
    virtual ~Decodable() = default;
    // True when the object's fields were read.
    virtual bool decode(BinaryReader& reader) { return false; }
};

} // namespace player
