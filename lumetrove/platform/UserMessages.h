#pragma once

#include <QString>
#include <functional>

namespace lumetrove {

// Problems found below the windows that the user must hear of, not only the log: a settings file that had to be
// set aside, no private place to meet later launches. Many are found at start, before the main window exists,
// so each is kept until something shows it.

/// Shows `message` (one sentence) through the shower set by `showUserMessagesWith`, or keeps it until one is set.
/// Main thread.
void tellUser(const QString& message);

/// From now on `show` shows every message: first those kept so far, oldest first, then each as it is told. A
/// shower that can show no more (its window is gone) returns false: the message is kept again, for the next
/// shower. A later call replaces it. Main thread.
void showUserMessagesWith(std::function<bool(const QString&)> show);

} // namespace lumetrove
