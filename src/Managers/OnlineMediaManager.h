#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace player {

// The gateway to media fetched at run time, by key (the media address).
class OnlineMediaManager {
public:
    using TextCompletion = std::function<void(bool success, std::optional<QString> text)>;

    static OnlineMediaManager& sharedInstance();

    // Calls the completion exactly once. Nothing is fetched yet: every
    // request answers (false, absent) on the caller's thread.
    void text(const QString& key, TextCompletion completion);

private:
    OnlineMediaManager() = default;
};

} // namespace player
