#pragma once

namespace platform {

// This machine has no vibration motor: the feedback calls write a debug line.
class ImpactFeedbackGenerator {
public:
    enum class Style { light, medium, heavy };
    explicit ImpactFeedbackGenerator(Style style = Style::medium) : style_(style) {}
    void prepare() {}
    void impactOccurred();

private:
    Style style_;
};

struct SystemSound {
    // The sound id that makes a phone vibrate.
    static constexpr unsigned vibrate = 4095;
    static void play(unsigned soundId);
};

} // namespace platform
