#include "lumetrove/platform/UserMessages.h"

#include <QStringList>

namespace lumetrove {
namespace {

struct Messages {
    QStringList kept;
    std::function<void(const QString&)> show;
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
    if (all.show) {
        all.show(message);
    } else {
        all.kept << message;
    }
}

void showUserMessagesWith(std::function<void(const QString&)> show)
{
    Messages& all = messages();
    all.show = std::move(show);
    if (all.show) {
        const QStringList kept = std::exchange(all.kept, {});
        for (const QString& message : kept) {
            all.show(message);
        }
    }
}

} // namespace lumetrove
