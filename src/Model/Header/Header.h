#pragma once

#include "Model/Element/ElementTypes.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace player {

// The strip at the top of a section screen: a picture and a title. Resources
// are kept as positions in the resource table (-1: none).
class Header : public Decodable {
public:
    static std::shared_ptr<Header> make(BinaryReader& reader);

    // Always true.
    bool decode(BinaryReader& reader) override;

    int imageResource = -1;
    std::optional<QString> title;
    int titleResource = -1;
    // 0 or less: no title; 1: a text resource; 2: a text in the record.
    int8_t titleType = 0;
    int8_t xAxis = 0;
    int8_t fontSize = 0;
    int8_t titleColor = 0;
    HorizontalAlignment horizontalAlignment = HorizontalAlignment::left;
};

} // namespace player
