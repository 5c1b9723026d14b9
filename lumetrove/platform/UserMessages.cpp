/*
 * Holds messages for the user in one shared list until a shower is set, then replays them oldest
 * first; a shower that returns false is dropped.
 */
#include "lumetrove/platform/UserMessages.h"

#include <QStringList>
#include <utility>

namespace lumetrove {
namespace {

struct Messages {
    QStringList kept;
    std::function<bool(const QString&)> show;
};

Messages& messages()
{
    static Messages shared;
    return shared;
}

} // namespace

void tellUser(const QString& message)
{
    Messages& all = messages();
    if (all.show && all.show(message)) {
        return;
    }
    all.show = nullptr;
    all.kept << message;
}

void showUserMessagesWith(std::function<bool(const QString&)> show)
{
    Messages& all = messages();
    all.show = std::move(show);
    // Taken out before replaying, since a failing shower makes `tellUser` keep the rest again,
    // still in order.
    const QStringList kept = std::exchange(all.kept, {});
    for (const QString& message : kept) {
        tellUser(message);
    }
}

} // namespace lumetrove
