#pragma once

#include "Platform/UI/TextInput.h"
#include "Platform/UI/View.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform {

// The on-screen keyboard the window shows along its bottom while a text input
// has the focus: letter rows, shift, backspace, space and return; or, for a
// number pad, digits and backspace, with the current locale's decimal
// separator on a decimal pad. A tap on a key types it; the desktop's own keys
// work as well.
class KeyboardView : public View {
public:
    enum class Special { none, shift, backspace, space, ret };
    struct Key {
        QString text;
        Special special = Special::none;
        Rect frame;
    };
    // Called with the text of a letter or space, or with the special key.
    using Handler = std::function<void(const QString& text, Special special)>;

    explicit KeyboardView(Handler handler);

    const std::vector<Key>& keys() const { return keys_; }
    KeyboardType keyboardType() const { return type_; }
    void setKeyboardType(KeyboardType type);
    bool isShifted() const { return shifted_; }

    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    int keyAt(const TouchSet& touches) const;
    void press(int index);
    void layOutLetters();
    void layOutDigits();

    Handler handler_;
    std::vector<Key> keys_;
    int pressed_ = -1;
    bool shifted_ = false;
    KeyboardType type_ = KeyboardType::standard;
};

} // namespace platform
