/*
 * Writes a debug log line instead of giving feedback: an impact by its style name, a sound by its
 * id, and the vibrate id as a vibration.
 */
#include "Platform/UI/Haptics.h"

#include "Platform/Foundation/Logger.h"

namespace platform {

void ImpactFeedbackGenerator::impactOccurred()
{
    const char* name = style_ == Style::light ? "light" : style_ == Style::heavy ? "heavy" : "medium";
    LOG_DEBUG(QStringLiteral("Haptic feedback: %1 impact").arg(QLatin1String(name)));
}

void SystemSound::play(unsigned soundId)
{
    if (soundId == vibrate)
        LOG_DEBUG(QStringLiteral("Vibration"));
    else
        LOG_DEBUG(QStringLiteral("System sound %1").arg(soundId));
}

} // namespace platform
