#pragma once

#include "Model/Action/Action.h"
#include "Model/Element/ElementTypes.h"
#include "Protocols/Decodable.h"
#include "Utils/ModelArena.h"

#include <cstdint>
#include <memory>

namespace player {

// A node of an element tree. Shadings and resources are kept as positions in
// their tables (-1: none); the tables own the objects.
class Element : public Decodable {
public:
    virtual ~Element() = default;

    // Default-constructs a T and decodes it; the element is returned whatever
    // decode says. Pass `ok` to learn the result.
    template <class T>
    static std::shared_ptr<T> make(BinaryReader& reader, bool* ok = nullptr)
    {
        auto element = makeRecord<T>();
        const bool decoded = element->decode(reader);
        if (ok)
            *ok = decoded;
        return element;
    }

    // Reads the element header.
    bool decode(BinaryReader& reader) override;

    // A new element of the receiver's own class: shadings shared, actions
    // cloned, children copied deeply, bound to no record.
    virtual std::shared_ptr<Element> copy() const;

    // The collection record the element shows; -1: none. Containers pass it on to their children.
    int associatedRowPosition() const { return associatedRowPosition_; }
    virtual void setAssociatedRowPosition(int row) { associatedRowPosition_ = row; }

    // True for rows: their children carry no kind byte.
    virtual bool isContainer() const { return false; }

    // First, so that the small fields after it pack without padding.
    std::shared_ptr<Action> action;

protected:
    // Containers, texts and text fields read a content alignment in their header.
    virtual bool hasContentAlignment() const { return false; }
    // The header fields of a copy of `source`.
    void copyHeader(const Element& source);

private:
    int associatedRowPosition_ = -1;

public:
    // Last, and as wide as the file has them, so that a kind's own small
    // fields fill the padding after them.
    int16_t backgroundShading = -1;
    Alignment parentAlignment;
    Alignment contentAlignment;
    int16_t perWidth = 0;
};

} // namespace player
